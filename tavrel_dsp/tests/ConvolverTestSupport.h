#pragma once

// Reference signals and the direct convolution the convolver tests compare against.

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace ConvolverTesting
{

inline std::vector<float> noise(int n, unsigned seed, float amplitude = 1.0f)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    std::vector<float> v(static_cast<std::size_t>(n));
    for (auto& x : v)
        x = dist(rng);
    return v;
}

/** A decaying random kernel, like an impulse response. */
inline std::vector<float> randomKernel(int n, unsigned seed)
{
    auto k = noise(n, seed);
    for (int i = 0; i < n; ++i)
        k[static_cast<std::size_t>(i)] *= std::exp(-3.0f * static_cast<float>(i) / static_cast<float>(std::max(n, 1)));
    return k;
}

/** The first x.size() samples of the linear convolution of x with h, in double. */
inline std::vector<double> directConvolution(std::vector<float> const& x, std::vector<float> const& h)
{
    std::vector<double> y(x.size(), 0.0);
    for (std::size_t n = 0; n < x.size(); ++n)
    {
        double acc = 0.0;
        std::size_t const kmax = std::min(h.size() - 1, n);
        for (std::size_t k = 0; k <= kmax; ++k)
            acc += static_cast<double>(h[k]) * static_cast<double>(x[n - k]);
        y[n] = acc;
    }
    return y;
}

/** Largest error relative to the largest reference magnitude (at least 1). */
inline double relativeError(std::vector<float> const& got, std::vector<double> const& ref)
{
    double peak = 1.0, err = 0.0;
    for (std::size_t i = 0; i < ref.size(); ++i)
    {
        peak = std::max(peak, std::fabs(ref[i]));
        err = std::max(err, std::fabs(static_cast<double>(got[i]) - ref[i]));
    }
    return err / peak;
}

/** Runs process(in, out, n) over the whole signal in chunks from the list (cycled), in place. */
template <typename Process>
std::vector<float> runChunked(std::vector<float> const& x, std::vector<int> const& chunks, Process&& process)
{
    std::vector<float> buffer = x;
    std::size_t pos = 0, c = 0;
    while (pos < buffer.size())
    {
        int const n = std::min<int>(chunks[c % chunks.size()], static_cast<int>(buffer.size() - pos));
        process(buffer.data() + pos, buffer.data() + pos, n);
        pos += static_cast<std::size_t>(n);
        ++c;
    }
    return buffer;
}

/** Chunk lists: single samples, whole blocks, 3 blocks + 5, and a random mix. */
inline std::vector<std::vector<int>> chunkings(int blockSize, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> dist(0, 3 * blockSize + 7);
    std::vector<int> mixed;
    for (int i = 0; i < 40; ++i)
        mixed.push_back(dist(rng)); // zero-length calls included
    mixed.push_back(1);
    return {{1}, {blockSize}, {3 * blockSize + 5}, mixed};
}

} // namespace ConvolverTesting

#pragma once

#include <algorithm>
#include <vector>

namespace Tavrel
{

/** One playable mono buffer with its play range [start, end] (inclusive) and position.

    Copying copies the samples into the target's own buffer (which allocates when it must grow):
    copies are made by the writer of a hand-over, never by the audio thread. */
template <typename T>
struct SamplePlayer
{
    SamplePlayer() = default;
    explicit SamplePlayer(bool loop) : looping(loop) {}

    int getSize() const noexcept { return static_cast<int>(samples.size()); }
    T* data() noexcept { return samples.data(); }
    T const* data() const noexcept { return samples.data(); }

    /** Resizes to n samples, keeping the common prefix and zero-filling new ones. */
    void resize(int n) { samples.resize(static_cast<size_t>(std::max(0, n)), T(0)); }

    /** Limits start and end to the buffer (end not below start) and the position to start … end + 1. */
    void limitRange() noexcept
    {
        int const last = std::max(0, getSize() - 1);
        start = std::min(std::max(start, 0), last);
        end = std::min(std::max(end, start), last);
        position = std::min(std::max(position, start), end + 1);
    }

    /** Writes the next n samples into out (see AudioPlayerMono::getAndAdvance). */
    void getAndAdvance(T* out, int n) noexcept
    {
        if (n <= 0)
            return;
        if (samples.empty())
        {
            std::fill(out, out + n, T(0));
            return;
        }
        T const* const s = samples.data();
        if (position + n <= end)
        {
            std::copy(s + position, s + position + n, out);
            position += n;
            return;
        }
        int const head = std::max(0, std::min(n, end + 1 - position));
        std::copy(s + position, s + position + head, out);
        int rest = n - head;
        out += head;
        if (!looping)
        {
            std::fill(out, out + rest, T(0));
            position = end + 1;
            return;
        }
        position = start;
        while (rest > 0)
        {
            int const m = std::min(rest, end + 1 - position);
            std::copy(s + position, s + position + m, out);
            out += m;
            rest -= m;
            position += m;
            if (position > end)
                position = start;
        }
    }

    std::vector<T> samples;
    int start = 0;
    int end = 0;
    int position = 0;
    bool looping = false;
};

} // namespace Tavrel

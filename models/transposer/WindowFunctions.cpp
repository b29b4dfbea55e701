/*
 * Fills arrays with the window shapes of the spectral processors, computed in double and cast to
 * the output type sample by sample. getWindowShrunk clears its output, lets getWindow design a
 * window of another length, then centres or crops it and applies a gain. Inside getWindow the
 * Blackman–Harris pair and Kaiser fill the array by their own routes and return, while the other
 * shapes share one loop. Nothing is kept between calls, so calls on separate outputs don't affect
 * each other.
 */
#include "models/transposer/WindowFunctions.h"

#include <cmath>
#include <vector>

namespace Tavrel
{

namespace
{
constexpr double pi = 3.14159265358979323846;

// The Blackman–Harris windows as polynomials in u = −cos θ, evaluated on the first half and mirrored.
template <typename T>
void blackmanHarris(T* out, int length, double const* coefficients, int count, double singleValue)
{
    // A single point has no spacing: the step below would divide by 0, so the caller supplies the
    // value.
    if (length == 1)
    {
        out[0] = static_cast<T>(singleValue);
        return;
    }
    double const step = 2.0 * pi / (length - 1);
    // Running to length / 2 inclusive covers odd and even lengths. Length 5 writes the middle
    // sample 2 onto itself; length 8 writes samples 3 and 4 twice, with values that agree by
    // symmetry.
    for (int n = 0; n <= length / 2; ++n)
    {
        // u runs from −1 at the edge to 1 in the middle, where the value is the plain sum of the
        // coefficients; both sets used here add up to 1.
        double const u = -std::cos(step * n);
        double value = 0.0;
        double power = 1.0;
        for (int k = 0; k < count; ++k)
        {
            value += coefficients[k] * power;
            power *= u;
        }
        out[n] = static_cast<T>(value);
        out[length - 1 - n] = static_cast<T>(value);
    }
}
} // namespace

// Each term is the previous one times (z / 2k)², so no factorial or power can overflow on its own.
// For z = 2 the terms are 1, 1, 0.25, 0.0278 …, adding up to about 2.2796. The loop ends once a
// term no longer moves the sum by more than 1e-15.
double GenericWindowFunctionDesigner::besselI0(double z)
{
    double const half = 0.5 * z;
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k < 1000; ++k)
    {
        term *= (half / k) * (half / k);
        double const next = sum + term;
        if (std::fabs(next - sum) <= 1e-15)
        {
            sum = next;
            break;
        }
        sum = next;
    }
    return sum;
}

template <typename T>
void GenericWindowFunctionDesigner::getWindow(T* out, int length, WindowFunctionType::Value type, double x)
{
    // Rejected input leaves the output untouched, which is why getWindowShrunk zeroes its buffers
    // before calling here.
    if (out == nullptr || length <= 0 || static_cast<int>(type) < 0 || static_cast<int>(type) > 15)
        return;
    double const N = static_cast<double>(length);
    double const M = N - 1.0; // N − 1
    double const c = M * 0.5;
    switch (type)
    {
        case WindowFunctionType::BlackmanHarris3:
        {
            double const k[3] = {0.34401, 0.49755, 0.15844};
            blackmanHarris(out, length, k, 3, 0.9999999999999999);
            return;
        }
        case WindowFunctionType::BlackmanHarris4:
        {
            double const k[4] = {0.21747, 0.45325, 0.28256, 0.04672};
            blackmanHarris(out, length, k, 4, 1.0);
            return;
        }
        case WindowFunctionType::Kaiser:
        {
            double const beta = pi * x;
            double const denominator = besselI0(beta);
            for (int n = 0; n < length; ++n)
            {
                // r runs from −1 to 1 across the window. With one sample c is 0, and r = 0 then
                // gives the peak value 1.
                double const r = c != 0.0 ? (n - c) / c : 0.0;
                double const inside = 1.0 - r * r;
                // Rounding could push 1 − r² just below 0 at the edges, and the square root would
                // then give NaN.
                out[n] = static_cast<T>(besselI0(beta * std::sqrt(inside > 0.0 ? inside : 0.0)) / denominator);
            }
            return;
        }
        default:
            break;
    }

    for (int n = 0; n < length; ++n)
    {
        double w = 0.0;
        double const t = 2.0 * pi * n / M;
        switch (type)
        {
            case WindowFunctionType::Bartlett:
                w = 1.0 - 2.0 * std::fabs(n - c) / M;
                break;
            case WindowFunctionType::BartlettHann:
                w = 0.62 - 0.48 * std::fabs(n / M - 0.5) - 0.38 * std::cos(t);
                break;
            case WindowFunctionType::Blackman:
                w = 0.42 - 0.5 * std::cos(t) + 0.08 * std::cos(2.0 * t);
                break;
            case WindowFunctionType::Cosine:
                w = std::cos(pi * n / M - pi / 2.0);
                break;
            case WindowFunctionType::FlatTop:
                // The cosine terms all add up in the middle, so this shape peaks at about 4.636
                // rather than 1.
                w = 1.0 - 1.93 * std::cos(t) + 1.29 * std::cos(2.0 * t) - 0.388 * std::cos(3.0 * t)
                    + 0.028 * std::cos(4.0 * t);
                break;
            case WindowFunctionType::Gaussian:
            {
                // The standard deviation is s / 2 samples: N = 101 with x = 0.5 gives 25.25. x
                // must not be 0.
                double const s = N * x;
                w = std::exp(-2.0 * (n - c) * (n - c) / (s * s));
                break;
            }
            case WindowFunctionType::Hamming:
                w = 0.54 - 0.46 * std::cos(t);
                break;
            case WindowFunctionType::HammingNormalized:
                // The cosine has period N, not N − 1, so the last sample doesn't repeat the first.
                // Dividing by N keeps the sum of the samples near 1.006 for any length from 2 up.
                w = (0.5434782608695652 - 0.45652173913043476 * std::cos(2.0 * pi * n / N)) / (0.54 * N);
                break;
            case WindowFunctionType::Hann:
                w = 0.5 * (1.0 - std::cos(t));
                break;
            case WindowFunctionType::Lanczos:
            {
                double const v = pi * (2.0 * n / M - 1.0);
                // An odd length hits v = 0 exactly in the middle, where sin(v) / v takes its limit
                // 1.
                w = v == 0.0 ? 1.0 : std::sin(v) / v;
                break;
            }
            case WindowFunctionType::Rectangular:
                w = 1.0;
                break;
            case WindowFunctionType::Triangular:
                // Unlike Bartlett, the ends stay above 0: N = 4 gives 0.25, 0.75, 0.75, 0.25.
                w = (N / 2.0 - std::fabs(n - c)) * 2.0 / N;
                break;
            case WindowFunctionType::Welch:
            {
                double const r = (2.0 * n - M) / (N + 1.0);
                w = 1.0 - r * r;
                break;
            }
            default:
                break;
        }
        out[n] = static_cast<T>(w);
    }
}

template <typename T>
void GenericWindowFunctionDesigner::getWindowShrunk(T* out, int length, float shrink, WindowFunctionType::Value type,
                                                    double parameter)
{
    if (out == nullptr || length <= 0)
        return;
    for (int i = 0; i < length; ++i)
        out[i] = T(0);
    // Written as a negation so that a NaN shrink also ends here with zeros.
    if (!(shrink > 0.0f))
        return;
    double const wanted = std::trunc(static_cast<double>(length) * static_cast<double>(shrink));
    if (!(wanted >= 1.0) || wanted > 2147483647.0)
        return;
    int const n = static_cast<int>(wanted);
    // Offsets the change in length so the window's energy stays about the same: shrink 0.5 leaves
    // half the samples, each scaled by 1.414, so their squares double.
    float const gain = std::sqrt(1.0f / shrink);
    if (n > length)
    {
        // Window setup runs off the audio thread, so the wider window may use scratch memory.
        std::vector<T> scratch(static_cast<std::size_t>(n), T(0));
        getWindow(scratch.data(), n, type, parameter);
        // Length 1000 with shrink 1.5 designs 1500 points and keeps 250 … 1249.
        int const from = (n - length) / 2;
        for (int i = 0; i < length; ++i)
            out[i] = static_cast<T>(scratch[static_cast<std::size_t>(from + i)] * gain);
        return;
    }
    // An odd remainder leaves the extra zero at the end: length 8 with n = 5 fills samples 1 … 5.
    int const offset = (length - n) / 2;
    getWindow(out + offset, n, type, parameter);
    for (int i = offset; i < offset + n; ++i)
        out[i] = static_cast<T>(out[i] * gain);
}

// The template bodies are visible only here, so another sample type needs its own instantiation
// here and an extern declaration in the header.
template void GenericWindowFunctionDesigner::getWindow<double>(double*, int, WindowFunctionType::Value, double);
template void GenericWindowFunctionDesigner::getWindow<float>(float*, int, WindowFunctionType::Value, double);
template void GenericWindowFunctionDesigner::getWindowShrunk<double>(double*, int, float, WindowFunctionType::Value,
                                                                     double);
template void GenericWindowFunctionDesigner::getWindowShrunk<float>(float*, int, float, WindowFunctionType::Value,
                                                                    double);

} // namespace Tavrel

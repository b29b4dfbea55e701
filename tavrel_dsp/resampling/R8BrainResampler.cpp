#include "tavrel_dsp/resampling/R8BrainResampler.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace Tavrel
{

namespace
{

struct SoxrDeleter
{
    void operator()(soxr_t s) const noexcept { soxr_delete(s); }
};
using SoxrHandle = std::unique_ptr<std::remove_pointer<soxr_t>::type, SoxrDeleter>;

bool validRate(float rate) noexcept
{
    return std::isfinite(rate) && rate > 0.0f;
}

// Output type tags for soxr.
template <typename Out>
soxr_datatype_t outputType();
template <>
soxr_datatype_t outputType<float>()
{
    return SOXR_FLOAT32_I;
}
template <>
soxr_datatype_t outputType<double>()
{
    return SOXR_FLOAT64_I;
}

template <typename Out>
bool runOneShot(float const* in, int inLength, Out* out, int outLength, float sourceRate, float targetRate)
{
    if (!validRate(sourceRate) || !validRate(targetRate))
        return false;
    if (inLength < 0 || outLength < 0 || inLength > R8BrainResampler::maxLength
        || outLength > R8BrainResampler::maxLength)
        return false;
    if (outLength == 0)
        return true;
    if (out == nullptr || (inLength > 0 && in == nullptr))
        return false;

    double const inRate = static_cast<double>(sourceRate);
    double const outRate = static_cast<double>(targetRate);
    // Audio rates differ by far less; beyond this the library's filter design breaks down.
    double const ratio = outRate / inRate;
    if (!(ratio >= 1.0 / R8BrainResampler::maxRatio && ratio <= R8BrainResampler::maxRatio))
        return false;

    // Very high quality (about 175 dB of stop-band rejection), linear phase, with the pass band
    // reaching to 2 % below the Nyquist frequency of the lower rate.
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, SOXR_LINEAR_PHASE);
    quality.passband_end = 0.98;
    quality.stopband_begin = 1.0;
    soxr_io_spec_t const io = soxr_io_spec(SOXR_FLOAT32_I, outputType<Out>());
    soxr_runtime_spec_t const runtime = soxr_runtime_spec(1);

    soxr_error_t error = nullptr;
    SoxrHandle resampler(soxr_create(inRate, outRate, 1, &error, &io, &quality, &runtime));
    if (error != nullptr || !resampler)
        return false;

    // The input, then silence, until exactly outLength samples are out. The amount of silence that
    // can be needed is bounded by the output length and the filter delay; the bound guards the loop.
    std::vector<float> const silence(4096, 0.0f);
    double const silenceBound =
        static_cast<double>(outLength) / ratio + 16.0 * static_cast<double>(silence.size()) + 4.0 * soxr_delay(resampler.get()) / ratio
        + 1.0e6;

    std::size_t written = 0;
    std::size_t consumed = 0;
    double silenceFed = 0.0;
    std::size_t const total = static_cast<std::size_t>(outLength);
    std::size_t const inputTotal = static_cast<std::size_t>(inLength);
    while (written < total)
    {
        float const* feed;
        std::size_t available;
        bool const inInput = consumed < inputTotal;
        if (inInput)
        {
            feed = in + consumed;
            available = inputTotal - consumed;
        }
        else
        {
            if (silenceFed > silenceBound)
                break;
            feed = silence.data();
            available = silence.size();
        }
        std::size_t used = 0;
        std::size_t produced = 0;
        error = soxr_process(resampler.get(), feed, available, &used, out + written, total - written, &produced);
        if (error != nullptr)
            return false;
        written += produced;
        if (inInput)
            consumed += used;
        else
            silenceFed += static_cast<double>(used);
        if (used == 0 && produced == 0 && !inInput)
            silenceFed += static_cast<double>(silence.size()); // no progress: count it towards the bound
    }
    // Only reached with a resampler that stops producing: what remains is silence.
    std::fill(out + written, out + total, Out(0));
    return true;
}

} // namespace

template <>
bool R8BrainResampler::resample<float, float>(float const* in, int inLength, float* out, int outLength,
                                              float sourceRate, float targetRate)
{
    return runOneShot<float>(in, inLength, out, outLength, sourceRate, targetRate);
}

template <>
bool R8BrainResampler::resample<float, double>(float const* in, int inLength, double* out, int outLength,
                                               float sourceRate, float targetRate)
{
    return runOneShot<double>(in, inLength, out, outLength, sourceRate, targetRate);
}

} // namespace Tavrel

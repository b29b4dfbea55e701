/*
 * Converts audio between sample rates with the soxr library, either from one buffer to another or
 * in pieces through read and write callbacks. Both routes check their arguments first, build a
 * resampler for that one call and feed it the input followed by zeros until the requested output
 * length is reached. The one-shot route writes straight into the caller's buffer, while the other
 * passes frames through its own fixed-size buffers. No state is kept between calls.
 */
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

// soxr_t is itself a pointer type, so the handle below strips the pointer to name the owned
// object. An early return releases the resampler too.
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
// The general template has no body, so an Out without a specialisation fails to build instead of
// giving soxr a wrong sample format.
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

// Runs one channel through soxr directly into out. Once the input is used up, zeros push out the
// samples still held in the filter.
template <typename Out>
bool runOneShot(float const* in, int inLength, Out* out, int outLength, float sourceRate, float targetRate)
{
    if (!validRate(sourceRate) || !validRate(targetRate))
        return false;
    if (inLength < 0 || outLength < 0 || inLength > R8BrainResampler::maxLength
        || outLength > R8BrainResampler::maxLength)
        return false;
    // Tested before the pointers, so a null out is accepted when nothing is to be written.
    if (outLength == 0)
        return true;
    if (out == nullptr || (inLength > 0 && in == nullptr))
        return false;

    double const inRate = static_cast<double>(sourceRate);
    double const outRate = static_cast<double>(targetRate);
    // Audio rates differ by far less; beyond this the library's filter design breaks down.
    double const ratio = outRate / inRate;
    // The negated range test would refuse NaN too. 44100 to 48000 gives about 1.088 and passes;
    // 100 to 48000 gives 480 and is refused.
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
    // Counted in input samples, hence the divisions by ratio. At ratio 2 and outLength 48000 the
    // terms are 24000 + 65536 + 1000000, plus the delay term.
    double const silenceBound = static_cast<double>(outLength) / ratio + 16.0 * static_cast<double>(silence.size())
                                + 4.0 * soxr_delay(resampler.get()) / ratio + 1.0e6;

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
        // The room offered is total - written, so the output cannot be overrun. soxr may take just
        // part of the feed, which is why consumed advances by used. A null input would signal the
        // end of the input; here silence flushes the filter instead.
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

bool R8BrainResampler::resampleInPieces(int channels, std::int64_t inLength, std::int64_t outLength, double sourceRate,
                                        double targetRate, PieceReader const& read, PieceWriter const& write)
{
    // Checked in double, as validRate takes a float, which cannot hold the largest finite doubles.
    if (!(std::isfinite(sourceRate) && sourceRate > 0.0 && std::isfinite(targetRate) && targetRate > 0.0))
        return false;
    // The channel limit keeps the fixed pointer arrays below in bounds, and an empty std::function
    // would throw when called.
    if (channels < 1 || channels > maxChannels || inLength < 0 || outLength < 0 || !read || !write)
        return false;
    double const ratio = targetRate / sourceRate;
    if (!(ratio >= 1.0 / maxRatio && ratio <= maxRatio))
        return false;
    if (outLength == 0)
        return true;

    // The same design as the one-shot conversion, on split (one pointer per channel) buffers.
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, SOXR_LINEAR_PHASE);
    quality.passband_end = 0.98;
    quality.stopband_begin = 1.0;
    soxr_io_spec_t const io = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    soxr_runtime_spec_t const runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    SoxrHandle resampler(
        soxr_create(sourceRate, targetRate, static_cast<unsigned>(channels), &error, &io, &quality, &runtime));
    if (error != nullptr || !resampler)
        return false;

    std::size_t const piece = static_cast<std::size_t>(pieceFrames);
    // One piece per channel each way: stereo takes 4 × 65536 floats, 1 MiB, whatever the lengths.
    std::vector<std::vector<float>> input(static_cast<std::size_t>(channels), std::vector<float>(piece, 0.0f));
    std::vector<std::vector<float>> output(static_cast<std::size_t>(channels), std::vector<float>(piece, 0.0f));
    // inputStart stays at the front of each buffer for the reader, while inputAt moves on with
    // position for soxr.
    float* inputStart[maxChannels] = {};
    float const* inputAt[maxChannels] = {};
    float* outputAt[maxChannels] = {};
    for (int c = 0; c < channels; ++c)
    {
        inputStart[c] = input[static_cast<std::size_t>(c)].data();
        outputAt[c] = output[static_cast<std::size_t>(c)].data();
    }

    // As in the one-shot conversion, the silence after the input is bounded.
    double const silenceBound = static_cast<double>(outLength) / ratio + 16.0 * static_cast<double>(piece)
                                + 4.0 * soxr_delay(resampler.get()) / ratio + 1.0e6;
    std::int64_t readSoFar = 0, written = 0;
    std::size_t available = 0, position = 0;
    bool silent = false;
    double silenceFed = 0.0;
    while (written < outLength)
    {
        // A new piece is taken up once the last one is used up; refilling earlier would overwrite
        // frames soxr has not taken. Both counters start at 0, so the first pass reads.
        if (position == available)
        {
            position = 0;
            if (readSoFar < inLength)
            {
                // The minimum is taken in 64 bits before narrowing. An inLength of 100000 gives
                // 65536 frames at 0, then 34464 at 65536.
                int const n = static_cast<int>(std::min<std::int64_t>(inLength - readSoFar, pieceFrames));
                if (!read(inputStart, n, readSoFar))
                    return false;
                readSoFar += n;
                available = static_cast<std::size_t>(n);
            }
            else
            {
                // Clearing once is enough: soxr just reads these buffers, and the reader is not
                // called again.
                if (!silent)
                    for (auto& channel : input)
                        std::fill(channel.begin(), channel.end(), 0.0f);
                silent = true;
                if (silenceFed > silenceBound)
                    break;
                available = piece;
            }
        }
        for (int c = 0; c < channels; ++c)
            inputAt[c] = inputStart[c] + position;
        // Capped by the output buffer and by what is still owed, so the last piece ends exactly at
        // outLength.
        std::size_t const wanted = static_cast<std::size_t>(std::min<std::int64_t>(outLength - written, pieceFrames));
        std::size_t used = 0, produced = 0;
        error = soxr_process(resampler.get(), inputAt, available - position, &used, outputAt, wanted, &produced);
        if (error != nullptr)
            return false;
        position += used;
        if (silent)
            silenceFed += static_cast<double>(used == 0 && produced == 0 ? piece : used);
        // The filter can take input before it yields output; write is not called for such empty
        // results.
        if (produced > 0)
        {
            if (!write(outputAt, static_cast<int>(produced), written))
                return false;
            written += static_cast<std::int64_t>(produced);
        }
    }
    // Only reached with a resampler that stops producing: what remains is silence.
    for (auto& channel : output)
        std::fill(channel.begin(), channel.end(), 0.0f);
    while (written < outLength)
    {
        int const n = static_cast<int>(std::min<std::int64_t>(outLength - written, pieceFrames));
        if (!write(outputAt, n, written))
            return false;
        written += n;
    }
    return true;
}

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

#pragma once

#include <cstdint>
#include <functional>

namespace Tavrel
{

/** Converts a whole buffer from one sample rate to another in one call (impulse responses, clicks),
    with a very-high-quality linear-phase resampler that is built for the call and released after it.

    The caller chooses outLength and provides the output buffer: the input is followed by silence until
    exactly outLength samples have been written, so samples beyond the converted input come from that
    silence. The output is aligned with the input (no filter delay).

    Returns true when the output was written. Nothing is written, and false is returned, when a rate is
    zero, negative or not finite, the two rates differ by more than maxRatio, a length is negative or
    larger than maxLength, a buffer is missing, or the resampler cannot be built (should the library
    fail part-way, false is returned with the output incomplete). outLength 0 writes nothing and
    returns true. Calls on different threads do not interfere. */
class R8BrainResampler
{
public:
    /** Largest accepted input or output length in samples (about six minutes at 48 kHz). */
    static constexpr int maxLength = 1 << 24;
    /** Largest accepted ratio between the two rates, either way. */
    static constexpr double maxRatio = 256.0;

    template <typename In, typename Out>
    static bool resample(In const* in, int inLength, Out* out, int outLength, float sourceRate, float targetRate);

    /** Frames handed to a piece reader or writer per call, at most. */
    static constexpr int pieceFrames = 1 << 16;

    /** Reads input frames at … at + frames − 1 into channels[c][0 … frames − 1]; false stops the
        conversion. */
    using PieceReader = std::function<bool(float* const* channels, int frames, std::int64_t at)>;
    /** Takes output frames at … at + frames − 1 from channels[c][0 … frames − 1]; false stops it. */
    using PieceWriter = std::function<bool(float const* const* channels, int frames, std::int64_t at)>;

    /** The conversion of resample, for audio of any length and 1 … maxChannels channels, in pieces
        of at most pieceFrames: the input (inLength frames, asked of read in order) followed by
        silence until exactly outLength frames have been handed to write, in order. Same filter,
        lengths and alignment as resample; the memory it needs does not grow with the lengths. Returns
        false when a rate, the ratio, a length or the channel count is refused (nothing read or
        written), when the resampler cannot be built, or when read or write stop it. */
    static bool resampleInPieces(int channels, std::int64_t inLength, std::int64_t outLength, double sourceRate,
                                 double targetRate, PieceReader const& read, PieceWriter const& write);
    static constexpr int maxChannels = 8;
};

template <>
bool R8BrainResampler::resample<float, float>(float const* in, int inLength, float* out, int outLength,
                                              float sourceRate, float targetRate);

template <>
bool R8BrainResampler::resample<float, double>(float const* in, int inLength, double* out, int outLength,
                                               float sourceRate, float targetRate);

} // namespace Tavrel

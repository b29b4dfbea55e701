#pragma once

#include "tavrel_core/json/Variant.h"
#include "tavrel_core/runtime/Result.h"
#include "tavrel_core/text/String.h"
#include "tavrel_dsp/memory/AlignedVector.h"

namespace Tavrel
{

/** Checks and prepares a user's impulse-response file (WAV or AIFF) for the IR mixer.

    A file is used up to its first 20000 frames, first channel only. Preparing resamples them to the
    processing rate, normalises them so that their absolute values sum to 4 and turns the polarity
    so that whichever of the two extremes (largest, smallest sample) comes first is positive.

    Both operations read the file on the calling thread; neither is for the audio thread. */
class ImpulseResponseLoader
{
public:
    /** Frames read from the start of a file at most. */
    static constexpr unsigned int maximumFrames = 20000;

    /** Longest impulse response accepted, in seconds at the file's own rate: the frames used must
        not last longer, so a file at a very low rate cannot turn into a kernel of millions of
        samples at the processing rate. */
    static constexpr double maximumSeconds = 2.5;

    /** What preparing a file produced. */
    struct Kernel
    {
        enum class Kind
        {
            /** Nothing usable: the chains take the unit impulse (they pass their signal). */
            unitImpulse,
            /** A file of zeros: the chains take a silent kernel. */
            silence,
            /** `samples` holds the prepared kernel. */
            samples
        };

        Kind kind = Kind::unitImpulse;
        Vector<float> samples;
    };

    /** The check made before a file is accepted. A null value or an empty text succeeds ("OK":
        the slot is cleared). Otherwise, for the file named by the value's text (full path P):
        "File: P does not exist"; "File: P is not a valid audio format" when its header cannot be
        read; "File: P is empty" without a channel or a frame; "File: P is too long for an impulse
        response" when the frames used last longer than maximumSeconds. All failures have code 0. */
    static Result validate(Variant const& value);

    /** Reads and prepares the file named by the value for `sampleRate`. A null value, an empty
        text, a file that cannot be read, has no channel or frame, is too long, cannot be resampled
        or holds a sample that is not finite gives the unit impulse; a file of zeros gives silence. */
    static Kernel prepare(Variant const& value, float sampleRate);

    /** The kernel of `frames` samples at `fileRate` for the processing rate: copied when the file's
        rate equals the processing rate truncated to an integer, otherwise resampled into
        trunc(frames × sampleRate / fileRate) + 1 samples, then normalised and turned as described
        above. */
    static Kernel prepareSamples(float const* samples, int frames, unsigned int fileRate, float sampleRate);
};

} // namespace Tavrel

#pragma once

#include "tavrel_audio/processors/AudioProcessor.h"
#include "tavrel_dsp/analysis/PeakDetector.h"

/** The audio of one block through the fixed front end, the main chain and the back end, in one of
    the three routings, in place on the host's float channels; then the guard against non-finite
    output. The application object calls it from its block hook after handling MIDI and tempo.

    Routing 0 ("MONO", also whenever there are fewer than two outputs), 1 ("MONO/STEREO") and
    2 ("STEREO"). Every stage is run through its public float entry of the layout, so each follows
    its own processing mode. Nothing is allocated. */
struct SarvikBlockRouting
{
    /** The back end's looper: inputs, then outputs (outputs may be inputs). */
    class Looper
    {
    public:
        virtual ~Looper() = default;
        virtual void process(float* inL, float* inR, float* outL, float* outR, int n) = 0;
    };

    /** The stages, owned by the application; the looper may be null. */
    struct Stages
    {
        Tavrel::PeakHolder<float>* inputPeakHolder = nullptr;
        Tavrel::PeakDetector<float>* inputMeterLeft = nullptr;
        Tavrel::PeakDetector<float>* inputMeterRight = nullptr;
        Tavrel::PeakDetector<float>* outputMeterLeft = nullptr;
        Tavrel::PeakDetector<float>* outputMeterRight = nullptr;
        Tavrel::AudioProcessor* tuner = nullptr;
        Tavrel::AudioProcessor* preTransposer = nullptr;
        Tavrel::AudioProcessor* noiseGateLeft = nullptr;
        Tavrel::AudioProcessor* noiseGateRight = nullptr;
        Tavrel::AudioProcessor* chain = nullptr;
        Tavrel::AudioProcessor* postTransposer = nullptr;
        Tavrel::AudioProcessor* metronome = nullptr;
        Looper* looper = nullptr;
    };

    /** Runs the block (R is used only with two or more outputs). Returns true when the output held
        a non-finite sample: those samples are now 0 and the caller resets every processor's memory. */
    static bool process(Stages const& stages, int routingMode, float inputGain, float outputGain, float* L, float* R,
                        int numOutputs, int n, float sampleRate);

    /** Whether the channel's sum is finite; when it is not, its NaN and infinite samples become 0. */
    static bool passesNonFiniteGuard(float* channel, int n);
};

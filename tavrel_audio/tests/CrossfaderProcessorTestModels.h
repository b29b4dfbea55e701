/*
 * Supplies a gain stage whose effect and history can be read directly, and builds a crossfader
 * holding two of them. A value arriving for parameter index 0 becomes the gain that the process
 * callbacks apply. Those callbacks share one sample count, which a memory reset clears and a
 * crossfade copy takes over from the other model, so a test can tell which history an instance
 * carries.
 */
#pragma once

// The model the processor crossfader tests fade between, and a crossfader made of two of them.

#include "tavrel_audio/processors/SpecializedAudioProcessorCrossfader.h"

#include <memory>

namespace CrossfaderProcessorTestModels
{

using Tavrel::AutoPointer;
using Tavrel::ProgrammableSpecializedAudioProcessor;
using Tavrel::ScaleType;
using Tavrel::Variant;

/** A model whose output is input × parameter 0 (its normalised value) on every channel; parameters 1
    and 2 are stored only. Its memory is the number of samples it processed. */
template <typename T>
class LevelModel : public ProgrammableSpecializedAudioProcessor<T>
{
public:
    LevelModel(int inputs = 2, int outputs = 2, float rate = 44100.0f)
        : ProgrammableSpecializedAudioProcessor<T>("Echo", 3, inputs, outputs, rate)
    {
        this->registerParameter(0, "Level", 0.0f, Tavrel::Range<float>(0.0f, 1.0f));
        this->registerParameter(1, "Time", 0.5f, Tavrel::Range<float>(0.0f, 2000.0f));
        this->registerParameter(2, "Voices", 0.25f, Tavrel::Range<float>(1.0f, 8.0f));
        this->registerMetadata("Model", Variant("Tape"));
        // The member initialisers have already run when this body starts, so whatever
        // reloadProgram delivers through the overrides is kept, not overwritten by the zeros
        // below.
        this->reloadProgram();
    }

    T level = T(0);
    long processed = 0;
    int resets = 0;
    int crossfadeCopies = 0;
    int metadataChanges = 0;

protected:
    void onParameterValueChange(int index, float value) override
    {
        if (index == 0)
            level = static_cast<T>(value);
    }

    void onMetadataValueChange(Tavrel::String const&, Variant const&) override { ++metadataChanges; }

    void onMemoryReset() override
    {
        processed = 0;
        ++resets;
    }

    void onMemoryCopyForCrossfade(Tavrel::AudioComponent const& other) override
    {
        // The cast is unchecked: other has to be a LevelModel of the same T, as both models from
        // makeCrossfader are.
        processed = static_cast<LevelModel const&>(other).processed;
        ++crossfadeCopies;
    }

    void onProcessMono(T* in, T* out, int n) override
    {
        for (int i = 0; i < n; ++i)
            out[i] = in[i] * level;
        processed += n;
    }

    void onProcessMonoToStereo(T* in, T* outL, T* outR, int n) override
    {
        for (int i = 0; i < n; ++i)
        {
            // The input is read before outL is written, so in and outL may be one buffer: at level
            // 0.5 an input of 4 gives 2 and 4, where rereading in[i] would give 2 and 2.
            T const x = in[i];
            outL[i] = x * level;
            outR[i] = x * level * T(2);
        }
        processed += n;
    }

    void onProcessStereo(T* inL, T* inR, T* outL, T* outR, int n) override
    {
        for (int i = 0; i < n; ++i)
        {
            T const l = inL[i], r = inR[i];
            outL[i] = l * level;
            outR[i] = r * level;
        }
        processed += n;
    }

    void onProcessStereoToDualMono(T* inL, T* inR, T* outL, T* outR, int n) override
    {
        // The count goes up by n once, inside onProcessStereo.
        onProcessStereo(inL, inR, outL, outR, n);
    }
};

template <typename T>
using Crossfader = Tavrel::SpecializedAudioProcessorCrossfader<T>;

template <typename T>
std::unique_ptr<Crossfader<T>> makeCrossfader(float ms, ScaleType curve, float rate = 44100.0f, int inputs = 2,
                                              int outputs = 2)
{
    return std::make_unique<Crossfader<T>>(
        AutoPointer<ProgrammableSpecializedAudioProcessor<T>>(new LevelModel<T>(inputs, outputs, rate)),
        AutoPointer<ProgrammableSpecializedAudioProcessor<T>>(new LevelModel<T>(inputs, outputs, rate)), ms, curve);
}

} // namespace CrossfaderProcessorTestModels

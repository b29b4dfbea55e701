#pragma once

#include "tavrel_audio/processors/ProgrammableSpecializedAudioProcessor.h"

/** What the main chain needs of a placed module. The module controller's instances (a model, its
    panel, its two processors and its slot) implement it; the chain never owns them. */
struct SarvikModule
{
    class Instance
    {
    public:
        using Processor = Tavrel::ProgrammableSpecializedAudioProcessor<double>;

        virtual ~Instance() = default;

        /** Processor 0 runs in the left path (and the mono effects), processor 1 in the right path
            (and the mono-to-stereo and stereo effects). Never null for 0 and 1. */
        virtual Processor* getProcessor(int index) const = 0;

        /** Whether the model is non-linear (it then runs oversampled). */
        virtual bool isNonLinear() const = 0;
    };
};

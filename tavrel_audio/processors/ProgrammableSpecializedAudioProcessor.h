#pragma once

#include "tavrel_audio/processors/SpecializedAudioProcessor.h"
#include "tavrel_components/programs/ProgrammableComponent.h"

namespace Tavrel
{

/** The base of every model and effect: a specialised processor of sample type T with named,
    indexed parameters, metadata and programs.

    The processor part is built first (channels, rate, conversion buffers), then the
    programmable part; if the programmable part fails, the processor part is released before
    the failure propagates. Destruction runs in reverse. A model overrides the processing hooks
    of the processor and the parameter hooks of the programmable component itself. */
template <typename T>
class ProgrammableSpecializedAudioProcessor : public SpecializedAudioProcessor<T>, public ProgrammableComponent
{
public:
    ProgrammableSpecializedAudioProcessor(String const& name, int numParameters, int numInputChannels,
                                          int numOutputChannels, float sampleRate)
        : SpecializedAudioProcessor<T>(numInputChannels, numOutputChannels, sampleRate),
          ProgrammableComponent(name, numParameters)
    {}

    ~ProgrammableSpecializedAudioProcessor() override = default;
};

extern template class ProgrammableSpecializedAudioProcessor<float>;
extern template class ProgrammableSpecializedAudioProcessor<double>;

} // namespace Tavrel

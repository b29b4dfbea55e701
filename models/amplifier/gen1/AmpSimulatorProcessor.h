#pragma once

// Base of the amplifier models: a programmable one-channel processor whose circuit runs in one of
// three modes, the whole head (preamplifier, then power amplifier on its output), the
// preamplifier alone or the power amplifier alone.
//
// A model overrides onProcessPreamp() and onProcessPoweramp() (and setSpeakerLoad() when its
// power amplifier drives a loudspeaker model); onProcessHead() chains the two in place in the
// output buffer. The framework's mono hook calls the operation of the current mode and then
// multiplies the block by that mode's output scaling factor, which brings each mode's output to a
// usable level. Factors and mode are read once per block and apply from the next block, without
// smoothing or crossfade; a mode change resets nothing, so a circuit that does not run keeps its
// state until it runs again.
//
// No locks: the setters store single values and must not run while a block is being processed.

#include "models/amplifier/gen1/SpeakerReactiveLoad.h"
#include "tavrel_audio/processors/ProgrammableSpecializedAudioProcessor.h"
#include "tavrel_core/text/String.h"

namespace Tavrel
{

template <typename T>
class AmpSimulatorProcessor : public ProgrammableSpecializedAudioProcessor<T>
{
public:
    struct CircuitMode
    {
        enum Value : int
        {
            Head = 0,    ///< preamplifier, then power amplifier on the preamplifier's output
            Preamp = 1,  ///< preamplifier only
            Poweramp = 2 ///< power amplifier only
        };
        static constexpr int count = 3;

        static constexpr bool isValid(int mode) { return mode >= 0 && mode < count; }
    };

    static constexpr double defaultHeadScalingFactor = 0.001;
    static constexpr double defaultPreampScalingFactor = 1.0;
    static constexpr double defaultPowerampScalingFactor = 0.001;

    /** The framework processor with these arguments, in Head mode, with the default factors. */
    AmpSimulatorProcessor(String const& name, int numParameters, int numInputs, int numOutputs, float sampleRate)
        : ProgrammableSpecializedAudioProcessor<T>(name, numParameters, numInputs, numOutputs, sampleRate)
    {
        modes[CircuitMode::Head] = {&AmpSimulatorProcessor::onProcessHead, defaultHeadScalingFactor};
        modes[CircuitMode::Preamp] = {&AmpSimulatorProcessor::onProcessPreamp, defaultPreampScalingFactor};
        modes[CircuitMode::Poweramp] = {&AmpSimulatorProcessor::onProcessPoweramp, defaultPowerampScalingFactor};
    }

    ~AmpSimulatorProcessor() override = default;

    virtual typename CircuitMode::Value getCircuitMode() const { return circuitMode; }

    /** The factor of a mode; 0 for a value that names no mode. */
    virtual double getOutputScalingFactor(typename CircuitMode::Value mode) const
    {
        return CircuitMode::isValid(mode) ? modes[mode].outputScalingFactor : 0.0;
    }

    /** Takes effect with the next block. A value that names no mode is ignored and the current
        mode stays, so the dispatch never reads outside the mode table. */
    virtual void setCircuitMode(typename CircuitMode::Value mode)
    {
        if (CircuitMode::isValid(mode))
            circuitMode = mode;
    }

    /** Ignored for a value that names no mode. */
    virtual void setOutputScalingFactor(typename CircuitMode::Value mode, double factor)
    {
        if (CircuitMode::isValid(mode))
            modes[mode].outputScalingFactor = factor;
    }

    /** The loudspeaker the power amplifier drives; nothing here, a model overrides it. */
    virtual void setSpeakerLoad(SpeakerReactiveLoad const& load) { (void)load; }

protected:
    /** Copies the input to the output (the two may be the same buffer). */
    virtual void onProcessPreamp(T* input, T* output, int numSamples) { copy(input, output, numSamples); }

    /** Copies the input to the output (the two may be the same buffer). */
    virtual void onProcessPoweramp(T* input, T* output, int numSamples) { copy(input, output, numSamples); }

    /** The preamplifier from the input into the output, then the power amplifier in place on the
        output; the input is read by the preamplifier only. */
    virtual void onProcessHead(T* input, T* output, int numSamples)
    {
        onProcessPreamp(input, output, numSamples);
        onProcessPoweramp(output, output, numSamples);
    }

    using ProgrammableSpecializedAudioProcessor<T>::onProcessMono;

    /** The current mode's operation (a virtual call, so overrides run), then its factor over the
        block. A block of zero samples still calls the operation and scales nothing. */
    void onProcessMono(T* input, T* output, int numSamples) override
    {
        ModeEntry const& entry = modes[circuitMode];
        (this->*entry.operation)(input, output, numSamples);
        T const factor = static_cast<T>(entry.outputScalingFactor);
        for (int i = 0; i < numSamples; ++i)
            output[i] *= factor;
    }

private:
    struct ModeEntry
    {
        void (AmpSimulatorProcessor::*operation)(T*, T*, int);
        double outputScalingFactor;
    };

    static void copy(T const* input, T* output, int numSamples)
    {
        if (input == output)
            return;
        for (int i = 0; i < numSamples; ++i)
            output[i] = input[i];
    }

    typename CircuitMode::Value circuitMode = CircuitMode::Head;
    ModeEntry modes[CircuitMode::count];
};

extern template class AmpSimulatorProcessor<double>;

} // namespace Tavrel

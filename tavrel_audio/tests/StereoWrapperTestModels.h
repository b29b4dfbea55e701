#pragma once

// The mono model the stereo-wrapper tests wrap twice, and a fixture holding both instances in a wrapper.

#include "tavrel_audio/processors/StereoWrappers.h"

#include <atomic>
#include <thread>

namespace StereoWrapperTestModels
{

using Tavrel::AutoPointer;
using Tavrel::ProgrammableSpecializedAudioProcessor;
using Tavrel::String;
using Tavrel::Variant;

/** A mono model: output = input × gain (parameter 0, 0..2), memory = sum of its inputs. Parameter 1
    refuses values above 0.9; metadata "Mode" refuses "forbidden". Processing can be held at a gate. */
class MonoGain : public ProgrammableSpecializedAudioProcessor<double>
{
public:
    MonoGain() : ProgrammableSpecializedAudioProcessor<double>("Shifter", 2, 1, 1, 44100.0f)
    {
        registerParameter(0, "Gain", 0.5f, Tavrel::Range<float>(0.0f, 2.0f));
        registerParameter(1, "Shape", 0.25f, Tavrel::Range<float>(0.0f, 1.0f));
        registerMetadata("Mode", Variant("A"));
        reloadProgram();
    }

    double gain = 1.0;
    double memory = 0.0;
    int parameterChanges = 0;
    int metadataChanges = 0;
    int resets = 0;
    std::atomic<bool>* gate = nullptr;        // while it is false, a block waits
    std::atomic<bool>* insideBlock = nullptr; // set while a block runs

protected:
    void onParameterValueChange(int index, float) override
    {
        ++parameterChanges;
        if (index == 0)
            gain = getParameterValueInRange(0);
    }

    bool onParameterValueChangeRequested(int index, float value) const override { return index != 1 || value <= 0.9f; }

    void onMetadataValueChange(String const&, Variant const&) override { ++metadataChanges; }

    Tavrel::Result onMetadataValueChangeRequested(String const&, Variant const& value) const override
    {
        return value == Variant("forbidden") ? Tavrel::Result::failure("refused") : Tavrel::Result::ok();
    }

    void onMemoryReset() override
    {
        ++resets;
        memory = 0.0;
    }

    void onProcessMono(double* in, double* out, int n) override
    {
        if (insideBlock != nullptr)
            insideBlock->store(true);
        if (gate != nullptr)
            while (!gate->load())
                std::this_thread::yield();
        for (int i = 0; i < n; ++i)
        {
            memory += in[i];
            out[i] = in[i] * gain;
        }
        if (insideBlock != nullptr)
            insideBlock->store(false);
    }

    float onLatencyRequested() const override { return 33.0f; }
};

template <typename Wrapper>
struct WrapperFixture
{
    MonoGain* left = new MonoGain();
    MonoGain* right = new MonoGain();
    Wrapper wrapper;

    explicit WrapperFixture(bool monoToStereo = true)
        : wrapper(AutoPointer<Tavrel::ProgrammableSpecializedAudioProcessor<double>>(left),
                  AutoPointer<Tavrel::ProgrammableSpecializedAudioProcessor<double>>(right), monoToStereo)
    {}
};

using Plain = WrapperFixture<Tavrel::SpecializedAudioProcessorStereoWrapper<double>>;
using Synchronized = WrapperFixture<Tavrel::SynchronizedSpecializedAudioProcessorStereoWrapper<double>>;

} // namespace StereoWrapperTestModels

#pragma once

// Programmable test processors for the composite processors: each applies an affine map per layout
// (so the order of a chain shows in its output), counts its calls per layout and records the rate,
// block size, tempo, resets and side-chain inputs it received. Nothing allocates while processing.

#include "tavrel_audio/processors/ProgrammableSpecializedAudioProcessor.h"

#include <atomic>

namespace GraphTestProcessors
{

using Tavrel::AudioProcessor;
using Mode = AudioProcessor::ProcessingMode;
using Routing = AudioProcessor::RoutingMode;

/** x → x·gain + offset on every channel it writes; in mono-to-stereo the right output is
    x·gain + offset + rightExtra. Parameter 0 is stored only, to trigger listeners. */
template <typename T>
class AffineProcessor : public Tavrel::ProgrammableSpecializedAudioProcessor<T>
{
public:
    AffineProcessor(char const* name, T processorGain, T processorOffset, int inputs, int outputs,
                    float processorLatency = 0.0f)
        : Tavrel::ProgrammableSpecializedAudioProcessor<T>(name, 2, inputs, outputs, 44100.0f),
          gain(processorGain),
          offset(processorOffset),
          latency(processorLatency)
    {
        this->registerParameter(0, "Level", 0.5f, Tavrel::Range<float>(0.0f, 1.0f));
        this->registerParameter(1, "Other", 0.5f, Tavrel::Range<float>(0.0f, 1.0f));
        this->reloadProgram();
    }

    T map(T x) const { return x * gain + offset; }

    T gain;
    T offset;
    T rightExtra = T(0);
    float latency;
    int monoCalls = 0;
    int monoToStereoCalls = 0;
    int stereoCalls = 0;
    int resets = 0;
    int sidechainCalls = 0;
    int lastSidechainChannel = -1;
    /** Order stamp of the last block, from a counter shared by all processors of a test. */
    int lastStamp = 0;
    std::atomic<int>* stampCounter = nullptr;
    T memory = T(0); // sum of the inputs seen, as a stand-in for DSP state

protected:
    void stamp()
    {
        if (stampCounter != nullptr)
            lastStamp = ++*stampCounter;
    }

    void onProcessMono(T* input, T* output, int n) override
    {
        ++monoCalls;
        stamp();
        for (int i = 0; i < n; ++i)
        {
            memory += input[i];
            output[i] = map(input[i]);
        }
    }

    void onProcessMonoToStereo(T* input, T* outputLeft, T* outputRight, int n) override
    {
        ++monoToStereoCalls;
        stamp();
        for (int i = 0; i < n; ++i)
        {
            T const x = input[i];
            memory += x;
            outputLeft[i] = map(x);
            outputRight[i] = map(x) + rightExtra;
        }
    }

    void onProcessStereo(T* inputLeft, T* inputRight, T* outputLeft, T* outputRight, int n) override
    {
        ++stereoCalls;
        stamp();
        for (int i = 0; i < n; ++i)
        {
            T const l = inputLeft[i], r = inputRight[i];
            memory += l + r;
            outputLeft[i] = map(l);
            outputRight[i] = map(r);
        }
    }

    void onProcessStereoToDualMono(T* inputLeft, T* inputRight, T* outputLeft, T* outputRight, int n) override
    {
        onProcessStereo(inputLeft, inputRight, outputLeft, outputRight, n);
    }

    void onMemoryReset() override
    {
        ++resets;
        memory = T(0);
    }

    void onMemoryCopy(Tavrel::AudioComponent const& other) override
    {
        memory = static_cast<AffineProcessor const&>(other).memory;
    }

    float onLatencyRequested() const override { return latency; }

    void onSidechainInputChange(int channel, AudioProcessor::SidechainBuffer const&) override
    {
        ++sidechainCalls;
        lastSidechainChannel = channel;
    }
};

} // namespace GraphTestProcessors

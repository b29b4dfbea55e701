#pragma once

#include "Source/integrations/kobal/core/KobalAudioProcessor.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace LooperTest
{

/** Take audio whose left frame i holds base + i and whose right frame holds -(base + i). */
inline SharedTakeAudio rampAudio(int frames, float base = 1.0f)
{
    auto audio = std::make_shared<juce::AudioBuffer<float>>(2, frames);
    for (int i = 0; i < frames; ++i)
    {
        audio->setSample(0, i, base + float(i));
        audio->setSample(1, i, -(base + float(i)));
    }
    return audio;
}

inline AudioTake* rampTake(AudioTrack& track, int start, int frames, float base = 1.0f)
{
    auto take = AudioTake::make(track.getIndex(), rampAudio(frames, base), start);
    AudioTake* raw = take.release();
    track.addAudioTake(raw, false);
    return raw;
}

/** Collects the action messages that reach the message thread. */
struct ActionLog : juce::ActionListener
{
    void actionListenerCallback(juce::String const& message) override { messages.add(message); }
    int count(juce::String const& message) const
    {
        int n = 0;
        for (auto const& m : messages)
            n += m == message ? 1 : 0;
        return n;
    }
    juce::StringArray messages;
};

/** Lets queued action messages arrive. */
inline void deliverMessages()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(30);
}

/** Runs blocks of blockSize frames; the input of frame k (counted over all calls) is k (left) and
    -k (right). Returns the outputs. */
struct Driver
{
    explicit Driver(KobalAudioProcessor& e, int block = 256) : engine(e), blockSize(block)
    {
        engine.setBlockSize(blockSize);
    }

    void run(int frames)
    {
        std::vector<float> inL(static_cast<size_t>(blockSize)), inR(static_cast<size_t>(blockSize)),
            oL(static_cast<size_t>(blockSize)), oR(static_cast<size_t>(blockSize));
        while (frames > 0)
        {
            int const n = std::min(frames, blockSize);
            for (int j = 0; j < n; ++j)
            {
                inL[size_t(j)] = float(counter + j);
                inR[size_t(j)] = -float(counter + j);
            }
            engine.process(inL.data(), inR.data(), oL.data(), oR.data(), n);
            outL.insert(outL.end(), oL.begin(), oL.begin() + n);
            outR.insert(outR.end(), oR.begin(), oR.begin() + n);
            counter += n;
            frames -= n;
        }
    }

    /** Silent input. */
    void runSilent(int frames)
    {
        std::vector<float> in(static_cast<size_t>(blockSize), 0.0f), oL(static_cast<size_t>(blockSize)),
            oR(static_cast<size_t>(blockSize));
        while (frames > 0)
        {
            int const n = std::min(frames, blockSize);
            engine.process(in.data(), in.data(), oL.data(), oR.data(), n);
            outL.insert(outL.end(), oL.begin(), oL.begin() + n);
            outR.insert(outR.end(), oR.begin(), oR.begin() + n);
            counter += n;
            frames -= n;
        }
    }

    KobalAudioProcessor& engine;
    int blockSize;
    long long counter = 0;
    std::vector<float> outL, outR;
};

} // namespace LooperTest

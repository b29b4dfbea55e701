#pragma once

// Test modules and a cabinet source for the main chain: instances made of two affine test
// processors (so a slot's processors show where they ran), an amplifier stand-in that records the
// speaker loads it receives, and a catalogue of two cabinets, one of which fails to load.

#include "Source/core/SarvikAudioProcessor.h"
#include "models/amplifier/gen1/AmpSimulatorProcessor.h"
#include "tavrel_audio/tests/GraphTestProcessors.h"

#include <atomic>
#include <memory>

namespace MainChainTest
{

using Affine = GraphTestProcessors::AffineProcessor<double>;
using Processor = SarvikModule::Instance::Processor;

/** A module of two test processors; a non-linear one stands as "King", a linear one as "Dual Delay". */
class TestInstance : public SarvikModule::Instance
{
public:
    TestInstance(std::unique_ptr<Processor> left, std::unique_ptr<Processor> right, bool isNonLinearModel)
        : SarvikModule::Instance(isNonLinearModel ? Sarvik::ModelTable::King : Sarvik::ModelTable::DualDelay, nullptr,
                                 left.release(), right.release())
    {}

    Affine& affine(int index) const { return static_cast<Affine&>(*getProcessor(index & 1)); }
};

/** A stomp box (one in, one out) or an effect (two in, two out) of gain `gain`. */
inline std::unique_ptr<TestInstance> makeModule(bool nonLinear, double gain = 1.0, int channels = 1,
                                                float latency = 0.0f)
{
    return std::make_unique<TestInstance>(std::make_unique<Affine>("M", gain, 0.0, channels, channels, latency),
                                          std::make_unique<Affine>("M", gain, 0.0, channels, channels, latency),
                                          nonLinear);
}

inline std::unique_ptr<TestInstance> makeEffect(double gain = 1.0, float latency = 0.0f)
{
    return makeModule(false, gain, 2, latency);
}

/** An amplifier without sound of its own that keeps the last speaker load and counts the loads. */
class TestAmplifier : public Tavrel::AmpSimulatorProcessor<double>
{
public:
    TestAmplifier() : Tavrel::AmpSimulatorProcessor<double>("Amp", 1, 1, 1, 44100.0f)
    {
        registerParameter(0, "Gain", 0.5f, Tavrel::Range<float>(0.0f, 1.0f));
        setOutputScalingFactor(CircuitMode::Head, 1.0);
        reloadProgram();
    }

    void setSpeakerLoad(Tavrel::SpeakerReactiveLoad const& l) override
    {
        load = l;
        loads.fetch_add(1);
    }

    Tavrel::SpeakerReactiveLoad load{};
    std::atomic<int> loads{0};
};

inline std::unique_ptr<TestInstance> makeAmplifier()
{
    return std::make_unique<TestInstance>(std::make_unique<TestAmplifier>(), std::make_unique<TestAmplifier>(), true);
}

inline TestAmplifier& amplifierSide(TestInstance const& amp, int side)
{
    return static_cast<TestAmplifier&>(*amp.getProcessor(side));
}

/** Cabinets "Alpha" (loads, with its own load record) and "Broken" (fails to load). */
class TestCabinets : public SarvikCabinetSource
{
public:
    static Tavrel::SpeakerReactiveLoad alphaLoad() { return {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}; }

    bool containsCabinet(Tavrel::String const& name) const override { return getCabinetIndex(name) >= 0; }
    int getCabinetIndex(Tavrel::String const& name) const override
    {
        if (name.equals("Alpha"))
            return 0;
        if (name.equals("Broken"))
            return 1;
        return -1;
    }
    Tavrel::Result loadCabinet(int index) override
    {
        ++loadRequests;
        return index == 0 ? Tavrel::Result(true, "OK") : Tavrel::Result(false, "KO");
    }
    Tavrel::RadialIR4DGrid const* getCabinetGrid(int) override { return &getSharedTransparentGrid(); }
    Tavrel::SpeakerReactiveLoad getCabinetLoad(int index) override
    {
        return index == 0 ? alphaLoad() : transparentLoad();
    }
    Tavrel::RadialIR4DGrid const* getTransparentGrid() const override { return &getSharedTransparentGrid(); }

    int loadRequests = 0;
};

inline bool sameLoad(Tavrel::SpeakerReactiveLoad const& a, Tavrel::SpeakerReactiveLoad const& b)
{
    for (int i = 0; i < Tavrel::SpeakerReactiveLoad::numValues; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

} // namespace MainChainTest

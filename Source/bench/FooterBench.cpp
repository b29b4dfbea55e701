// Cost of the footer's idle tick (30 times a second while the editor shows), on the real
// application: with nothing changed since the last tick, and with the knobs, a section switch and
// the meters moving on every tick; and the input calibration pop-up's tick while it is open, with
// no new peak and with a new loudest peak (so a calibration and a new read-out) on every tick.
// Allocations made inside the loop are reported per tick.

#include "Source/bench/BenchSupport.h"
#include "Source/graphics/FooterComponent.h"
#include "Source/graphics/look_and_feel/SarvikLookAndFeel.h"
#include "tavrel_core/bench/HeapAllocationHooks.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{
struct Active : FooterComponent::Window
{
    int getActiveView() const override { return view; }
    void setActiveView(int v) override { view = v; }
    int view = FooterComponent::AmplifierView;
};

void BM_FooterIdleTick(benchmark::State& state)
{
    bool const moving = state.range(0) != 0;
    SarvikAudioApplication app;
    app.prepareToPlay(48000.0, 128);
    Active window;
    FooterComponent footer(app, "Footer");
    footer.setWindow(&window);
    footer.setSize(1600, 900);
    juce::AudioBuffer<float> loud(2, 128), quiet(2, 128);
    loud.clear();
    quiet.clear();
    for (int i = 0; i < 128; ++i)
        loud.setSample(0, i, i % 2 == 0 ? 0.8f : -0.8f);
    juce::MidiBuffer midi;
    auto* output = app.getParameters()[SarvikAudioApplication::Parameter::OutputLevel];
    auto* cabinet = app.getParameters()[SarvikAudioApplication::Parameter::CabinetStatus];
    Tavrel::String const inputLevel(SarvikAudioApplication::Metadata::Session::InputLevel);
    footer.idle(true);

    long long allocations = 0;
    long long ticks = 0;
    for (auto _ : state)
    {
        if (moving)
        {
            // Outside the footer's cost, but done per tick: new values for it to read back.
            state.PauseTiming();
            bool const odd = (ticks & 1) != 0;
            output->setValueNotifyingHost(odd ? 0.25f : 0.75f);
            cabinet->setValueNotifyingHost(odd ? 0.0f : 1.0f);
            (void)app.setSessionMetadataValue(inputLevel, Tavrel::Variant(odd ? 0.3 : 0.7));
            juce::AudioBuffer<float>& block = odd ? quiet : loud;
            app.processBlock(block, midi);
            state.ResumeTiming();
        }
        long long const before = allocationsSoFar();
        footer.idle(true);
        allocations += allocationsSoFar() - before;
        ++ticks;
    }
    state.counters["allocations per tick"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(ticks));
    state.SetLabel(moving ? "knobs, switch and meters moving" : "nothing changed");
}
BENCHMARK(BM_FooterIdleTick)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_CalibrationPopupIdleTick(benchmark::State& state)
{
    bool const calibrating = state.range(0) != 0;
    SarvikAudioApplication app;
    app.prepareToPlay(48000.0, 128);
    Active window;
    FooterComponent footer(app, "Footer");
    footer.setWindow(&window);
    footer.setSize(1600, 900);
    // Open as the footer's button opens it (off the desktop: no modal state), ticked as the
    // footer ticks it while it shows.
    InputLevelListenerComponent& popup = footer.getInputCalibrationPopup();
    popup.setVisible(true);
    juce::AudioBuffer<float> block(2, 128);
    for (int i = 0; i < 128; ++i)
        for (int ch = 0; ch < 2; ++ch)
            block.setSample(ch, i, i % 2 == 0 ? 0.25f : -0.25f);
    juce::MidiBuffer midi;
    app.processBlock(block, midi);
    popup.idle(true);

    long long allocations = 0;
    long long ticks = 0;
    for (auto _ : state)
    {
        if (calibrating)
        {
            // Outside the pop-up's cost: a pickup click forgets the peaks and a new strum arrives,
            // alternately at two levels, so every tick calibrates and shows a new level.
            state.PauseTiming();
            popup.getPickupButton(InputLevelListenerComponent::defaultPickup).onClick();
            app.inputPeakHolder.hold((ticks & 1) != 0 ? 0.25f : 0.5f);
            state.ResumeTiming();
        }
        long long const before = allocationsSoFar();
        popup.idle(true);
        allocations += allocationsSoFar() - before;
        ++ticks;
    }
    state.counters["allocations per tick"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(ticks));
    state.SetLabel(calibrating ? "a new loudest peak every tick" : "no new peak");
}
BENCHMARK(BM_CalibrationPopupIdleTick)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    SarvikBench::DataHome const dataHome("sarvik_footer_bench_");
    dataHome.withMainArchive(SARVIK_RESOURCE_ARCHIVE_DIR);
    return SarvikBench::runWithJuce(argc, argv, SarvikBench::pluginLook);
}

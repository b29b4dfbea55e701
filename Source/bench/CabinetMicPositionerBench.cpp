// Cost of one drag event on the microphone positioner (the pointer moved, the distance or the
// angle changed: host values written inside the drag's open gestures and the listener told), and
// of the idle tick that follows and lays the pointer out again, on the real application. Each mode
// alternates between two mouse positions so every event writes new values. Allocations made inside
// the loop are reported per event.

#include "Source/bench/BenchSupport.h"
#include "Source/graphics/CabinetMicPositionerComponent.h"
#include "tavrel_core/bench/HeapAllocationHooks.h"

#include <benchmark/benchmark.h>

namespace
{
using Positioner = CabinetMicPositionerComponent;

struct Listener : Positioner::MicPositionListener
{
    void onMicPositionChanged(Positioner*) override { ++changes; }
    void onMicDraggingStarted(Positioner*) override {}
    void onMicDraggingEnded(Positioner*) override {}
    long long changes = 0;
};

juce::MouseEvent eventAt(Positioner& positioner, juce::Point<float> at, juce::Point<float> pressedAt,
                         juce::ModifierKeys mods, bool dragged)
{
    juce::Time const now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, mods,
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                            juce::MouseInputSource::defaultTiltY, &positioner, &positioner, now, pressedAt, now, 1,
                            dragged);
}

/** range(0): 0 position, 1 distance (command key), 2 angle (right button); range(1): with the
    idle tick after each event. */
void BM_PositionerDragEvent(benchmark::State& state)
{
    int const mode = static_cast<int>(state.range(0));
    bool const withTick = state.range(1) != 0;
    SarvikAudioApplication app;
    Positioner positioner(app, "CabinetMicPositionerView");
    for (int i = 0; i < Positioner::numValues; ++i)
        positioner.registerParameterBinding(SarvikAudioApplication::Parameter::Cab1MicXPosition + i, i);
    Listener listener;
    positioner.addMicPositionListener(&listener);
    positioner.setSize(525, 525);
    positioner.idle(true);

    int const flags = mode == 0   ? juce::ModifierKeys::leftButtonModifier
                      : mode == 1 ? juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::commandModifier
                                  : juce::ModifierKeys::rightButtonModifier;
    juce::ModifierKeys const mods(flags);
    juce::Point<float> const press = positioner.getPointer().getBoundsInParent().toFloat().getCentre();
    positioner.mouseDown(eventAt(positioner, press, press, mods, false));
    juce::MouseEvent const there = eventAt(positioner, press + juce::Point<float>(60.0f, 30.0f), press, mods, true);
    juce::MouseEvent const back = eventAt(positioner, press + juce::Point<float>(-40.0f, -20.0f), press, mods, true);

    long long allocations = 0;
    long long events = 0;
    for (auto _ : state)
    {
        long long const before = allocationsSoFar();
        positioner.mouseDrag((events & 1) != 0 ? back : there);
        if (withTick)
            positioner.idle(true);
        allocations += allocationsSoFar() - before;
        ++events;
    }
    positioner.mouseUp(eventAt(positioner, press, press, juce::ModifierKeys(), false));
    benchmark::DoNotOptimize(listener.changes);
    state.counters["allocations per event"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(events));
    char const* const names[] = {"position", "distance", "angle"};
    state.SetLabel(std::string(names[mode]) + (withTick ? ", with the idle tick" : ""));
}
BENCHMARK(BM_PositionerDragEvent)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMicrosecond);

/** The idle tick with the microphone still: four reads and the knob's value, no layout. */
void BM_PositionerStillIdleTick(benchmark::State& state)
{
    SarvikAudioApplication app;
    Positioner positioner(app, "CabinetMicPositionerView");
    for (int i = 0; i < Positioner::numValues; ++i)
        positioner.registerParameterBinding(SarvikAudioApplication::Parameter::Cab1MicXPosition + i, i);
    positioner.setSize(525, 525);
    positioner.idle(true);
    long long allocations = 0;
    long long ticks = 0;
    for (auto _ : state)
    {
        long long const before = allocationsSoFar();
        positioner.idle(true);
        allocations += allocationsSoFar() - before;
        ++ticks;
    }
    state.counters["allocations per tick"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(ticks));
}
BENCHMARK(BM_PositionerStillIdleTick)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    SarvikBench::DataHome const dataHome("sarvik_mic_positioner_bench_");
    dataHome.withMainArchive(SARVIK_RESOURCE_ARCHIVE_DIR);
    return SarvikBench::runWithJuce(argc, argv, SarvikBench::pluginLook);
}

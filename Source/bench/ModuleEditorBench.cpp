// The module panel base over a factory-built amplifier: an idle tick that reads 40 bound controls
// back (values unchanged, and values that change every tick), beside the editor base's bare tick,
// and a user's knob move (both processors, one message, the hook).

#include "Source/SarvikModuleEditor.h"
#include "Source/bench/BenchSupport.h"

#include "Source/core/SarvikModelFactory.h"
#include "models/amplifier/gen1/BrevantiLumoOverdriveAmplifier.h"
#include "tavrel_components/parameters/ParameterBinder.h"
#include "tavrel_gui_basics/midi_aware/SliderMidiAware.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
using Sarvik::ModelFactory;
using Sarvik::ModelTable;
constexpr int numParameters = Tavrel::BrevantiLumoOverdrive::numParameters;

/** A panel with `knobs` MIDI-aware knobs and `switches` toggles bound round the amplifier's
    parameters. */
class BenchPanel : public SarvikModuleEditor
{
public:
    BenchPanel(int knobs, int switches)
        : SarvikModuleEditor(nullptr, numParameters, &Tavrel::FalseParameterBinder::getInstance())
    {
        for (int i = 0; i < knobs; ++i)
        {
            sliders.push_back(std::make_unique<SliderMidiAware>(juce::Slider::RotaryHorizontalVerticalDrag, "Knob"));
            sliders.back()->setRange(0.0, 1.0);
            sliders.back()->setBounds(0, 0, 40, 40);
            addControlAndBind(sliders.back().get(), i % numParameters, true, true);
        }
        for (int i = 0; i < switches; ++i)
        {
            buttons.push_back(std::make_unique<juce::ToggleButton>("Switch"));
            buttons.back()->setBounds(0, 0, 40, 20);
            addControlAndBind(buttons.back().get(), (knobs + i) % numParameters, true, false);
        }
        setSize(400, 300);
    }

    void onBoundParameterValueChanged(int, float) override { ++hooked; }

    std::vector<std::unique_ptr<SliderMidiAware>> sliders;
    std::vector<std::unique_ptr<juce::ToggleButton>> buttons;
    std::uint64_t hooked = 0;
};

/** The plug-in object with a window editor base, and a live amplifier instance (the factory's
    processor class) whose panel has the controls given. */
struct Rig
{
    Rig(int knobs, int switches)
    {
        using Amp = Tavrel::BrevantiLumoOverdrive;
        panel = new BenchPanel(knobs, switches);
        instance = std::make_unique<SarvikModule::Instance>(
            ModelTable::BrevantiLumoOverdrive, panel, new Amp("Brevanti Lumo Overdrive", ModelFactory::buildSampleRate),
            new Amp("Brevanti Lumo Overdrive", ModelFactory::buildSampleRate));
        panel->setMasterEditor(&master);
    }

    SarvikAudioApplication application;
    Tavrel::juce_ext::AudioApplicationEditor master{application, "Window"};
    std::unique_ptr<SarvikModule::Instance> instance;
    BenchPanel* panel = nullptr;
};

/** Arguments: knobs, switches. One forced idle tick whose reads find the values unchanged. */
void BM_ModuleEditorIdleTick(benchmark::State& state)
{
    Rig rig(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    rig.panel->idle(true);
    for (auto _ : state)
    {
        rig.panel->idle(true);
        benchmark::DoNotOptimize(rig.panel->getIdleTickCount());
    }
    state.counters["controls"] = static_cast<double>(state.range(0) + state.range(1));
}
BENCHMARK(BM_ModuleEditorIdleTick)->Args({0, 0})->Args({30, 10});

/** 30 knobs and 10 switches whose processor values change between every two ticks (the
    processors are set outside the timed part). */
void BM_ModuleEditorIdleTickWithChanges(benchmark::State& state)
{
    Rig rig(30, 10);
    float value = 0.25f;
    for (auto _ : state)
    {
        state.PauseTiming();
        value = value == 0.25f ? 0.75f : 0.25f;
        for (int i = 0; i < numParameters; ++i)
            for (int side : {0, 1})
                rig.instance->getProcessor(side)->setParameterValue(i, value);
        state.ResumeTiming();
        rig.panel->idle(true);
    }
    if (rig.panel->sliders.front()->getValue() != static_cast<double>(value))
        state.SkipWithError("the knobs did not follow the processors");
}
BENCHMARK(BM_ModuleEditorIdleTickWithChanges);

/** The editor base's own tick, with no binding (the landed panel-idle figure's case). */
void BM_EditorBaseIdleTick(benchmark::State& state)
{
    SarvikAudioApplication application;
    Tavrel::juce_ext::AudioApplicationEditor master(application, "Window");
    Tavrel::juce_ext::AudioProcessorEditor panel(&master, 0, nullptr);
    for (auto _ : state)
    {
        panel.idle(true);
        benchmark::DoNotOptimize(panel.getIdleTickCount());
    }
}
BENCHMARK(BM_EditorBaseIdleTick);

/** A user's knob move: both processors, one message to a listener, the hook. */
void BM_ModuleEditorKnobMove(benchmark::State& state)
{
    Rig rig(30, 10);
    struct Counter : Tavrel::MessageListener
    {
        void onMessage(Tavrel::MessageBroadcaster*, Tavrel::Message const&) override { ++heard; }
        std::uint64_t heard = 0;
    } counter;
    rig.panel->attachListener(&counter);
    SliderMidiAware& knob =
        *rig.panel->sliders[static_cast<std::size_t>(Tavrel::BrevantiLumoOverdrive::Parameters::Drive)];
    double value = 0.25;
    for (auto _ : state)
    {
        value = value == 0.25 ? 0.75 : 0.25;
        knob.setValue(value, juce::sendNotificationSync);
    }
    if (counter.heard != static_cast<std::uint64_t>(state.iterations()) || rig.panel->hooked != counter.heard)
        state.SkipWithError("not one message and one hook call per move");
    rig.panel->detachListener(&counter);
}
BENCHMARK(BM_ModuleEditorKnobMove);

/** Argument: the stomp box's model value (0 to 3). One forced idle tick of the factory-built
    panel of a live instance whose values are unchanged: the base's read-back of the bound knobs,
    footswitches and lamps, and the panel's own tick over its read-outs. The private data home
    holds no pictures; the tick paints nothing, so they would not change it. */
void BM_StompboxPanelIdleTick(benchmark::State& state)
{
    int const model = static_cast<int>(state.range(0));
    SarvikModule const module(model, ModelTable::getModuleType(model), ModelTable::getName(model),
                              ModelFactory::getBuilder(model));
    std::unique_ptr<SarvikModule::Instance> const instance(module.createInstance());
    SarvikAudioApplication application;
    Tavrel::juce_ext::AudioApplicationEditor master(application, "Window");
    SarvikModuleEditor* const panel = SarvikModuleEditor::of(instance.get());
    if (panel == nullptr)
    {
        state.SkipWithError("no panel");
        return;
    }
    panel->setMasterEditor(&master);
    panel->setSize(400, 400);
    panel->idle(true);
    for (auto _ : state)
    {
        panel->idle(true);
        benchmark::DoNotOptimize(panel->getIdleTickCount());
    }
    state.SetLabel(ModelTable::getName(model));
    panel->setMasterEditor(nullptr);
}
BENCHMARK(BM_StompboxPanelIdleTick)->DenseRange(0, 3);
} // namespace

// A private, empty data home for the plug-in's folders and JUCE, both for the whole run; JUCE is
// shut down before the program's static objects go.
int main(int argc, char** argv)
{
    SarvikBench::DataHome const dataHome("velmora-bench-");
    return SarvikBench::runWithJuce(argc, argv);
}

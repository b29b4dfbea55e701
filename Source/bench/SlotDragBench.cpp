// Cost of one drag event while a stomp-box panel is dragged over a board of four occupied
// positions with free positions, on the real application with its window (the factory rig): the
// event moves the dragged panel, asks the viewport to auto-scroll, copies and rearranges the
// panel list and repositions the other panels. Arg 0: the pointer moves within one slot (the
// preview stays as it is); arg 1: every event crosses into another slot (the other panels slide,
// the model buttons are relabelled and the drop-target highlight moves). Allocations made inside
// the loop are reported per event.

#include "Source/SarvikAudioApplicationEditor.h"
#include "Source/bench/BenchSupport.h"
#include "Source/graphics/StompboxesComponent.h"
#include "tavrel_audio/juce_tests/WindowManagerAtoms.h"
#include "tavrel_core/bench/HeapAllocationHooks.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
using App = SarvikAudioApplication;
using Editor = SarvikAudioApplicationEditor;
using Content = SlotContentComponent;

/** The window's board page with free positions, so that its panels can be dragged. */
struct FreeBoard : BasePedalboardComponent
{
    explicit FreeBoard(App& app)
        : BasePedalboardComponent(app, Sarvik::Slot::Type::Stompbox, StompboxesComponent::positions,
                                  StompboxesComponent::selectorLayout(), StompboxesComponent::viewName())
    {
        setContentSize(StompboxesComponent::referenceWidth, StompboxesComponent::referenceHeight);
        setReferenceSize(StompboxesComponent::referenceWidth, StompboxesComponent::referenceHeight);
        setFixedPedalPositions(false);
    }
};

/** A point of the position's settings area that no control of a panel covers; (-1, -1) for none. */
juce::Point<int> grabPoint(Content& content, int position)
{
    juce::Rectangle<int> const area = content.getSettingsArea(position).getBounds();
    for (int y = area.getY() + 2; y < area.getBottom(); y += 4)
        for (int x = area.getX() + 2; x < area.getRight(); x += 4)
            if (content.getComponentAt(juce::Point<int>(x, y)) == &content.getSettingsArea(position))
                return {x, y};
    return {-1, -1};
}

juce::MouseEvent dragEvent(juce::Component& area, juce::Point<float> at, juce::Point<float> down, juce::int64 t,
                           juce::int64 downTime)
{
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at,
                            juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier),
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                            juce::MouseInputSource::defaultTiltY, &area, &area, juce::Time(t), down,
                            juce::Time(downTime), 1, true);
}

void BM_DragEventOverFourPanels(benchmark::State& state)
{
    bool const crossing = state.range(0) != 0;
    App app;
    app.prepareToPlay(48000.0, 128);
    std::unique_ptr<Editor> editor(dynamic_cast<Editor*>(app.createEditorIfNeeded()));
    editor->addToDesktop(0);
    editor->setVisible(true);
    editor->setActiveView(Editor::View::Stomps);
    editor->setSize(1600, 900);
    FreeBoard board(app);
    editor->addAndMakeVisible(board);
    board.setBounds(0, 40, StompboxesComponent::referenceWidth, StompboxesComponent::referenceHeight);
    board.refreshAllViews();
    for (int i = 0; i < 5; ++i)
        editor->idle(true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);

    Content& content = board.getContent();
    int panels = 0;
    for (int p = 0; p < content.getNumPositions(); ++p)
        panels += content.getEmbeddedPanel(p) != nullptr ? 1 : 0;
    juce::Point<int> const grab = grabPoint(content, 0);
    juce::Component& area = content.getSettingsArea(0);
    // The press, through the window's peer as the windowing system delivers it.
    juce::ComponentPeer& peer = *editor->getPeer();
    juce::Point<float> const pressAt = editor->getLocalPoint(&content, grab).toFloat();
    juce::int64 t = juce::Time::currentTimeMillis() + 100000;
    peer.handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, pressAt, {}, 1.0f, 0.0f, t);
    peer.handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, pressAt,
                          juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, t + 10);
    juce::int64 const downTime = t + 10;
    juce::Point<float> const down = area.getLocalPoint(&content, grab).toFloat();
    // Two places over the third slot, or one over the third and one over the fourth.
    juce::Rectangle<int> const third = content.getSlotBounds(2);
    juce::Rectangle<int> const other = crossing ? content.getSlotBounds(3) : third.reduced(third.getWidth() / 4, 0);
    juce::Point<float> const places[2] = {area.getLocalPoint(&content, third.getCentre()).toFloat()
                                              + juce::Point<float>(-20.0f, 0.0f),
                                          area.getLocalPoint(&content, other.getCentre()).toFloat()};
    content.mouseDrag(dragEvent(area, places[0], down, t += 10, downTime));

    long long allocations = 0;
    long long events = 0;
    int targets[2] = {-1, -1};
    for (auto _ : state)
    {
        long long const before = allocationsSoFar();
        content.mouseDrag(dragEvent(area, places[events & 1], down, t += 10, downTime));
        allocations += allocationsSoFar() - before;
        targets[events & 1] = content.getDragTargetPosition();
        ++events;
    }
    state.counters["allocations per event"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(events));
    state.SetLabel(juce::String(panels).toStdString() + " panels, targets " + std::to_string(targets[0]) + "/"
                   + std::to_string(targets[1]) + (crossing ? ", crossing slots" : ", within one slot"));
    peer.handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, pressAt, {}, 1.0f, 0.0f, t + 1000);
    editor->removeChildComponent(&board);
    app.editorBeingDeleted(editor.get());
    editor.reset();
}
BENCHMARK(BM_DragEventOverFourPanels)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    SarvikBench::DataHome const dataHome("sarvik_slot_drag_bench_");
    dataHome.withMainArchive(SARVIK_RESOURCE_ARCHIVE_DIR);
    dataHome.withModelArchives(SARVIK_RESOURCE_ARCHIVE_DIR);
    return SarvikBench::runWithJuce(argc, argv, SarvikBench::pluginLook | SarvikBench::noUpdateCheck);
}

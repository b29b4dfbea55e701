// Reordering the board's and the rack's modules by dragging their panels, on views with free
// positions over the real application's editor window (run under xvfb-run -a): the gestures
// through the window's peer and what each leaves in the controller's slots and in the chain's
// processing order, the panel kept inside the content, the viewport's auto-scroll per repeat
// with the pointer standing still, the shipped pages' fixed positions, and a review snapshot of
// a drag in progress.
#include "Source/graphics/EffectsComponent.h"
#include "Source/graphics/StompboxesComponent.h"
#include "Source/graphics/look_and_feel/SarvikLookAndFeel.h"
#include "Source/tests/support/EditorFixtures.h"
#include "Source/tests/support/Snapshots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace
{
using App = SarvikAudioApplication;
using Editor = SarvikAudioApplicationEditor;
using Content = SlotContentComponent;
using Instance = SarvikModule::Instance;

::testing::Environment* const dataHome =
    SarvikTestSupport::addDataHomeAndJuce("sarvik_slot_drag_test_", SarvikTestSupport::DataHome::Archive::withModels);

constexpr int firstEffect = Sarvik::Slot::Effect1;

/** A board view with free positions (the window's stomp-box page has them fixed). */
struct FreeBoard : BasePedalboardComponent
{
    FreeBoard(App& app, int width)
        : BasePedalboardComponent(app, Sarvik::Slot::Type::Stompbox, StompboxesComponent::positions,
                                  StompboxesComponent::selectorLayout(), StompboxesComponent::viewName())
    {
        setContentSize(StompboxesComponent::referenceWidth, StompboxesComponent::referenceHeight);
        setReferenceSize(width, StompboxesComponent::referenceHeight);
        setFixedPedalPositions(false);
    }
};

/** A rack view with free positions (the window's effects page has them fixed). */
struct FreeRack : BaseRackmountComponent
{
    FreeRack(App& app, int height)
        : BaseRackmountComponent(app, Sarvik::Slot::Type::Effect, EffectsComponent::positions,
                                 EffectsComponent::selectorLayout(), EffectsComponent::viewName())
    {
        setContentSize(EffectsComponent::referenceWidth, EffectsComponent::referenceHeight);
        setReferenceSize(EffectsComponent::referenceWidth, height);
        setFixedRackPositions(false);
    }
};

/** Counts the slot entries the controller writes: every move it makes rewrites all of them. */
struct EntryWrites : Tavrel::MessageListener
{
    void onMessage(Tavrel::MessageBroadcaster*, Tavrel::Message const& message) override
    {
        if (message.category == App::Message::getCategory() && message.type == App::Message::MetadataChanged)
            ++count;
    }
    int count = 0;
};

/** The application with its window at 1600 × 900 on the desktop, a view with free positions
    over it (top left at 0, 40), and mouse gestures through the window's peer on the events' own
    clock. */
struct DragRig : SarvikTestSupport::EditorRig
{
    DragRig()
    {
        app->prepareToPlay(48000.0, 256);
        open();
        editor->setActiveView(Editor::View::Stomps);
        editor->setSize(1600, 900);
        SarvikTestSupport::pumpFor(30);
        app->attachListener(&writes);
    }
    ~DragRig() { app->detachListener(&writes); }

    template <typename View, typename... Args>
    View& addFree(std::unique_ptr<View>& holder, Args... args)
    {
        holder = std::make_unique<View>(*app, args...);
        editor->addAndMakeVisible(*holder);
        holder->setBounds(0, 40, holder->getReferenceWidth(), holder->getReferenceHeight());
        holder->refreshAllViews();
        holder->idle(true);
        return *holder;
    }

    Instance* at(int slot) const { return app->controller.getInstance(slot); }

    /** A point of the content in the window's (the peer's) coordinates. */
    juce::Point<float> inWindow(Content& content, juce::Point<int> p) const
    {
        return editor->getLocalPoint(&content, p).toFloat();
    }

    void send(juce::Point<float> p, juce::ModifierKeys mods)
    {
        clock += 10;
        editor->getPeer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, p, mods,
                                            juce::MouseInputSource::defaultPressure,
                                            juce::MouseInputSource::defaultOrientation, clock);
    }
    void press(juce::Point<float> p, juce::ModifierKeys button)
    {
        clock += 1000; // never a double click
        send(p, {});
        send(p, button);
    }
    /** Moves with the button held, in eight steps. */
    void moveTo(juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys button)
    {
        for (int step = 1; step <= 8; ++step)
            send(from + (to - from) * (static_cast<float>(step) / 8.0f), button);
    }
    void release(juce::Point<float> p) { send(p, {}); }

    EntryWrites writes;
    juce::int64 clock = juce::Time::currentTimeMillis();
    juce::ModifierKeys const left{juce::ModifierKeys::leftButtonModifier};
    juce::ModifierKeys const right{juce::ModifierKeys::rightButtonModifier};
};

/** A point of the content where a press reaches the position's settings area itself (no control
    of a panel above it), away from the areas of lower-numbered positions unless `overlapping`;
    nullopt when there is none. */
std::optional<juce::Point<int>> grabPoint(Content& content, int position, bool overlapping = false)
{
    juce::Rectangle<int> const area = content.getSettingsArea(position).getBounds();
    for (int y = area.getY() + 2; y < area.getBottom(); y += 4)
        for (int x = area.getX() + 2; x < area.getRight(); x += 4)
        {
            juce::Point<int> const p(x, y);
            bool inLower = false;
            for (int q = 0; q < position; ++q)
                inLower = inLower || content.getSettingsArea(q).getBounds().contains(p);
            if (inLower == overlapping && content.getComponentAt(p) == &content.getSettingsArea(position))
                return p;
        }
    return std::nullopt;
}

/** The slots of the range as letters of the instances that were there at the start ("_" for an
    empty slot, "?" for one that was not). */
std::string lettersOf(std::vector<Instance*> const& start, std::function<Instance*(int)> const& at)
{
    std::string s;
    for (size_t k = 0; k < start.size(); ++k)
    {
        Instance* const now = at(static_cast<int>(k));
        char letter = now == nullptr ? '_' : '?';
        for (size_t j = 0; j < start.size(); ++j)
            if (now != nullptr && now == start[j])
                letter = static_cast<char>('A' + j);
        s += letter;
    }
    return s;
}

/** The instances of `start` in the order the chain's graphs run their processors (the board: the
    host-rate stage, then the oversampled one; the rack: the effects graph), as letters. */
std::string processingOrder(App& app, std::vector<Instance*> const& start, bool rack)
{
    using Graph = SarvikAudioProcessor::Graph;
    std::vector<Graph*> graphs;
    if (rack)
        graphs = {&app.audioProcessor.getMonoEffects()};
    else
        graphs = {&app.audioProcessor.getPreStage(0), &app.audioProcessor.getOversampledStage(0)};
    std::string s;
    for (Graph* graph : graphs)
        for (Graph::Node* node = graph->getInputNode()->getNextNode(); node != nullptr; node = node->getNextNode())
            if (node->getType() == Graph::Node::Type::Processor)
                for (size_t j = 0; j < start.size(); ++j)
                    if (start[j] != nullptr && node->getProcessor() == start[j]->getProcessor(0))
                        s += static_cast<char>('A' + j);
    return s;
}

std::string withoutGaps(std::string s)
{
    s.erase(std::remove(s.begin(), s.end(), '_'), s.end());
    return s;
}

/** Fills the empty slots of the range with the model, from the cache where one waits. */
void fill(App& app, int first, int count, Sarvik::Model::Value model)
{
    for (int s = first; s < first + count; ++s)
        if (app.controller.getInstance(s) == nullptr)
        {
            ASSERT_NE(app.controller.insertModule(model, s, nullptr), nullptr) << s;
        }
}
} // namespace

class SlotDragTest : public SarvikTestSupport::WindowTest
{};

//==================================================================================================
// The gesture's edge cases, each followed by the controller's slots and the chain's order

TEST_F(SlotDragTest, DragGesturesReorderOnlyOnAMovedLeftDragDroppedOverAnotherSlot)
{
    DragRig rig;
    std::unique_ptr<FreeBoard> boardHolder;
    std::unique_ptr<FreeRack> rackHolder;
    FreeBoard& board = rig.addFree(boardHolder, StompboxesComponent::referenceWidth);
    Content& content = board.getContent();
    Content& page = rig.editor->getStompboxesView().getContent();

    enum class Where
    {
        freeBoard,
        freeRack,
        shippedPage,
        shippedRackPage
    };
    struct Gesture
    {
        juce::Point<int> from, to;
        juce::ModifierKeys button;
        bool moves = true;
        /** The gesture pressed (and maybe moved) itself; the rest moves on from `from`. */
        bool pressed = false;
    };
    struct Case
    {
        char const* what;
        Where where;
        std::function<void()> setUp;
        /** The gesture, in the content's pixels. */
        std::function<Gesture(Content&)> gesture;
        /** Checked with the button still held, before the release. */
        std::function<void(Content&)> whileHeld;
        char const* expected; // the slots after the release, by letter of the instance there at the start
        bool controllerCalled;
    };
    auto centreOf = [](Content& c, int position) { return c.getSlotBounds(position).getCentre(); };
    auto grab = [](Content& c, int position) {
        auto const p = grabPoint(c, position);
        EXPECT_TRUE(p.has_value()) << "no free spot in the settings area of position " << position;
        return p.value_or(juce::Point<int>());
    };
    auto full = [&] { fill(*rig.app, 0, 4, Sarvik::Model::Comp); };
    std::vector<Case> const cases{
        {"four occupied, the first dragged over the third: 2, 3, 1, 4", Where::freeBoard, full,
         [&](Content& c) {
             return Gesture{grab(c, 0), centreOf(c, 2), rig.left};
         },
         [&](Content& c) {
             EXPECT_EQ(c.getDragSourcePosition(), 0);
             EXPECT_EQ(c.getDragTargetPosition(), 2);
         },
         "BCAD", true},
        {"the third empty, the first released over the fourth: the gap takes the shift", Where::freeBoard,
         [&] {
             full();
             rig.app->controller.removeModule(2);
         },
         [&](Content& c) {
             return Gesture{grab(c, 0), centreOf(c, 3), rig.left};
         },
         nullptr, "_BDA", true},
        {"a press and release on the same panel without moving: no move asked of the controller", Where::freeBoard,
         full,
         [&](Content& c) {
             return Gesture{grab(c, 1), grab(c, 1), rig.left, false};
         },
         [&](Content& c) { EXPECT_EQ(c.getDragSourcePosition(), 1); }, "ABCD", false},
        {"dragged away and back onto its own slot: no move asked of the controller", Where::freeBoard, full,
         [&](Content& c) {
             juce::Point<int> const from = grab(c, 1);
             // The release comes back where the press was, after a drag over the third slot.
             rig.press(rig.inWindow(c, from), rig.left);
             rig.moveTo(rig.inWindow(c, from), rig.inWindow(c, centreOf(c, 2)), rig.left);
             return Gesture{centreOf(c, 2), from, rig.left, true, true};
         },
         [&](Content& c) { EXPECT_EQ(c.getDragTargetPosition(), 1); }, "ABCD", false},
        {"a right-button press, moved and released over another slot: nothing moves", Where::freeBoard, full,
         [&](Content& c) {
             return Gesture{grab(c, 0), centreOf(c, 3), rig.right};
         },
         [&](Content& c) {
             EXPECT_EQ(c.getDragSourcePosition(), -1);
             EXPECT_EQ(c.getEmbeddedPanel(0)->getBounds().getCentre(), c.getSettingsArea(0).getBounds().getCentre())
                 << "the panel stays in its place";
         },
         "ABCD", false},
        {"released outside every slot rectangle (below the columns): nothing moves, the panels snap back",
         Where::freeBoard, full,
         [&](Content& c) {
             return Gesture{grab(c, 0), {centreOf(c, 2).x, Content::columnHeight + 20}, rig.left};
         },
         [&](Content& c) {
             EXPECT_GE(c.getDragTargetPosition(), 0) << "the last rectangle entered stays the target";
             EXPECT_NE(c.getEmbeddedPanel(0)->getBounds().getCentre(), c.getSettingsArea(0).getBounds().getCentre());
         },
         "ABCD", false},
        {"dragged beyond the content's left edge: the centre stays half the panel's width inside", Where::freeBoard,
         full,
         [&](Content& c) {
             return Gesture{grab(c, 1), {-400, 300}, rig.left};
         },
         [&](Content& c) {
             SarvikModuleEditor* const panel = c.getEmbeddedPanel(1);
             EXPECT_EQ(panel->getBounds().getCentreX(), panel->getWidth() / 2);
             EXPECT_EQ(panel->getBounds().getCentreY(), c.getSettingsArea(1).getBounds().getCentreY())
                 << "a board's panel moves along x only";
         },
         "ABCD", false},
        {"dragged beyond the content's right edge: the centre stays half the panel's width inside", Where::freeBoard,
         full,
         [&](Content& c) {
             return Gesture{grab(c, 2), {c.getWidth() + 400, 300}, rig.left};
         },
         [&](Content& c) {
             SarvikModuleEditor* const panel = c.getEmbeddedPanel(2);
             EXPECT_EQ(panel->getBounds().getCentreX(), c.getWidth() - panel->getWidth() / 2);
         },
         "ABCD", false},
        {"where the settings areas of two occupied neighbours overlap, the lower-numbered one is dragged",
         Where::freeBoard, full,
         [&](Content& c) {
             auto const p = grabPoint(c, 2, true);
             EXPECT_TRUE(p.has_value()) << "the areas of positions 2 and 3 overlap";
             return Gesture{p.value_or(juce::Point<int>()), centreOf(c, 3), rig.left};
         },
         [&](Content& c) { EXPECT_EQ(c.getDragSourcePosition(), 1); }, "ACDB", true},
        {"fixed positions (the window's stomp-box page): pressing, dragging and releasing change nothing",
         Where::shippedPage, full,
         [&](Content& c) {
             return Gesture{grab(c, 0), centreOf(c, 2), rig.left};
         },
         [&](Content& c) {
             EXPECT_EQ(c.getDragSourcePosition(), -1);
             EXPECT_EQ(c.getEmbeddedPanel(0)->getBounds().getCentre(), c.getSettingsArea(0).getBounds().getCentre());
         },
         "ABCD", false},
        {"fixed positions (the window's effects page): pressing, dragging and releasing change nothing",
         Where::shippedRackPage, [&] { fill(*rig.app, firstEffect, 3, Sarvik::Model::Chorus); },
         [&](Content& c) {
             return Gesture{grab(c, 0), centreOf(c, 2), rig.left};
         },
         [&](Content& c) {
             EXPECT_EQ(c.getDragSourcePosition(), -1);
             EXPECT_EQ(c.getEmbeddedPanel(0)->getBounds().getCentre(), c.getSettingsArea(0).getBounds().getCentre());
         },
         "ABC", false},
        {"the slots refreshed under the drag (a preset loaded meanwhile): the release moves nothing", Where::freeBoard,
         full,
         [&](Content& c) {
             juce::Point<int> const from = grab(c, 0);
             rig.press(rig.inWindow(c, from), rig.left);
             rig.moveTo(rig.inWindow(c, from), rig.inWindow(c, centreOf(c, 1)), rig.left);
             c.refreshAllViews();
             return Gesture{centreOf(c, 1), centreOf(c, 2), rig.left, true, true};
         },
         [&](Content& c) { EXPECT_EQ(c.getDragSourcePosition(), -1) << "the drag ended with the refresh"; }, "ABCD",
         false},
        {"the rack drags along y: the first over the third of three", Where::freeRack,
         [&] { fill(*rig.app, firstEffect, 3, Sarvik::Model::Chorus); },
         [&](Content& c) {
             return Gesture{grab(c, 0), centreOf(c, 2), rig.left};
         },
         [&](Content& c) {
             SarvikModuleEditor* const panel = c.getEmbeddedPanel(0);
             EXPECT_EQ(panel->getBounds().getCentreX(), c.getSettingsArea(0).getBounds().getCentreX())
                 << "a rack's panel moves along y only";
             EXPECT_EQ(c.getDragTargetPosition(), 2);
         },
         "BCA", true},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        bool const rack = c.where == Where::freeRack || c.where == Where::shippedRackPage;
        bool const shipped = c.where == Where::shippedPage || c.where == Where::shippedRackPage;
        if (c.where == Where::freeRack && rackHolder == nullptr)
        {
            boardHolder.reset();
            rig.addFree(rackHolder, EffectsComponent::referenceHeight);
        }
        rig.editor->setActiveView(c.where == Where::shippedRackPage ? Editor::View::Effects : Editor::View::Stomps);
        Content& target = c.where == Where::freeRack          ? rackHolder->getContent()
                          : c.where == Where::shippedPage     ? page
                          : c.where == Where::shippedRackPage ? rig.editor->getEffectsView().getContent()
                                                              : content;
        int const first = rack ? firstEffect : 0;
        int const count = target.getNumPositions();
        // The window's own pages are reached only with the free view out of the way.
        if (boardHolder != nullptr)
            boardHolder->setVisible(!shipped);
        c.setUp();
        rig.editor->refreshAllViews();
        target.refreshAllViews();
        std::vector<Instance*> start;
        for (int s = first; s < first + count; ++s)
            start.push_back(rig.at(s));
        auto slots = [&] { return lettersOf(start, [&](int k) { return rig.at(first + k); }); };
        std::string const before = slots();
        int const writesBefore = rig.writes.count;

        Gesture const g = c.gesture(target);
        juce::Point<float> const from = rig.inWindow(target, g.from);
        juce::Point<float> const to = rig.inWindow(target, g.to);
        if (!g.pressed)
            rig.press(from, g.button);
        if (g.moves)
            rig.moveTo(from, to, g.button);
        if (c.whileHeld)
            c.whileHeld(target);
        EXPECT_EQ(slots(), before) << "nothing reaches the controller before the release";
        EXPECT_EQ(rig.writes.count, writesBefore);
        rig.release(to);
        // The right button's release opened the settings menu.
        juce::PopupMenu::dismissAllActiveMenus();
        SarvikTestSupport::pumpFor(20);

        EXPECT_EQ(slots(), c.expected);
        EXPECT_EQ(rig.writes.count > writesBefore, c.controllerCalled) << rig.writes.count - writesBefore;
        EXPECT_EQ(processingOrder(*rig.app, start, rack), withoutGaps(c.expected)) << "the chain's order";
        for (int k = 0; k < count; ++k)
        {
            EXPECT_EQ(rig.app->audioProcessor.getInstance(first + k), rig.at(first + k)) << k;
            // On screen: each position shows the panel of its slot's module, in its place.
            SarvikModuleEditor* const panel = target.getEmbeddedPanel(k);
            EXPECT_EQ(panel, SarvikModuleEditor::of(rig.at(first + k))) << k;
            if (panel != nullptr)
            {
                EXPECT_EQ(panel->getBounds().getCentre(), target.getSettingsArea(k).getBounds().getCentre()) << k;
            }
        }
        EXPECT_EQ(target.getDragSourcePosition(), -1);
        EXPECT_EQ(target.getDragTargetPosition(), -1);
        if (target.getSlotsViewport() != nullptr)
        {
            EXPECT_EQ(target.getSlotsViewport()->getScrollOnDragMode(), juce::Viewport::ScrollOnDragMode::all);
        }
    }
}

//==================================================================================================
// The preview while the pointer moves

TEST_F(SlotDragTest, ThePreviewSlidesTheOtherPanelsAndLabelsAndColoursTheModelButtons)
{
    DragRig rig;
    fill(*rig.app, 0, 4, Sarvik::Model::Comp);
    rig.app->controller.removeModule(2);
    std::unique_ptr<FreeBoard> holder;
    Content& c = rig.addFree(holder, StompboxesComponent::referenceWidth).getContent();
    std::vector<SarvikModuleEditor*> panels;
    std::vector<juce::String> names;
    for (int p = 0; p < 4; ++p)
    {
        panels.push_back(c.getEmbeddedPanel(p));
        names.push_back(rig.at(p) != nullptr ? Sarvik::Model::getName(Sarvik::Model::fromId(rig.at(p)->getModel()))
                                             : juce::String(Content::noModelText));
    }
    ASSERT_EQ(panels[2], nullptr);
    juce::Colour const own = c.findColour(juce::TextButton::buttonColourId);
    juce::Colour const highlight = SarvikLookAndFeelImpl::getThemePrimaryColour().withAlpha(Content::dropTargetAlpha);
    auto const grab = grabPoint(c, 0);
    ASSERT_TRUE(grab.has_value());
    juce::Point<float> const from = rig.inWindow(c, *grab);
    rig.press(from, rig.left);

    struct Case
    {
        char const* what;
        int over;                   // the position whose slot centre the pointer goes to
        std::vector<int> panelAt;   // for each position, which starting panel slid there (-1: none)
        std::vector<int> labelFrom; // for each position, whose model its button names (-1: "Select...")
    };
    std::vector<Case> const cases{
        {"over its own slot: everything in place", 0, {-1, 1, -1, 3}, {0, 1, -1, 3}},
        {"over the second: the second slides into the first place", 1, {1, -1, -1, 3}, {1, 0, -1, 3}},
        {"over the empty third: the second goes back, nothing else slides", 2, {-1, 1, -1, 3}, {-1, 1, 0, 3}},
        {"over the fourth: the gap takes the fourth, the second stays", 3, {-1, 1, 3, -1}, {-1, 1, 3, 0}},
    };
    juce::Point<float> last = from;
    for (Case const& k : cases)
    {
        SCOPED_TRACE(k.what);
        juce::Point<float> const to = rig.inWindow(c, c.getSlotBounds(k.over).getCentre());
        rig.moveTo(last, to, rig.left);
        last = to;
        EXPECT_EQ(c.getDragTargetPosition(), k.over);
        int const half = panels[0]->getWidth() / 2;
        EXPECT_EQ(panels[0]->getBounds().getCentreX(),
                  juce::jlimit(half, c.getWidth() - half, c.getSlotBounds(k.over).getCentreX()))
            << "the dragged panel is under the pointer";
        for (int p = 0; p < 4; ++p)
        {
            if (k.panelAt[static_cast<size_t>(p)] >= 0)
            {
                EXPECT_EQ(panels[static_cast<size_t>(k.panelAt[static_cast<size_t>(p)])]->getBounds().getCentreX(),
                          c.getSlotBounds(p).getCentreX())
                    << p;
            }
            int const label = k.labelFrom[static_cast<size_t>(p)];
            EXPECT_EQ(c.getModelButton(p).getButtonText(),
                      label >= 0 ? names[static_cast<size_t>(label)] : juce::String(Content::noModelText))
                << p;
            EXPECT_EQ(c.getModelButton(p).findColour(juce::TextButton::buttonColourId), p == k.over ? highlight : own)
                << p;
        }
        // The window's idle tick leaves the preview's labels alone.
        holder->idle(true);
        EXPECT_EQ(c.getModelButton(k.over).getButtonText(), names[0]);
    }
    rig.release(last);
    EXPECT_EQ(SarvikModuleEditor::of(rig.at(3)), panels[0]);
    EXPECT_EQ(SarvikModuleEditor::of(rig.at(2)), panels[3]);
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ(c.getModelButton(p).findColour(juce::TextButton::buttonColourId), own) << p;
}

//==================================================================================================
// Auto-scroll

TEST_F(SlotDragTest, HeldStillNearTheViewportsEdgeADragScrollsAtMostFivePixelsPerRepeat)
{
    struct Case
    {
        char const* what;
        bool rack;
    };
    for (Case const k : {Case{"board, half as wide as its content", false}, Case{"rack, half as tall", true}})
    {
        SCOPED_TRACE(k.what);
        DragRig rig;
        // A model without a panel of its own yet has a bare one of no size, whose border would
        // be nothing: before the view first lays it out, it gets the size of a rack panel.
        if (k.rack)
            for (int s = firstEffect; s < firstEffect + EffectsComponent::positions; ++s)
                if (SarvikModuleEditor* bare = SarvikModuleEditor::of(rig.at(s)))
                    if (bare->getResizeHelper() == nullptr)
                        bare->setResizable(1000, 200);
        std::unique_ptr<FreeBoard> board;
        std::unique_ptr<FreeRack> rack;
        SlotsViewComponent& view = k.rack ? static_cast<SlotsViewComponent&>(rig.addFree(rack, 350))
                                          : static_cast<SlotsViewComponent&>(rig.addFree(board, 720));
        Content& c = view.getContent();
        juce::Viewport& viewport = view.getViewport();
        auto const grab = grabPoint(c, 0);
        ASSERT_TRUE(grab.has_value());
        SarvikModuleEditor* const panel = c.getEmbeddedPanel(0);
        ASSERT_NE(panel, nullptr);
        int const half = (k.rack ? panel->getHeight() : panel->getWidth()) / 2;
        // Inside the active border at the far edge of the view: a quarter of the border in.
        juce::Point<int> const inViewport = k.rack
                                                ? juce::Point<int>(300, viewport.getMaximumVisibleHeight() - half / 4)
                                                : juce::Point<int>(viewport.getMaximumVisibleWidth() - half / 4, 300);
        juce::Point<float> const from = rig.inWindow(c, *grab);
        juce::Point<float> const held = rig.editor->getLocalPoint(&viewport, inViewport).toFloat();
        rig.press(from, rig.left);
        rig.moveTo(from, held, rig.left);
        ASSERT_EQ(c.getDragSourcePosition(), 0);

        // The repeats: drag events at the same place on the screen, 10 ms apart.
        auto& area = c.getSettingsArea(0);
        juce::Point<float> const onScreen = rig.editor->localPointToGlobal(held);
        juce::MouseInputSource source = juce::Desktop::getInstance().getMainMouseSource();
        juce::Time const down(rig.clock);
        int const end = k.rack ? c.getHeight() - viewport.getMaximumVisibleHeight()
                               : c.getWidth() - viewport.getMaximumVisibleWidth();
        int previous = k.rack ? viewport.getViewPositionY() : viewport.getViewPositionX();
        int const initial = previous;
        int repeats = 0;
        for (; repeats < 400 && previous < end; ++repeats)
        {
            rig.clock += Content::dragRepeatMs;
            juce::MouseEvent const e(
                source, area.getLocalPoint(nullptr, onScreen), rig.left, juce::MouseInputSource::defaultPressure,
                juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &area, &area,
                juce::Time(rig.clock), area.getLocalPoint(nullptr, onScreen), down, 1, true);
            juce::Point<int> const pointer = c.getLocalPoint(nullptr, onScreen.roundToInt());
            c.mouseDrag(e);
            int const now = k.rack ? viewport.getViewPositionY() : viewport.getViewPositionX();
            ASSERT_GT(now, previous) << "repeat " << repeats << ": it keeps scrolling";
            ASSERT_LE(now - previous, Content::dragAutoScrollSpeed) << "repeat " << repeats;
            previous = now;
            // The panel stays under the still pointer (inside the content) as the content moves.
            int const centre = k.rack ? panel->getBounds().getCentreY() : panel->getBounds().getCentreX();
            int const along = k.rack ? pointer.y : pointer.x;
            int const extent = k.rack ? c.getHeight() : c.getWidth();
            EXPECT_EQ(centre, juce::jmin(along, extent - half)) << "repeat " << repeats;
        }
        EXPECT_EQ(previous, end) << "it scrolled to the end";
        EXPECT_GE(repeats, (end - initial + Content::dragAutoScrollSpeed - 1) / Content::dragAutoScrollSpeed);
        rig.release(held);
        EXPECT_EQ(viewport.getScrollOnDragMode(), juce::Viewport::ScrollOnDragMode::all);
    }
}

//==================================================================================================
// Snapshot

TEST_F(SlotDragTest, SnapshotOfADragInProgressWithItsPreviewAndDropTarget)
{
    DragRig rig;
    fill(*rig.app, 0, 4, Sarvik::Model::Comp);
    std::unique_ptr<FreeBoard> holder;
    Content& c = rig.addFree(holder, StompboxesComponent::referenceWidth).getContent();
    auto const grab = grabPoint(c, 0);
    ASSERT_TRUE(grab.has_value());
    juce::Point<float> const from = rig.inWindow(c, *grab);
    // Halfway between the second and the third slot's centres, over the third's rectangle.
    juce::Point<int> const over(c.getSlotBounds(2).getX() + 40, c.getSlotBounds(2).getCentreY());
    juce::Point<float> const to = rig.inWindow(c, over);
    rig.press(from, rig.left);
    rig.moveTo(from, to, rig.left);
    ASSERT_EQ(c.getDragTargetPosition(), 2);

    juce::Image image = SarvikTestSupport::render(*rig.editor);
    {
        // The model buttons are laid out but not children of the content: drawn here where they
        // sit, for the review to show the preview's labels and the drop target's colour.
        juce::Graphics g(image);
        for (int p = 0; p < c.getNumPositions(); ++p)
        {
            juce::TextButton& button = c.getModelButton(p);
            juce::Rectangle<int> const at = rig.editor->getLocalArea(&c, button.getBounds());
            g.drawImageAt(button.createComponentSnapshot(button.getLocalBounds()), at.getX(), at.getY());
        }
    }
    EXPECT_TRUE(SarvikTestSupport::writeSnapshot("slot_drag", "board_drag_in_progress", image));
    rig.release(to);
    EXPECT_EQ(c.getDragSourcePosition(), -1);
}

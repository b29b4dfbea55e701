// The microphone positioner over the real application: drags through its window's peer as the
// windowing system delivers them, with the buttons and keys of each drag mode, at scales 1 and 2;
// one host gesture per moved parameter and drag; the double-click reset; host values read back on
// the idle tick (out of range and not finite drawn on the disc, never written back); input
// ignored until the bindings exist; an idle tick with a still microphone moving nothing; and
// review snapshots. Window tests need a display (run under xvfb-run -a); the rest runs offscreen.

#include "Source/graphics/CabinetMicPositionerComponent.h"

#include "Source/tests/support/EditorFixtures.h"
#include "Source/tests/support/Snapshots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
using App = SarvikAudioApplication;
using Parameter = App::Parameter;
using Positioner = CabinetMicPositionerComponent;

::testing::Environment* const dataHome = SarvikTestSupport::addDataHomeAndJuce("sarvik_mic_positioner_test_");

// The four values of cabinet 1's microphone sit at consecutive parameter indices from here: x1 is
// X, x1 + 1 is Y, x1 + 2 is distance and x1 + 3 is angle. The tests add a local value 0 to 3 to
// it, so reordering the enum would break them.
constexpr int x1 = Parameter::Cab1MicXPosition;
// The corner lies outside the disc, so it is pulled along the diagonal to the edge: (-0.70711 + 1)
// / 2 = 0.14645, the same for X and Y.
constexpr float cornerValue = 0.14644662f; // (cos 225° + 1) / 2

/** Counts each host parameter's gestures and the changes made outside one. */
struct GestureLog : juce::AudioProcessorParameter::Listener
{
    // Listens to cabinet 1's four parameters only. Build it after the starting values are set:
    // PositionerRig::set writes without gestures, and those writes would count as changes outside
    // one.
    explicit GestureLog(App& app)
    {
        for (int i = 0; i < Positioner::numValues; ++i)
        {
            parameters.push_back(app.getParameters()[x1 + i]);
            parameters.back()->addListener(this);
        }
    }
    // The parameters hold a bare pointer to this listener, so it must come off before it dies. The
    // application has to exist still, which declaring the log after the rig ensures.
    ~GestureLog() override
    {
        for (auto* p : parameters)
            p->removeListener(this);
    }
    void parameterValueChanged(int index, float) override
    {
        // The index counts through the application's whole parameter list, so x1 is taken off to
        // get the local value 0 to 3. The first access creates a zeroed entry.
        Counts& c = counts[index - x1];
        ++c.changes;
        if (c.open == 0)
            ++c.outside;
    }
    void parameterGestureChanged(int index, bool starting) override
    {
        Counts& c = counts[index - x1];
        (starting ? c.begins : c.ends) += 1;
        // This is begins minus ends: 1 while a gesture is open and 0 once it is closed. A nested
        // begin would show as 2, a stray end as -1.
        c.open += starting ? 1 : -1;
    }
    struct Counts
    {
        int begins = 0, ends = 0, open = 0, changes = 0, outside = 0;
    };
    std::vector<juce::AudioProcessorParameter*> parameters;
    // Keyed by the local value. Reading a value that was not touched inserts zeros, which is what
    // the tests that expect no writes compare against.
    std::map<int, Counts> counts;
};

// Counts the positioner's own notifications, which are separate from the host gestures: a release
// can report an end although no start came before it.
struct Listener : Positioner::MicPositionListener
{
    void onMicPositionChanged(Positioner*) override { ++changed; }
    void onMicDraggingStarted(Positioner*) override { ++started; }
    void onMicDraggingEnded(Positioner*) override { ++ended; }
    int changed = 0, started = 0, ended = 0;
};

void bindCabinet1(Positioner& positioner)
{
    for (int i = 0; i < Positioner::numValues; ++i)
        positioner.registerParameterBinding(x1 + i, i);
}

/** The visual centre of the pointer in the positioner, transform included. */
juce::Point<float> pointerCentre(Positioner& positioner)
{
    // JUCE gives these bounds in whole pixels, so the centre can be a fraction of a pixel off.
    // Comparisons with it need a tolerance or rounding.
    return positioner.getPointer().getBoundsInParent().toFloat().getCentre();
}

/** The positioner, bound to cabinet 1, on the desktop as a window of its own over the real
    application, at a scale of the reference size. */
struct PositionerRig : SarvikTestSupport::EditorRig
{
    // The application belongs to the base class, so it exists before the positioner is built from
    // it. With bind false the positioner stays without parameters to write to.
    explicit PositionerRig(double ratio, bool bind = true) : positioner(*app, "CabinetMicPositionerView")
    {
        if (bind)
            bindCabinet1(positioner);
        positioner.addMicPositionListener(&listener);
        positioner.setSize(juce::roundToInt(525 * ratio), juce::roundToInt(525 * ratio));
        // The peer exists only from here on, and send() needs it to deliver events.
        positioner.addToDesktop(juce::ComponentPeer::windowIsTemporary);
        positioner.setVisible(true);
    }
    ~PositionerRig()
    {
        // currentModifiers is shared by the whole process, so keys left in it would still count as
        // pressed in the next test.
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
        positioner.removeFromDesktop();
    }

    juce::AudioProcessorParameter& parameter(int local) { return *app->getParameters()[x1 + local]; }
    // Writes the values without gestures, then ticks idle so that the pointer is drawn at them
    // before a test asks for its centre to press on.
    void set(float x, float y, float distance, float angle)
    {
        float const values[] = {x, y, distance, angle};
        for (int i = 0; i < 4; ++i)
            parameter(i).setValueNotifyingHost(values[i]);
        positioner.idle(true);
    }

    // The point is in the peer's coordinates, which are the positioner's own because it is the
    // window's top component. A missing peer fails the test but returns from this call only.
    void send(juce::Point<float> p, juce::ModifierKeys mods, juce::int64 t)
    {
        juce::ComponentPeer* peer = positioner.getPeer();
        ASSERT_NE(peer, nullptr);
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, p, mods,
                               juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, t);
    }
    // Gestures start 1000 ms apart, while a drag takes 300 ms, so the first press of one is not
    // taken for a repeated click of the one before.
    juce::int64 nextGesture() { return clock += 1000; }
    /** Presses with the buttons and keys of the raw flags at `from`, moves in steps to `to` and
        lets go there; the keys are in ModifierKeys' currentModifiers meanwhile. */
    void drag(juce::Point<float> from, juce::Point<float> to, int rawFlags)
    {
        juce::ModifierKeys const all(rawFlags);
        juce::ModifierKeys const keys = all.withoutMouseButtons();
        // JUCE takes the buttons from the event but the keys from currentModifiers, so both have
        // to be set for a mode such as left button with command.
        juce::ModifierKeys::currentModifiers = keys;
        auto const t = nextGesture();
        // A move without buttons comes first, so that the mouse is already over the component when
        // the press arrives.
        send(from, keys, t);
        send(from, all, t + 10);
        // Step 8 multiplies by 1, so the last move lands exactly on the target. The moves are
        // stamped t + 30 to t + 170, ahead of the release at t + 300.
        for (int step = 1; step <= 8; ++step)
            send(from + (to - from) * (static_cast<float>(step) / 8.0f), all, t + 10 + 20 * step);
        send(to, keys, t + 300);
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    }
    // The two presses are at the same point and 50 ms apart, which JUCE reports as a double-click.
    void doubleClick(juce::Point<float> p)
    {
        auto const t = nextGesture();
        juce::ModifierKeys const left(juce::ModifierKeys::leftButtonModifier);
        send(p, {}, t);
        send(p, left, t + 10);
        send(p, {}, t + 20);
        send(p, left, t + 60);
        send(p, {}, t + 80);
    }

    Positioner positioner;
    Listener listener;
    juce::int64 clock = juce::Time::currentTimeMillis();
};

class CabinetMicPositionerTest : public SarvikTestSupport::WindowTest
{};

constexpr int leftButton = juce::ModifierKeys::leftButtonModifier;
constexpr int rightButton = juce::ModifierKeys::rightButtonModifier;
constexpr int command = juce::ModifierKeys::commandModifier;
// Parameter values run from 0 to 1, so -1 cannot be mistaken for an expected one. It is only
// copied, so comparing with == is exact.
constexpr float none = -1.0f; // the parameter is not written

} // namespace

// Checks all four parameters after each drag: those the mode writes, and those it has to leave
// alone.
TEST_F(CabinetMicPositionerTest, DragsWriteTheirModesValuesInOneGesturePerParameterAtBothScales)
{
    struct Case
    {
        char const* name;
        int flags;
        float dragX, dragY; // reference pixels from the pointer's centre
        bool absolute;      // the mouse goes to the reference point (dragX, dragY) instead
        // In the order X, Y, distance, angle. 80 reference pixels span a whole range: distance 0.3
        // + 40 / 80 = 0.8 going down, angle 0.5 + 20 / 80 = 0.75 going up, with results beyond 0
        // or 1 held at the limit. A position is (304.5 - 52.5) / 420 = 0.6, taken from the mouse
        // itself and not from its offset to the press.
        std::array<float, 4> expected;
    };
    // Start: X 0.5, Y 0.5, distance 0.3, angle 0.5.
    std::vector<Case> const cases = {
        {"distance, 40 down", leftButton | command, 0, 40, false, {none, none, 0.8f, none}},
        {"distance, 80 down", leftButton | command, 0, 80, false, {none, none, 1.0f, none}},
        {"distance, 200 down", leftButton | command, 0, 200, false, {none, none, 1.0f, none}},
        {"distance, 80 up", leftButton | command, 0, -80, false, {none, none, 0.0f, none}},
        {"angle (left, command, right), 40 up",
         leftButton | command | rightButton,
         0,
         -40,
         false,
         {none, none, none, 1.0f}},
        {"angle (right), 40 down", rightButton, 0, 40, false, {none, none, none, 0.0f}},
        {"angle (right, command), 20 up", rightButton | command, 0, -20, false, {none, none, none, 0.75f}},
        {"position (left, right), to (304.5, 262.5)",
         leftButton | rightButton,
         304.5f,
         262.5f,
         true,
         {0.6f, 0.5f, none, none}},
        {"position into the corner (0, 0)", leftButton, 0, 0, true, {cornerValue, cornerValue, none, none}},
    };
    for (double const ratio : {1.0, 2.0})
        for (Case const& c : cases)
        {
            SCOPED_TRACE(std::string(c.name) + " at ratio " + std::to_string(ratio));
            // A fresh application and window for each case, so no value, count or selection
            // carries over from the last drag.
            PositionerRig rig(ratio);
            rig.set(0.5f, 0.5f, 0.3f, 0.5f);
            GestureLog log(*rig.app);
            juce::Point<float> const from = pointerCentre(rig.positioner);
            // An absolute case starts from the origin instead of the pointer. Pixels are scaled by
            // the ratio while the expected values are not: 40 reference pixels are 80 at ratio 2
            // and still give 0.8.
            juce::Point<float> const to = (c.absolute ? juce::Point<float>() : from)
                                          + juce::Point<float>(c.dragX, c.dragY) * static_cast<float>(ratio);
            rig.drag(from, to, c.flags);
            float const start[] = {0.5f, 0.5f, 0.3f, 0.5f};
            for (int i = 0; i < 4; ++i)
            {
                auto const& counts = log.counts[i];
                if (c.expected[static_cast<size_t>(i)] == none)
                {
                    // Writing the old value again would also count as a change, so this is
                    // stricter than comparing the values.
                    EXPECT_EQ(counts.changes, 0) << "value " << i;
                    EXPECT_EQ(counts.begins, 0) << "value " << i;
                    EXPECT_FLOAT_EQ(rig.parameter(i).getValue(), start[i]) << "value " << i;
                    continue;
                }
                EXPECT_NEAR(rig.parameter(i).getValue(), c.expected[static_cast<size_t>(i)], 1.0e-4f) << "value " << i;
                EXPECT_EQ(counts.begins, 1) << "value " << i;
                EXPECT_EQ(counts.ends, 1) << "value " << i;
                EXPECT_EQ(counts.open, 0) << "value " << i;
                EXPECT_EQ(counts.outside, 0) << "value " << i << ": every change inside the drag's gesture";
                // The number of writes per drag is left open; only their grouping into one gesture
                // is fixed. Y is written too in the case where it starts and ends at 0.5.
                EXPECT_GE(counts.changes, 1) << "value " << i;
            }
            EXPECT_EQ(rig.listener.started, 1);
            EXPECT_EQ(rig.listener.ended, 1);
            EXPECT_GE(rig.listener.changed, 1);
            EXPECT_FALSE(rig.positioner.isMicBeingDragged());
        }
}

// With distance 0 the pointer is 96 pixels wide around 262, about 214 to 310, so both the press at
// 30 and the release at 200 miss it.
TEST_F(CabinetMicPositionerTest, APressBesideThePointerWritesNothingButTheReleaseEndsTheDrag)
{
    PositionerRig rig(1.0);
    rig.set(0.5f, 0.5f, 0.0f, 0.0f);
    GestureLog log(*rig.app);
    rig.drag({30.0f, 30.0f}, {200.0f, 200.0f}, leftButton);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(log.counts[i].changes, 0) << "value " << i;
        EXPECT_EQ(log.counts[i].begins, 0) << "value " << i;
    }
    EXPECT_EQ(rig.listener.started, 0);
    EXPECT_EQ(rig.listener.changed, 0);
    // The end is reported for a release even without a start, so a listener must cope with an end
    // that has no start before it.
    EXPECT_EQ(rig.listener.ended, 1);
}

TEST_F(CabinetMicPositionerTest, ADoubleClickOnThePointerResetsItWithAGesturePerValue)
{
    PositionerRig rig(1.0);
    rig.set(0.3f, 0.6f, 0.7f, 0.9f);
    GestureLog log(*rig.app);
    rig.doubleClick(pointerCentre(rig.positioner));
    float const expected[] = {0.5f, 0.5f, 0.0f, 0.0f};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ(rig.parameter(i).getValue(), expected[i]) << "value " << i;
        EXPECT_EQ(log.counts[i].begins, 1) << "value " << i;
        EXPECT_EQ(log.counts[i].ends, 1) << "value " << i;
        EXPECT_EQ(log.counts[i].outside, 0) << "value " << i;
    }
    // The reset sends one notification for the four values together, although each has its own
    // host gesture.
    EXPECT_EQ(rig.listener.changed, 1);
    rig.positioner.idle(true);
    EXPECT_FLOAT_EQ(rig.positioner.getPointer().getTransform().mat00, 0.5f);
    // 0.5 * 420 + 52.5 = 262.5, cut to the whole pixel 262. The scale above is 0.5 because
    // distance is back at 0.
    EXPECT_EQ(pointerCentre(rig.positioner).roundToInt(), juce::Point<int>(262, 262));
}

// Uses a distance drag and a double-click on the pointer, both of which write when the positioner
// is bound, so the missing bindings are the only thing holding them back.
TEST_F(CabinetMicPositionerTest, BeforeItsBindingsExistThePositionerIgnoresTheMouse)
{
    PositionerRig rig(1.0, false);
    float const before = rig.parameter(2).getValue();
    GestureLog log(*rig.app);
    rig.drag(pointerCentre(rig.positioner), pointerCentre(rig.positioner) + juce::Point<float>(0, 40),
             leftButton | command);
    rig.doubleClick(pointerCentre(rig.positioner));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(log.counts[i].changes, 0) << "value " << i;
    EXPECT_FLOAT_EQ(rig.parameter(2).getValue(), before);
    EXPECT_EQ(rig.listener.started + rig.listener.changed, 0);
}

TEST(CabinetMicPositioner, BeforeAnyBindingTheResizeCentresThePointer)
{
    App app;
    Positioner positioner(app, "CabinetMicPositionerView");
    for (int const size : {525, 1050})
    {
        positioner.setSize(size, size);
        double const r = size / 525.0;
        // The reference position is cut to 262 before it is scaled, so the centre at size 1050 is
        // 524 and not 525. No idle tick is needed for it.
        EXPECT_EQ(positioner.getPointer().getBounds().getCentre(),
                  juce::Point<int>(juce::roundToInt(262 * r), juce::roundToInt(262 * r)))
            << size;
        EXPECT_EQ(positioner.getPointer().getWidth(), juce::roundToInt(192 * r));
    }
}

TEST(CabinetMicPositioner, HostValuesOffTheDiscAreDrawnOnItsEdgeAndNotWrittenBack)
{
    struct Case
    {
        char const* name;
        float x, y;
        juce::Point<float> drawn; // the value drawn
    };
    // cos 45° gives (0.70711 + 1) / 2 = 0.85355. The corner (1, 1) is 0.707 from the centre and is
    // drawn back to the radius 0.5 in the same direction.
    float const edge = (std::cos(juce::MathConstants<float>::pi / 4) + 1.0f) * 0.5f;
    float const nan = std::numeric_limits<float>::quiet_NaN();
    Case const cases[] = {
        {"lower right corner", 1.0f, 1.0f, {edge, edge}},
        {"upper left corner", 0.0f, 0.0f, {1.0f - edge, 1.0f - edge}},
        {"inside", 0.3f, 0.6f, {0.3f, 0.6f}},
        {"not a number", nan, 0.2f, {0.5f, 0.5f}},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        juce::Point<float> const p = Positioner::clampToDisc(c.x, c.y);
        EXPECT_NEAR(p.x, c.drawn.x, 1.0e-6f);
        EXPECT_NEAR(p.y, c.drawn.y, 1.0e-6f);
    }
    // Infinity is handled unlike NaN: it goes to the edge on its side, while one NaN coordinate
    // sends both to the centre.
    float const far = std::numeric_limits<float>::infinity();
    juce::Point<float> const p = Positioner::clampToDisc(far, 0.5f);
    EXPECT_NEAR(p.x, 1.0f, 1.0e-6f);
    EXPECT_NEAR(p.y, 0.5f, 1.0e-6f);

    // Through the host: the parameters keep what they hold, the pointer sits on the edge.
    App app;
    Positioner positioner(app, "CabinetMicPositionerView");
    bindCabinet1(positioner);
    positioner.setSize(525, 525);
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto& px = *app.getParameters()[x1];
        auto& py = *app.getParameters()[x1 + 1];
        px.setValue(c.x);
        py.setValue(c.y);
        // The expected place is worked out from what the parameter holds after the write, so the
        // test does not depend on a parameter storing the number unchanged.
        float const heldX = px.getValue(), heldY = py.getValue();
        auto const drawn = Positioner::clampToDisc(heldX, heldY);
        positioner.idle(true);
        juce::Point<float> const centre = pointerCentre(positioner);
        EXPECT_NEAR(centre.x, static_cast<int>(drawn.x * 420.0f + 52.5f), 1.0f);
        EXPECT_NEAR(centre.y, static_cast<int>(drawn.y * 420.0f + 52.5f), 1.0f);
        float const dx = centre.x - 262.5f, dy = centre.y - 262.5f;
        // The disc's radius is 210; the extra pixel allows for cutting to whole pixels. The upper
        // left corner lands on 114, 148.5 from the centre on each axis, which is 210.01 in all.
        EXPECT_LE(std::sqrt(dx * dx + dy * dy), 211.0f) << "on or inside the disc";
        // NaN is unequal to itself, so it has to be compared through isnan.
        EXPECT_EQ(std::isnan(px.getValue()), std::isnan(heldX));
        if (!std::isnan(heldX))
        {
            EXPECT_EQ(px.getValue(), heldX);
        }
        EXPECT_EQ(py.getValue(), heldY);
    }
}

TEST(CabinetMicPositioner, TheIdleTickScalesAndTurnsThePointer)
{
    App app;
    Positioner positioner(app, "CabinetMicPositionerView");
    bindCabinet1(positioner);
    positioner.setSize(1050, 1050);
    struct Case
    {
        float x, y, distance, angle;
    };
    for (Case const c : {Case{0.5f, 0.5f, 0.0f, 0.0f}, Case{0.25f, 0.6f, 1.0f, 0.5f}, Case{0.7f, 0.3f, 0.5f, 1.0f}})
    {
        float const values[] = {c.x, c.y, c.distance, c.angle};
        for (int i = 0; i < 4; ++i)
            app.getParameters()[x1 + i]->setValueNotifyingHost(values[i]);
        positioner.idle(true);
        auto& pointer = positioner.getPointer();
        // Distance 0 to 1 maps to a scale of 0.5 to 0.75. At ratio 2 and distance 1 the pointer is
        // 192 * 2 * 0.75 = 288 pixels wide.
        float const scale = c.distance * 0.25f + 0.5f;
        EXPECT_FLOAT_EQ(pointer.getTransform().mat00, scale);
        EXPECT_NEAR(pointer.getBoundsInParent().getWidth(), 192 * 2 * scale, 1.5);
        juce::Point<float> const centre = pointerCentre(positioner);
        // The cut to whole pixels comes before the scaling: X 0.25 gives 157.5, then 157, then
        // 314.
        EXPECT_NEAR(centre.x, static_cast<int>(c.x * 420.0f + 52.5f) * 2.0f, 2.0f);
        EXPECT_NEAR(centre.y, static_cast<int>(c.y * 420.0f + 52.5f) * 2.0f, 2.0f);
        // The angle goes to the knob's value and leaves the transform a plain scale, which is why
        // mat00 can be compared directly.
        EXPECT_DOUBLE_EQ(pointer.pointerKnob.getValue(), c.angle);
    }
}

TEST(CabinetMicPositioner, AnIdleTickWithAStillMicrophoneMovesNothing)
{
    struct Counter : juce::ComponentListener
    {
        void componentMovedOrResized(juce::Component&, bool, bool) override { ++count; }
        int count = 0;
    };
    App app;
    Positioner positioner(app, "CabinetMicPositionerView");
    bindCabinet1(positioner);
    positioner.setSize(525, 525);
    app.getParameters()[x1]->setValueNotifyingHost(0.9f);
    // The drawn place differs from the host value here, so a tick that compared the two would move
    // the pointer each time.
    app.getParameters()[x1 + 1]->setValueNotifyingHost(0.9f); // off the disc: drawn clamped
    app.getParameters()[x1 + 2]->setValueNotifyingHost(0.4f);
    positioner.idle(true);
    Counter counter;
    positioner.getPointer().addComponentListener(&counter);
    auto const bounds = positioner.getPointer().getBounds();
    for (int tick = 0; tick < 20; ++tick)
        positioner.idle(true);
    EXPECT_EQ(counter.count, 0);
    EXPECT_EQ(positioner.getPointer().getBounds(), bounds);
    // A moved microphone moves it once.
    app.getParameters()[x1 + 2]->setValueNotifyingHost(0.8f);
    positioner.idle(true);
    positioner.idle(true);
    // One change of distance may send several notifications, so only the first count is open;
    // further ticks must add none.
    EXPECT_GE(counter.count, 1);
    int const afterMove = counter.count;
    positioner.idle(true);
    EXPECT_EQ(counter.count, afterMove);
    // The positioner outlives the counter, which does not unregister itself.
    positioner.getPointer().removeComponentListener(&counter);
}

TEST(CabinetMicPositioner, Snapshots)
{
    App app;
    Positioner positioner(app, "CabinetMicPositionerView");
    bindCabinet1(positioner);
    positioner.setSize(525, 525);
    struct Case
    {
        char const* name;
        float x, y, distance, angle;
    };
    Case const cases[] = {
        {"centre", 0.5f, 0.5f, 0.0f, 0.0f},
        {"edge", 1.0f, 0.5f, 0.0f, 0.0f},
        {"near_turned", 0.35f, 0.4f, 0.2f, 0.25f},
        {"far_turned", 0.65f, 0.7f, 1.0f, 0.8f},
    };
    for (Case const& c : cases)
    {
        float const values[] = {c.x, c.y, c.distance, c.angle};
        for (int i = 0; i < 4; ++i)
            app.getParameters()[x1 + i]->setValueNotifyingHost(values[i]);
        positioner.idle(true);
        juce::Image const image = SarvikTestSupport::render(positioner);
        ASSERT_TRUE(image.isValid());
        EXPECT_TRUE(SarvikTestSupport::writeSnapshot("CabinetMicPositioner", c.name, image)) << c.name;
        int drawn = 0;
        // The grid has 21 by 21 = 441 points, of which more than 200 must not be fully
        // transparent. It catches an empty picture, not a wrong one.
        for (int y = 0; y < 525; y += 25)
            for (int x = 0; x < 525; x += 25)
                drawn += image.getPixelAt(x, y).getAlpha() > 0 ? 1 : 0;
        EXPECT_GT(drawn, 200) << c.name << ": the speaker fills the square";
    }
}

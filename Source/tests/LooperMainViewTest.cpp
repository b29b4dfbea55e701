// The looper page in the window over the application's engine: geometry and layout at the
// default and a wide size, the position labels (time from whole samples, bars in the signature's
// note value, as the click bar counts them), auto-scroll, the loop bounds, the record button's
// state, the engine's messages and the wait box, what a tick repaints, the engine's message hook
// and a page destroyed with reactions still queued. Snapshots of the page empty, with a small
// project, playing and recording, at two sizes.

#include "Source/graphics/look_and_feel/AlertHelper.h"
#include "Source/integrations/kobal/graphics/KobalMainComponent.h"
#include "Source/integrations/kobal/graphics/LooperTimeGrid.h"
#include "Source/tests/support/EditorFixtures.h"
#include "Source/tests/support/EditorTestSupport.h"
#include "Source/tests/support/LooperWindowFixture.h"
#include "Source/tests/support/Snapshots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
::testing::Environment* const dataHome = SarvikTestSupport::addDataHomeAndJuce("sarvik_looper_main_view_test_");

using SarvikTestSupport::pumpFor;
using SarvikTestSupport::pumpUntil;
using State = KobalAudioProcessor::PlayingState;

using SarvikTestSupport::ScopedBoxes;

// Adds a stereo sine of amplitude 0.4 to a track, with start and length in samples. The frequency
// is in radians per sample: 0.01 is about 70 Hz at 44100 Hz. A failed assertion leaves this helper
// only, and the calling test carries on.
void addTake(KobalAudioProcessor& engine, int track, int start, int frames, float frequency)
{
    auto audio = std::make_shared<juce::AudioBuffer<float>>(2, frames);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            audio->setSample(c, i, 0.4f * std::sin(frequency * static_cast<float>(i)));
    // The call to release() gives up this side's ownership of the take as it is passed to the
    // track. The samples themselves sit in the shared buffer.
    ASSERT_TRUE(engine.tracks[track]->addAudioTake(
        AudioTake::make(engine.tracks[track]->getIndex(), audio, start).release(), false));
}

/** Three takes on two tracks and a loop from 1 s to 3 s. */
void smallProject(KobalAudioProcessor& engine)
{
    // At 44100 Hz, track 0 holds takes from 0 s to 3 s and from 4 s to 6 s with a gap between
    // them, and track 3 one take from 1 s to 6 s. The positions are samples, so these times hold
    // at that rate only.
    addTake(engine, 0, 0, 3 * 44100, 0.01f);
    addTake(engine, 0, 4 * 44100, 2 * 44100, 0.02f);
    addTake(engine, 3, 44100, 5 * 44100, 0.03f);
    engine.setLoopRegionSeconds(1.0f, 3.0f, false);
}

// Adds nothing to the window fixture, whose rig, editor, engine and view the tests below use. It
// gives the suite its name.
class LooperMainView : public SarvikTestSupport::LooperWindowTest
{};

TEST_F(LooperMainView, TheWindowHoldsThePageAtItsPlaceAndOverTheApplicationsEngine)
{
    EXPECT_EQ(&view->getEngine(), &rig->app->looper);
    EXPECT_EQ(view->getParentComponent(), editor);
    editor->setSize(1600, 900);
    // The page fills the window below its top 80 pixels, so a window 900 high leaves it 820.
    EXPECT_EQ(view->getBounds(), juce::Rectangle<int>(0, 80, 1600, 820));
    EXPECT_EQ(view->audioTrackComponents.size(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(&view->audioTrackComponents[i]->getTrack(), engine->tracks[i]);
    // Each button with its tip and whether a click flips its state. Those that switch something on
    // and off toggle, while rewind, tap tempo and the two zoom buttons act once per click. None of
    // them may want the keyboard focus.
    struct
    {
        juce::Button& button;
        char const* tip;
        bool toggles;
    } const buttons[] = {
        {view->buttonMetronome, "Metronome", true}, {view->buttonCountIn, "Count-in", true},
        {view->buttonRewind, "Rewind", false},      {view->buttonPlay, "Play", true},
        {view->buttonRecord, "Record", true},       {view->buttonLoop, "Loop", true},
        {view->buttonTapTempo, "Tap Tempo", false}, {view->buttonSnap, "Snap to grid", true},
        {view->buttonScissors, "Cut Mode", true},   {view->buttonZoomIn, "Zoom-in", false},
        {view->buttonZoomOut, "Zoom-out", false},
    };
    for (auto const& b : buttons)
    {
        EXPECT_EQ(b.button.getTooltip(), b.tip);
        EXPECT_EQ(b.button.getClickingTogglesState(), b.toggles) << b.tip;
        EXPECT_FALSE(b.button.getWantsKeyboardFocus()) << b.tip;
    }
    // The window's tooltip window shows the page's tips; the page has none of its own.
    for (auto* child : view->getChildren())
        EXPECT_EQ(dynamic_cast<juce::TooltipWindow*>(child), nullptr);
    // The state before anything is touched: the snap button and the project name mirror the
    // engine, and the render options and the wait box are hidden.
    EXPECT_EQ(view->buttonSnap.getToggleState(), engine->snapEnabled);
    EXPECT_EQ(view->labelProjectName.getText(), engine->projectName);
    EXPECT_FALSE(view->labelMasterLevelValue.isVisible());
    EXPECT_FALSE(view->renderOptionsComponent.isVisible());
    EXPECT_FALSE(view->isWaitBoxShown());
    EXPECT_DOUBLE_EQ(view->sliderZoom.getValue(), 101.0);
    EXPECT_DOUBLE_EQ(view->sliderMasterLevel.getValue(), 0.75);
    EXPECT_DOUBLE_EQ(view->sliderMetronomeLevel.getValue(), 0.75);
}

// Expected values for one page size, in pixels except for the scale. Derived positions that follow
// from these are worked out in the test body, so a change of layout may need both places edited.
struct GeometryCase
{
    int width, height;
    double controllerWidth;
    int timelineLeft, timelineWidth, trackHeight;
    double pixelsPerSecond;
    juce::Point<int> playCentre;
    int controllerHeight, nameWidth, zoomInX, zoomOutX, meterX, meterY;
};

// At 1000 × 768 a tenth of the width is below the minimum of 256, so the controller column is 256.
// The timeline starts 4 pixels after it at 260 and ends 4 before the right edge, which makes 736,
// or 36.8 pixels a second for the 20 seconds in view. Eight tracks share the height less 168: 600
// / 8 = 75.
TEST_F(LooperMainView, GeometryAndLayoutFollowTheViewSize)
{
    GeometryCase const cases[] = {
        // The default size; a wide one (the controller column is a tenth of the width); the window's.
        {1000, 768, 256.0, 260, 736, 75, 36.8, {500, 720}, 78, 217, 225, 125, 904, 11},
        {3000, 768, 300.0, 304, 2692, 75, 134.6, {1500, 720}, 78, 259, 267, 167, 2904, 11},
        {1600, 820, 256.0, 260, 1336, 81, 66.8, {800, 772}, 84, 217, 225, 125, 1504, 11},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(juce::String(c.width) + " x " + juce::String(c.height));
        // The size goes first, since the geometry read below is that of the current size.
        view->setSize(c.width, c.height);
        auto const& s = view->getSizingHelper();
        EXPECT_DOUBLE_EQ(s.getControllerWidth(), c.controllerWidth);
        EXPECT_EQ(s.getTimelineLeft(), c.timelineLeft);
        EXPECT_EQ(s.timelineWidth, c.timelineWidth);
        EXPECT_EQ(s.getTrackHeight(), c.trackHeight);
        EXPECT_NEAR(s.pixelsPerSecond, c.pixelsPerSecond, 1e-9);
        // The timeline area starts at y = 48 with the time bar of 24, followed by the height
        // shared by the tracks: 24 + 600 at a page height of 768.
        EXPECT_EQ(s.getTimelineArea(), juce::Rectangle<int>(c.timelineLeft, 48, c.timelineWidth, 24 + c.height - 168));
        EXPECT_EQ(s.getAudioTrackControllerBounds(true).getHeight(), c.controllerHeight);
        EXPECT_EQ(view->buttonPlay.getBounds().getCentre(), c.playCentre);
        // The transport row is placed from the centre of the play button, which sits at half the
        // width and 48 above the bottom edge. The offsets run from centre to centre, and the
        // buttons are 48 square, hence the 24 taken off both coordinates.
        int const cx = c.playCentre.x, cy = c.playCentre.y;
        struct
        {
            juce::Component& button;
            int dx;
        } const row[] = {{view->buttonMetronome, -312}, {view->buttonTapTempo, -208}, {view->buttonCountIn, -104},
                         {view->buttonRewind, -52},     {view->buttonRecord, 52},     {view->buttonLoop, 104}};
        for (auto const& r : row)
            EXPECT_EQ(r.button.getBounds(), juce::Rectangle<int>(cx + r.dx - 24, cy - 24, 48, 48));
        EXPECT_EQ(view->scrollBar.getBounds(), juce::Rectangle<int>(c.timelineLeft, 37, c.timelineWidth, 9));
        // The track height is rounded down. At a page height of 820, 652 / 8 gives 81, so the
        // eight strips take 648 pixels and 4 remain below the last one.
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(view->audioTrackComponents[i]->getBounds(),
                      juce::Rectangle<int>(4, 72 + i * c.trackHeight, c.width - 8, c.trackHeight));
        // The loop button's right edge is at 104 + 24 = 128 from the centre, and the position
        // labels begin 56 beyond it, one above the other.
        EXPECT_EQ(view->labelBars.getBounds(), juce::Rectangle<int>(cx + 128 + 56, cy - 24, 120, 24));
        EXPECT_EQ(view->labelTime.getBounds(), juce::Rectangle<int>(cx + 184, cy, 120, 24));
        // Tempo and signature stand 4 pixels right of the metronome button. Both are 23 high, one
        // ending a pixel above the row's centre line and the other starting a pixel below it.
        EXPECT_EQ(view->labelTempo.getBounds(), juce::Rectangle<int>(cx - 312 + 24 + 4, cy - 24, 48, 23));
        EXPECT_EQ(view->labelTimeSignature.getBounds(), juce::Rectangle<int>(cx - 284, cy + 1, 48, 23));
        EXPECT_EQ(view->labelProjectName.getBounds(), juce::Rectangle<int>(4, 6, c.nameWidth, 24));
        EXPECT_EQ(view->buttonMenu.getBounds(), juce::Rectangle<int>(4 + c.nameWidth + 2, 6, 24, 24));
        EXPECT_EQ(view->buttonSnap.getBounds(), juce::Rectangle<int>(4, 50, 20, 20));
        EXPECT_EQ(view->buttonScissors.getBounds(), juce::Rectangle<int>(26, 50, 20, 20));
        EXPECT_EQ(view->buttonZoomIn.getBounds(), juce::Rectangle<int>(c.zoomInX, 50, 20, 20));
        EXPECT_EQ(view->buttonZoomOut.getBounds(), juce::Rectangle<int>(c.zoomOutX, 50, 20, 20));
        // The zoom slider fills the space between its two buttons exactly: in the first case it
        // runs from 125 + 20 = 145 to 225, where the zoom-in button starts.
        EXPECT_EQ(view->sliderZoom.getBounds(), juce::Rectangle<int>(c.zoomOutX + 20, 50, 80, 20));
        EXPECT_EQ(view->sliderMetronomeLevel.getBounds(), juce::Rectangle<int>(cx - 312 - 24 - 12, cy - 24, 8, 48));
        // The two meters are 7 high with one pixel between them, so the pair spans y = 11 to 26.
        // The master level slider is centred 16 pixels left of them.
        EXPECT_EQ(view->levelMeterLeft.getBounds(), juce::Rectangle<int>(c.meterX, c.meterY, 88, 7));
        EXPECT_EQ(view->levelMeterRight.getBounds(), juce::Rectangle<int>(c.meterX, c.meterY + 8, 88, 7));
        EXPECT_EQ(view->sliderMasterLevel.getBounds().getCentre(), juce::Point<int>(c.meterX - 16, 19));
        EXPECT_EQ(view->renderOptionsComponent.getBounds().getCentre(), view->getLocalBounds().getCentre());
    }
}

// A play head position in samples at a given rate, and the two texts it should give: minutes,
// seconds and milliseconds, then bar, beat and hundredths of a beat. Bars and beats count from 1.
struct LabelCase
{
    float rate, bpm;
    int numerator, denominator, position;
    char const* time;
    char const* bars;
};

// Both labels round down, so one sample before a boundary still shows the old value. At 48000 Hz
// and 120 a beat in 4/4 is 24000 samples: position 48240 is 2.01 beats in and reads 1.3.01, while
// 48239 reads 1.3.00. The tempo counts quarter notes whatever the signature, so in 4/2 at 120 a
// beat is a half note and lasts one second.
TEST_F(LooperMainView, PositionLabelsCountWholeSamplesAndTheSignaturesNoteValue)
{
    LabelCase const cases[] = {
        {44100.0f, 120.0f, 4, 4, 0, "0:00.000", "1.1.00"},
        // Exact in milliseconds: a floating-point fraction would print 0:01.004.
        {48000.0f, 120.0f, 4, 4, 48240, "0:01.005", "1.3.01"},
        {48000.0f, 120.0f, 4, 4, 48239, "0:01.004", "1.3.00"},
        {44100.0f, 120.0f, 4, 4, 2712150, "1:01.500", "31.4.00"},
        {44100.0f, 120.0f, 4, 4, 22050, "0:00.500", "1.2.00"},
        {44100.0f, 120.0f, 4, 4, 99225, "0:02.250", "2.1.50"},
        {44100.0f, 120.0f, 4, 4, 22049, "0:00.499", "1.1.99"},
        // 6/8 at 120 quarter notes a minute: an eighth lasts 0.25 s, a bar of six 1.5 s.
        {44100.0f, 120.0f, 6, 8, 66150, "0:01.500", "2.1.00"},
        {44100.0f, 120.0f, 6, 8, 132300, "0:03.000", "3.1.00"},
        {44100.0f, 120.0f, 6, 8, 11025 * 5 + 5512, "0:01.374", "1.6.49"},
        {48000.0f, 90.0f, 3, 4, 96000, "0:02.000", "2.1.00"},
        {48000.0f, 60.0f, 7, 16, 48000, "0:01.000", "1.5.00"},
        {96000.0f, 120.0f, 4, 2, 96000, "0:01.000", "1.2.00"},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(juce::String(c.position) + " at " + juce::String(c.rate) + " Hz, " + juce::String(c.numerator)
                     + "/" + juce::String(c.denominator));
        engine->setSampleRate(c.rate);
        engine->setBpm(c.bpm);
        engine->setTimeSignature(c.numerator, c.denominator);
        engine->playHeadPosition.store(c.position);
        // Refreshes by direct call, so the result does not depend on when the engine's own change
        // messages are delivered.
        view->refreshTimeLabels();
        EXPECT_EQ(view->labelTime.getText(), c.time);
        EXPECT_EQ(view->labelBars.getText(), c.bars);
        EXPECT_EQ(view->labelTempo.getText(), juce::String(c.bpm, 1));
        EXPECT_EQ(view->labelTimeSignature.getText(),
                  juce::String(c.numerator) + "/" + juce::String(c.denominator) + " ");
        // The label's bar is the click bar the engine plays.
        ASSERT_NE(engine->metronomeBarBuffer, nullptr);
        // Ties the label's arithmetic to the audio: the computed bar length, cut to whole samples,
        // has to equal the length of the click buffer. At 44100 Hz, 120 and 6/8 that is 66150
        // samples.
        EXPECT_EQ(static_cast<int>(LooperTimeGrid::barLengthSamples(c.rate, c.bpm, c.numerator, c.denominator)),
                  engine->metronomeBarBuffer->getNumSamples());
    }
}

// Nothing calls the refresh here. The labels have to follow from the engine's messages alone,
// which arrive while the message loop is pumped. The signature is set before pumping, so it is
// already in the engine when the tempo text is seen to change.
TEST_F(LooperMainView, TempoMessagesRefreshTheLabels)
{
    engine->setSampleRate(44100.0f);
    engine->setBpm(97.5f);
    engine->setTimeSignature(5, 8);
    ASSERT_TRUE(pumpUntil([&] { return view->labelTempo.getText() == "97.5"; }));
    EXPECT_EQ(view->labelTimeSignature.getText(), "5/8 ");
}

// Offset and head are in seconds. The expected offset is the one after a single tick.
struct ScrollCase
{
    float offset, head, expectedOffset;
    State::Value state;
};

TEST_F(LooperMainView, AutoScrollKeepsTheHeadInViewWhileRunning)
{
    engine->setSampleRate(44100.0f);
    ScrollCase const cases[] = {
        {0.0f, 18.9f, 0.0f, State::playing},  // inside 0.95 of the view: stays
        {0.0f, 19.5f, 17.5f, State::playing}, // past it: 0.1 of the view before the head
        {0.0f, 19.5f, 0.0f, State::stopped},  // stopped: never scrolls
        {10.0f, 5.0f, 3.0f, State::recording}, {10.0f, 0.5f, 0.0f, State::playing}, // never below 0
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(juce::String(c.offset) + " / " + juce::String(c.head));
        engine->playingState.store(c.state);
        engine->waveformViewSizeSeconds = 20.0f;
        engine->waveformViewOffsetSeconds = c.offset;
        // The scroll bar is set to the same start as the engine, without a notification, so that
        // no listener reacts before the tick under test.
        view->scrollBar.setCurrentRangeStart(c.offset, juce::dontSendNotification);
        engine->playHeadPosition.store(static_cast<int>(c.head * 44100.0f));
        view->timerCallback();
        // The head is cut to a whole sample, an error of at most about 0.00002 s, which the
        // tolerance covers.
        EXPECT_NEAR(engine->waveformViewOffsetSeconds, c.expectedOffset, 1e-4);
        EXPECT_NEAR(view->scrollBar.getCurrentRangeStart(), c.expectedOffset, 1e-4);
        // Stops the engine again after each case, so the last one does not leave it running for
        // the fixture's teardown.
        engine->playingState.store(State::stopped);
    }
}

// A loop whose start and end are equal gives an empty rectangle at the origin. At a width of 1000
// the scale is 36.8 pixels a second from x = 260, so a loop from 1 s to 3 s starts at 296.8 and is
// 73.6 wide, both cut to whole pixels.
TEST_F(LooperMainView, LoopBoundsInTheTimeBar)
{
    view->setSize(1000, 768);
    engine->setSampleRate(44100.0f);
    engine->waveformViewOffsetSeconds = 0.0f;
    engine->loopStartIndex.store(44100);
    engine->loopEndIndex.store(44100);
    EXPECT_TRUE(view->getSizingHelper().getTimeBarLoopBounds().isEmpty());
    EXPECT_EQ(view->getSizingHelper().getTimeBarLoopBounds().getPosition(), juce::Point<int>());
    engine->loopEndIndex.store(3 * 44100);
    EXPECT_EQ(view->getSizingHelper().getTimeBarLoopBounds(), juce::Rectangle<int>(296, 48, 73, 24));
    // Scrolling by 2 seconds moves the loop 73.6 pixels left to 223, which is before the
    // timeline's left edge at 260. The bounds are not clipped to the visible part, so code that
    // draws with them has to allow for that.
    engine->waveformViewOffsetSeconds = 2.0f;
    EXPECT_EQ(view->getSizingHelper().getTimeBarLoopBounds(), juce::Rectangle<int>(223, 48, 73, 24));
    engine->waveformViewOffsetSeconds = 0.0f;
}

// The opacity follows the armed track and the lit state follows the engine, independently:
// recording with nothing armed shows a lit button at 0.4. The play button is lit both while
// playing and while recording.
TEST_F(LooperMainView, RecordButtonIsUsableOnlyWithAnArmedTrack)
{
    struct
    {
        State::Value state;
        bool armed, enabled, on;
        float alpha;
    } const cases[] = {
        {State::stopped, false, false, false, 0.4f},
        {State::recording, false, false, true, 0.4f},
        {State::recording, true, true, true, 1.0f},
        {State::playing, true, true, false, 1.0f},
    };
    for (auto const& c : cases)
    {
        engine->playingState.store(c.state);
        view->audioTrackComponents[5]->setRecordArmed(c.armed);
        pumpFor(30); // the strip's message reaches the page
        EXPECT_EQ(view->buttonRecord.getToggleState(), c.on);
        EXPECT_FLOAT_EQ(view->buttonRecord.getAlpha(), c.alpha);
        EXPECT_EQ(view->buttonPlay.getToggleState(), c.state != State::stopped);
    }
    // Puts the engine and the strip back to stopped and disarmed.
    engine->playingState.store(State::stopped);
    view->audioTrackComponents[5]->setRecordArmed(false);
}

// Each started message raises the box with its own text and the matching ended message takes it
// down. The messages are delivered through the message loop, so each change is waited for with
// pumpUntil instead of being checked straight after sending.
TEST_F(LooperMainView, EngineMessagesShowAndHideTheWaitBox)
{
    using Action = KobalAudioProcessor::Action;
    struct
    {
        juce::String const& started;
        juce::String const& ended;
        char const* text;
    } const cases[] = {
        {Action::ProjectLoadStarted, Action::ProjectLoadEnded, "Loading project..."},
        {Action::ProjectSaveStarted, Action::ProjectSaveEnded, "Saving project..."},
        {Action::ProjectRenderStarted, Action::ProjectRenderEnded, "Rendering project..."},
    };
    editor->openLooper();
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.text);
        engine->sendActionMessage(c.started);
        ASSERT_TRUE(pumpUntil([&] { return view->isWaitBoxShown(); }));
        EXPECT_EQ(view->getWaitBoxMessage(), c.text);
        EXPECT_EQ(view->getWaitBox().getBounds().getCentre(), view->getLocalBounds().getCentre());
        // JUCE keeps children in order from back to front, so those after the wait box are drawn
        // over it. Only children marked as always on top may be there.
        for (int i = view->getIndexOfChildComponent(&view->getWaitBox()) + 1; i < view->getNumChildComponents(); ++i)
            EXPECT_TRUE(view->getChildComponent(i)->isAlwaysOnTop()) << "above the page's other children";
        // One picture is enough, as the three cases differ in the text only.
        if (&c == &cases[0])
        {
            EXPECT_TRUE(Sarvik::testing::writeSnapshot(*view, "wait_box").existsAsFile());
        }
        // The render dialog goes on every end, even when opened again meanwhile.
        view->renderOptionsComponent.setVisible(true);
        // The name is changed in the engine without touching the label, so the new text can show
        // up only if the ended message makes the page refresh.
        engine->projectName = juce::String("after ") + c.text;
        engine->sendActionMessage(c.ended);
        ASSERT_TRUE(pumpUntil([&] { return !view->isWaitBoxShown(); }));
        EXPECT_FALSE(view->renderOptionsComponent.isVisible());
        EXPECT_EQ(view->labelProjectName.getText(), engine->projectName) << "the page refreshed";
    }
    // A message that the page does not know must leave the wait box alone.
    engine->sendActionMessage("KobalAudioProcessor_SomethingElse");
    pumpFor(30);
    EXPECT_FALSE(view->isWaitBoxShown());
}

// First, ten ticks while stopped and silent must ask for no repaint at all. Then the head and both
// levels move on each tick, and each area asked for must lie inside one of the play head's strips
// or one of the two meters.
TEST_F(LooperMainView, ATickRepaintsOnlyThePlayHeadBandAndTheMeters)
{
    smallProject(*engine);
    editor->openLooper();
    // Lets the work queued by opening the page finish before the observer is set, so that it is
    // not counted as coming from a tick.
    pumpFor(50);
    std::vector<juce::Rectangle<int>> repaints;
    view->repaintObserver = [&](juce::Rectangle<int> area) { repaints.push_back(area); };
    engine->playingState.store(State::stopped);
    engine->masterMeterLevels[0].store(0.0f);
    engine->masterMeterLevels[1].store(0.0f);
    for (int i = 0; i < 10; ++i)
        view->timerCallback();
    EXPECT_TRUE(repaints.empty()) << repaints.size() << " repaints while stopped and silent";

    engine->waveformViewOffsetSeconds = 0.0f;
    engine->playingState.store(State::playing);
    int checked = 0;
    for (int i = 0; i < 30; ++i)
    {
        // 44100 / 60 = 735 samples, so the thirty ticks carry the head from 1 s over nearly half a
        // second. On a page 1600 wide, at 66.8 pixels a second, one tick is a move of about 1.1
        // pixels.
        engine->playHeadPosition.store(44100 + i * 735); // one tick at 60 Hz
        engine->masterMeterLevels[0].store(0.02f * static_cast<float>(i));
        engine->masterMeterLevels[1].store(0.01f * static_cast<float>(i));
        // Read after the head has moved but before the tick, so the strips belong to the repaint
        // that the tick is about to ask for.
        auto const areas = view->getPlayHeadRepaintAreas();
        EXPECT_GE(areas.size, 1);
        repaints.clear();
        view->timerCallback();
        for (auto const& r : repaints)
        {
            bool inBand = false;
            for (auto const& a : areas)
            {
                inBand = inBand || a.contains(r);
                EXPECT_LE(a.getWidth(), 24) << "a narrow strip at a 20-second view";
            }
            bool const inMeters =
                view->levelMeterLeft.getBounds().contains(r) || view->levelMeterRight.getBounds().contains(r);
            EXPECT_TRUE(inBand || inMeters) << r.toString().toStdString() << " outside the play head's strips";
            ++checked;
        }
    }
    // Guards against an empty pass: with no repaints at all, the loop above would have checked
    // nothing.
    EXPECT_GE(checked, 30) << "the play head and the meters repainted";
    // The observer refers to a vector local to this test, while the page lives on until the
    // fixture closes it. It has to be removed before the vector goes.
    view->repaintObserver = nullptr;
}

// The page sets the engine's message hook while it lives, and the hook is empty again once the
// window is closed. The boxes are collected by the scoped helper, which lets the test read their
// title, text, button and icon.
TEST_F(LooperMainView, EngineMessagesShowOverTheWindowWhileThePageLives)
{
    ScopedBoxes boxes;
    // Checked with an assertion because the next line calls the hook.
    ASSERT_TRUE(static_cast<bool>(engine->showMessage));
    engine->showMessage("Project refused", "The project file holds a tempo out of range.");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, "Project refused");
    EXPECT_EQ(boxes.boxes[0].message, "The project file holds a tempo out of range.");
    EXPECT_EQ(boxes.boxes[0].buttons, juce::StringArray("Close"));
    EXPECT_EQ(boxes.boxes[0].icon, juce::MessageBoxIconType::WarningIcon);
    // A refused project reaches the same box, and the wait box it raised goes again.
    juce::File const bad =
        juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("looper_refused_", ".json");
    ASSERT_TRUE(bad.replaceWithText("{ not a project"));
    EXPECT_TRUE(engine->loadProject(bad).failed());
    // Deleted before the next assertion, which could end the test and leave the file behind.
    bad.deleteFile();
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[1].title, "Error");
    // The box has to be gone after the failed load too, or the page would stay covered. That
    // arrives as a message, so the loop is pumped.
    EXPECT_TRUE(pumpUntil([&] { return !view->isWaitBoxShown(); }));
    // From here on the view pointer refers to a destroyed page, so the check below goes through
    // the engine only.
    rig->close();
    EXPECT_FALSE(static_cast<bool>(engine->showMessage)) << "the engine's own box once the page is gone";
}

TEST_F(LooperMainView, DestroyingThePageWithReactionsQueuedDoesNothingLater)
{
    using Action = KobalAudioProcessor::Action;
    // Queues five messages, with starts and ends mixed, without running the message loop between
    // them.
    for (auto const* message : {&Action::ProjectLoadStarted, &Action::ProjectLoadEnded, &Action::ProjectRenderStarted,
                                &Action::ProjectRenderEnded, &Action::ProjectSaveEnded})
        engine->sendActionMessage(*message);
    // Some reach the page and post their reactions, then the page goes.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    // Destroys the page while messages or reactions may still be waiting. Each of them must find
    // out that its page is gone and do nothing.
    rig->close();
    // The fixture's pointer would dangle after the close, so it is cleared until a new page
    // exists.
    view = nullptr;
    ASSERT_EQ(rig->editor, nullptr);
    // Under the address sanitizer a reaction that touched the page would fail here.
    pumpFor(100);
    // Sent with no page alive, so there is nobody to raise a wait box. The window opened further
    // down must not show one because of it.
    engine->sendActionMessage(Action::ProjectLoadStarted);
    pumpFor(50);
    EXPECT_FALSE(static_cast<bool>(engine->showMessage));
    // A new window's page starts clean and takes the messages again.
    editor = &rig->open();
    // The page belongs to the new window, so the pointer is taken again from there.
    view = &editor->getLooperView();
    EXPECT_FALSE(view->isWaitBoxShown());
    engine->sendActionMessage(Action::ProjectSaveStarted);
    ASSERT_TRUE(pumpUntil([&] { return view->isWaitBoxShown(); }));
    engine->sendActionMessage(Action::ProjectSaveEnded);
    EXPECT_TRUE(pumpUntil([&] { return !view->isWaitBoxShown(); }));
}

// Takes the empty page at both sizes first, since the project added afterwards stays in the engine
// for the rest of the test.
TEST_F(LooperMainView, Snapshots)
{
    engine->setSampleRate(44100.0f);
    editor->openLooper();
    struct
    {
        char const* name;
        int width, height;
    } const sizes[] = {{"default", 1000, 768}, {"window", 1600, 820}};
    for (auto const& size : sizes)
    {
        view->setSize(size.width, size.height);
        EXPECT_TRUE(Sarvik::testing::writeSnapshot(*view, juce::String("empty_") + size.name).existsAsFile());
    }
    smallProject(*engine);
    // Arms one track so that the record button is drawn at full opacity in the project pictures.
    // The strip's message needs the pump to reach the page.
    view->audioTrackComponents[3]->setRecordArmed(true);
    pumpFor(30);
    view->refreshComponent();
    for (auto const& size : sizes)
    {
        view->setSize(size.width, size.height);
        // Two seconds is well inside the 20 seconds in view, so the tick further down does not
        // scroll the timeline.
        engine->playHeadPosition.store(2 * 44100);
        EXPECT_TRUE(Sarvik::testing::writeSnapshot(*view, juce::String("project_") + size.name).existsAsFile());
        for (auto state : {State::playing, State::recording})
        {
            engine->playingState.store(state);
            engine->masterMeterLevels[0].store(0.5f);
            engine->masterMeterLevels[1].store(0.3f);
            // The state and the levels were written straight into the engine, so the buttons and
            // one tick are brought up to date by hand before drawing.
            view->refreshButtonsState();
            view->timerCallback();
            auto const image = SarvikTestSupport::render(*view);
            EXPECT_TRUE(Sarvik::testing::writeSnapshot(
                            *view, juce::String(state == State::playing ? "playing_" : "recording_") + size.name)
                            .existsAsFile());
            // The play head is drawn where the geometry puts it.
            int const x = juce::roundToInt(view->getSizingHelper().secondsToX(2.0));
            // Both pixels are in the time bar, which spans y = 48 to 72, and inside the loop from
            // 1 s to 3 s at either size. The loop's edge therefore cannot cause the difference,
            // and 6 pixels to the right is clear of the head's line.
            EXPECT_NE(image.getPixelAt(x, 60), image.getPixelAt(x + 6, 60));
        }
        // Stops the engine before the next size, whose first picture shows the project at rest.
        engine->playingState.store(State::stopped);
    }
    view->audioTrackComponents[3]->setRecordArmed(false);
}
} // namespace

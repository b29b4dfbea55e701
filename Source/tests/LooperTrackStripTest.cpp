// The looper page's track strips and their waveform displays, in the window over the application's
// engine: the strip's layout and its small-height rule, the level and pan read-outs, renaming,
// the buttons reaching the engine's tracks, the engine's state showing on the next tick, the
// colour table and colours after a reorder; the display's takes (start offset, takes not drawn,
// the selection outline, waveforms belonging to their take's audio, spans past a buffer), the
// take being recorded (wrapped at the loop end, ended early by an overflow) and an empty list.
// Snapshots of lanes and strips in their states.

#include "Source/integrations/kobal/graphics/KobalLookAndFeel.h"
#include "Source/integrations/kobal/graphics/KobalMainComponent.h"
#include "Source/tests/support/EditorFixtures.h"
#include "Source/tests/support/EditorTestSupport.h"
#include "Source/tests/support/LooperWindowFixture.h"
#include "Source/tests/support/Snapshots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace
{
::testing::Environment* const dataHome = SarvikTestSupport::addDataHomeAndJuce("sarvik_looper_track_strip_test_");

using SarvikTestSupport::pumpFor;
using SarvikTestSupport::pumpUntil;
using State = KobalAudioProcessor::PlayingState;

// Also stands for one second of frames: tests at this rate write 2 * rate for two seconds. Tests
// that give the engine another rate use literal frame counts instead.
int constexpr rate = 44100;

/** Stereo audio: frames before `split` hold a full-scale square wave, the rest silence. */
SharedTakeAudio audio(int frames, int split, float level = 0.9f)
{
    // The sign flips every 50 frames. At 36.8 pixels a second one pixel column covers about 1198
    // frames, some twelve full periods, so sounding audio draws as a solid band and a single-pixel
    // probe cannot fall into a gap. A split equal to frames sounds throughout; a split of 0 is all
    // silence.
    auto buffer = std::make_shared<juce::AudioBuffer<float>>(2, frames);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            buffer->setSample(c, i, i < split ? ((i / 50) % 2 == 0 ? level : -level) : 0.0f);
    return buffer;
}

// Adds a take and hands its ownership to the track. The returned pointer is for looking at and
// editing the take, and dangles once the track deletes it. With notify false the display is not
// told, so the caller has to refresh the strip itself.
AudioTake* addTake(AudioTrack& track, SharedTakeAudio data, int start, bool notify = false)
{
    auto* take = AudioTake::make(track.getIndex(), std::move(data), start).release();
    EXPECT_TRUE(track.addAudioTake(take, notify));
    return take;
}

// Compares channel by channel, because blending translucent colours rounds and exact equality
// would be too strict. Alpha is not compared.
bool near(juce::Colour a, juce::Colour b, int tolerance = 2)
{
    return std::abs(a.getRed() - b.getRed()) <= tolerance && std::abs(a.getGreen() - b.getGreen()) <= tolerance
           && std::abs(a.getBlue() - b.getBlue()) <= tolerance;
}

// Fixture for tests of single strips. It fixes the sample rate, the visible time span and the page
// size, so that pixel positions can be worked out by hand. The editor, page and engine come from
// the base fixture.
class LooperTrackStrip : public SarvikTestSupport::LooperWindowTest
{
protected:
    void SetUp() override
    {
        LooperWindowTest::SetUp();
        // A skip in the base SetUp only leaves that function, so it has to be asked for here
        // before the engine and the page are touched.
        if (IsSkipped())
            return;
        engine->setSampleRate(static_cast<float>(rate));
        // Shows 0 s to 20 s. Over the display's 736 pixels that gives the 36.8 pixels a second
        // which the probe positions rest on. The refresh below comes after these values and the
        // size are set, so that it works from them.
        engine->waveformViewOffsetSeconds = 0.0f;
        engine->waveformViewSizeSeconds = 20.0f;
        view->setSize(1000, 768); // lanes of 992 × 75, 36.8 pixels a second
        view->refreshComponent();
    }
    // A lane is a position on the page, not a track index. The two differ after a track has been
    // moved, so ask the strip's track for its index.
    AudioTrackComponent& strip(int lane) { return *view->audioTrackComponents[lane]; }
    /** The display painted offscreen over its strip (it draws over the strip's background). */
    juce::Image display(int lane)
    {
        // The whole strip is rendered and then cropped, so the image's x 0 is the display's left
        // edge and y 0 the top of the lane.
        auto& s = strip(lane);
        return SarvikTestSupport::render(s).getClippedImage(s.waveformDisplay.getBounds());
    }
    // The pixel column of a time in display coordinates, rounded down: 1.25 s is frame 55125,
    // which is x 46 with the view starting at 0 s. It assumes the engine runs at 44100; tests at
    // other rates call sampleToX with their own frame numbers.
    int xAt(int lane, double seconds)
    {
        return static_cast<int>(std::floor(strip(lane).waveformDisplay.sampleToX(seconds * rate)));
    }
    /** Blocks of the engine as the audio thread would run them (no device runs in tests). */
    void run(int frames, float input = 0.25f)
    {
        std::vector<float> in(512, input), outL(512), outR(512);
        while (frames > 0)
        {
            // The last block takes what is left, so exactly the requested number of frames is
            // processed: 735 runs as 512 and then 223. Tests rely on this for the play head's
            // exact position.
            int const n = std::min(frames, 512);
            engine->process(in.data(), in.data(), outL.data(), outR.data(), n);
            frames -= n;
        }
    }
    void clickOn(juce::Component& c)
    {
        // The click enters through the window's peer in editor coordinates, so it is routed to a
        // component as a real one would be. The editor must be in a window first, which is why
        // callers open the looper page. A failed assertion leaves only this helper, not the
        // calling test.
        auto* peer = editor->getPeer();
        ASSERT_NE(peer, nullptr);
        SarvikTestSupport::clickThroughPeer(*peer, editor->getLocalPoint(&c, c.getLocalBounds().getCentre()).toFloat(),
                                            {});
    }
};

TEST_F(LooperTrackStrip, LayoutAtTheDefaultSize)
{
    // From the left: name and sliders, the three buttons, two meters of 6 pixels with one pixel
    // between them, then the display. The display starts at 256, where the right meter ends, and
    // 256 + 736 is the full 992.
    auto& s = strip(0);
    ASSERT_EQ(s.getBounds().getWidth(), 992);
    ASSERT_EQ(s.getHeight(), 75);
    EXPECT_EQ(s.buttonRecordArm.getBounds(), juce::Rectangle<int>(215, 8, 20, 20));
    EXPECT_EQ(s.buttonSolo.getBounds(), juce::Rectangle<int>(191, 8, 20, 20));
    EXPECT_EQ(s.buttonMute.getBounds(), juce::Rectangle<int>(167, 8, 20, 20));
    EXPECT_EQ(s.nameLabel.getBounds(), juce::Rectangle<int>(28, 8, 131, 20));
    EXPECT_EQ(s.sliderLevel.getBounds(), juce::Rectangle<int>(28, 40, 131, 28));
    EXPECT_EQ(s.sliderPan.getBounds(), juce::Rectangle<int>(169, 40, 64, 28));
    EXPECT_EQ(s.waveformDisplay.getBounds(), juce::Rectangle<int>(256, 0, 736, 75));
    EXPECT_EQ(s.levelMeterLeft.getBounds(), juce::Rectangle<int>(243, 1, 6, 74));
    EXPECT_EQ(s.levelMeterRight.getBounds(), juce::Rectangle<int>(250, 1, 6, 74));
    // The read-outs lie over the controls of the upper row. The pan read-out covers the three
    // buttons, which span x 167 to 235 and so give the width of 68; the level read-out covers the
    // name label and has its width of 131.
    EXPECT_EQ(s.labelPanValue.getBounds().getCentre(), s.buttonSolo.getBounds().getCentre());
    EXPECT_EQ(s.labelPanValue.getWidth(), 68);
    EXPECT_EQ(s.labelLevelValue.getBounds().getCentre(), s.nameLabel.getBounds().getCentre());
    EXPECT_EQ(s.labelLevelValue.getWidth(), 131);
    // The display's x 0 is the timeline's left edge in the page.
    EXPECT_EQ(view->getLocalPoint(&s.waveformDisplay, juce::Point<int>()).x, view->getSizingHelper().getTimelineLeft());
    EXPECT_EQ(s.waveformDisplay.getWidth(), view->getSizingHelper().timelineWidth);
    EXPECT_FALSE(s.labelLevelValue.isVisible());
    EXPECT_FALSE(s.labelPanValue.isVisible());
    // Neither the strip nor its display takes clicks itself: they belong to the page's editing.
    bool ownClicks = true, childClicks = false;
    // The flags start at the opposite of what is expected, so the expectations for the strip
    // cannot pass on values that were never written. Child clicks must stay on, or the buttons and
    // sliders would stop working.
    s.getInterceptsMouseClicks(ownClicks, childClicks);
    EXPECT_FALSE(ownClicks);
    EXPECT_TRUE(childClicks);
    s.waveformDisplay.getInterceptsMouseClicks(ownClicks, childClicks);
    EXPECT_FALSE(ownClicks);
    struct
    {
        juce::Button& button;
        char const* text;
        char const* tip;
        juce::uint32 onColour;
    } const buttons[] = {{s.buttonRecordArm, "R", "Record", 0xffff0000},
                         {s.buttonMute, "M", "Mute", 0xff0000ff},
                         {s.buttonSolo, "S", "Solo", 0xffffff00}};
    for (auto const& b : buttons)
    {
        EXPECT_EQ(b.button.getButtonText(), b.text);
        EXPECT_EQ(b.button.getTooltip(), b.tip);
        EXPECT_TRUE(b.button.getClickingTogglesState());
        EXPECT_EQ(b.button.findColour(juce::TextButton::buttonOnColourId).getARGB(), b.onColour);
    }
    // Solo's on colour is yellow, so its text turns opaque black to stay readable.
    EXPECT_EQ(s.buttonSolo.findColour(juce::TextButton::textColourOnId).getARGB(), 0xff000000u);
    // A double click resets the slider: 0.75 is the position of 0 dB and 0.0 is the pan centre.
    EXPECT_DOUBLE_EQ(s.sliderLevel.getDoubleClickReturnValue(), 0.75);
    EXPECT_DOUBLE_EQ(s.sliderPan.getDoubleClickReturnValue(), 0.0);
    EXPECT_DOUBLE_EQ(s.sliderPan.getMinimum(), -1.0);
    EXPECT_FALSE(s.levelMeterLeft.isInverted());
    EXPECT_EQ(s.levelMeterLeft.getStyle(), LevelMeterComponent::Style::Vertical);
}

// Resizes one strip across the limit at which its sliders disappear, between 54 and 53 pixels, and
// checks by pixels that the marks drawn behind the sliders go with them.
TEST_F(LooperTrackStrip, ShortStripsShowNoSlidersAndNoMarks)
{
    auto& s = strip(2);
    auto const background = KobalLookAndFeel::getThemeBackgroundColourBrighter();
    struct
    {
        int height;
        bool sliders;
    } const cases[] = {{75, true}, {54, true}, {53, false}, {30, false}};
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.height);
        // The strip is sized directly, behind the page's back, which is why the page is laid out
        // again at the end of the test.
        s.setSize(992, c.height);
        // The thumbs at the far left, clear of the marks.
        s.sliderLevel.setValue(0.0, juce::sendNotificationSync);
        s.sliderPan.setValue(-1.0, juce::sendNotificationSync);
        EXPECT_EQ(s.sliderLevel.isVisible(), c.sliders);
        EXPECT_EQ(s.sliderPan.isVisible(), c.sliders);
        auto const image = SarvikTestSupport::render(s);
        auto const level = s.sliderLevel.getBounds();
        auto const pan = s.sliderPan.getBounds();
        // The level mark is sought at 70 % of the slider's width and the pan mark in its middle.
        // With the default layout that is 28 + 91.7, so x 119, and 169 + 32, so x 201.
        int const levelMarkX = static_cast<int>(level.getX() + 0.7 * level.getWidth());
        int const panMarkX = static_cast<int>(pan.getX() + 0.5 * pan.getWidth());
        // In a strip too short to contain the row, the probe would fall outside the image and say
        // nothing about the marks.
        if (level.getY() + 4 < c.height)
        {
            // One comparison serves both cases: with sliders the pixel must differ from the
            // background, without them it must be exactly the background.
            EXPECT_EQ(image.getPixelAt(levelMarkX, level.getY() + 4) == background, !c.sliders);
            EXPECT_EQ(image.getPixelAt(panMarkX, pan.getY() + 5) == background, !c.sliders);
        }
    }
    // Slider changes go through to the engine's track, so level and pan are put back to 0 dB and
    // centre.
    s.sliderLevel.setValue(0.75, juce::sendNotificationSync);
    s.sliderPan.setValue(0.0, juce::sendNotificationSync);
    view->resized();
}

TEST_F(LooperTrackStrip, LevelAndPanReadOuts)
{
    auto& s = strip(1);
    auto& track = *engine->tracks[1];
    struct
    {
        double level;
        char const* text;
    } const levels[] = {
        {1.0, "+12.00 dB"},
        {0.75, "0.00 dB"},
        {0.5, "-10.00 dB"},
        {0.0, "-90.00 dB"},
    };
    for (auto const& c : levels)
    {
        // The synchronous notification runs the slider's listeners before the call returns, so
        // track and read-out can be checked on the next lines without running the message loop.
        s.sliderLevel.setValue(c.level, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ(track.getLevelNormalized(), static_cast<float>(c.level));
        EXPECT_EQ(s.labelLevelValue.getText(), c.text);
    }
    // Above the 0 dB position a plus sign, at and below none.
    for (double level : {0.7501, 0.76, 0.9})
    {
        s.sliderLevel.setValue(level, juce::sendNotificationSync);
        EXPECT_TRUE(s.labelLevelValue.getText().startsWith("+")) << level;
    }
    for (double level : {0.7499, 0.3})
    {
        s.sliderLevel.setValue(level, juce::sendNotificationSync);
        EXPECT_TRUE(s.labelLevelValue.getText().startsWith("-")) << level;
    }
    // The percentage is cut off, not rounded: 0.999 reads 99% and 0.004 reads 0%. The side comes
    // from the sign of the value itself, so only an exact 0.0 reads C and a tiny pan still names
    // its side.
    struct
    {
        double pan;
        char const* text;
    } const pans[] = {
        {-0.004, "0% L"}, {0.0, "C"},       {0.004, "0% R"}, {0.25, "25% R"},
        {-0.5, "50% L"},  {-1.0, "100% L"}, {1.0, "100% R"}, {0.999, "99% R"},
    };
    for (auto const& c : pans)
    {
        s.sliderPan.setValue(c.pan, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ(track.getPan(), static_cast<float>(c.pan));
        EXPECT_EQ(s.labelPanValue.getText(), c.text) << c.pan;
    }
}

TEST_F(LooperTrackStrip, ReadOutsShowOnlyWhileTheirSliderIsDragged)
{
    editor->openLooper();
    pumpFor(30);
    auto* peer = editor->getPeer();
    ASSERT_NE(peer, nullptr);
    auto& s = strip(0);
    struct
    {
        juce::Slider& slider;
        juce::Label& readOut;
        juce::Label& other;
    } const cases[] = {{s.sliderLevel, s.labelLevelValue, s.labelPanValue},
                       {s.sliderPan, s.labelPanValue, s.labelLevelValue}};
    // Event times are counted from one start in steps of 100 ms instead of being read from the
    // clock, so they increase in order however fast the test runs.
    auto const t = juce::Time::currentTimeMillis();
    int events = 0;
    for (auto const& c : cases)
    {
        auto const from = editor->getLocalPoint(&c.slider, c.slider.getLocalBounds().getCentre()).toFloat();
        auto const send = [&](juce::Point<float> at, bool down) {
            auto const mods = down ? juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys();
            peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, mods,
                                   juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                   t + 100 * events++);
        };
        // A move without a button first brings the pointer over the slider, then come the press, a
        // drag of 12 pixels to the left and the release. The read-out has to appear during the
        // drag and be gone after the release.
        send(from, false);
        send(from, true);
        send(from.translated(-12.0f, 0.0f), true);
        EXPECT_TRUE(c.readOut.isVisible());
        EXPECT_FALSE(c.other.isVisible());
        EXPECT_FALSE(c.readOut.getText().isEmpty());
        send(from.translated(-12.0f, 0.0f), false);
        EXPECT_FALSE(c.readOut.isVisible());
    }
    EXPECT_LT(engine->tracks[0]->getLevelNormalized(), 0.75f) << "the drag reached the track";
    EXPECT_LT(engine->tracks[0]->getPan(), 0.0f);
}

TEST_F(LooperTrackStrip, RenamingTakesEffectWhenTheEditEndsAlsoOnFocusLoss)
{
    editor->openLooper();
    pumpFor(30);
    auto& s = strip(4);
    // A single click opens the name for editing, and losing the focus keeps the typed text. Both
    // ways of ending an edit below therefore have to rename the track.
    EXPECT_TRUE(s.nameLabel.isEditableOnSingleClick());
    EXPECT_FALSE(s.nameLabel.isEditableOnDoubleClick());
    EXPECT_FALSE(s.nameLabel.doesLossOfFocusDiscardChanges());
    for (bool byReturn : {true, false})
    {
        SCOPED_TRACE(byReturn ? "return" : "focus lost");
        // The two passes need different names: with the same name twice, the track would already
        // carry it in the second pass and the check before the edit's end would fail.
        juce::String const name = byReturn ? "Bass" : "Drums";
        s.nameLabel.showEditor();
        auto* ed = s.nameLabel.getCurrentTextEditor();
        ASSERT_NE(ed, nullptr);
        ed->setText(name, true);
        EXPECT_NE(engine->tracks[4]->getName(), name) << "not before the edit ends";
        // Return is given to the text editor directly, while the other pass moves the keyboard
        // focus to the page. The message loop then runs before the result is looked at.
        if (byReturn)
            ed->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
        else
            view->grabKeyboardFocus();
        pumpFor(30);
        EXPECT_EQ(s.nameLabel.getCurrentTextEditor(), nullptr);
        EXPECT_EQ(engine->tracks[4]->getName(), name);
    }
}

TEST_F(LooperTrackStrip, ButtonClicksReachTheEnginesTracks)
{
    editor->openLooper();
    pumpFor(30);
    auto& s = strip(6);
    auto& track = *engine->tracks[6];
    // Pairs each button with the engine state it controls, read from the track and not from the
    // button, so that a button which merely toggles itself does not pass.
    struct
    {
        juce::Button& button;
        std::function<bool()> state;
    } const cases[] = {
        {s.buttonRecordArm, [&] { return track.isRecordingArmed(); }},
        {s.buttonMute, [&] { return track.isMuted(); }},
        {s.buttonSolo, [&] { return track.isSoloed(); }},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.button.getButtonText());
        // Clicking on and then off also leaves the track as it was, so the next button starts from
        // a neutral state.
        for (bool expected : {true, false})
        {
            clickOn(c.button);
            EXPECT_EQ(c.state(), expected);
            EXPECT_EQ(c.button.getToggleState(), expected);
        }
    }
    // Arming goes to the page, whose record button is usable only with an armed track.
    clickOn(s.buttonRecordArm);
    // The page's record button does not have to follow within the click itself, so the test runs
    // the message loop until it has.
    EXPECT_TRUE(pumpUntil([&] { return view->buttonRecord.isEnabled(); }));
    clickOn(s.buttonRecordArm);
    EXPECT_TRUE(pumpUntil([&] { return !view->buttonRecord.isEnabled(); }));
    // Solo reaches the engine's other tracks: they fall silent.
    clickOn(s.buttonSolo);
    // The engine keeps its own flag for each track that another track's solo silences. Track 0
    // stands for the others; the soloed track 6 must not be flagged.
    EXPECT_TRUE(pumpUntil([&] { return engine->soloSilenced[0].load(); }));
    EXPECT_FALSE(engine->soloSilenced[6].load());
    clickOn(s.buttonSolo);
    EXPECT_TRUE(pumpUntil([&] { return !engine->soloSilenced[0].load(); }));
}

TEST_F(LooperTrackStrip, TheEnginesStateShowsOnTheNextTick)
{
    auto& s = strip(3);
    auto& track = *engine->tracks[3];
    // The last row is the neutral state, and it has to stay last: the meter check below needs the
    // track unmuted at 0 dB.
    struct
    {
        bool solo, mute, armed;
        float level, pan;
        char const* name;
    } const cases[] = {
        {true, false, false, 0.2f, -0.5f, "Keys"},
        {false, true, true, 1.0f, 0.75f, "Vox"},
        {false, false, false, 0.75f, 0.0f, "Track 4"},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        track.setStatesFromProject(c.solo, c.mute, c.armed);
        track.setLevelNormalized(c.level);
        track.setPan(c.pan);
        track.setName(c.name);
        // The tick is called directly instead of waiting for the timer. Values go from the engine
        // to the strip here, the opposite way to the slider and button tests.
        view->timerCallback();
        EXPECT_EQ(s.buttonSolo.getToggleState(), c.solo);
        EXPECT_EQ(s.buttonMute.getToggleState(), c.mute);
        EXPECT_EQ(s.buttonRecordArm.getToggleState(), c.armed);
        EXPECT_FLOAT_EQ(static_cast<float>(s.sliderLevel.getValue()), c.level);
        EXPECT_FLOAT_EQ(static_cast<float>(s.sliderPan.getValue()), c.pan);
        EXPECT_EQ(s.nameLabel.getText(), c.name);
    }
    // The meters show the track's levels while the engine runs, nothing when stopped.
    addTake(track, audio(rate, rate, 0.5f), 0);
    engine->setPlayHeadPositionSeconds(0.0f);
    engine->setPlayingState(State::playing);
    // 4096 frames are about 93 ms, well inside the one-second take, so the track is still sounding
    // when the meters are read.
    run(4096, 0.5f);
    view->timerCallback();
    EXPECT_GT(s.levelMeterLeft.getDisplayedValue(), 0.0);
    EXPECT_GT(s.levelMeterRight.getDisplayedValue(), 0.0);
    // One tick after the stop must bring the meter to exactly zero; a slow fall would fail here.
    engine->setPlayingState(State::stopped);
    view->timerCallback();
    EXPECT_EQ(s.levelMeterLeft.getDisplayedValue(), 0.0);
}

TEST_F(LooperTrackStrip, ColourTableAndColoursFollowTheTrackAfterReordering)
{
    char const* const dark[] = {"FF2F4226", "FF9361C2", "FF482824", "FF234233",
                                "FF453F25", "FF2B2445", "FF42243E", "FF263344"};
    char const* const bright[] = {"FF6FA94A", "FF301848", "FFB65C51", "FF4AA978",
                                  "FFB9A85A", "FF5840AE", "FFA54A99", "FF3E74B5"};
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(AudioTrackComponent::getTrackColour(i, false).toString().toUpperCase(), dark[i]);
        EXPECT_EQ(AudioTrackComponent::getTrackColour(i, true).toString().toUpperCase(), bright[i]);
        EXPECT_EQ(strip(0).darkTrackColours[i], AudioTrackComponent::getTrackColour(i, false));
        EXPECT_EQ(strip(0).brightTrackColours[i], AudioTrackComponent::getTrackColour(i, true));
    }
    // An index below 0 or past the eight colours gives a transparent colour and must not read
    // outside the table.
    for (int i : {-1, 8, 100})
        EXPECT_EQ(AudioTrackComponent::getTrackColour(i, false), juce::Colours::transparentBlack);

    // The expected colour of the strip's coloured tab: the track's dark colour at 90 % over the
    // strip background. It takes a track index, not a lane.
    auto const tab = [](int index) {
        return KobalLookAndFeel::getThemeBackgroundColourBrighter().overlaidWith(
            AudioTrackComponent::getTrackColour(index, false).withAlpha(0.9f));
    };
    // Track 0 goes to index 3, and the tracks that were 1 to 3 move down by one. The strips stay
    // bound to their tracks, so lane 0 now shows index 3 and must wear that index's colour.
    engine->moveTrack(0, 3);
    for (int lane = 0; lane < 8; ++lane)
    {
        auto& s = strip(lane);
        int const index = s.getTrack().getIndex();
        auto const image = SarvikTestSupport::render(s);
        EXPECT_TRUE(near(image.getPixelAt(10, 50), tab(index))) << "lane " << lane << " shows track " << index;
    }
    // The strip of the engine's first track has the first colours and the number 1.
    for (auto* s : view->audioTrackComponents)
        if (&s->getTrack() == engine->tracks[0])
        {
            EXPECT_TRUE(near(SarvikTestSupport::render(*s).getPixelAt(3, 50), tab(0)));
            EXPECT_EQ(s->getTrack().getIndex(), 0);
        }
    EXPECT_EQ(strip(0).getTrack().getIndex(), 3) << "the first lane's track moved";
    engine->moveTrack(3, 0);
}

TEST_F(LooperTrackStrip, SelectedLaneIsWashedLighter)
{
    // The point lies between the name label, which ends at y 28, and the level slider, which
    // starts at y 40, so it shows plain strip background and no control.
    auto const before = SarvikTestSupport::render(strip(5)).getPixelAt(100, 32);
    view->selectedTrackComponent = &strip(5);
    auto const after = SarvikTestSupport::render(strip(5)).getPixelAt(100, 32);
    EXPECT_GT(after.getBrightness(), before.getBrightness());
    EXPECT_EQ(SarvikTestSupport::render(strip(4)).getPixelAt(100, 32), before) << "other lanes unchanged";
    view->selectedTrackComponent = nullptr;
}

//==================================================================================================
// The waveform display.

struct DisplayProbe
{
    // A time on the timeline, turned into a column by xAt. The row is counted in pixels from the
    // top of the lane.
    double seconds;
    int y;
    enum What
    {
        nothing,  // grid or lane background
        block,    // the take's block without a waveform
        waveform, // the take's waveform
        outline,  // the selection outline
        recorded  // the block of the take being recorded
    } what;
};

// Adds pixel probes to the strip fixture: a test lists times and rows with what should be painted
// there, and the display is rendered and judged by colour. This checks where things are drawn
// without comparing whole images.
class LooperWaveformDisplay : public LooperTrackStrip
{
protected:
    /** Classifies a pixel by the colours the display paints for a track. */
    DisplayProbe::What classify(juce::Image const& image, int lane, int x, int y)
    {
        // Colours belong to the track's index and not to the lane, so the index is read from the
        // strip's track.
        int const index = strip(lane).getTrack().getIndex();
        auto const pixel = image.getPixelAt(x, y);
        auto const base = KobalLookAndFeel::getThemeBackgroundColourBrighter();
        auto const dark = AudioTrackComponent::getTrackColour(index, false);
        auto const bright = AudioTrackComponent::getTrackColour(index, true);
        // The layers are blended in painting order: the dark colour at 75 % over the lane
        // background gives the block, and the bright colour at 75 % over that gives the waveform.
        auto const blockColour = base.overlaidWith(dark.withAlpha(0.75f));
        // A recording is painted in the opaque dark colour, which differs from a finished take's
        // block by only a quarter of the way to the background. Hence the tighter tolerance, and
        // the test before the block's.
        if (near(pixel, dark, 1))
            return DisplayProbe::recorded;
        if (near(pixel, bright.brighter(0.75f)))
            return DisplayProbe::outline;
        if (near(pixel, blockColour.overlaidWith(bright.withAlpha(0.75f)), 3))
            return DisplayProbe::waveform;
        if (near(pixel, blockColour, 3))
            return DisplayProbe::block;
        // The remainder: any colour that matches none of the above, grid lines included.
        return DisplayProbe::nothing;
    }
    void expectProbes(int lane, std::vector<DisplayProbe> const& probes)
    {
        // Renders once for the whole list, in the state at the time of the call. Nothing is
        // refreshed here, so a test can also probe what the display shows before its refresh.
        auto const image = display(lane);
        for (auto const& p : probes)
        {
            int const x = xAt(lane, p.seconds);
            EXPECT_EQ(classify(image, lane, x, p.y), p.what) << "at " << p.seconds << " s (x " << x << "), y " << p.y;
        }
    }
};

TEST_F(LooperWaveformDisplay, TakesAndTheirEdgeCases)
{
    auto& track = *engine->tracks[0];
    // 1: from 1 s, 2 s long, sound in its first second only, its first half second hidden.
    auto* offset = addTake(track, audio(2 * rate, rate), rate);
    // Offsets are frames relative to the take's own start and end. The visible start becomes 44100
    // + 22050, which is 1.5 s, while the audio stays where it was on the timeline.
    offset->startIndexOffset = rate / 2;
    // 2: from 5 s, sound throughout, its visible start negative: not drawn.
    auto* negative = addTake(track, audio(rate, rate), 5 * rate);
    // The visible start is 5 s minus 6 s, one second before the timeline begins.
    negative->startIndexOffset = -6 * rate;
    // 3: from 7 s, its visible start after its end: not drawn.
    auto* inverted = addTake(track, audio(rate, rate), 7 * rate);
    inverted->startIndexOffset = rate / 2;
    // The visible start is frame 330750 (7.5 s) and the visible end frame 330740, ten frames
    // earlier.
    inverted->endIndexOffset = -rate / 2 - 10;
    // 4: from 10 s, 2 s of sound, selected.
    auto* selected = addTake(track, audio(2 * rate, 2 * rate), 10 * rate);
    // 5: from 14 s, 1 s, the end trimmed by half a second.
    auto* trimmed = addTake(track, audio(rate, rate), 14 * rate);
    // The take reaches to 15 s, so its visible end is now 14.5 s.
    trimmed->endIndexOffset = -rate / 2;
    // The offsets were written into the takes after they had been added, and without a
    // notification, so the test publishes the list and refreshes the strip itself.
    track.publishAudioTakes();
    view->selectedAudioTakes.add(selected);
    strip(0).refreshComponent();
    // Five takes were added; the negative and the inverted one get no thumbnail.
    EXPECT_EQ(strip(0).waveformDisplay.getNumThumbnails(), 3) << "one per drawn take audio";

    // With a height of 75 the outline is expected on rows 1 and 2 and on rows 72 and 73, with the
    // block showing again on rows 0 and 74.
    int const h = strip(0).getHeight();
    using P = DisplayProbe;
    expectProbes(0, {
                        {0.5, 8, P::nothing},
                        {1.25, 8, P::nothing},  // hidden by the start offset
                        {1.75, 8, P::waveform}, // heard here: the buffer's second half-second
                        {2.5, 8, P::block},     // the silent second
                        {2.5, 36, P::block},    // silent: no waveform near the middle either
                        {5.5, 8, P::nothing},   // negative visible start
                        {7.5, 8, P::nothing},   // start after end
                        {11.0, 0, P::block},    // the outline lies 1 pixel inside the lane
                        {11.0, 1, P::outline},
                        {11.0, 2, P::outline},
                        {11.0, h - 3, P::outline},
                        {11.0, h - 2, P::outline},
                        {11.0, h - 1, P::block},
                        {11.0, 8, P::waveform},
                        {14.25, 8, P::waveform}, // the trimmed take up to its new end
                        {14.75, 8, P::nothing},
                    });
    // Channel 0 in the top half, channel 1 in the bottom half.
    expectProbes(0, {{1.75, h / 2 + 8, P::waveform}, {1.75, h / 2 - 1, P::block}});
    view->selectedAudioTakes.clear();
}

TEST_F(LooperWaveformDisplay, ALongTakeAtCloseZoomDrawsItsVisiblePartWhereItIsHeard)
{
    // Ten minutes at 1 kHz, silent but for a burst from 300 s to 300.25 s: at a 1-second view the
    // take is 441 600 pixels wide, of which the display draws its 736. Probes keep clear of the
    // burst by more than a thumbnail sample (128 frames).
    engine->setSampleRate(1000.0f);
    auto data = std::make_shared<juce::AudioBuffer<float>>(2, 600 * 1000);
    // A new AudioBuffer's contents are undefined, so the silence has to be written.
    data->clear();
    for (int c = 0; c < 2; ++c)
        for (int i = 300000; i < 300250; ++i)
            data->setSample(c, i, (i / 10) % 2 == 0 ? 0.9f : -0.9f);
    addTake(*engine->tracks[7], data, 0);
    engine->waveformViewSizeSeconds = 1.0f;
    // With the view at 299.5 s, the time 300.1 s lies 0.6 s in, at x 441, inside the burst. The
    // last row looks at the silent beginning of the same take.
    struct
    {
        float offset;
        double seconds;
        DisplayProbe::What what;
    } const cases[] = {
        {299.5f, 300.1, DisplayProbe::waveform}, {299.5f, 299.7, DisplayProbe::block},
        {299.5f, 300.4, DisplayProbe::block},    {300.1f, 300.2, DisplayProbe::waveform},
        {300.1f, 300.3, DisplayProbe::block},    {0.0f, 0.5, DisplayProbe::block},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(juce::String(c.offset) + " s view, " + juce::String(c.seconds) + " s");
        engine->waveformViewOffsetSeconds = c.offset;
        // The changed offset and view size reach the page's sizing only through this refresh.
        view->refreshComponent();
        ASSERT_NEAR(view->getSizingHelper().pixelsPerSecond, 736.0, 1e-9);
        auto const image = display(7);
        // xAt would multiply by 44100; this test runs at 1000 frames a second.
        int const x = static_cast<int>(strip(7).waveformDisplay.sampleToX(c.seconds * 1000.0));
        // A column outside the image would be classified as nothing and hide a mistake in the
        // position.
        ASSERT_TRUE(x >= 0 && x < image.getWidth()) << x;
        EXPECT_EQ(classify(image, 7, x, 8), c.what) << "x " << x;
    }
}

TEST_F(LooperWaveformDisplay, AnEmptyListDrawsOnlyTheGridAndReleasesTheThumbnails)
{
    auto& track = *engine->tracks[1];
    auto* take = addTake(track, audio(rate, rate), rate);
    strip(1).refreshComponent();
    EXPECT_EQ(strip(1).waveformDisplay.getNumThumbnails(), 1);
    track.deleteAudioTake(take, true, true);
    // The deletion notifies, but the display drops its thumbnails only once the message loop has
    // run.
    ASSERT_TRUE(pumpUntil([&] { return strip(1).waveformDisplay.getNumThumbnails() == 0; }));
    auto const image = display(1);
    auto const base = KobalLookAndFeel::getThemeBackgroundColourBrighter();
    // Bar lines at 0, 2, 4 … s (120 bpm, 4/4), brighter than beat lines; nothing else.
    int bars = 0, beats = 0;
    for (int x = 0; x < image.getWidth(); ++x)
    {
        auto const pixel = image.getPixelAt(x, 40);
        // Exact colours without a tolerance: grid lines differ only slightly from the background
        // and must not be confused with it or with each other.
        if (pixel == base.brighter(0.125f))
            ++bars;
        else if (pixel == base.brighter(0.05f))
            ++beats;
        else
            EXPECT_EQ(pixel, base) << "x " << x;
    }
    // At 120 bpm a beat lasts 0.5 s, so 20 s hold 40 lines. Every fourth one is a bar line, which
    // leaves 10 bars and 30 beats. The line at 20 s would fall on x 736, just past the display.
    EXPECT_EQ(bars, 10);
    EXPECT_EQ(beats, 30);
}

TEST_F(LooperWaveformDisplay, WaveformsBelongToTheirTakesNotToIndices)
{
    auto& track = *engine->tracks[2];
    // Takes 0 and 1 sound, take 2 is silent.
    auto* loud = addTake(track, audio(rate, rate), 0);
    auto* loudToo = addTake(track, audio(rate, rate), 3 * rate);
    addTake(track, audio(rate, 0), 6 * rate);
    strip(2).refreshComponent();
    // Kept as a bare address to ask for a thumbnail after the audio is gone; it must not be
    // dereferenced then. The weak pointer beside it tells when that has happened without keeping
    // the audio alive.
    auto const* loudAudio = loud->buffer.get();
    std::weak_ptr<juce::AudioBuffer<float> const> const loudAlive = loud->buffer;
    ASSERT_NE(strip(2).waveformDisplay.getThumbnailFor(loudAudio), nullptr);
    using P = DisplayProbe;
    expectProbes(2, {{0.5, 8, P::waveform}, {3.5, 8, P::waveform}, {6.5, 8, P::block}});

    // Deleting the first take moves the silent one to index 1; a new take takes index 2. The
    // display keeps no take audio alive, and finds no thumbnail for audio that is gone even
    // before its refresh.
    track.deleteAudioTake(loud, true, false);
    EXPECT_TRUE(loudAlive.expired());
    EXPECT_EQ(strip(2).waveformDisplay.getThumbnailFor(loudAudio), nullptr);
    expectProbes(2, {{0.5, 8, P::nothing}, {3.5, 8, P::waveform}, {6.5, 8, P::block}});
    // This one notifies, and the message loop then lets the display rebuild: the second sounding
    // take, the silent one and the new one make three thumbnails.
    addTake(track, audio(rate, rate), 9 * rate, true);
    pumpFor(50);
    EXPECT_EQ(strip(2).waveformDisplay.getNumThumbnails(), 3) << "the deleted take's thumbnail went";
    expectProbes(2, {{0.5, 8, P::nothing}, {3.5, 8, P::waveform}, {6.5, 8, P::block}, {9.5, 8, P::waveform}});

    // A copy shares its source's audio and its thumbnail.
    auto* copy = new AudioTake(*loudToo);
    copy->startIndex += 9 * rate;
    copy->endIndex += 9 * rate;
    track.addAudioTake(copy, true);
    pumpFor(50);
    EXPECT_EQ(strip(2).waveformDisplay.getNumThumbnails(), 3);
    expectProbes(2, {{12.5, 8, P::waveform}});
}

TEST_F(LooperWaveformDisplay, SpansBeyondTheirBufferAreDrawnWithinIt)
{
    auto& track = *engine->tracks[3];
    // A take whose index span says more frames than its buffer holds, as a rate conversion that
    // rounded its indices and its length differently would leave it.
    auto* take = addTake(track, audio(rate, rate), rate);
    // The take now claims 1 s to 2.5 s, but its buffer ends at 2 s. Up to there the waveform is
    // drawn; the rest, probed at 2.25 s, shows the bare block.
    take->endIndex += rate / 2;
    track.publishAudioTakes();
    strip(3).refreshComponent();
    auto const* thumbnail = strip(3).waveformDisplay.getThumbnailFor(take->buffer.get());
    ASSERT_NE(thumbnail, nullptr);
    // Rounded up to whole thumbnail samples: with 128 frames each, 44100 leaves 68 over, so 44032
    // + 128 gives 44160.
    EXPECT_EQ(thumbnail->getNumSamplesFinished(), rate - rate % WaveformDisplayComponent::samplesPerThumbnailSample
                                                      + WaveformDisplayComponent::samplesPerThumbnailSample)
        << "what the buffer holds, in whole thumbnail samples";
    using P = DisplayProbe;
    expectProbes(3, {{1.5, 8, P::waveform}, {2.25, 8, P::block}});

    // A project resampled to another rate (the engine converts every take) still draws.
    addTake(track, audio(3 * rate + 17, 3 * rate + 17), 4 * rate);
    // The thumbnails are built at the old rate first, so the change of rate below meets a display
    // that already holds some.
    strip(3).refreshComponent();
    engine->setSampleRate(48000.0f);
    view->refreshComponent();
    auto const image = display(3);
    EXPECT_TRUE(image.isValid());
    // Seconds survive the conversion although the frame numbers change: the take still runs from 4
    // s to 7 s, and 5.5 s lies inside its sound.
    EXPECT_EQ(classify(image, 3, static_cast<int>(strip(3).waveformDisplay.sampleToX(5.5 * 48000.0)), 8),
              DisplayProbe::waveform);
}

TEST_F(LooperWaveformDisplay, TheRecordingGrowsFromItsFramesAndWrapsAtTheLoopEnd)
{
    auto& track = *engine->tracks[4];
    // The head starts in the middle of the loop, so 1.5 s of recording crosses the loop end once
    // and covers two separate spans, 2 s to 3 s and 1 s to 1.5 s.
    engine->setLoopRegionSeconds(1.0f, 3.0f, false);
    engine->loopArmed.store(true);
    engine->setPlayHeadPositionSeconds(2.0f);
    track.setRecordingState(true);
    engine->setPlayingState(State::recording);
    run(rate + rate / 2); // 2 s to 3 s, then 1 s to 1.5 s
    ASSERT_NE(track.getRecording(), nullptr);
    ASSERT_FALSE(track.getRecording()->hasOverflowed());
    using P = DisplayProbe;
    // There is no tick or refresh between running the engine and rendering, so the block must come
    // from the frames recorded at the time of painting.
    expectProbes(4, {
                        {0.5, 30, P::nothing},
                        {1.25, 30, P::recorded}, // after the wrap
                        {1.75, 30, P::nothing},  // not yet recorded again
                        {2.25, 30, P::recorded}, // before it
                        {2.75, 30, P::recorded},
                        {3.5, 30, P::nothing},
                    });
    // Without the loop the block ends where the frames end.
    engine->setPlayingState(State::stopped);
    // The first recording is stopped and the track disarmed before the loop is switched off and
    // the head moved, so that the second one starts as a new take at 8 s. Half a second of frames
    // ends it at 8.5 s.
    track.setRecordingState(false);
    engine->loopArmed.store(false);
    engine->setPlayHeadPositionSeconds(8.0f);
    track.setRecordingState(true);
    engine->setPlayingState(State::recording);
    run(rate / 2);
    expectProbes(4, {{7.75, 30, P::nothing}, {8.25, 30, P::recorded}, {8.75, 30, P::nothing}});
}

TEST_F(LooperWaveformDisplay, AnOverflowedRecordingStopsWhereItsFramesEnd)
{
    engine->setSampleRate(1000.0f); // 30 000 frames to a chunk
    engine->waveformViewSizeSeconds = 60.0f;
    view->refreshComponent();
    auto& track = *engine->tracks[5];
    engine->setPlayHeadPositionSeconds(0.0f);
    track.setRecordingState(true);
    engine->setPlayingState(State::recording);
    // 80 blocks of 500 frames make 40000, more than the one chunk of 30000 available. The message
    // loop is not run in between, so no further chunk arrives.
    std::vector<float> in(500, 0.25f), out(500);
    for (int i = 0; i < 80; ++i) // 40 s, nobody adds a chunk
        engine->process(in.data(), in.data(), out.data(), out.data(), 500);
    ASSERT_TRUE(track.getRecording()->hasOverflowed());
    // The recording ends at 30 s while the play head has gone on to 40 s. A display that drew up
    // to the head would fail the probes below.
    EXPECT_EQ(track.getRecording()->getFramesWritten(0), 30000);
    EXPECT_EQ(engine->playHeadPosition.load(), 40000);
    auto const image = display(5);
    // 60 s over 736 pixels are about 12.3 pixels a second, so 29.5 s and 30.5 s fall on x 361 and
    // x 374, either side of the end at x 368.
    auto const x = [&](double s) { return static_cast<int>(strip(5).waveformDisplay.sampleToX(s * 1000.0)); };
    EXPECT_EQ(classify(image, 5, x(29.5), 30), DisplayProbe::recorded);
    EXPECT_EQ(classify(image, 5, x(30.5), 30), DisplayProbe::nothing) << "not up to the play head";
    EXPECT_EQ(classify(image, 5, x(39.0), 30), DisplayProbe::nothing);
    engine->setPlayingState(State::stopped);
    track.setRecordingState(false);
}

TEST_F(LooperWaveformDisplay, ArmingWhileRecordingStartsATakeThatGrowsEveryTick)
{
    editor->openLooper();
    pumpFor(30);
    engine->setPlayHeadPositionSeconds(1.0f);
    engine->setPlayingState(State::recording);
    run(rate);
    auto& track = *engine->tracks[6];
    // A recording that exists but has no frames yet has a negative start index, so both conditions
    // are needed to tell that something was recorded.
    auto const recorded = [&] { return track.getRecording() != nullptr && track.getRecording()->getStartIndex() >= 0; };
    EXPECT_FALSE(recorded()) << "nothing recorded while not armed";
    clickOn(strip(6).buttonRecordArm);
    ASSERT_TRUE(track.isRecordingArmed());
    ASSERT_NE(track.getRecording(), nullptr);
    ASSERT_FALSE(track.getAudioTakes().getLast()->consolidated) << "a take waits for the next frame";
    // A single frame is enough to fix the start. The unarmed second moved the head from 1 s to 2
    // s, so the start is frame 88200.
    run(1);
    ASSERT_TRUE(recorded());
    EXPECT_EQ(track.getRecording()->getStartIndex(), 2 * rate) << "from where the head was at once";
    using P = DisplayProbe;
    for (int tick = 1; tick <= 3; ++tick)
    {
        run(rate / 2);
        view->timerCallback();
        // Each round adds half a second, so the end stands at 2.5, 3.0 and 3.5 s. Probes 0.1 s
        // either side are more than three pixels away, which leaves room for the one extra frame
        // from above.
        double const end = 2.0 + 0.5 * tick;
        expectProbes(6, {{1.9, 30, P::nothing}, {end - 0.1, 30, P::recorded}, {end + 0.1, 30, P::nothing}});
    }
    engine->setPlayingState(State::stopped);
    // The take is consolidated and the display refreshed once the message loop runs after the
    // stop; only then is there audio for a thumbnail.
    pumpFor(50);
    EXPECT_TRUE(track.getAudioTakes().getLast()->consolidated);
    EXPECT_EQ(strip(6).waveformDisplay.getNumThumbnails(), 1) << "the consolidated take gets its waveform";
    clickOn(strip(6).buttonRecordArm);
}

TEST_F(LooperWaveformDisplay, TicksRepaintTheDisplayOfAnArmedLaneOnlyWhileRecording)
{
    std::vector<juce::Rectangle<int>> repaints;
    // Collects the areas the page reports as repainted, in page coordinates. The lambda refers to
    // the local vector, so the observer has to be removed before the test ends.
    view->repaintObserver = [&](juce::Rectangle<int> area) { repaints.push_back(area); };
    auto const displayOf = [&](int lane) {
        // Converts the display's area to page coordinates, so that it can be compared with the
        // reported areas for equality.
        return view->getLocalArea(&strip(lane).waveformDisplay, strip(lane).waveformDisplay.getLocalBounds());
    };
    engine->tracks[2]->setRecordingState(true);
    struct
    {
        State::Value state;
        bool repaints;
    } const cases[] = {{State::stopped, false}, {State::playing, false}, {State::recording, true}};
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.state);
        engine->setPlayingState(c.state);
        for (int tick = 0; tick < 3; ++tick)
        {
            // Emptied before each tick, so that repaints caused by the state change or an earlier
            // tick are not counted.
            repaints.clear();
            // 735 frames are a sixtieth of a second at 44100, so the play head advances a little
            // between ticks, as it would in use.
            run(735);
            view->timerCallback();
            int armedLane = 0;
            for (auto const& r : repaints)
            {
                armedLane += r == displayOf(2) ? 1 : 0;
                // (The play head's band crosses every lane; no other lane's display repaints.)
                for (int lane : {0, 1, 3, 4, 5, 6, 7})
                    EXPECT_NE(r, displayOf(lane)) << "lane " << lane;
            }
            // Exactly one repaint a tick while recording: none would freeze the growing block, and
            // a second would be wasted painting. While stopped or playing, the armed lane is left
            // alone too.
            EXPECT_EQ(armedLane, c.repaints ? 1 : 0) << "tick " << tick;
        }
    }
    view->repaintObserver = nullptr;
    engine->setPlayingState(State::stopped);
    engine->tracks[2]->setRecordingState(false);
}

TEST_F(LooperWaveformDisplay, Snapshots)
{
    editor->openLooper();
    // Lanes: a trimmed take (offset start and end), a selected one, one being recorded.
    auto* trimmed = addTake(*engine->tracks[0], audio(4 * rate, 4 * rate, 0.6f), rate);
    // The take lies from 1 s to 5 s and is shown from 1.5 s to 4 s.
    trimmed->startIndexOffset = rate / 2;
    trimmed->endIndexOffset = -rate;
    engine->tracks[0]->publishAudioTakes();
    auto* selected = addTake(*engine->tracks[1], audio(3 * rate, 2 * rate), 2 * rate);
    view->selectedAudioTakes.add(selected);
    addTake(*engine->tracks[2], audio(2 * rate, rate, 0.3f), 0);
    // The recording starts after the take already in the lane, which ends at 2 s, so the picture
    // shows both side by side. It runs from 3 s to 5 s.
    engine->setPlayHeadPositionSeconds(3.0f);
    engine->tracks[2]->setRecordingState(true);
    engine->setPlayingState(State::recording);
    run(2 * rate);
    // Strips in their states: muted, soloed, a lane selected, read-outs of a drag.
    engine->tracks[3]->setMuteState(true);
    engine->tracks[4]->setSoloState(true);
    engine->tracks[5]->setLevelNormalized(0.95f);
    engine->tracks[5]->setPan(-0.4f);
    view->selectedTrackComponent = &strip(6);
    // The states were set in the engine and the page directly, so strips and displays are brought
    // up to date before the pictures are taken.
    for (int lane = 0; lane < 8; ++lane)
        strip(lane).refreshComponent();
    view->timerCallback();
    // The drag callbacks are called directly, without mouse events, so both read-outs can be shown
    // in one picture. They are ended again further down.
    strip(5).sliderDragStarted(&strip(5).sliderLevel);
    strip(5).sliderDragStarted(&strip(5).sliderPan);
    // Checks only that the picture was written; its contents are not compared with anything.
    EXPECT_TRUE(Sarvik::testing::writeSnapshot(*view, "lanes_and_strips").existsAsFile());
    // The index is the lane whose state the name describes. The eighth lane has no name here
    // because it is used for the short strip below.
    char const* const names[] = {"trimmed", "selected", "recording", "muted", "soloed", "read_outs", "highlighted"};
    for (int lane = 0; lane < 7; ++lane)
        EXPECT_TRUE(Sarvik::testing::writeSnapshot(strip(lane), juce::String("strip_") + names[lane]).existsAsFile());
    // 40 pixels is below the limit of 54, so this picture shows a strip without sliders. Laying
    // out the page at the end restores the height.
    strip(7).setSize(992, 40);
    EXPECT_TRUE(Sarvik::testing::writeSnapshot(strip(7), "strip_short").existsAsFile());
    strip(5).sliderDragEnded(&strip(5).sliderLevel);
    strip(5).sliderDragEnded(&strip(5).sliderPan);
    engine->setPlayingState(State::stopped);
    engine->tracks[2]->setRecordingState(false);
    view->selectedAudioTakes.clear();
    view->selectedTrackComponent = nullptr;
    view->resized();
}
} // namespace

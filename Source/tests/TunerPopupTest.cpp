// The tuner pop-up and the mini tuner in the real editor window over the real application (run
// under xvfb-run -a): the pop-up's edge cases as one table (the reference field typed into
// through the window's peer, readings, the sensitivity read-out, the mute switch, the mini
// tuner's rule); a sine played through the application's blocks shows its note and the in-tune
// marker once the tuner settles, and one a quarter of a semitone sharp the ordinary marker right
// of centre; one tick moves the needle's smoothing one step; the picture fits the layout; review
// snapshots of the pop-up over the dimmed window in and out of tune and of the mini tuner.

#include "Source/graphics/popups/TunerComponent.h"
#include "Source/graphics/popups/TunerMiniComponent.h"

#include "Source/SarvikAudioApplicationEditor.h"
#include "Source/graphics/resources/BinaryResources.h"
#include "Source/tests/support/EditorFixtures.h"
#include "Source/tests/support/Snapshots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{
using App = SarvikAudioApplication;
using Editor = SarvikAudioApplicationEditor;
using Session = App::Metadata::Session;
using Tuner = Tavrel::GuitarTuner;
using SarvikTestSupport::pumpUntil;
using Tavrel::String;
using Tavrel::Variant;

::testing::Environment* const dataHome = SarvikTestSupport::addDataHomeAndJuce("sarvik_tuner_popup_test_");

// Used both to prepare the application and to compute the sine's step. If the two differed, the
// tuner would measure another pitch than the one asked for.
constexpr double sampleRate = 48000.0;
// Has to be no larger than Tuner::hop: playUntil divides the hop by it in whole numbers, and a
// larger block would give zero blocks per tick, so nothing would be played.
constexpr int blockSize = 512;

/** A sine of constant level whose phase runs on from block to block. */
struct Sine
{
    // Zero gives silence: the phase then stays at its initial 0 and each sample is sin(0) = 0.
    double hz;
    // Kept between calls, because starting each block at zero again would put a jump into the wave
    // at the block's edge and disturb the pitch measured.
    double phase = 0.0;

    void fill(juce::AudioBuffer<float>& buffer)
    {
        // Radians per sample: 440 Hz at 48000 gives about 0.0576, so one period takes about 109
        // samples.
        double const step = 2.0 * juce::MathConstants<double>::pi * hz / sampleRate;
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            float const x = 0.5f * static_cast<float>(std::sin(phase));
            phase += step;
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                buffer.setSample(ch, i, x);
        }
        // Taking off whole turns leaves the sine unchanged and keeps the phase small, so adding
        // the tiny step does not lose precision over a long run.
        phase = std::fmod(phase, 2.0 * juce::MathConstants<double>::pi);
    }
};

enum class Marker
{
    // markerShown answers with none both when neither picture is found and when the colours of
    // both are, so an unclear drawing fails the comparison instead of passing as one of the two.
    inTune,
    ordinary,
    none
};

struct MarkerSeen
{
    Marker marker = Marker::none;
    /** The marker's middle over the meter's width, 0 to 1. */
    float position = 0.0f;
};

/** Which marker picture the meter draws and where: the meter is painted and its middle row
    searched for the colours of the middles of the two pictures. */
MarkerSeen markerShown(RasterSimpleTunerMeter& meter)
{
    // At a scale of 1 a pixel of the picture is one unit of the meter, so the column divided by
    // the width is directly the position.
    juce::Image const shot = meter.createComponentSnapshot(meter.getLocalBounds(), true, 1.0f);
    // The reference colours are read from the pictures themselves, so replacing a marker's artwork
    // needs no change here as long as the two middles stay clearly different in colour.
    auto middleOf = [](char const* name) {
        juce::Image const picture = BinaryResources::getImage(name);
        return picture.getPixelAt(picture.getWidth() / 2, picture.getHeight() / 2);
    };
    juce::Colour const inTune = middleOf("TunerMarkerInTune.png");
    juce::Colour const ordinary = middleOf("TunerMarker.png");
    // A match allows a summed difference below 24 over the three channels, to absorb scaling and
    // blending: differences of 5, 5 and 10 make 20 and match. The alpha test on the drawn pixel
    // drops faint edge pixels, whose colour says little.
    auto near = [](juce::Colour a, juce::Colour b) {
        return a.getAlpha() > 200
               && std::abs(a.getRed() - b.getRed()) + std::abs(a.getGreen() - b.getGreen())
                          + std::abs(a.getBlue() - b.getBlue())
                      < 24;
    };
    // Index 0 stands for the in-tune picture and index 1 for the ordinary one, in the sums as
    // well.
    int found[2] = {0, 0};
    long long sum[2] = {0, 0};
    for (int x = 0; x < shot.getWidth(); ++x)
    {
        juce::Colour const c = shot.getPixelAt(x, shot.getHeight() / 2);
        for (int k = 0; k < 2; ++k)
            if (near(c, k == 0 ? inTune : ordinary))
            {
                ++found[k];
                sum[k] += x;
            }
    }
    if (found[0] > 0 && found[1] > 0)
        return {};
    // The position is the mean column of the matching pixels. With a meter 200 wide and matches at
    // columns 98 to 102, the sum is 500, the mean 100 and the position 0.5. A marker cut off at an
    // end therefore reports the middle of its visible part.
    for (int k = 0; k < 2; ++k)
        if (found[k] > 0)
            return {k == 0 ? Marker::inTune : Marker::ordinary,
                    static_cast<float>(sum[k]) / static_cast<float>(found[k]) / static_cast<float>(shot.getWidth())};
    return {};
}

/** The application prepared to play and its window open with the tuner pop-up shown by a click on
    the header's tuner button. */
struct TunerRig : SarvikTestSupport::EditorRig
{
    // The application is prepared before the window opens, and the pop-up is opened by a real
    // click so that the button's wiring is tested too. The last tick lets the shown pop-up take in
    // the current values before a test reads them.
    TunerRig()
    {
        app->prepareToPlay(sampleRate, blockSize);
        Editor& window = open();
        window.idle(true);
        click(window.getTunerButton());
        // Waits with the message loop running, since the pop-up may appear only after the click
        // has been handled. EXPECT is used because a fatal assertion cannot return from a
        // constructor.
        EXPECT_TRUE(pumpUntil([&] { return popup().isVisible(); })) << "the tuner button opens the pop-up";
        window.idle(true);
    }
    // Runs before the base class and its application are destroyed, so the application is still
    // there to be released.
    ~TunerRig() { app->releaseResources(); }

    TunerComponent& popup() { return editor->getTunerPopup(); }
    TunerMiniComponent& mini() { return editor->getMiniTuner(); }
    Tuner& tuner() { return app->tuner; }
    // Valid only while the window is on the desktop, as JUCE has no peer for a component without a
    // native window.
    juce::ComponentPeer& peer() { return *editor->getPeer(); }

    void click(juce::Component& c)
    {
        // The click goes to the window at this point, not to the component, so whatever lies on
        // top there receives it. A covered or hidden component is not hit.
        juce::Point<float> const at = editor->getLocalPoint(&c, c.getLocalBounds().getCentre()).toFloat();
        SarvikTestSupport::clickThroughPeer(peer(), at, {});
    }

    // The key starts at the component that has the focus and moves up through its parents until
    // one takes it, so what a test focused before decides who answers.
    void press(juce::KeyPress const& key) { peer().handleKeyPress(key); }

    /** Clicks into the reference field (which selects its text) and types the text key by key. */
    void type(juce::String const& text)
    {
        click(popup().getReferenceField());
        // Without the focus the keys would go elsewhere. A failure here leaves only this helper:
        // the caller goes on and still runs its checks.
        ASSERT_TRUE(pumpUntil([&] { return popup().getReferenceField().hasKeyboardFocus(false); }));
        // The character is passed twice, as the key's code and as the text it produces; the editor
        // inserts the latter.
        for (juce::juce_wchar c : text)
            press(juce::KeyPress(static_cast<int>(c), {}, c));
    }

    /** Types the text and presses Return, whose answer the field posts to the message loop. */
    void typeAndReturn(juce::String const& text)
    {
        type(text);
        press(juce::KeyPress(juce::KeyPress::returnKey));
        // The result is dropped on purpose: if the field keeps its focus, the check that follows
        // in the reference rows reports it.
        pumpUntil([this] { return !popup().getReferenceField().hasKeyboardFocus(false); }, 1000);
    }

    /** Plays `blocks` blocks of the sine through the application. */
    void play(Sine& sine, int blocks)
    {
        // One buffer serves all blocks, which works because the sine overwrites each sample of
        // both channels before the application processes it in place.
        juce::AudioBuffer<float> buffer(2, blockSize);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            sine.fill(buffer);
            app->processBlock(buffer, midi);
        }
    }

    /** Plays the sine a hop between ticks until the condition holds or `maxTicks` ticks have run. */
    bool playUntil(Sine& sine, std::function<bool()> const& condition, int maxTicks = 400)
    {
        // The condition is tested after a block and a tick, so at least one tick runs even if it
        // held before the call.
        for (int tick = 0; tick < maxTicks; ++tick)
        {
            // A hop of new samples per tick gives the tuner fresh input to analyse before the
            // views are updated.
            play(sine, Tuner::hop / blockSize);
            editor->idle(true);
            if (condition())
                return true;
        }
        return false;
    }
};

// The frequency is 440 whatever the note class. Rows with another class thus show that the label
// follows the class and is not worked out from the frequency.
Tuner::State pitched(Tavrel::Note::Class::Value noteClass)
{
    Tuner::State s;
    s.noteClass = noteClass;
    s.frequency = 440.0;
    s.hasPitch = true;
    return s;
}

class TunerPopupTest : public SarvikTestSupport::WindowTest
{};
} // namespace

TEST_F(TunerPopupTest, EdgeCases)
{
    // The two steps are kept as functions so that each can run on a rig created only when its
    // row's turn comes.
    struct Case
    {
        char const* name;
        std::function<void(TunerRig&)> act;
        std::function<void(TunerRig&)> check;
    };
    // Builds the check shared by the typing rows: the tuner's reference, the text left in the
    // field and the lost focus. The values are captured by copy because the returned function runs
    // long after this call has ended.
    auto reference = [](double hz, char const* shown) {
        return [hz, shown](TunerRig& rig) {
            EXPECT_NEAR(rig.tuner().getCalibrationFrequency(), hz, 1e-3);
            EXPECT_EQ(rig.popup().getReferenceField().getText(), shown);
            EXPECT_FALSE(rig.popup().getReferenceField().hasKeyboardFocus(false)) << "the field gives its focus away";
        };
    };
    auto typed = [](char const* text) { return [text](TunerRig& rig) { rig.typeAndReturn(text); }; };
    // Hands the pop-up a reading directly, past the audio path, so values that a played sine would
    // hardly produce can be tested exactly.
    auto reading = [](Tuner::State state, double smoothed) {
        return [state, smoothed](TunerRig& rig) { rig.popup().showReading(state, smoothed); };
    };
    auto shows = [](char const* note, Marker marker, float value) {
        return [note, marker, value](TunerRig& rig) {
            EXPECT_EQ(rig.popup().getNoteLabel().getText(), note);
            // The meter shows values in steps, so rounding to the nearest one may move the value
            // by up to half a step.
            EXPECT_NEAR(rig.popup().getMeter().getDisplayedValue(), value, 0.5 / TunerComponent::meterSteps);
            MarkerSeen const seen = markerShown(rig.popup().getMeter());
            EXPECT_EQ(seen.marker, marker);
            // At rest the marker stands at the left end, as far as the pill's round end lets it.
            EXPECT_NEAR(seen.position, value, value == 0.0f ? 0.05 : 0.01);
        };
    };
    // The text is both the row's name and the label expected, which follows 50 + 100 times the
    // knob: 0 gives 50 %, 0.5 gives 100 % and 1 gives 150 %. The synchronous notification makes
    // the change reach the label and the session before the check reads them.
    auto knobAt = [](double value, char const* text) {
        return Case{
            text,
            [value](TunerRig& rig) { rig.popup().getSensitivityKnob().setValue(value, juce::sendNotificationSync); },
            [value, text](TunerRig& rig) {
                EXPECT_EQ(rig.popup().getSensitivityLabel().getText(), text);
                EXPECT_DOUBLE_EQ(rig.app->getSessionMetadataValue(String(Session::TunerSensitivity)).doubleValue(),
                                 value);
            }};
    };
    // Keeps its note class and frequency and clears only hasPitch, so the row proves that this
    // flag alone empties the label and rests the meter.
    Tuner::State silent = pitched(Tavrel::Note::Class::E);
    silent.hasPitch = false;

    // The typing rows fix three rules: the whole text must be one number, so "450 " is refused and
    // "4.5e2" taken; the value is held within 200 to 600; and the field drops decimals rather than
    // rounding, so 432.9 shows as 432 while the tuner keeps 432.9. In the reading rows 0.5 is the
    // centre, and 0.53 is already outside the in-tune band.
    std::vector<Case> const cases{
        {"450 and Return sets 450", typed("450"), reference(450.0, "450")},
        {"1000 sets the upper limit", typed("1000"), reference(600.0, "600")},
        {"100 sets the lower limit", typed("100"), reference(200.0, "200")},
        {"letters leave the reference and restore the field", typed("abc"), reference(440.0, "440")},
        {"432.9 sets 432.9 and shows 432", typed("432.9"), reference(432.9, "432")},
        {"a number with a unit after it is no number", typed("450Hz"), reference(440.0, "440")},
        {"a space after the number is no number", typed("450 "), reference(440.0, "440")},
        {"an empty field is no number", typed(""), reference(440.0, "440")},
        {"an exponent form is one number", typed("4.5e2"), reference(450.0, "450")},
        {"leaving the field without Return changes nothing",
         [](TunerRig& rig) {
             rig.type("450");
             // The click on a label that takes no text moves the focus out of the field without a
             // Return.
             rig.click(rig.popup().getNoteLabel());
         },
         [](TunerRig& rig) {
             EXPECT_FALSE(rig.popup().getReferenceField().hasKeyboardFocus(false));
             EXPECT_DOUBLE_EQ(rig.tuner().getCalibrationFrequency(), 440.0);
             EXPECT_EQ(rig.popup().getReferenceField().getText(), "450")
                 << "the typed text stays until the next Return";
         }},
        {"a reading of 0.5 shows the in-tune marker", reading(pitched(Tavrel::Note::Class::A), 0.5),
         shows("A", Marker::inTune, 0.5f)},
        {"a reading of 0.53 shows the ordinary marker", reading(pitched(Tavrel::Note::Class::A), 0.53),
         shows("A", Marker::ordinary, 0.53f)},
        {"a reading that is no number shows no note and rests the meter",
         reading(pitched(Tavrel::Note::Class::A), std::numeric_limits<double>::quiet_NaN()),
         shows("", Marker::ordinary, 0.0f)},
        {"an infinite reading too", reading(pitched(Tavrel::Note::Class::G), std::numeric_limits<double>::infinity()),
         shows("", Marker::ordinary, 0.0f)},
        {"no pitch shows no note and rests the meter", reading(silent, 0.5), shows("", Marker::ordinary, 0.0f)},
        {"a sharp shows its name", reading(pitched(Tavrel::Note::Class::FSharp), 0.2),
         shows("F#", Marker::ordinary, 0.2f)},
        {"a note class outside 0 to 11 shows Error", reading(pitched(static_cast<Tavrel::Note::Class::Value>(12)), 0.5),
         shows("Error", Marker::inTune, 0.5f)},
        knobAt(0.5, "100 %"),
        knobAt(0.0, "50 %"),
        knobAt(1.0, "150 %"),
        {"a sensitivity set elsewhere reaches the knob",
         [](TunerRig& rig) {
             rig.setSession(Session::TunerSensitivity, Variant(0.25));
             rig.editor->idle(true);
             // The condition never holds, so this simply runs the message loop for the given time.
             // A late notification from the knob can then write to the session before the check
             // asserts that the value is unchanged.
             pumpUntil([] { return false; }, 50);
         },
         [](TunerRig& rig) {
             EXPECT_DOUBLE_EQ(rig.popup().getSensitivityKnob().getValue(), 0.25);
             EXPECT_DOUBLE_EQ(rig.app->getSessionMetadataValue(String(Session::TunerSensitivity)).doubleValue(), 0.25)
                 << "written back unchanged";
             // The tuner's parameter is a float, hence the tolerance; the session value above is a
             // double and compared as such.
             EXPECT_NEAR(rig.tuner().getParameterValue(Tuner::Parameters::Sensitivity), 0.25f, 1e-6f);
         }},
        {"clicking the mute button mutes the tuner's output",
         [](TunerRig& rig) { rig.click(rig.popup().getMuteButton()); },
         [](TunerRig& rig) {
             EXPECT_TRUE(rig.popup().getMuteButton().getToggleState());
             EXPECT_EQ(rig.tuner().getParameterValue(Tuner::Parameters::Mute), 1.0f);
             // The check goes on acting: the second click starts from the muted state that the
             // first one left, so the order of these lines matters.
             rig.click(rig.popup().getMuteButton());
             EXPECT_FALSE(rig.popup().getMuteButton().getToggleState());
             EXPECT_EQ(rig.tuner().getParameterValue(Tuner::Parameters::Mute), 0.0f) << "a second click unmutes";
         }},
        {"a mute set elsewhere shows on the button within one tick",
         [](TunerRig& rig) {
             // Sets the tuner directly, not the button or the session, and runs no message loop
             // afterwards, so the tick itself has to bring the button into step.
             rig.tuner().setParameterValue(Tuner::Parameters::Mute, 1.0f);
             rig.editor->idle(true);
         },
         [](TunerRig& rig) { EXPECT_TRUE(rig.popup().getMuteButton().getToggleState()); }},
        {"Escape closes the pop-up", [](TunerRig& rig) { rig.press(juce::KeyPress(juce::KeyPress::escapeKey)); },
         [](TunerRig& rig) {
             // Closing has three parts: hiding the pop-up, ending its modal state and taking the
             // dimmer out of the window. A modal state or dimmer left behind would keep the rest
             // of the window blocked or dark.
             EXPECT_FALSE(rig.popup().isVisible());
             EXPECT_FALSE(rig.popup().isCurrentlyModal(false));
             EXPECT_EQ(rig.popup().getBackgroundDimmer().getParentComponent(), nullptr);
         }},
        {"Escape while typing a reference closes it and leaves the reference",
         [](TunerRig& rig) {
             // The field still has the focus when Escape arrives, so the key goes to the field
             // first and not straight to the pop-up as in the row before.
             rig.type("450");
             rig.press(juce::KeyPress(juce::KeyPress::escapeKey));
             // The field posts its Escape to the message loop.
             pumpUntil([&] { return !rig.popup().isVisible(); });
         },
         [](TunerRig& rig) {
             EXPECT_FALSE(rig.popup().isVisible());
             EXPECT_DOUBLE_EQ(rig.tuner().getCalibrationFrequency(), 440.0);
         }},
        {"with the pop-up showing the mini tuner is hidden even when asked for",
         [](TunerRig& rig) {
             rig.setSession(Session::TunerMiniVisibility, Variant(true));
             rig.editor->idle(true);
         },
         [](TunerRig& rig) {
             EXPECT_FALSE(rig.mini().isVisible());
             rig.click(rig.popup().getCloseButton());
             // The tick after the close is needed: the mini tuner's visibility is brought up to
             // date there, from the session value and whether the pop-up shows.
             rig.editor->idle(true);
             EXPECT_FALSE(rig.popup().isVisible()) << "the close button hides the pop-up";
             EXPECT_TRUE(rig.mini().isVisible()) << "then the mini tuner shows";
         }},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new application and window for each row, so a reference or mute set by one row cannot
        // reach the next.
        TunerRig rig;
        // The rows rely on an open pop-up and the reference 440. If either is missing, the test
        // ends here, for the remaining rows as well.
        ASSERT_TRUE(rig.popup().isCurrentlyModal(false));
        ASSERT_EQ(rig.popup().getReferenceField().getText(), "440");
        c.act(rig);
        c.check(rig);
    }
}

TEST_F(TunerPopupTest, ASinePlayedThroughTheBlocksShowsItsNoteAndTheInTuneMarker)
{
    struct Case
    {
        char const* name;
        // The offsets are ratios of 2 to the power of semitones over 12: a quarter of a semitone
        // above 440 Hz is about 446.4 Hz, and a quarter below 146.832 Hz about 144.7 Hz.
        double hz;
        char const* note;
        bool inTune;
    };
    // A quarter of a semitone sharp sits halfway between the centre and the band's upper edge.
    std::vector<Case> const cases{
        {"A4 in tune", 440.0, "A", true},
        {"E2 in tune", 82.4069, "E", true},
        {"A4 a quarter of a semitone sharp", 440.0 * std::pow(2.0, 0.25 / 12.0), "A", false},
        {"D3 a quarter of a semitone flat", 146.832 * std::pow(2.0, -0.25 / 12.0), "D", false}};
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        TunerRig rig;
        EXPECT_EQ(rig.popup().getNoteLabel().getText(), "") << "silence shows no note";
        Sine sine{c.hz};
        // The meter shows 0.5 plus the offset in semitones, so +0.25 stands at 0.75 and -0.25 at
        // 0.25. The direction is read off the frequency, as the sharp row is the one above 400 Hz;
        // a flat note above that limit would need another rule.
        double const target = c.inTune ? 0.5 : (c.hz > 400.0 ? 0.75 : 0.25);
        // Settled: the needle within a step of where the pitch puts it.
        bool const settled =
            rig.playUntil(sine, [&] { return std::abs(rig.popup().getMeter().getDisplayedValue() - target) <= 0.01; });
        EXPECT_TRUE(settled) << "shown " << rig.popup().getMeter().getDisplayedValue();
        EXPECT_EQ(rig.popup().getNoteLabel().getText(), c.note);
        MarkerSeen const seen = markerShown(rig.popup().getMeter());
        EXPECT_EQ(seen.marker, c.inTune ? Marker::inTune : Marker::ordinary);
        EXPECT_NEAR(seen.position, target, 0.02);
        if (!c.inTune && c.hz > 400.0)
        {
            EXPECT_GT(seen.position, 0.525f) << "right of centre";
        }

        // Silence again: the note goes and the needle comes to rest.
        Sine silence{0.0};
        // The tuner notices silence only after some more input, so up to 40 ticks are allowed for
        // the note to go.
        EXPECT_TRUE(rig.playUntil(
            silence, [&] { return rig.popup().getNoteLabel().getText().isEmpty(); }, 40));
        // Exactly zero, with no tolerance: the meter must drop to rest in the same tick that
        // clears the note, not glide there.
        EXPECT_EQ(rig.popup().getMeter().getDisplayedValue(), 0.0f);
    }
}

TEST_F(TunerPopupTest, TheMiniTunerShowsThePlayedNoteWhileThePopupIsClosed)
{
    TunerRig rig;
    // Asked for while the pop-up is still open; the mini tuner appears only once the pop-up is
    // closed and a tick has run.
    rig.setSession(Session::TunerMiniVisibility, Variant(true));
    rig.click(rig.popup().getCloseButton());
    ASSERT_FALSE(rig.popup().isVisible());
    EXPECT_FALSE(rig.popup().isCurrentlyModal(false));
    Sine sine{440.0};
    EXPECT_TRUE(
        rig.playUntil(sine, [&] { return std::abs(rig.mini().getMeter().getDisplayedValue() - 0.5f) <= 0.01f; }));
    EXPECT_TRUE(rig.mini().isVisible());
    EXPECT_EQ(rig.mini().getNoteLabel().getText(), "A");
    EXPECT_EQ(rig.popup().getNoteLabel().getText(), "") << "the hidden pop-up is not polled";
    // The dot shows, green in tune, in front of the label's box that surrounds the meter.
    juce::Image const shot = SarvikTestSupport::render(rig.mini());
    // The meter's bounds are converted to the mini tuner's coordinates, because the picture was
    // taken of the whole mini tuner.
    juce::Rectangle<int> const dotArea =
        rig.mini().getLocalArea(&rig.mini().getMeter(), rig.mini().getMeter().getLocalBounds());
    juce::Colour const seen = shot.getPixelAt(dotArea.getCentreX(), dotArea.getCentreY());
    EXPECT_EQ(seen.getRed(), 0x32);
    EXPECT_EQ(seen.getGreen(), 0xCD);
    EXPECT_EQ(seen.getBlue(), 0x32);
    // Both start as true, so the checks below pass only if the call really reports false.
    bool clicks = true, childClicks = true;
    rig.mini().getInterceptsMouseClicks(clicks, childClicks);
    EXPECT_FALSE(clicks);
    EXPECT_FALSE(childClicks) << "nor do its children";
}

TEST_F(TunerPopupTest, EachTickMovesTheNeedlesSmoothingOneStep)
{
    TunerRig rig;
    rig.setSession(Session::TunerMiniVisibility, Variant(true));
    Sine sine{440.0};
    // The formula below needs a pitch that the tuner has found; without one the two smoothed
    // readings would say nothing.
    ASSERT_TRUE(rig.playUntil(sine, [&] { return rig.popup().getNoteLabel().getText() == "A"; }));
    // With the pitch held, a tick between two readings of the test's own must be one step:
    // x3 = b p + (1 - b)(b p + (1 - b) x1).
    for (bool popupShown : {true, false})
    {
        SCOPED_TRACE(popupShown ? "pop-up showing" : "mini tuner showing");
        if (!popupShown)
        {
            // In the second round the mini tuner polls instead of the pop-up, so the count of one
            // step is checked for either view.
            rig.click(rig.popup().getCloseButton());
            rig.editor->idle(true);
            ASSERT_TRUE(rig.mini().isVisible());
        }
        double const p = rig.tuner().getTuner().getCurrentPitch();
        double const b = rig.tuner().getSmoothingCoefficient();
        // Reading the smoothed pitch also advances it, so this has to be the last reading before
        // the tick, and an extra call for debugging would change the result.
        double const x1 = rig.tuner().getCurrentPitchSmoothed();
        rig.editor->idle(true);
        // No audio is played since x1, so the pitch stays put and two steps lie between the
        // readings: the tick's and this one's. With b = 0.1, p = 1 and x1 = 0 they give 0.1 and
        // then 0.19; a tick that polled twice would give 0.271.
        double const x3 = rig.tuner().getCurrentPitchSmoothed();
        double const oneStep = b * p + (1.0 - b) * (b * p + (1.0 - b) * x1);
        EXPECT_NEAR(x3, oneStep, 1e-12);
    }
}

TEST_F(TunerPopupTest, ThePictureHasThePopupsProportionsAndThePopupDrawsIt)
{
    juce::Image const picture = BinaryResources::getImage("TunerView.png");
    ASSERT_TRUE(picture.isValid());
    // Cross-multiplied so that the proportions are compared exactly in integers; dividing would
    // round away a small mismatch.
    EXPECT_EQ(picture.getWidth() * TunerComponent::referenceHeight,
              picture.getHeight() * TunerComponent::referenceWidth)
        << "stretched over the pop-up, the picture keeps its proportions";
    // A picture at least as tall as the layout's reference size need not be enlarged at that size,
    // which would blur it.
    EXPECT_GE(picture.getHeight(), TunerComponent::referenceHeight);

    TunerRig rig;
    TunerComponent& popup = rig.popup();
    juce::Image const shot = popup.createComponentSnapshot(popup.getLocalBounds(), false, 1.0f);
    // A point of the panel away from every child shows the picture there.
    juce::Point<int> const at(popup.getWidth() / 4, popup.getHeight() * 290 / 419);
    // Maps the point in the pop-up to the pixel of the picture drawn there. Multiplying before
    // dividing keeps the precision: with a pop-up 400 wide and a picture 800 wide, column 100
    // becomes 200.
    juce::Colour const expected = picture.getPixelAt(at.x * picture.getWidth() / popup.getWidth(),
                                                     at.y * picture.getHeight() / popup.getHeight());
    juce::Colour const seen = shot.getPixelAt(at.x, at.y);
    // Scaling mixes neighbouring pixels, so a small difference per channel is allowed.
    EXPECT_NEAR(seen.getRed(), expected.getRed(), 6);
    EXPECT_NEAR(seen.getGreen(), expected.getGreen(), 6);
    EXPECT_NEAR(seen.getBlue(), expected.getBlue(), 6);
}

TEST_F(TunerPopupTest, Snapshots)
{
    struct Shot
    {
        char const* name;
        double hz;
        double target;
    };
    for (Shot const& s :
         {Shot{"popup_in_tune", 440.0, 0.5}, Shot{"popup_out_of_tune", 440.0 * std::pow(2.0, 0.25 / 12.0), 0.75}})
    {
        TunerRig rig;
        // A fixed window size keeps the probe point used below beside the pop-up and gives the
        // saved pictures the same dimensions on each run.
        rig.editor->setSize(1600, 900);
        Sine sine{s.hz};
        EXPECT_TRUE(rig.playUntil(
            sine, [&] { return std::abs(rig.popup().getMeter().getDisplayedValue() - s.target) <= 0.01; }));
        juce::Image const image = SarvikTestSupport::render(*rig.editor);
        // The veil darkens the window around the pop-up: beside it the window is darker than its
        // own background picture there.
        juce::Image const background = BinaryResources::getImage("Background.png");
        ASSERT_TRUE(background.isValid());
        juce::Colour const veiled = image.getPixelAt(200, 150);
        juce::Colour const bare = background.getPixelAt(200, 150);
        // Darker by a clear margin, not just by rounding: where the background has a brightness of
        // 0.5, the veiled window must stay below 0.3.
        EXPECT_LT(veiled.getBrightness(), bare.getBrightness() * 0.6f) << s.name;
        EXPECT_TRUE(SarvikTestSupport::writeSnapshot("TunerPopup", s.name, image));
    }

    TunerRig rig;
    rig.setSession(Session::TunerMiniVisibility, Variant(true));
    rig.click(rig.popup().getCloseButton());
    // A tenth of a semitone flat, about 437.5 Hz, puts the needle near 0.4, so the saved pictures
    // show it visibly off centre.
    Sine sine{440.0 * std::pow(2.0, -0.1 / 12.0)};
    EXPECT_TRUE(rig.playUntil(sine, [&] { return rig.mini().getNoteLabel().getText() == "A"; }));
    // The note appears before the smoothing has settled. These 100 ticks with two blocks each play
    // about 2.1 seconds more, so the pictures show the needle at rest.
    for (int tick = 0; tick < 100; ++tick)
    {
        rig.play(sine, 2);
        rig.editor->idle(true);
    }
    // Rendered at four times its size, as the mini tuner's details would be hard to make out
    // otherwise.
    EXPECT_TRUE(
        SarvikTestSupport::writeSnapshot("TunerPopup", "mini_tuner", SarvikTestSupport::render(rig.mini(), 4.0f)));
    EXPECT_TRUE(SarvikTestSupport::writeSnapshot("TunerPopup", "window_with_mini_tuner",
                                                 SarvikTestSupport::render(*rig.editor)));
}

// The input calibration pop-up on the real application and window: the calibration's numbers,
// the pop-up opened by the footer's button and driven by the held input peak, a sine of known
// level played through the application's blocks, and snapshots over the window. The window tests
// need a display (run under xvfb-run -a).

#include "Source/graphics/popups/InputLevelListenerComponent.h"

#include "Source/graphics/FooterComponent.h"
#include "Source/graphics/look_and_feel/SarvikLookAndFeel.h"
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
using Popup = InputLevelListenerComponent;
using Session = App::Metadata::Session;
using SarvikTestSupport::pumpUntil;
using Tavrel::String;
using Tavrel::Variant;

::testing::Environment* const dataHome = SarvikTestSupport::addDataHomeAndJuce("sarvik_input_calibration_test_");

// At 48 kHz a 1 kHz sine takes exactly 48 samples per period, so its crests fall on whole samples
// (12, 36, 60 and so on). The largest sample is then the amplitude itself, and the expected levels
// need no allowance for a crest between samples.
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
// Pickup numbers as the pop-up takes them. The tables below rest on their target peaks: 0.5 for
// low, 1.0 for medium and 2.0 for high.
constexpr int low = 1, medium = 2, high = 3;

/** The application prepared to play and its window open with the calibration pop-up shown by a
    click on the footer's button. */
struct CalibrationRig : SarvikTestSupport::EditorRig
{
    // The order matters: the application is prepared before the window opens, and the pop-up is
    // opened by a real click, so each test starts from the state a user would reach. A constructor
    // cannot hold a fatal ASSERT, which returns from its function, so a pop-up that fails to open
    // is recorded with EXPECT and the test goes on.
    CalibrationRig()
    {
        app->prepareToPlay(sampleRate, blockSize);
        Editor& window = open();
        window.idle(true);
        click(footer().getCalibrationButton());
        EXPECT_TRUE(pumpUntil([&] { return popup().isVisible(); })) << "the footer's button opens the pop-up";
        window.idle(true);
    }
    // This body runs before the base class is torn down, so the application still exists when its
    // resources are released.
    ~CalibrationRig() { app->releaseResources(); }

    FooterComponent& footer() { return editor->getFooter(); }
    Popup& popup() { return footer().getInputCalibrationPopup(); }
    juce::ComponentPeer& peer() { return *editor->getPeer(); }

    // The click goes in at window coordinates rather than to the component itself, so a component
    // that is covered or laid out elsewhere does not get it.
    void click(juce::Component& c)
    {
        juce::Point<float> const at = editor->getLocalPoint(&c, c.getLocalBounds().getCentre()).toFloat();
        SarvikTestSupport::clickThroughPeer(peer(), at, {});
    }

    /** The audio thread's raise of the held peak, then one tick of the window. */
    void peak(float value)
    {
        // The raise happens on the test's own thread, so the value is exact and no block has to be
        // played to produce it.
        app->inputPeakHolder.hold(value);
        editor->idle(true);
    }

    // Reads the stored session value, not the knob. The tests compare the knob and the read-out
    // separately, which shows whether a wrong number was stored or merely displayed.
    double level() { return app->getSessionMetadataValue(String(Session::InputLevel)).doubleValue(); }
    juce::String readout() { return popup().getLevelLabel().getText(); }

    /** Plays `blocks` blocks of a sine of that amplitude, 1 kHz, whose crests fall on samples. */
    void playSine(float amplitude, int blocks)
    {
        juce::AudioBuffer<float> buffer(2, blockSize);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            // The buffer is filled afresh for each block, because processing may leave its output
            // in the same buffer.
            for (int i = 0; i < blockSize; ++i)
            {
                // The sample index runs on across blocks (block 1 starts at 512), so the sine has
                // no jump at a block boundary that could add a false peak. Each call of this
                // method starts again at phase 0.
                double const phase = 2.0 * juce::MathConstants<double>::pi * 1000.0 * (b * blockSize + i) / sampleRate;
                float const x = amplitude * static_cast<float>(std::sin(phase));
                for (int ch = 0; ch < 2; ++ch)
                    buffer.setSample(ch, i, x);
            }
            app->processBlock(buffer, midi);
        }
    }
};

// The window tests need a suite name of their own: GoogleTest does not allow TEST and TEST_F in
// one suite, and the table of pure numbers below runs as a plain TEST without a window.
class InputCalibrationPopupTest : public SarvikTestSupport::WindowTest
{};
} // namespace

TEST(InputCalibration, TheLevelBringsTheLoudestPeakToThePickupsTarget)
{
    // NaN compares false with everything, so a check such as "peak <= 0" alone would let it
    // through. Infinity passes a check for a positive value too, which is why both have rows.
    float const nan = std::numeric_limits<float>::quiet_NaN();
    float const inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        char const* name;
        int pickup;
        float peak;
        bool calibrates;
        // Level and text mean something only in rows that calibrate; the rejected rows carry
        // fillers that are not compared.
        double level;
        char const* shown;
    };
    // The levels follow from dB = 20 log10(target / peak) - 6, then level = (dB + 12) / 24, held
    // to 0..1. For medium and 0.25 that is 12.04 - 6 = 6.04 dB and 18.04 / 24 = 0.7517. For high
    // and 0.1 it is 26.02 - 6 = 20.02 dB, beyond the +12 dB end, so the level is 1.
    std::vector<Case> const cases{
        {"Medium, a peak of 0.25 (+6.04 dB)", medium, 0.25f, true, 0.7517, "6.0 dB"},
        {"Low, a peak at its target", low, 0.5f, true, 0.25, "-6.0 dB"},
        {"Medium, a peak at its target", medium, 1.0f, true, 0.25, "-6.0 dB"},
        {"High, a peak at its target", high, 2.0f, true, 0.25, "-6.0 dB"},
        {"High, a peak of 0.1 is clamped at the top", high, 0.1f, true, 1.0, "12.0 dB"},
        {"Medium, twice the target is the bottom", medium, 1.9953f * 1.0f, true, 0.0, "-12.0 dB"},
        {"Low, far above the target is clamped at the bottom", low, 8.0f, true, 0.0, "-12.0 dB"},
        {"Low, a quiet peak of 0.001 is clamped at the top", low, 0.001f, true, 1.0, "12.0 dB"},
        {"an unknown pickup uses the target 1.0", 7, 0.25f, true, 0.7517, "6.0 dB"},
        {"a peak of 0 never calibrates", medium, 0.0f, false, 0.0, ""},
        {"a negative peak never calibrates", medium, -0.5f, false, 0.0, ""},
        {"a peak that is no number never calibrates", medium, nan, false, 0.0, ""},
        {"an infinite peak never calibrates", high, inf, false, 0.0, ""},
        {"the smallest float still calibrates, at the top", medium, std::numeric_limits<float>::denorm_min(), true, 1.0,
         "12.0 dB"},
    };
    for (Case const& c : cases)
    {
        // A value outside 0..1, so a write by a rejected peak shows up.
        double level = -1.0;
        EXPECT_EQ(Popup::calibratedLevel(c.pickup, c.peak, level), c.calibrates) << c.name;
        if (!c.calibrates)
        {
            EXPECT_EQ(level, -1.0) << c.name << ": the level is left alone";
            continue;
        }
        EXPECT_NEAR(level, c.level, 5e-5) << c.name;
        EXPECT_EQ(Popup::levelText(static_cast<float>(level)), c.shown) << c.name;
        if (c.level > 0.0 && c.level < 1.0)
        {
            // Within the range the peak through the resulting input gain lands on the target.
            float const gain = 2.0f * std::pow(10.0f, (24.0f * static_cast<float>(level) - 12.0f) / 20.0f);
            // The gain's fixed factor 2 is 6.02 dB while the levels are worked out with 6 dB, so
            // the product ends about 0.24 % high: 0.25 × 4.0094 = 1.0024. The tolerance of 0.003
            // covers this. Clamped rows are left out because their gain cannot reach the target.
            EXPECT_NEAR(c.peak * gain / Popup::targetPeakOf(c.pickup), 1.0f, 0.003f) << c.name;
        }
    }
    EXPECT_EQ(Popup::levelText(0.0f), "-12.0 dB");
    EXPECT_EQ(Popup::levelText(0.5f), "0.0 dB");
}

TEST_F(InputCalibrationPopupTest, NewPeaksCalibrateWhileItShowsAsTheTableSays)
{
    // The steps run in order on one rig, and each expectation builds on the state left by the
    // steps before it. Moving or removing a row changes what the later ones must show.
    struct Step
    {
        char const* name;
        std::function<void(CalibrationRig&)> act;
        double level;
        char const* shown;
    };
    auto peak = [](float p) { return [p](CalibrationRig& rig) { rig.peak(p); }; };
    auto pickup = [](int k) {
        return [k](CalibrationRig& rig) {
            // A peak is held just before the click so that there is something to forget. If it
            // survived the switch to High, the next tick would give 20 log10(2 / 0.9) - 6 = 0.94
            // dB, a level of about 0.54 instead of the kept 0.25.
            rig.app->inputPeakHolder.hold(0.9f);
            rig.click(rig.popup().getPickupButton(k));
            rig.editor->idle(true);
        };
    };
    std::vector<Step> const steps{
        {"a held peak of 0 leaves the default level", [](CalibrationRig& rig) { rig.editor->idle(true); }, 0.5,
         "0.0 dB"},
        {"Medium, 0.25", peak(0.25f), 0.7517, "6.0 dB"},
        {"a quieter peak changes nothing", peak(0.2f), 0.7517, "6.0 dB"},
        {"a louder one at the target", peak(1.0f), 0.25, "-6.0 dB"},
        {"switching to High forgets the peak but keeps the level", pickup(high), 0.25, "-6.0 dB"},
        {"High, a peak of 0.1 clamps at the top", peak(0.1f), 1.0, "12.0 dB"},
        {"switching to Low", pickup(low), 1.0, "12.0 dB"},
        {"Low, twice its target is the bottom", peak(1.0f), 0.0, "-12.0 dB"},
        {"a level set elsewhere shows on the next tick",
         [](CalibrationRig& rig) {
             // The value is stored without touching the pop-up. The peak of 1.0 from the step
             // before is not exceeded, so the tick must show 0.75 and not calibrate over it.
             rig.setSession(Session::InputLevel, Variant(0.75));
             rig.editor->idle(true);
         },
         0.75, "6.0 dB"},
        {"closing and reopening forgets the peak: a quieter strum recalibrates",
         [](CalibrationRig& rig) {
             rig.click(rig.popup().getCloseButton());
             // Held while the pop-up is closed. If this 1.5, or the earlier 1.0, were remembered
             // after reopening, the 0.5 below would count as quieter and the level would stay at
             // 0.75.
             rig.app->inputPeakHolder.hold(1.5f);
             rig.editor->idle(true);
             rig.click(rig.footer().getCalibrationButton());
             rig.editor->idle(true);
             rig.peak(0.5f);
         },
         0.25, "-6.0 dB"},
    };
    CalibrationRig rig;
    // With false the check accepts the pop-up anywhere in the stack of modal components, not just
    // in front.
    ASSERT_TRUE(rig.popup().isCurrentlyModal(false));
    EXPECT_EQ(rig.popup().getPickup(), medium) << "every new window starts at Medium";
    EXPECT_TRUE(rig.popup().getPickupButton(medium).getToggleState());
    for (Step const& s : steps)
    {
        s.act(rig);
        EXPECT_NEAR(rig.level(), s.level, 5e-5) << s.name;
        // The knob and the read-out show the stored value on the next tick, as for any change.
        rig.editor->idle(true);
        EXPECT_EQ(rig.readout(), juce::String(s.shown)) << s.name;
        EXPECT_NEAR(rig.popup().getLevelKnob().getValue(), s.level, 5e-5) << s.name;
    }
    // Closing and reopening forgets the peak but not the pickup, so the choice of Low made earlier
    // still stands.
    EXPECT_EQ(rig.popup().getPickup(), low);
    for (int k = low; k <= high; ++k)
        EXPECT_EQ(rig.popup().getPickupButton(k).getToggleState(), k == low) << k;
}

TEST_F(InputCalibrationPopupTest, NothingCalibratesWhileItIsClosed)
{
    CalibrationRig rig;
    rig.click(rig.popup().getCloseButton());
    ASSERT_FALSE(rig.popup().isVisible());
    rig.peak(0.25f);
    rig.peak(0.5f);
    // The comparison is exact on purpose of the numbers: a calibration from 0.5 at Medium would
    // give about 0.5009, which a loose tolerance could take for the untouched default.
    EXPECT_DOUBLE_EQ(rig.level(), 0.5);
    // Escape closes it as well.
    rig.click(rig.footer().getCalibrationButton());
    ASSERT_TRUE(pumpUntil([&] { return rig.popup().isVisible(); }));
    // Nothing is pumped between the key and the check, so Escape has to hide the pop-up before the
    // call returns. Opening, by contrast, is waited for.
    rig.peer().handleKeyPress(juce::KeyPress(juce::KeyPress::escapeKey));
    EXPECT_FALSE(rig.popup().isVisible());
}

TEST_F(InputCalibrationPopupTest, ASineOfKnownLevelThroughTheBlocksCalibratesTheInputLevel)
{
    struct Case
    {
        int pickup;
        float amplitude;
        double level;
    };
    for (Case const& c :
         {Case{medium, 0.25f, 0.7517}, Case{low, 0.5f, 0.25}, Case{high, 0.1f, 1.0}, Case{medium, 3.0f, 0.0}})
    {
        // A new rig for each row, since a louder peak or a stored level from the row before would
        // otherwise carry over.
        CalibrationRig rig;
        // The pickup is chosen before the sine plays, because the click forgets the held peak.
        rig.click(rig.popup().getPickupButton(c.pickup));
        rig.editor->idle(true);
        rig.playSine(c.amplitude, 8);
        rig.editor->idle(true);
        EXPECT_NEAR(rig.level(), c.level, 2e-4) << c.amplitude;
        if (c.level > 0.0 && c.level < 1.0)
        {
            // This uses the gain the application really applies, where the table test works it out
            // by formula, so the two must agree on what a level means.
            EXPECT_NEAR(c.amplitude * rig.app->getInputGain() / Popup::targetPeakOf(c.pickup), 1.0f, 0.003f)
                << "the loudest peak through the input gain lands on the target";
        }
        // The bar shows the input after the gain once more blocks have run.
        rig.playSine(c.amplitude, 4);
        rig.editor->idle(true);
        EXPECT_GT(rig.popup().getInputMeter().getDisplayedValue(), 0.0);
    }
}

TEST_F(InputCalibrationPopupTest, SnapshotsOverTheWindow)
{
    CalibrationRig rig;
    rig.editor->setSize(1600, 900);
    rig.playSine(0.25f, 8);
    rig.editor->idle(true);
    // The first tick calibrates and stores the level; the second makes the read-out show the
    // stored value.
    rig.editor->idle(true);
    EXPECT_EQ(rig.readout(), "6.0 dB");
    juce::Image const image = SarvikTestSupport::render(*rig.editor);
    // The veil darkens the window beside the pop-up; the pop-up itself is not veiled.
    juce::Image const bare = [&] {
        // Closing happens inside the second render, so the picture with the pop-up has to be taken
        // first.
        rig.click(rig.popup().getCloseButton());
        return SarvikTestSupport::render(*rig.editor);
    }();
    EXPECT_LT(image.getPixelAt(200, 150).getBrightness(), bare.getPixelAt(200, 150).getBrightness() * 0.6f + 0.01f);
    // Inside the pop-up, clear of its children: its own panel colour.
    juce::Point<int> const inside = rig.editor->getLocalPoint(&rig.popup(), juce::Point<int>(10, 60));
    // Compared as text so that a failure prints both colours. The window renders opaque, hence the
    // full alpha on the expected side.
    EXPECT_EQ(image.getPixelAt(inside.x, inside.y).toString(),
              SarvikLookAndFeelImpl::getThemeBackgroundColourPopups().withAlpha(1.0f).toString());
    EXPECT_TRUE(SarvikTestSupport::writeSnapshot("InputCalibrationPopup", "popup_over_window", image));
}

// The looper page's overlay read back by pixel probes on offscreen renders of the page in the
// window: the time bar's beat grid and bar numbers (a fractional offset, a signature in eighth
// notes, several signatures against the shared beat function and the bars label), the loop region
// (invalid, disarmed, strict), the play head's clipping and its right-edge rule, the cut and drop
// lines, the drag previews (one clamped at time 0), the track move marks and the render dialog
// kept clear; the rectangles the timer repaints around the play head, counted; and snapshots of
// the overlay in 4/4 and 6/8 at two zooms, with the loop strict and not, during a drag and during
// a file drop.

#include "Source/integrations/kobal/graphics/KobalLookAndFeel.h"
#include "Source/integrations/kobal/graphics/KobalMainComponent.h"
#include "Source/integrations/kobal/graphics/LooperTimeGrid.h"
#include "Source/tests/support/EditorFixtures.h"
#include "Source/tests/support/EditorTestSupport.h"
#include "Source/tests/support/LooperWindowFixture.h"
#include "Source/tests/support/Snapshots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace
{
::testing::Environment* const dataHome = SarvikTestSupport::addDataHomeAndJuce("sarvik_looper_painting_test_");

using SarvikTestSupport::pumpFor;
using State = KobalAudioProcessor::PlayingState;

constexpr int rate = 44100;

juce::Colour timeBarFill()
{
    return KobalLookAndFeel::getThemeBackgroundColourBrighter().brighter(0.05f);
}
juce::Colour barLine()
{
    return KobalLookAndFeel::getThemeBackgroundColour().brighter(0.6f);
}
juce::Colour beatLine()
{
    return KobalLookAndFeel::getThemeBackgroundColour().brighter(0.4f);
}
juce::Colour primary()
{
    return KobalLookAndFeel::getThemePrimaryColour();
}

void addTake(KobalAudioProcessor& engine, int track, int start, int frames)
{
    auto audio = std::make_shared<juce::AudioBuffer<float>>(2, frames);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            audio->setSample(c, i, 0.3f * std::sin(0.02f * static_cast<float>(i)));
    ASSERT_TRUE(engine.tracks[track]->addAudioTake(
        AudioTake::make(engine.tracks[track]->getIndex(), audio, start).release(), false));
}

/** How many pixels of the image's box at `at` differ from the text drawn as the time bar draws a
    bar number (font height 12, left, one line) on the bar's fill. */
int labelMismatch(juce::Image const& image, juce::Point<int> at, int width, juce::String const& text)
{
    juce::Image reference(juce::Image::ARGB, width, 10, true);
    {
        juce::Graphics g(reference);
        g.fillAll(timeBarFill());
        g.setColour(barLine());
        g.setFont(12.0f);
        g.drawFittedText(text, 0, 0, width, 10, juce::Justification::left, 1);
    }
    int differing = 0;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < width; ++x)
            differing += image.getPixelAt(at.x + x, at.y + y) != reference.getPixelAt(x, y) ? 1 : 0;
    return differing;
}

class LooperTimelinePainting : public SarvikTestSupport::LooperWindowTest
{
public:
    void SetUp() override
    {
        LooperWindowTest::SetUp();
        if (IsSkipped())
            return;
        engine->setSampleRate(static_cast<float>(rate));
        editor->openLooper();
        view->setSize(1000, 768);
        addTake(*engine, 1, rate, 2 * rate);
        addTake(*engine, 2, rate, 2 * rate);
        addTake(*engine, 2, 5 * rate, rate);
        pumpFor(30);
        reset();
    }
    void TearDown() override
    {
        if (view != nullptr)
        {
            view->draggedAudioTake = nullptr;
            view->draggedTrackComponent = nullptr;
            view->selectedAudioTakes.clear();
            view->repaintObserver = nullptr;
        }
        LooperWindowTest::TearDown();
    }

    /** A 16-second view (46 pixels a second on the 736 of the timeline at x 260), 4/4 at 120 BPM,
        no loop, the head out of view (60 s), no gesture. */
    void reset()
    {
        engine->playingState.store(State::stopped);
        engine->snapEnabled = false;
        engine->bpm = 120.0f;
        engine->timeSignatureNumerator = 4;
        engine->timeSignatureDenominator = 4;
        engine->loopStartIndex.store(0);
        engine->loopEndIndex.store(0);
        engine->loopArmed.store(false);
        engine->loopStrictMode = false;
        engine->playHeadPosition.store(60 * rate);
        engine->previousPlayHeadPosition.store(60 * rate);
        setView(16.0f, 0.0f);
        view->scissorsMode = false;
        view->fileDragOver = false;
        view->draggedAudioTake = nullptr;
        view->draggedTrackComponent = nullptr;
        view->selectedAudioTakes.clear();
        view->dragShiftSamples = 0;
        view->renderOptionsComponent.setVisible(false);
        pointAt({20, 20});
    }
    void setView(float size, float offset)
    {
        engine->waveformViewSizeSeconds = size;
        engine->waveformViewOffsetSeconds = offset;
        view->sizingHelper.update();
    }
    void loop(double startSeconds, double endSeconds, bool armed, bool strict)
    {
        engine->loopStartIndex.store(static_cast<int>(startSeconds * rate));
        engine->loopEndIndex.store(static_cast<int>(endSeconds * rate));
        engine->loopArmed.store(armed);
        engine->loopStrictMode = strict;
    }
    /** Puts the desktop's pointer over a point of the page. */
    void pointAt(juce::Point<int> p)
    {
        auto const screen = view->localPointToGlobal(p).toFloat();
        juce::Desktop::getInstance().getMainMouseSource().setScreenPosition(screen);
        pumpFor(5);
    }
    AudioTake* take(int track, int index) const { return engine->tracks[track]->getAudioTakes()[index]; }
    KobalMainComponent& page() { return *view; }
    KobalAudioProcessor& looper() { return *engine; }
    juce::Image render() const { return SarvikTestSupport::render(*view); }
};

TEST_F(LooperTimelinePainting, ThePagesGeometryIsTheOneTheProbesAssume)
{
    auto const& s = view->getSizingHelper();
    EXPECT_EQ(s.getTimelineLeft(), 260);
    EXPECT_EQ(s.timelineWidth, 736);
    EXPECT_DOUBLE_EQ(s.pixelsPerSecond, 46.0);
    EXPECT_EQ(view->audioTrackComponents[1]->getBounds(), juce::Rectangle<int>(4, 147, 992, 75));
    pointAt({400, 300});
    EXPECT_EQ(view->getMouseXYRelative(), juce::Point<int>(400, 300)) << "the pointer reaches the page";
}

/** A pixel of the render: an exact colour, not a colour, or the same as or different from the
    baseline render (the same state without the feature under test). */
struct Probe
{
    enum Kind
    {
        is,
        isNot,
        asBaseline,
        notAsBaseline
    };
    int x, y;
    Kind kind;
    juce::Colour colour{};
    char const* what;
};

struct OverlayCase
{
    char const* name;
    /** The state both renders share. */
    std::function<void(LooperTimelinePainting&)> arrange;
    /** The feature under test, applied after the baseline render. */
    std::function<void(LooperTimelinePainting&)> feature;
    std::vector<Probe> probes;
};

// Probes at the default size and a 16-second view: x = 260 + 46 × seconds.
TEST_F(LooperTimelinePainting, OverlayEdgeCases)
{
    using P = Probe;
    auto const red = juce::Colour(0xffff0000);
    auto const none = [](LooperTimelinePainting&) {};
    std::vector<OverlayCase> const cases = {
        // 1.5 beats in (0.75 s): q = 1.5, k = 23 px. The first line is beat 2 at (2 − 1.5) × 23 = 11.5 px,
        // a beat line (68 … 71); bar 2 starts at beat 4, 57.5 px in, a bar line (56 … 71).
        {"fractional offset: the first line drawn is the next beat",
         [](LooperTimelinePainting& t) { t.setView(16.0f, 0.75f); },
         none,
         {{260, 70, P::is, timeBarFill(), "the beat before the view is not drawn at the left edge"},
          {270, 70, P::is, timeBarFill(), "nothing before the first beat"},
          {271, 70, P::is, beatLine(), "the first beat line, 11.5 px in"},
          {271, 60, P::is, timeBarFill(), "a beat line stays low"},
          {294, 70, P::is, beatLine(), "the next beat, 34.5 px in"},
          {317, 60, P::is, barLine(), "bar 2 starts at beat 4, 57.5 px in"},
          {317, 56, P::is, barLine(), "a bar line starts at 56"},
          {317, 55, P::is, timeBarFill(), "and not above"},
          {317, 72, P::isNot, barLine(), "lines end at the lanes' top"}}},
        // 6/8 at 120 BPM: an eighth note is 0.25 s, 11.5 px; every sixth line is a bar line.
        {"6/8 draws eighth notes and a bar every sixth",
         [](LooperTimelinePainting& t) {
             t.looper().timeSignatureDenominator = 8;
             t.looper().timeSignatureNumerator = 6;
         },
         none,
         {{260, 60, P::is, barLine(), "bar 1 at time 0"},
          {271, 70, P::is, beatLine(), "the second eighth, 0.25 s in"},
          {294, 70, P::is, beatLine(), "the fourth eighth, 0.75 s in"},
          {294, 60, P::is, timeBarFill(), "is no bar line"},
          {317, 70, P::is, beatLine(), "the sixth eighth, 1.25 s in"},
          {317, 60, P::is, timeBarFill(), "is no bar line"},
          {329, 60, P::is, barLine(), "bar 2 at 1.5 s"},
          {398, 60, P::is, barLine(), "bar 3 at 3 s"},
          {352, 60, P::is, timeBarFill(), "a quarter-note grid would put a bar at 2 s"}}},
        // A loop from 1 s (x 306) to 3 s (x 398).
        {"an invalid loop draws nothing, even armed",
         [](LooperTimelinePainting& t) { t.loop(1.0, 1.0, true, false); },
         none,
         {{307, 49, P::is, timeBarFill(), "no start triangle"},
          {304, 49, P::is, timeBarFill(), "no end triangle"},
          {330, 52, P::is, timeBarFill(), "no fill"}}},
        {"a valid but disarmed loop is drawn",
         none,
         [](LooperTimelinePainting& t) { t.loop(1.0, 3.0, false, false); },
         {{330, 52, P::notAsBaseline, {}, "the fill in the time bar"},
          {330, 250, P::notAsBaseline, {}, "the fill over the lanes"},
          {330, 671, P::notAsBaseline, {}, "the fill down to the lanes' bottom"},
          {330, 672, P::asBaseline, {}, "and not below them"},
          {305, 250, P::asBaseline, {}, "nothing left of the loop"},
          {399, 250, P::asBaseline, {}, "nothing right of the loop"},
          {307, 49, P::isNot, red, "the start triangle is not red"},
          {307, 49, P::isNot, timeBarFill(), "the start triangle"},
          {396, 49, P::isNot, timeBarFill(), "the end triangle"}}},
        {"strict triangles are red",
         [](LooperTimelinePainting& t) { t.loop(1.0, 3.0, true, true); },
         none,
         {{307, 49, P::is, red, "start triangle"},
          {306, 54, P::is, red, "start triangle's left side"},
          {396, 49, P::is, red, "end triangle"},
          {397, 54, P::is, red, "end triangle's right side"},
          {330, 49, P::isNot, red, "between the triangles"}}},
        // The play head at 15 s (x 950), and at x 994, within 8 px of the right edge (992 … 1000).
        {"a play head in the timeline draws its line",
         none,
         [](LooperTimelinePainting& t) { t.looper().playHeadPosition.store(15 * rate); },
         {{950, 60, P::is, primary(), "the line in the time bar"},
          {950, 400, P::is, primary(), "the line over the lanes"},
          {950, 671, P::is, primary(), "down to the lanes' bottom"},
          {950, 672, P::asBaseline, {}, "not below"},
          {950, 49, P::is, primary(), "the marker"},
          {940, 60, P::asBaseline, {}, "nothing beside the line"}}},
        {"a play head near the right edge draws no line, its marker clipped by the timeline",
         none,
         [](LooperTimelinePainting& t) {
             t.looper().playHeadPosition.store(703696); // x 994.0
         },
         {{994, 60, P::asBaseline, {}, "no line in the time bar"},
          {994, 400, P::asBaseline, {}, "no line over the lanes"},
          {993, 49, P::notAsBaseline, {}, "the marker"},
          {996, 49, P::asBaseline, {}, "the marker stops at the timeline's right edge"}}},
        {"a play head left of the timeline draws nothing",
         [](LooperTimelinePainting& t) { t.setView(16.0f, 2.0f); },
         [](LooperTimelinePainting& t) {
             t.looper().playHeadPosition.store(rate); // x 214
         },
         {{214, 49, P::asBaseline, {}, "no marker over the controller column"},
          {214, 400, P::asBaseline, {}, "no line over the controller column"},
          {259, 49, P::asBaseline, {}, "up to the timeline's left edge"},
          {260, 49, P::asBaseline, {}, "the marker is 46 px left of the timeline"}}},
        // Take 0 of track 2 spans 1 s … 3 s (x 306 … 398). Its lane's preview is y 223, height 73.
        {"a preview dragged before time 0 starts at the x of time 0",
         [](LooperTimelinePainting& t) { t.page().selectedAudioTakes.add(t.take(2, 0)); },
         [](LooperTimelinePainting& t) {
             t.page().draggedAudioTake = t.take(2, 0);
             t.page().dragShiftSamples = -2 * rate;
             t.pointAt({400, 259}); // over the dragged take's own lane: no vertical shift
         },
         {{260, 230, P::notAsBaseline, {}, "the preview starts at time 0"},
          {351, 230, P::notAsBaseline, {}, "and is as wide as the take (92 px)"},
          {352, 230, P::asBaseline, {}, "not wider"},
          {259, 230, P::asBaseline, {}, "nothing over the controller column"},
          {300, 223, P::notAsBaseline, {}, "its top at the lane's top + 1"},
          {300, 222, P::asBaseline, {}, "not above"},
          {300, 295, P::notAsBaseline, {}, "73 px high"},
          {300, 296, P::asBaseline, {}, "not lower"}}},
        {"a preview shifted right by a second",
         [](LooperTimelinePainting& t) {
             t.page().selectedAudioTakes.add(t.take(2, 0));
             t.page().selectedAudioTakes.add(t.take(1, 0));
         },
         [](LooperTimelinePainting& t) {
             t.page().draggedAudioTake = t.take(2, 0);
             t.page().dragShiftSamples = rate;
             t.pointAt({400, 259});
         },
         {{352, 230, P::notAsBaseline, {}, "track 2's preview from 2 s"},
          {443, 230, P::notAsBaseline, {}, "to 4 s"},
          {444, 230, P::asBaseline, {}, "not further"},
          {351, 230, P::asBaseline, {}, "nothing before it"},
          {400, 160, P::notAsBaseline, {}, "track 1's preview in its own lane"},
          {351, 160, P::asBaseline, {}, "from 2 s as well"}}},
        {"a preview dragged one lane down shows in the lane under the pointer",
         [](LooperTimelinePainting& t) { t.page().selectedAudioTakes.add(t.take(2, 0)); },
         [](LooperTimelinePainting& t) {
             t.page().draggedAudioTake = t.take(2, 0);
             t.pointAt({400, 334}); // over lane 3 (y 297 … 371)
         },
         {{350, 300, P::notAsBaseline, {}, "in lane 3, from its top + 1"},
          {350, 370, P::notAsBaseline, {}, "73 px high"},
          {350, 230, P::asBaseline, {}, "nothing over the take's own lane"}}},
        {"no preview without a dragged take",
         [](LooperTimelinePainting& t) { t.page().selectedAudioTakes.add(t.take(2, 0)); },
         [](LooperTimelinePainting& t) { t.page().dragShiftSamples = rate; },
         {{400, 230, P::asBaseline, {}, "a selection alone shows no preview"}}},
        // The pointer at x 352 (2 s) over lane 1 (y 147 … 221).
        {"the cut line runs through the lane under the pointer",
         [](LooperTimelinePainting& t) {
             t.pointAt({352, 180});
         },
         [](LooperTimelinePainting& t) { t.page().scissorsMode = true; },
         {{352, 150, P::is, primary(), "in the lane"},
          {352, 220, P::is, primary(), "to the lane's bottom"},
          {352, 221, P::notAsBaseline, {}, "under the lane's outline, which is drawn after it"},
          {352, 147, P::notAsBaseline, {}, "from the lane's top"},
          {352, 146, P::asBaseline, {}, "not above the lane"},
          {352, 222, P::asBaseline, {}, "not into the next lane"},
          {351, 180, P::asBaseline, {}, "one pixel wide"}}},
        {"the cut line snaps to the beat as the cut does",
         [](LooperTimelinePainting& t) {
             t.looper().snapEnabled = true;
             t.pointAt({360, 180}); // 2.17 s: the beat at 2 s is nearest
         },
         [](LooperTimelinePainting& t) { t.page().scissorsMode = true; },
         {{352, 180, P::is, primary(), "on the beat"}, {360, 180, P::asBaseline, {}, "not under the pointer"}}},
        {"no cut line with the pointer outside the lanes",
         [](LooperTimelinePainting& t) {
             t.pointAt({352, 60});
         },
         [](LooperTimelinePainting& t) { t.page().scissorsMode = true; },
         {{352, 60, P::asBaseline, {}, "the time bar"}, {352, 100, P::asBaseline, {}, "the lanes"}}},
        {"the drop line runs over all lanes",
         [](LooperTimelinePainting& t) {
             t.pointAt({400, 300});
         },
         [](LooperTimelinePainting& t) { t.page().fileDragOver = true; },
         {{400, 72, P::is, primary(), "from the lanes' top"},
          {400, 671, P::is, primary(), "to their bottom"},
          {400, 60, P::asBaseline, {}, "not in the time bar"},
          {400, 672, P::asBaseline, {}, "not below the lanes"}}},
        // Strip 1 dragged to lane 4 (y 372 … 446): moving down, the mark is at strip 4's bottom.
        {"a track moved down: its column washed, the mark under the target",
         [](LooperTimelinePainting& t) {
             t.pointAt({600, 400});
         },
         [](LooperTimelinePainting& t) { t.page().draggedTrackComponent = t.page().audioTrackComponents[1]; },
         {{100, 150, P::notAsBaseline, {}, "the dragged column"},
          {259, 150, P::notAsBaseline, {}, "256 px wide"},
          {261, 150, P::asBaseline, {}, "the lane itself is not washed"},
          {100, 447, P::is, primary(), "the mark"},
          {259, 448, P::is, primary(), "2 px high, 256 wide"},
          {100, 449, P::asBaseline, {}, "not higher"},
          {100, 446, P::asBaseline, {}, "not over the target"},
          {100, 372, P::asBaseline, {}, "nothing at the target's top"}}},
        {"a track moved up: the mark over the target",
         [](LooperTimelinePainting& t) {
             t.pointAt({600, 240});
         },
         [](LooperTimelinePainting& t) { t.page().draggedTrackComponent = t.page().audioTrackComponents[5]; },
         {{100, 222, P::is, primary(), "at lane 2's top"},
          {100, 223, P::is, primary(), "2 px high"},
          {100, 224, P::asBaseline, {}, "no more"},
          {100, 460, P::notAsBaseline, {}, "strip 5's column washed"}}},
        {"no mark over the dragged strip's own lane",
         [](LooperTimelinePainting& t) {
             t.pointAt({600, 160});
         },
         [](LooperTimelinePainting& t) { t.page().draggedTrackComponent = t.page().audioTrackComponents[1]; },
         {{100, 147, P::notAsBaseline, {}, "the wash alone"}, {100, 222, P::asBaseline, {}, "no mark below"}}},
        {"the overlay keeps clear of the render dialog",
         [](LooperTimelinePainting& t) {
             t.page().renderOptionsComponent.setVisible(true);
             t.looper().playHeadPosition.store(15 * rate);
         },
         [](LooperTimelinePainting& t) {
             auto const box = t.page().renderOptionsComponent.getBounds();
             float const x = static_cast<float>(box.getCentreX() - 260) / 46.0f;
             t.looper().playHeadPosition.store(static_cast<int>(x * rate));
         },
         {}},
    };

    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        reset();
        c.arrange(*this);
        auto const baseline = render();
        c.feature(*this);
        auto const image = render();
        for (auto const& p : c.probes)
        {
            SCOPED_TRACE(p.what);
            auto const pixel = image.getPixelAt(p.x, p.y);
            auto const before = baseline.getPixelAt(p.x, p.y);
            switch (p.kind)
            {
                case Probe::is:
                    EXPECT_EQ(pixel.toString(), p.colour.toString()) << p.x << ", " << p.y;
                    break;
                case Probe::isNot:
                    EXPECT_NE(pixel.toString(), p.colour.toString()) << p.x << ", " << p.y;
                    break;
                case Probe::asBaseline:
                    EXPECT_EQ(pixel.toString(), before.toString()) << p.x << ", " << p.y;
                    break;
                case Probe::notAsBaseline:
                    EXPECT_NE(pixel.toString(), before.toString()) << p.x << ", " << p.y;
                    break;
            }
        }
        if (view->renderOptionsComponent.isVisible())
        {
            // The head moved under the dialog: the dialog's pixels are the same as before.
            auto const box = view->renderOptionsComponent.getBounds();
            for (int y = box.getY(); y < box.getBottom(); y += 7)
                for (int x = box.getX(); x < box.getRight(); x += 3)
                    ASSERT_EQ(image.getPixelAt(x, y), baseline.getPixelAt(x, y)) << x << ", " << y;
            int const headColumn = static_cast<int>(std::floor(260.0 + engine->playHeadPosition.load() * 46.0 / rate));
            EXPECT_NE(image.getPixelAt(headColumn, box.getY() - 20), baseline.getPixelAt(headColumn, box.getY() - 20))
                << "the head is drawn above the dialog";
        }
    }
}

TEST_F(LooperTimelinePainting, TheFirstVisibleBarNumberIsTheBarsTrueNumber)
{
    // Bar numbers read from the render: each box holds exactly the number drawn there, not its
    // neighbours. At 1.5 beats in, bar 1 began before the view: the first number is 2.
    struct Case
    {
        float offsetSeconds;
        int firstBarColumn;
        juce::String firstNumber;
    } const cases[] = {
        {0.0f, 260, "1"},    // bar 1 at the left edge
        {0.75f, 317, "2"},   // bar 2, 57.5 px in
        {2.0f, 260, "2"},    // bar 2 exactly at the left edge
        {2.25f, 340, "3"},   // bar 3 at 4 s: (4 − 2.25) × 46 = 80.5 px in
        {17.75f, 271, "10"}, // bar 10 at 18 s: 11.5 px in
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.offsetSeconds);
        reset();
        setView(16.0f, c.offsetSeconds);
        auto const image = render();
        EXPECT_EQ(image.getPixelAt(c.firstBarColumn, 60), barLine());
        int const box = 88; // n × k − 4
        juce::Point<int> const at(c.firstBarColumn + 4, 56);
        int const number = c.firstNumber.getIntValue();
        EXPECT_EQ(labelMismatch(image, at, box, c.firstNumber), 0);
        EXPECT_GT(labelMismatch(image, at, box, juce::String(number - 1)), 0);
        EXPECT_GT(labelMismatch(image, at, box, juce::String(number + 1)), 0);
        // The next bar's number follows.
        EXPECT_EQ(labelMismatch(image, at + juce::Point<int>(92, 0), box, juce::String(number + 1)), 0);
    }
}

TEST_F(LooperTimelinePainting, BarsAgreeWithTheSharedBeatFunctionAndTheBarsLabel)
{
    // For each signature: the bar lines stand where the shared beat function puts the bars, and
    // the number at the bar that holds the play head is the bar the label shows.
    struct Case
    {
        float bpm;
        int numerator, denominator;
        float offsetSeconds;
    } const cases[] = {
        {120.0f, 4, 4, 0.0f},  {120.0f, 6, 8, 0.3f},  {100.0f, 3, 4, 1.13f},
        {150.0f, 7, 8, 0.05f}, {100.0f, 5, 16, 2.7f}, {60.0f, 3, 2, 0.0f},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(juce::String(c.numerator) + "/" + juce::String(c.denominator) + " at " + juce::String(c.bpm));
        reset();
        engine->bpm = c.bpm;
        engine->timeSignatureNumerator = c.numerator;
        engine->timeSignatureDenominator = c.denominator;
        setView(16.0f, c.offsetSeconds);
        double const bar = LooperTimeGrid::barLengthSamples(rate, c.bpm, c.numerator, c.denominator);
        double const k = LooperTimeGrid::beatLengthSamples(rate, c.bpm, c.denominator) / rate * 46.0;
        int const box = static_cast<int>(c.numerator * k - 4.0);
        auto const image = render();
        int checked = 0;
        for (int b = 0; b < 40; ++b)
        {
            double const x = 260.0 + (b * bar / rate - c.offsetSeconds) * 46.0;
            if (x < 260.0 || x + box + 4 > 996.0)
                continue;
            int const column = static_cast<int>(std::floor(x));
            EXPECT_EQ(image.getPixelAt(column, 60), barLine()) << "bar " << b + 1 << " at " << x;
            EXPECT_EQ(labelMismatch(image, {static_cast<int>(x + 4.0), 56}, box, juce::String(b + 1)), 0)
                << "bar " << b + 1;
            // The label of a head a little into this bar names the same bar.
            engine->playHeadPosition.store(static_cast<int>(b * bar) + 10);
            view->refreshTimeLabels();
            EXPECT_EQ(view->labelBars.getText().upToFirstOccurrenceOf(".", false, false), juce::String(b + 1));
            ++checked;
        }
        EXPECT_GE(checked, 2);
    }
}

TEST_F(LooperTimelinePainting, ADenseGridLooksAsEveryLineDrawnInTurn)
{
    // Beats closer than a pixel: the time bar is what drawing each beat's line in turn over the
    // bar's fill gives (bar lines 56 … 71, beat lines 68 … 71), the beats from the shared function.
    struct Case
    {
        float bpm;
        int numerator, denominator;
        float viewSeconds, offsetSeconds;
    } const cases[] = {
        {960.0f, 7, 64, 120.0f, 0.0f},
        {400.0f, 3, 16, 120.0f, 1.3f},
        {960.0f, 1, 64, 120.0f, 0.7f},
        {200.0f, 5, 32, 60.0f, 0.2f},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(juce::String(c.numerator) + "/" + juce::String(c.denominator) + " at " + juce::String(c.bpm));
        reset();
        engine->bpm = c.bpm;
        engine->timeSignatureNumerator = c.numerator;
        engine->timeSignatureDenominator = c.denominator;
        setView(c.viewSeconds, c.offsetSeconds);
        engine->playHeadPosition.store(200 * rate); // out of these views
        double const spb = LooperTimeGrid::beatLengthSamples(rate, c.bpm, c.denominator) / rate;
        double const k = spb * 736.0 / c.viewSeconds;
        ASSERT_LT(c.numerator * k, 4.0) << "no bar numbers in these cases";
        juce::Image reference(juce::Image::ARGB, 1000, 72, true);
        {
            juce::Graphics g(reference);
            g.fillAll(timeBarFill());
            double const q = c.offsetSeconds / spb;
            auto const i = static_cast<long long>(q);
            for (long long j = 0; c.viewSeconds / spb >= static_cast<double>(j); ++j)
            {
                double const offset = (static_cast<double>(j) - (q - static_cast<double>(i))) * k;
                if (offset < 0.0)
                    continue;
                bool const bar = (i + j) % c.numerator == 0;
                g.setColour(bar ? barLine() : beatLine());
                g.drawVerticalLine(static_cast<int>(std::floor(260.0 + offset)), bar ? 56.0f : 68.0f, 72.0f);
            }
        }
        auto const image = render();
        int differing = 0;
        for (int y = 48; y < 72; ++y)
            for (int x = 260; x < 996; ++x)
                if (image.getPixelAt(x, y) != reference.getPixelAt(x, y) && ++differing < 6)
                    ADD_FAILURE() << x << ", " << y << ": " << image.getPixelAt(x, y).toString() << " drawn, "
                                  << reference.getPixelAt(x, y).toString() << " when each line is drawn";
        EXPECT_EQ(differing, 0);
    }
}

TEST_F(LooperTimelinePainting, ThePlayHeadsRepaintRectanglesAreCounted)
{
    // Around a head at x: (trunc(x − w / 2), 44, w, 628), w = max(24, trunc(0.2 s in pixels)).
    struct Case
    {
        char const* name;
        float viewSeconds;
        int head, previous;
        double loopStart, loopEnd;
        bool armed;
        std::vector<juce::Rectangle<int>> expected;
    } const cases[] = {
        {"head and previous, no loop",
         16.0f,
         2 * rate,
         2 * rate - 735,
         0.0,
         0.0,
         true,
         {{340, 44, 24, 628}, {339, 44, 24, 628}}},
        {"a 1-second view: 0.2 s is 147 px",
         1.0f,
         rate / 2,
         rate / 2 - 735,
         0.0,
         0.0,
         false,
         {{555, 44, 147, 628}, {542, 44, 147, 628}}},
        {"inside an enabled loop: the loop end as well",
         16.0f,
         2 * rate,
         2 * rate - 735,
         1.0,
         3.0,
         true,
         {{340, 44, 24, 628}, {339, 44, 24, 628}, {386, 44, 24, 628}}},
        {"a head that wrapped at the loop end",
         16.0f,
         rate + 300,
         3 * rate - 435,
         1.0,
         3.0,
         true,
         {{294, 44, 24, 628}, {385, 44, 24, 628}, {386, 44, 24, 628}}},
        {"outside the loop: no loop end",
         16.0f,
         4 * rate,
         4 * rate - 735,
         1.0,
         3.0,
         true,
         {{432, 44, 24, 628}, {431, 44, 24, 628}}},
        {"a disarmed loop: no loop end",
         16.0f,
         2 * rate,
         2 * rate - 735,
         1.0,
         3.0,
         false,
         {{340, 44, 24, 628}, {339, 44, 24, 628}}},
        {"an invalid loop: no loop end",
         16.0f,
         2 * rate,
         2 * rate - 735,
         2.0,
         2.0,
         true,
         {{340, 44, 24, 628}, {339, 44, 24, 628}}},
        {"a head out of view repaints nothing of it", 16.0f, 20 * rate, 20 * rate - 735, 0.0, 0.0, false, {}},
        {"at the right edge the strip ends with the page",
         16.0f,
         703696,
         703696 - 735,
         0.0,
         0.0,
         false,
         {{982, 44, 18, 628}, {981, 44, 19, 628}}},
    };
    std::vector<juce::Rectangle<int>> repaints;
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        reset();
        setView(c.viewSeconds, 0.0f);
        loop(c.loopStart, c.loopEnd, c.armed, false);
        engine->playHeadPosition.store(c.head);
        engine->previousPlayHeadPosition.store(c.previous);
        auto const areas = view->getPlayHeadRepaintAreas();
        std::vector<juce::Rectangle<int>> const got(areas.begin(), areas.end());
        EXPECT_EQ(got, c.expected);
        // The timer repaints exactly these while the engine runs (the head drawn last lies in
        // them), unless the head left the view: then the tick scrolls and repaints the page.
        if (c.head >= 0.95 * c.viewSeconds * rate)
            continue;
        render();
        repaints.clear();
        view->repaintObserver = [&](juce::Rectangle<int> r) {
            if (!view->levelMeterLeft.getBounds().contains(r) && !view->levelMeterRight.getBounds().contains(r))
                repaints.push_back(r);
        };
        engine->playingState.store(State::playing);
        view->timerCallback();
        engine->playingState.store(State::stopped);
        view->repaintObserver = nullptr;
        EXPECT_EQ(repaints, c.expected);
    }
}

TEST_F(LooperTimelinePainting, AHeadLastDrawnFarBehindIsRepaintedToo)
{
    engine->playHeadPosition.store(2 * rate);
    render(); // drawn at x 352
    std::vector<juce::Rectangle<int>> repaints;
    view->repaintObserver = [&](juce::Rectangle<int> r) { repaints.push_back(r); };
    // The message thread stalled: the engine's previous head is one block behind its current one.
    engine->playHeadPosition.store(10 * rate);
    engine->previousPlayHeadPosition.store(10 * rate - 512);
    view->repaintPlayHead();
    std::vector<juce::Rectangle<int>> const stalled = {{708, 44, 24, 628}, {707, 44, 24, 628}, {340, 44, 24, 628}};
    EXPECT_EQ(repaints, stalled);
    // Drawn at the new place, the next tick repaints only the strips around the two heads.
    render();
    repaints.clear();
    engine->previousPlayHeadPosition.store(10 * rate);
    engine->playHeadPosition.store(10 * rate + 735);
    view->repaintPlayHead();
    EXPECT_EQ(repaints.size(), 2u);
    // A paint of an area away from the head leaves the head where it showed (x 720.77): the next
    // tick still repaints that place.
    engine->playHeadPosition.store(12 * rate);
    engine->previousPlayHeadPosition.store(12 * rate - 512);
    {
        juce::Image canvas(juce::Image::ARGB, 1000, 768, true);
        juce::Graphics g(canvas);
        g.reduceClipRegion(300, 0, 40, 768);
        view->paintEntireComponent(g, false);
    }
    repaints.clear();
    engine->playHeadPosition.store(12 * rate + 735);
    engine->previousPlayHeadPosition.store(12 * rate);
    view->repaintPlayHead();
    std::vector<juce::Rectangle<int>> const afterPartial = {{800, 44, 24, 628}, {800, 44, 24, 628}, {708, 44, 24, 628}};
    EXPECT_EQ(repaints, afterPartial);
    view->repaintObserver = nullptr;
}

TEST_F(LooperTimelinePainting, Snapshots)
{
    engine->playHeadPosition.store(static_cast<int>(2.5 * rate));
    struct
    {
        char const* name;
        int numerator, denominator;
    } const signatures[] = {{"4_4", 4, 4}, {"6_8", 6, 8}};
    for (auto const& s : signatures)
        for (float const zoom : {16.0f, 4.0f})
            for (bool const strict : {false, true})
            {
                reset();
                engine->setTimeSignature(s.numerator, s.denominator);
                view->refreshTimeLabels();
                setView(zoom, 0.5f);
                loop(1.0, 3.0, true, strict);
                engine->playHeadPosition.store(static_cast<int>(2.5 * rate));
                auto const name = juce::String(s.name) + "_" + juce::String(static_cast<int>(zoom)) + "s_"
                                  + (strict ? "strict" : "loop");
                EXPECT_TRUE(Sarvik::testing::writeSnapshot(*view, name).existsAsFile());
            }
    engine->setTimeSignature(4, 4);
    reset();
    view->refreshTimeLabels();
    loop(1.0, 3.0, true, false);
    engine->playHeadPosition.store(static_cast<int>(2.5 * rate));
    view->selectedAudioTakes.add(take(2, 0));
    view->selectedAudioTakes.add(take(1, 0));
    view->draggedAudioTake = take(2, 0);
    view->dragShiftSamples = rate / 2;
    pointAt({400, 259});
    EXPECT_TRUE(Sarvik::testing::writeSnapshot(*view, "drag").existsAsFile());
    reset();
    pointAt({500, 300});
    view->fileDragOver = true;
    EXPECT_TRUE(Sarvik::testing::writeSnapshot(*view, "file_drop").existsAsFile());
    view->fileDragOver = false;
}
} // namespace

// The looper page's commands in the window over the application's engine: transport and tool
// buttons, tap tempo at given times, zoom by buttons, slider and wheel, the scroll bar, the level
// controls and the typed tempo, signature and project name; the project menu, and project saves
// and loads through the file chooser and the application's looper jobs (one at a time, a load
// over takes not saved asks first, a failed save reported once, the editor closed during a save,
// a project loaded at another rate). Snapshots of the page during a save and after a load.

#include "Source/graphics/look_and_feel/AlertHelper.h"
#include "Source/integrations/kobal/graphics/KobalMainComponent.h"
#include "Source/tests/support/EditorFixtures.h"
#include "Source/tests/support/EditorTestSupport.h"
#include "Source/tests/support/LooperWindowFixture.h"
#include "Source/tests/support/ScriptedFileChooser.h"
#include "Source/tests/support/Snapshots.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{
::testing::Environment* const dataHome =
    SarvikTestSupport::addDataHomeAndJuce("sarvik_looper_transport_commands_test_");

using SarvikTestSupport::pumpFor;
using SarvikTestSupport::pumpUntil;
using State = KobalAudioProcessor::PlayingState;
using SavePoint = KobalAudioProcessor::SavePoint;

using SarvikTestSupport::ScopedBoxes;

/** A folder of its own under the temporary folder, removed with its contents afterwards. */
struct ScratchFolder
{
    // The folder is made on disk at once, so two runs of the tests at the same time get different
    // folders.
    ScratchFolder()
    {
        // mkdtemp needs a writable string that ends in exactly six X characters, which is why the
        // pattern is a std::string of its own and not a literal.
        std::string pattern = (juce::File::getSpecialLocation(juce::File::tempDirectory).getFullPathName()
                               + "/looper_commands_test_XXXXXX")
                                  .toStdString();
        // mkdtemp replaces the X characters in place, creates the folder and returns a pointer
        // into the pattern, or null on failure. The pointer is good only while the pattern lives,
        // so the path is copied into a File straight away.
        char const* made = ::mkdtemp(pattern.data());
        folder = made != nullptr ? juce::File(juce::String::fromUTF8(made)) : juce::File();
    }
    ~ScratchFolder() { folder.deleteRecursively(); }
    // Gives the path of a child and creates nothing, so a test can name a file that must not exist
    // yet.
    juce::File operator/(char const* name) const { return folder.getChildFile(name); }
    juce::File folder;
};

/** Holds a save at its first written take until released (or 20 s have passed). */
struct SaveGate
{
    // Atomic because the two sides run on different threads: the saving job sets this flag in
    // hold() while the test pumps messages and polls it.
    std::atomic<bool> reached{false};
    std::atomic<bool> released{false};
    // Called on the saving thread. The wait is 20000 sleeps of at least 1 ms, so a test that fails
    // before it releases the gate delays the save but cannot block it for ever.
    void hold()
    {
        reached.store(true);
        for (int i = 0; i < 20000 && !released.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

// Adds a stereo sine take of the given length at the given start, both in samples. The ASSERT
// leaves only this helper when it fails; the calling test goes on.
void addTake(KobalAudioProcessor& engine, int track, int start, int frames, float frequency)
{
    auto audio = std::make_shared<juce::AudioBuffer<float>>(2, frames);
    // The second channel runs 7 samples ahead of the first, so the channels differ and a save that
    // swapped or merged them would show up in the comparison.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            audio->setSample(c, i, 0.4f * std::sin(frequency * static_cast<float>(i + 7 * c)));
    // release() gives up the unique pointer, so the raw take passes to the track and nothing here
    // deletes it.
    ASSERT_TRUE(engine.tracks[track]->addAudioTake(
        AudioTake::make(engine.tracks[track]->getIndex(), audio, start).release(), false));
}

/** Three takes on two tracks and a loop from 1 s to 3 s, at 44.1 kHz. */
void smallProject(KobalAudioProcessor& engine)
{
    // Track 0 gets takes at 0 to 3 s and 4 to 6 s with a gap of one second between them; track 3
    // gets one take from 1 s to 6 s. The three frequencies differ, so takes put in the wrong place
    // are told apart by their audio.
    addTake(engine, 0, 0, 3 * 44100, 0.01f);
    addTake(engine, 0, 4 * 44100, 2 * 44100, 0.02f);
    addTake(engine, 3, 44100, 5 * 44100, 0.03f);
    engine.setLoopRegionSeconds(1.0f, 3.0f, false);
}

/** Every take's indices and audio, track by track. */
struct Contents
{
    // The audio is held by value, so a snapshot made before a load can still be compared after the
    // load has replaced the engine's takes.
    struct Take
    {
        int start, end, front, back;
        juce::AudioBuffer<float> audio;
    };
    std::vector<std::vector<Take>> tracks;
};

// Tracks without takes get an empty list too, so that the position in the outer vector stays the
// track number.
Contents contentsOf(KobalAudioProcessor const& engine)
{
    Contents c;
    for (auto* track : engine.tracks)
    {
        c.tracks.emplace_back();
        // A take without a buffer is recorded as a buffer of zero samples, which the comparison
        // accepts only against another one of zero samples.
        for (auto* take : track->getAudioTakes())
            c.tracks.back().push_back({take->startIndex, take->endIndex, take->startIndexOffset, take->endIndexOffset,
                                       take->buffer != nullptr ? *take->buffer : juce::AudioBuffer<float>()});
    }
    return c;
}

// Sums the takes over the tracks, for a check on the number alone.
int takeCount(KobalAudioProcessor const& engine)
{
    int n = 0;
    for (auto* track : engine.tracks)
        n += track->getAudioTakes().size();
    return n;
}

/** The same takes: indices equal, audio within a 24-bit step. */
void expectSameContents(Contents const& a, Contents const& b)
{
    // The size checks are ASSERTs because the loops index b with a's counts; going on after a
    // mismatch would read past the end of b.
    ASSERT_EQ(a.tracks.size(), b.tracks.size());
    for (size_t t = 0; t < a.tracks.size(); ++t)
    {
        ASSERT_EQ(a.tracks[t].size(), b.tracks[t].size()) << "track " << t;
        for (size_t k = 0; k < a.tracks[t].size(); ++k)
        {
            auto const& x = a.tracks[t][k];
            auto const& y = b.tracks[t][k];
            EXPECT_EQ(x.start, y.start);
            EXPECT_EQ(x.end, y.end);
            EXPECT_EQ(x.front, y.front);
            EXPECT_EQ(x.back, y.back);
            // Equal lengths are required before the samples are read, since the loop below takes
            // its limit from x and reads y at the same index.
            ASSERT_EQ(x.audio.getNumSamples(), y.audio.getNumSamples());
            // The largest difference is collected first and checked once, so a damaged take gives
            // one failure and not one per sample.
            float worst = 0.0f;
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < x.audio.getNumSamples(); ++i)
                    worst = std::max(worst, std::abs(x.audio.getSample(c, i) - y.audio.getSample(c, i)));
            // A 24-bit sample has 8388607 steps above zero, so one step is 1 / 8388607. The extra
            // 1 % leaves room for float rounding at exactly one step.
            EXPECT_LE(worst, 1.01f / 8388607.0f) << "track " << t << " take " << k;
        }
    }
}

// Builds an event to hand directly to the page's wheel handler, so the test needs no real pointer.
// The position is in the component's own coordinates.
juce::MouseEvent wheelEventAt(juce::Component& component, juce::Point<float> position)
{
    auto const now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, juce::ModifierKeys(), 0.0f,
                            0.0f, 0.0f, 0.0f, 0.0f, &component, &component, now, position, now, 1, false);
}

// The braces zero the remaining fields, so the step counts as neither reversed, smooth nor
// inertial.
juce::MouseWheelDetails wheel(float deltaX, float deltaY)
{
    juce::MouseWheelDetails details{};
    details.deltaX = deltaX;
    details.deltaY = deltaY;
    return details;
}

// The base fixture supplies the rig, engine, editor and page. This class adds a scripted file
// chooser in place of the real one, a gate that can hold a save, and helpers that act on the page
// as a user would.
class LooperCommands : public SarvikTestSupport::LooperWindowTest
{
protected:
    void SetUp() override
    {
        LooperWindowTest::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be asked for here
        // before the rig is used.
        if (IsSkipped())
            return;
        jobs = &rig->app->looperJobs;
        // The tests write positions as seconds times 44100, so the rate is fixed here and not left
        // to the machine's audio device.
        engine->setSampleRate(44100.0f);
        editor->openLooper();
        pumpFor(30);
        // Many wheel cases depend on this size: with 1000 pixels, x = 560 is (560 - 260) / 1000 =
        // 30 % across the timeline.
        view->setSize(1264, 768); // a timeline of 1000 pixels from x = 260
    }
    // The order matters: first let a held save go, then wait for the job, then remove the hook,
    // which captures this fixture, and only then let the base take the window and engine down.
    void TearDown() override
    {
        gate.released.store(true);
        // The job pointer is still null when SetUp was skipped, because TearDown runs in that case
        // too.
        if (jobs != nullptr)
            pumpUntil([&] { return !jobs->isBusy(); }, 20000);
        // Cleared once the wait is over, so that the hook is not replaced while a saving thread
        // may be calling it.
        if (engine != nullptr)
            engine->savePointHook = nullptr;
        LooperWindowTest::TearDown();
    }

    // triggerClick only posts a message, so the button's action has not run when it returns. The
    // pumping lets it run before the caller checks anything.
    void click(juce::Button& button)
    {
        button.triggerClick();
        pumpFor(20);
    }
    // Writes the view straight into the engine and then refreshes the page, so slider, scroll bar
    // and scale start from the same values. No limits are applied here.
    void setView(float size, float offset)
    {
        engine->waveformViewSizeSeconds = size;
        engine->waveformViewOffsetSeconds = offset;
        view->refreshComponent();
    }
    // The synchronous notification runs the page's handler before this returns. A JUCE label
    // notifies only when the text differs from what it shows.
    void edit(juce::Label& label, juce::String const& text) { label.setText(text, juce::sendNotificationSync); }
    /** Runs the menu item as a click on it would. */
    void choose(char const* item)
    {
        // The menu is built anew on each call, so the enabled state checked below is the one of
        // this moment.
        auto const menu = view->createProjectMenu();
        auto const* found = SarvikTestSupport::findItem(menu, item);
        ASSERT_NE(found, nullptr) << item;
        ASSERT_TRUE(found->isEnabled) << item;
        // The action is called directly and no popup is shown. The ASSERTs above end only this
        // helper, so callers check afterwards that the chooser did open.
        found->action();
    }
    /** Saves through the menu and the chooser (answered with `chosen`) and waits for the result. */
    void saveAs(juce::File const& chosen)
    {
        // The chooser has to be open before it can be answered. The wait then covers the whole
        // job; if the answer started none, the job runner is idle and the wait ends at once.
        choose("Save...");
        ASSERT_TRUE(chooser.isOpen());
        ASSERT_TRUE(chooser.answer(chosen));
        ASSERT_TRUE(pumpUntil([&] { return !jobs->isBusy(); }, 20000));
        pumpFor(30); // the engine's end message reaches the page
    }
    void loadFrom(juce::File const& file)
    {
        choose("Load...");
        ASSERT_TRUE(chooser.isOpen());
        ASSERT_TRUE(chooser.answer(file));
        ASSERT_TRUE(pumpUntil([&] { return !jobs->isBusy(); }, 20000));
        pumpFor(30);
    }
    // Installs the hook; call it before the save starts. It is run at several kinds of save point
    // and waits at written takes only. Once the gate is released, the takes that follow pass
    // without waiting.
    void holdSaves()
    {
        engine->savePointHook = [this](SavePoint p) {
            if (p == SavePoint::takeWritten && !gate.released.load())
                gate.hold();
        };
    }

    // Borrowed from the application in the rig, and null until SetUp has got that far.
    LooperJobRunner* jobs = nullptr;
    // Declared before the override that refers to it. Members are destroyed in reverse order, so
    // the override ends while the chooser still exists.
    SarvikTestSupport::ScriptedFileChooser chooser;
    FileChooserService::ScopedOverride chooserInPlace{chooser};
    SaveGate gate;
    // Deletes its files when the fixture is destroyed, which is after TearDown has waited for a
    // running save.
    ScratchFolder scratch;
};

/** Tap times far from any the clock gives, a new series per case. */
double tapSeries(int n)
{
    // Times are in milliseconds, so two series lie 1000 s apart. That is far beyond the 5 s after
    // which a new count starts, so the first tap of a case is not joined to the case before. At
    // this size a double still holds the half millisecond in 5000.5 exactly.
    return 1.0e12 + 1.0e6 * n;
}

// One row of the table: act does the thing, check looks at the result. They run one after the
// other with no reset between them, so check may also continue the action, as the 5 s tap case
// does.
struct EdgeCase
{
    char const* name;
    std::function<void()> act;
    std::function<void()> check;
};

TEST_F(LooperCommands, EdgeCasesOfTheTransportNavigationAndTypedValues)
{
    // A function and not a value, so each check reads the tempo as it is at that moment.
    auto const bpm = [&] { return engine->bpm; };
    // Makes a row for one typed text. The text and the expected value are captured by copy,
    // because the two functions run long after this call has returned.
    auto const tempoCase = [&](char const* text, float expected) {
        return EdgeCase{text,
                        [&, text] {
                            // 100 is the value that a refused text must leave in place: "12a"
                            // expects 100 back, while "0" is accepted and raised to the lowest
                            // tempo, 2.
                            engine->setBpm(100.0f);
                            edit(view->labelTempo, text);
                        },
                        [&, expected] {
                            EXPECT_FLOAT_EQ(bpm(), expected);
                            // The label must be rewritten from the engine with one decimal,
                            // whatever was typed: "1000" ends as "960.0".
                            EXPECT_EQ(view->labelTempo.getText(), juce::String(expected, 1)) << "the engine's tempo";
                        }};
    };
    auto const signatureCase = [&](char const* text, int numerator, int denominator) {
        return EdgeCase{text,
                        [&, text] {
                            // 5/8 plays the part that 100 plays for the tempo: a text that is
                            // refused, such as "3:4", must leave it, while "99/4" is accepted with
                            // its numerator cut to 64.
                            engine->setTimeSignature(5, 8);
                            edit(view->labelTimeSignature, text);
                        },
                        [&, numerator, denominator] {
                            EXPECT_EQ(engine->timeSignatureNumerator, numerator);
                            EXPECT_EQ(engine->timeSignatureDenominator, denominator);
                            // The label's own form ends in a space, so the comparison needs it
                            // too.
                            EXPECT_EQ(view->labelTimeSignature.getText(),
                                      juce::String(numerator) + "/" + juce::String(denominator) + " ");
                        }};
    };
    // One view is kept in four places: engine, scroll bar, zoom slider and scale. A change must
    // reach them all, so the cases check them together.
    auto const expectView = [&](float size, float offset) {
        EXPECT_FLOAT_EQ(engine->waveformViewSizeSeconds, size);
        EXPECT_NEAR(engine->waveformViewOffsetSeconds, offset, 1e-5);
        EXPECT_NEAR(view->scrollBar.getCurrentRangeStart(), offset, 1e-5) << "the scroll bar follows";
        // The slider runs against the view size: 1 s is at 120, 20 s at 101 and 120 s at 1, so
        // turning it up zooms in.
        EXPECT_DOUBLE_EQ(view->sliderZoom.getValue(), 121.0 - size) << "the zoom slider follows";
        EXPECT_DOUBLE_EQ(view->getSizingHelper().viewSizeSeconds, size) << "the scale follows";
    };
    // Brings the engine into recording for a case. The ASSERT at its end leaves only this
    // function.
    auto const record = [&] {
        // The strip armed here is disarmed again after each case by the loop at the end of the
        // test.
        view->audioTrackComponents[2]->setRecordArmed(true);
        pumpFor(20);
        // A head at 5 s is away from both 0 and the loop start at 2 s, so the rewind cases can
        // tell that it moved.
        engine->playHeadPosition.store(5 * 44100);
        click(view->buttonRecord);
        ASSERT_EQ(engine->getPlayingState(), State::recording);
    };

    EdgeCase const cases[] = {
        // Tap tempo.
        {"taps 500 ms apart: 120 BPM",
         [&] {
             // One beat per 500 ms is 60000 / 500 = 120 BPM.
             engine->setBpm(100.0f);
             view->tapTempo(tapSeries(1));
             view->tapTempo(tapSeries(1) + 500.0);
         },
         [&] { EXPECT_FLOAT_EQ(bpm(), 120.0f); }},
        {"taps 20 ms apart: 960 BPM",
         [&] {
             // 60000 / 20 would be 3000 BPM, so this checks the upper limit of 960.
             engine->setBpm(100.0f);
             view->tapTempo(tapSeries(2));
             view->tapTempo(tapSeries(2) + 20.0);
         },
         [&] { EXPECT_FLOAT_EQ(bpm(), 960.0f); }},
        {"two taps at the same time: 960 BPM",
         [&] {
             // An interval of zero has no finite tempo; it must come out as the upper limit and
             // not as infinity.
             engine->setBpm(100.0f);
             view->tapTempo(tapSeries(3));
             view->tapTempo(tapSeries(3));
         },
         [&] { EXPECT_FLOAT_EQ(bpm(), 960.0f); }},
        {"the first tap changes nothing",
         [&] {
             // One tap gives no interval, so the tempo has to stay as it was.
             engine->setBpm(100.0f);
             view->tapTempo(tapSeries(4));
         },
         [&] { EXPECT_FLOAT_EQ(bpm(), 100.0f); }},
        {"a tap 5 s after the last starts a new count",
         [&] {
             // The gap of 5000.5 ms is just over the limit, so the second tap counts as a first
             // one and the tempo stays at 100.
             engine->setBpm(100.0f);
             view->tapTempo(tapSeries(5));
             view->tapTempo(tapSeries(5) + 5000.5);
         },
         [&] {
             EXPECT_FLOAT_EQ(bpm(), 100.0f);
             // 1000 ms after the second tap gives 60 BPM. Had the very first tap still counted,
             // the mean of the two intervals would give about 20 BPM.
             view->tapTempo(tapSeries(5) + 5000.5 + 1000.0);
             EXPECT_FLOAT_EQ(bpm(), 60.0f) << "measured from the tap that started the count";
         }},
        {"taps 4.9 s apart: 12.24 BPM",
         [&] {
             // 4900 ms is still inside the limit, so this slow pair sets a tempo: 60000 / 4900 is
             // about 12.24.
             view->tapTempo(tapSeries(6));
             view->tapTempo(tapSeries(6) + 4900.0);
         },
         [&] { EXPECT_NEAR(bpm(), 60000.0f / 4900.0f, 1e-4); }},
        {"a tap before the last one (the clock went back) starts a new count",
         [&] {
             // The interval is -300 ms, which taken as it stands would give -200 BPM.
             engine->setBpm(100.0f);
             view->tapTempo(tapSeries(7));
             view->tapTempo(tapSeries(7) - 300.0);
         },
         [&] { EXPECT_FLOAT_EQ(bpm(), 100.0f); }},

        // Zoom buttons and slider.
        {"zoom in from 3 s: 1 s, the offset stays", [&] { setView(3.0f, 7.0f), click(view->buttonZoomIn); },
         [&] { expectView(1.0f, 7.0f); }},
        {"zoom in from 1 s stays at 1 s", [&] { setView(1.0f, 7.0f), click(view->buttonZoomIn); },
         [&] { expectView(1.0f, 7.0f); }},
        {"zoom out from 118 s: 120 s", [&] { setView(118.0f, 2.5f), click(view->buttonZoomOut); },
         [&] { expectView(120.0f, 2.5f); }},
        {"zoom out from 20 s: 25 s", [&] { setView(20.0f, 0.0f), click(view->buttonZoomOut); },
         [&] { expectView(25.0f, 0.0f); }},
        {"the zoom slider at 101: a 20-second view",
         [&] {
             // The slider at 101 means 121 - 101 = 20 s. The view starts at 50 s so that the
             // change is visible, and the offset of 4 s must not move.
             setView(50.0f, 4.0f);
             view->sliderZoom.setValue(101.0, juce::sendNotificationSync);
         },
         [&] { expectView(20.0f, 4.0f); }},
        {"the zoom slider at its maximum: a 1-second view",
         [&] {
             setView(50.0f, 4.0f);
             view->sliderZoom.setValue(120.0, juce::sendNotificationSync);
         },
         [&] { expectView(1.0f, 4.0f); }},

        // Mouse wheel.
        {"a wheel step 30 % across a 20-second view at 10 s keeps 16 s under the mouse",
         [&] {
             // The mouse is at 30 %, so it points at 10 + 0.3 * 20 = 16 s. One step takes 5 s off
             // the view, and 16 - 0.3 * 15 gives the new offset of 11.5 s.
             setView(20.0f, 10.0f);
             view->mouseWheelMove(wheelEventAt(*view, {560.0f, 300.0f}), wheel(0.0f, 1.0f));
         },
         [&] {
             expectView(15.0f, 11.5f);
             EXPECT_NEAR(view->getSizingHelper().xToSeconds(560.0), 16.0, 1e-5);
         }},
        {"a wheel step back out keeps the time under the mouse too",
         [&] {
             // The same step reversed: 11.5 + 0.3 * 15 = 16 s is under the mouse, and 16 - 0.3 *
             // 20 = 10 s.
             setView(15.0f, 11.5f);
             view->mouseWheelMove(wheelEventAt(*view, {560.0f, 300.0f}), wheel(0.0f, -1.0f));
         },
         [&] { expectView(20.0f, 10.0f); }},
        {"wheel zoom at the timeline's left edge keeps the offset",
         [&] {
             // At x = 260 the mouse is 0 % across, so the time under it is the offset itself. Two
             // steps take 10 s off the view.
             setView(20.0f, 3.0f);
             view->mouseWheelMove(wheelEventAt(*view, {260.0f, 300.0f}), wheel(0.0f, 2.0f));
         },
         [&] { expectView(10.0f, 3.0f); }},
        {"wheel zoom out is limited to 120 s and the offset to 0",
         [&] {
             // Forty steps out would give 220 s, cut to 120. The mouse at the right edge points at
             // 21 s, which would need an offset of 21 - 120 = -99 s, so the offset stops at 0.
             setView(20.0f, 1.0f);
             view->mouseWheelMove(wheelEventAt(*view, {1260.0f, 300.0f}), wheel(0.0f, -40.0f));
         },
         [&] { expectView(120.0f, 0.0f); }},
        {"wheel zoom in is limited to 1 s",
         [&] {
             // 20 - 40 * 5 would be negative, so the size has to stop at 1 s.
             setView(20.0f, 10.0f);
             view->mouseWheelMove(wheelEventAt(*view, {260.0f, 300.0f}), wheel(0.0f, 40.0f));
         },
         [&] { expectView(1.0f, 10.0f); }},
        {"a horizontal step of 1 on a 20-second view at 1 s: offset 0 (not -1)",
         [&] {
             // A step of 1 moves the view left by a tenth of its size, here 2 s: 1 - 2 = -1,
             // raised to 0.
             setView(20.0f, 1.0f);
             view->mouseWheelMove(wheelEventAt(*view, {700.0f, 300.0f}), wheel(1.0f, 0.0f));
         },
         [&] { expectView(20.0f, 0.0f); }},
        {"a horizontal step of -1 scrolls right by a tenth of the view",
         [&] {
             // The opposite sign moves the view right: 1 + 2 = 3 s.
             setView(20.0f, 1.0f);
             view->mouseWheelMove(wheelEventAt(*view, {700.0f, 300.0f}), wheel(-1.0f, 0.0f));
         },
         [&] { expectView(20.0f, 3.0f); }},
        {"both deltas zoom and scroll by a tenth of the old view",
         [&] {
             // The scroll is a tenth of the old 20 s: 10 + 2 = 12 s. The time under the mouse is
             // not kept in this case; at x = 700 that alone would have moved the offset to 12.2 s.
             setView(20.0f, 10.0f);
             view->mouseWheelMove(wheelEventAt(*view, {700.0f, 300.0f}), wheel(-1.0f, 1.0f));
         },
         [&] { expectView(15.0f, 12.0f); }},

        // Scroll bar.
        {"the thumb at the right end extends the range from 30 to 60 s",
         [&] {
             setView(20.0f, 0.0f);
             // Set without a notification, so that the move below is the first thing the page
             // hears about.
             view->scrollBar.setRangeLimits(0.0, 30.0, juce::dontSendNotification);
             // The thumb is 1 s long, so a start of 29 puts its end at 30, right on the limit, and
             // that makes the range grow.
             view->scrollBar.setCurrentRangeStart(29.0, juce::sendNotificationSync);
         },
         [&] {
             EXPECT_DOUBLE_EQ(view->scrollBar.getMaximumRangeLimit(), 60.0);
             EXPECT_DOUBLE_EQ(view->scrollBar.getCurrentRangeSize(), 1.0) << "the thumb keeps its length";
             expectView(20.0f, 29.0f);
         }},
        {"the thumb elsewhere keeps the range",
         [&] {
             // The thumb ends at 13.5 here, well short of 30, so the range must stay as it is.
             setView(20.0f, 0.0f);
             view->scrollBar.setRangeLimits(0.0, 30.0, juce::dontSendNotification);
             view->scrollBar.setCurrentRangeStart(12.5, juce::sendNotificationSync);
         },
         [&] {
             EXPECT_DOUBLE_EQ(view->scrollBar.getMaximumRangeLimit(), 30.0);
             expectView(20.0f, 12.5f);
         }},

        // Typed tempo and signature.
        tempoCase("135.5", 135.5f),
        tempoCase("1000", 960.0f),
        tempoCase("0", 2.0f),
        tempoCase("", 2.0f),
        tempoCase("1.5", 2.0f),
        tempoCase("12a", 100.0f),
        tempoCase("1,5", 100.0f),
        tempoCase("-90", 100.0f),
        tempoCase("99999999999999999999999", 960.0f),
        signatureCase("7/8", 7, 8),
        signatureCase(" 3 / 4 ", 3, 4),
        signatureCase("0/4", 1, 4),
        signatureCase("99/4", 64, 4),
        signatureCase("4/", 4, 1),
        signatureCase("12/64", 12, 64),
        signatureCase("99999999999/3", 64, 3),
        signatureCase("4/4/4", 5, 8),
        signatureCase("3/-4", 5, 8),
        signatureCase("3:4", 5, 8),
        signatureCase("3/4a", 5, 8),

        // Rewind, play and record while recording.
        {"rewind while recording stops recording, keeps playing and goes to 0",
         [&] {
             record();
             // An offset other than 0 is needed to see that the rewind also scrolls the view back.
             setView(20.0f, 4.0f);
             click(view->buttonRewind);
         },
         [&] {
             EXPECT_EQ(engine->getPlayingState(), State::playing);
             EXPECT_EQ(engine->playHeadPosition.load(), 0);
             EXPECT_FALSE(view->buttonRecord.getToggleState());
             EXPECT_TRUE(view->buttonPlay.getToggleState());
             expectView(20.0f, 0.0f);
             EXPECT_EQ(view->labelTime.getText(), "0:00.000");
         }},
        {"rewind with a strict loop goes to the loop start",
         [&] {
             // The loop is put in place before recording starts. It is armed through the engine's
             // flag and not with the button, since a click on the loop button can itself move the
             // head.
             engine->setLoopRegionSeconds(2.0f, 4.0f, false);
             engine->setLoopStrictMode(true);
             engine->loopArmed.store(true);
             record();
             setView(20.0f, 0.0f);
             click(view->buttonRewind);
         },
         [&] {
             EXPECT_EQ(engine->getPlayingState(), State::playing);
             EXPECT_EQ(engine->playHeadPosition.load(), 2 * 44100);
             expectView(20.0f, 0.0f); // in view: no scroll
         }},
        {"rewind with a strict loop out of view centres the view on the loop start",
         [&] {
             // The loop start at 30 s lies outside the view of 0 to 20 s. Centred on it, the view
             // begins at 30 - 20 / 2 = 20 s.
             engine->setLoopRegionSeconds(30.0f, 32.0f, false);
             engine->setLoopStrictMode(true);
             engine->loopArmed.store(true);
             setView(20.0f, 0.0f);
             click(view->buttonRewind);
         },
         [&] {
             EXPECT_EQ(engine->playHeadPosition.load(), 30 * 44100);
             expectView(20.0f, 20.0f);
         }},
        {"play while recording stops", [&] { record(), click(view->buttonPlay); },
         [&] {
             EXPECT_EQ(engine->getPlayingState(), State::stopped);
             EXPECT_FALSE(view->buttonPlay.getToggleState());
             EXPECT_FALSE(view->buttonRecord.getToggleState());
         }},
        {"record while recording keeps playing", [&] { record(), click(view->buttonRecord); },
         [&] {
             EXPECT_EQ(engine->getPlayingState(), State::playing);
             EXPECT_TRUE(view->buttonPlay.getToggleState());
             EXPECT_FALSE(view->buttonRecord.getToggleState());
         }},
        {"play while stopped plays", [&] { click(view->buttonPlay); },
         [&] {
             EXPECT_EQ(engine->getPlayingState(), State::playing);
             EXPECT_TRUE(view->buttonPlay.getToggleState());
         }},
        {"arming a strict loop with the head outside moves it to the loop start",
         [&] {
             // The head at 10 s is outside the loop of 2 to 4 s. The loop has to be set first,
             // because the click is what compares the two.
             engine->setLoopRegionSeconds(2.0f, 4.0f, false);
             engine->setLoopStrictMode(true);
             engine->playHeadPosition.store(10 * 44100);
             click(view->buttonLoop);
         },
         [&] {
             EXPECT_TRUE(engine->isLoopArmed());
             EXPECT_EQ(engine->playHeadPosition.load(), 2 * 44100);
         }},
        {"arming a loop that is not strict leaves the head",
         [&] {
             // The same positions as in the case before, with strict mode as the one difference,
             // so the pair shows that strict mode is what moves the head.
             engine->setLoopRegionSeconds(2.0f, 4.0f, false);
             engine->setLoopStrictMode(false);
             engine->playHeadPosition.store(10 * 44100);
             click(view->buttonLoop);
         },
         [&] {
             EXPECT_TRUE(engine->isLoopArmed());
             EXPECT_EQ(engine->playHeadPosition.load(), 10 * 44100);
         }},
    };
    // The cases share one window and engine, so the steps after each check must undo what a case
    // may have changed. A case that changes something else needs its own reset here.
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.act();
        c.check();
        // Back to a stopped transport without loop or armed track.
        engine->setPlayingState(State::stopped);
        engine->loopArmed.store(false);
        engine->setLoopStrictMode(false);
        engine->setLoopRegionSeconds(0.0f, 0.0f, false);
        engine->playHeadPosition.store(0);
        engine->setBpm(120.0f);
        engine->setTimeSignature(4, 4);
        view->audioTrackComponents[2]->setRecordArmed(false);
        pumpFor(20);
        // The resets write into the engine directly, so the page is asked to bring its buttons in
        // line before the next case clicks one.
        view->refreshButtonsState();
    }
}

// Checks that the page's controls and the values behind them agree in both directions of a change.
TEST_F(LooperCommands, ToolAndLevelControlsSetTheEngine)
{
    struct
    {
        juce::Button& button;
        // Reads the value behind the button. For most rows that is the engine's; the scissors mode
        // is kept by the page.
        std::function<bool()> engineFlag;
    } const toggles[] = {
        {view->buttonMetronome, [&] { return engine->isMetronomeEnabled(); }},
        {view->buttonCountIn, [&] { return engine->isCountInArmed(); }},
        {view->buttonSnap, [&] { return engine->snapEnabled; }},
        {view->buttonScissors, [&] { return view->scissorsMode; }},
        {view->buttonLoop, [&] { return engine->isLoopArmed(); }},
    };
    for (auto const& t : toggles)
    {
        SCOPED_TRACE(t.button.getTooltip());
        bool const before = t.button.getToggleState();
        // Button and value must agree before the first click. The test then works from whatever
        // state they start in, and the second click puts that state back.
        ASSERT_EQ(t.engineFlag(), before);
        click(t.button);
        EXPECT_EQ(t.engineFlag(), !before);
        click(t.button);
        EXPECT_EQ(t.engineFlag(), before);
    }

    struct
    {
        // The slider's position from 0 to 1, in which 0.75 stands for 0 dB.
        double position;
        char const* readOut;
    } const levels[] = {
        {0.75, "0.00 dB"}, // not "-0.00 dB" for a level a rounding error below 0 dB
        {1.0, "+12.00 dB"}, {0.0, "-90.00 dB"}, {0.7501, "+0.01 dB"}, {0.5, "-10.00 dB"},
    };
    // Starts at 0.5 without a notification, so that the first row, 0.75, is a real change; a JUCE
    // slider does not notify for the value it already has.
    view->sliderMasterLevel.setValue(0.5, juce::dontSendNotification);
    // A drag is imitated by calling the listener's methods directly, as setting a value does not
    // start one.
    view->sliderDragStarted(&view->sliderMasterLevel);
    EXPECT_TRUE(view->labelMasterLevelValue.isVisible()) << "shown while the knob is dragged";
    for (auto const& l : levels)
    {
        view->sliderMasterLevel.setValue(l.position, juce::sendNotificationSync);
        // The engine keeps the slider's position itself, as a float, and not the gain or the
        // decibels shown.
        EXPECT_FLOAT_EQ(engine->masterLevelNormalized, static_cast<float>(l.position));
        EXPECT_EQ(view->labelMasterLevelValue.getText(), l.readOut);
        view->sliderMetronomeLevel.setValue(l.position, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ(engine->metronomeLevelNormalized, static_cast<float>(l.position));
    }
    view->sliderDragEnded(&view->sliderMasterLevel);
    EXPECT_FALSE(view->labelMasterLevelValue.isVisible());
    // The read-out belongs to the master knob, so the handler must look at which slider it is
    // given.
    view->sliderDragStarted(&view->sliderMetronomeLevel);
    EXPECT_FALSE(view->labelMasterLevelValue.isVisible()) << "another slider's drag shows nothing";

    // The tap button taps at the clock's time: two taps in quick succession set a fast tempo.
    engine->setBpm(100.0f);
    click(view->buttonTapTempo);
    // The count starts with this click, so the tempo stays at the 100 set above.
    EXPECT_FLOAT_EQ(engine->bpm, 100.0f) << "the first tap of a count";
    click(view->buttonTapTempo);
    // The exact interval depends on the machine, so only a range is checked. More than 100 BPM
    // needs the second tap within 600 ms of the first.
    EXPECT_GT(engine->bpm, 100.0f);
    EXPECT_LE(engine->bpm, 960.0f);

    // The project name is taken as typed, an empty one too.
    for (char const* name : {"Sunday take", ""})
    {
        edit(view->labelProjectName, name);
        EXPECT_EQ(engine->projectName, name);
    }
}

TEST_F(LooperCommands, TheProjectMenuOffersLoadSaveAndRender)
{
    auto const menu = view->createProjectMenu();
    juce::StringArray texts;
    // Separators have no text, so they are written as "--"; the joined string then fixes the order
    // and the grouping as well as the names.
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        texts.add(it.getItem().isSeparator ? juce::String("--") : it.getItem().text);
    EXPECT_EQ(texts.joinIntoString("; "), "Load...; Save...; --; Render...");

    // The menu button shows the menu (asynchronously).
    click(view->buttonMenu);
    // (dismissAllActiveMenus tells whether there was one to dismiss)
    EXPECT_TRUE(pumpUntil([] { return juce::PopupMenu::dismissAllActiveMenus(); })) << "the project menu opened";
    // Gives a late menu result time to arrive, so that the checks below would see an action it
    // started.
    pumpFor(50);
    EXPECT_FALSE(chooser.isOpen()) << "a dismissed menu does nothing";
    EXPECT_FALSE(view->renderOptionsComponent.isVisible());

    // Render shows the dialog, and hides it when shown.
    choose("Render...");
    EXPECT_TRUE(view->renderOptionsComponent.isVisible());
    choose("Render...");
    EXPECT_FALSE(view->renderOptionsComponent.isVisible());

    // The choosers: titles, start, filter, mode; a cancel changes nothing.
    juce::File const before = KobalMainComponent::lastUsedFolder;
    struct
    {
        char const* item;
        char const* title;
        bool save;
    } const choosers[] = {{"Save...", "Save project file...", true}, {"Load...", "Load project file...", false}};
    for (auto const& c : choosers)
    {
        SCOPED_TRACE(c.item);
        choose(c.item);
        ASSERT_TRUE(chooser.isOpen());
        // The chooser keeps a list of its requests; the last one belongs to the item just chosen.
        auto const& asked = chooser.requests.back();
        EXPECT_EQ(asked.title, c.title);
        EXPECT_EQ(asked.start, before);
        EXPECT_EQ(asked.wildcard, "*.kbp");
        EXPECT_EQ(asked.save, c.save);
        EXPECT_FALSE(asked.folder);
        ASSERT_TRUE(chooser.cancel());
        pumpFor(30);
        EXPECT_FALSE(jobs->isBusy());
        // A cancelled chooser must not change the folder that the next one starts in.
        EXPECT_EQ(KobalMainComponent::lastUsedFolder, before);
    }
}

TEST_F(LooperCommands, SaveThenLoadThroughTheChooserGivesTheSameTakes)
{
    // Catches the message boxes while in scope, recording them and giving the set answer, so
    // nothing waits for a user.
    ScopedBoxes boxes;
    smallProject(*engine);
    auto const saved = contentsOf(*engine);
    // Makes sure the project counts as edited beforehand; otherwise the check after the save would
    // prove nothing.
    ASSERT_TRUE(engine->hasProjectBeenEdited());

    // A name without the extension gets it, so that the load chooser's filter shows the file.
    saveAs(scratch / "song");
    juce::File const song = scratch / "song.kbp";
    ASSERT_TRUE(song.existsAsFile());
    EXPECT_FALSE((scratch / "song").exists());
    EXPECT_EQ(engine->projectFile, song);
    EXPECT_EQ(engine->projectName, "song");
    EXPECT_EQ(view->labelProjectName.getText(), "song");
    EXPECT_EQ(KobalMainComponent::lastUsedFolder, scratch.folder);
    EXPECT_FALSE(engine->hasProjectBeenEdited()) << "a save leaves the project unedited";
    EXPECT_TRUE(boxes.boxes.empty());

    // Loading right after the save asks nothing.
    loadFrom(song);
    EXPECT_TRUE(boxes.boxes.empty()) << "no question after a successful save";
    expectSameContents(contentsOf(*engine), saved);

    // Over a new take: asked; Keep keeps the takes and starts nothing.
    addTake(*engine, 6, 0, 44100, 0.05f);
    auto const edited = contentsOf(*engine);
    // Answers follow the JUCE order for two buttons: the first button, Discard, is 1 and the
    // second, Keep, is 0.
    boxes.answer = 0;
    loadFrom(song);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, "Unsaved changes");
    EXPECT_EQ(boxes.boxes[0].buttons, juce::StringArray({"Discard", "Keep"}));
    expectSameContents(contentsOf(*engine), edited);
    // The three takes of the small project and the one added, so nothing was loaded.
    EXPECT_EQ(takeCount(*engine), 4);

    // Discard loads the saved takes.
    boxes.answer = 1;
    loadFrom(song);
    ASSERT_EQ(boxes.boxes.size(), 2u);
    expectSameContents(contentsOf(*engine), saved);
    EXPECT_FALSE(engine->hasProjectBeenEdited());

    // A name with another extension keeps it and gets ".kbp" after it; ".KBP" is kept as it is.
    saveAs(scratch / "live.take");
    EXPECT_TRUE((scratch / "live.take.kbp").existsAsFile());
    saveAs(scratch / "LOUD.KBP");
    EXPECT_TRUE((scratch / "LOUD.KBP").existsAsFile());
    EXPECT_EQ(engine->projectName, "LOUD");
}

TEST_F(LooperCommands, SavingOverAnExistingFileWithTheExtensionAddedAsksFirst)
{
    ScopedBoxes boxes;
    smallProject(*engine);
    juce::File const existing = scratch / "song.kbp";
    // The text serves as a mark: as long as it can be read back, the file was not written over.
    ASSERT_TRUE(existing.replaceWithText("kept"));
    boxes.answer = 0; // Cancel
    // The chooser returns "song", which does not exist, so a question from the chooser itself
    // could not cover "song.kbp". The page has to ask once it has added the extension.
    choose("Save...");
    ASSERT_TRUE(chooser.answer(scratch / "song"));
    pumpFor(50);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].buttons, juce::StringArray({"Overwrite", "Cancel"}));
    EXPECT_FALSE(jobs->isBusy());
    EXPECT_EQ(existing.loadFileAsString(), "kept");

    boxes.answer = 1;
    saveAs(scratch / "song");
    // Two boxes in all: the save that was cancelled and this one, which asked once more and was
    // allowed.
    EXPECT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(engine->projectFile, existing);
    EXPECT_NE(existing.loadFileAsString(), "kept");
}

TEST_F(LooperCommands, AFailedSaveIsReportedOnceAndKeepsTheName)
{
    ScopedBoxes boxes;
    smallProject(*engine);
    // Set directly in the engine and then shown by the refresh, so both the name and its label can
    // be seen to survive the failure.
    engine->projectName = "Before";
    view->refreshComponent();
    // A folder that cannot be made: a file is in its place.
    juce::File const blocker = scratch / "not_a_folder";
    ASSERT_TRUE(blocker.replaceWithText("x"));
    // The parent of this path is an ordinary file, so no folder can exist there and the save fails
    // whatever rights the user running the test has.
    saveAs(blocker.getChildFile("song.kbp"));
    ASSERT_EQ(boxes.boxes.size(), 1u) << "reported once";
    EXPECT_EQ(boxes.boxes[0].title, "Error");
    EXPECT_TRUE(boxes.boxes[0].message.startsWith("Unable to save the project: cannot write into"))
        << boxes.boxes[0].message;
    EXPECT_EQ(boxes.boxes[0].icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ(engine->projectName, "Before");
    EXPECT_EQ(view->labelProjectName.getText(), "Before");
    EXPECT_EQ(engine->projectFile, juce::File());
    // The takes are still not on disk, so a later load must still ask.
    EXPECT_TRUE(engine->hasProjectBeenEdited());
    EXPECT_FALSE(view->isWaitBoxShown());
}

TEST_F(LooperCommands, AFailedLoadShowsOnlyTheEnginesBoxAndKeepsTheProject)
{
    juce::File const bad = scratch / "broken.kbp";
    ASSERT_TRUE(bad.replaceWithText("{ not a project"));
    // The empty project comes first, because the takes added for the second case stay in the
    // engine.
    struct
    {
        bool withTakes;
        size_t boxes; // the question over takes not saved, then the engine's box
    } const cases[] = {{false, 1}, {true, 2}};
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.withTakes ? "over takes" : "over an empty project");
        // Made anew for each case, so the count starts at zero.
        ScopedBoxes boxes;
        boxes.answer = 1; // Discard
        if (c.withTakes)
            smallProject(*engine);
        auto const before = contentsOf(*engine);
        engine->projectName = "Before";
        view->refreshComponent();
        loadFrom(bad);
        ASSERT_EQ(boxes.boxes.size(), c.boxes);
        // The last box is the engine's in both cases; over takes, the question comes before it.
        EXPECT_EQ(boxes.boxes.back().title, "Error");
        EXPECT_EQ(engine->projectName, "Before");
        EXPECT_EQ(view->labelProjectName.getText(), "Before");
        EXPECT_EQ(engine->projectFile, juce::File());
        expectSameContents(contentsOf(*engine), before);
        EXPECT_FALSE(view->isWaitBoxShown());
    }
}

TEST_F(LooperCommands, OneProjectOperationAtATime)
{
    ScopedBoxes boxes;
    smallProject(*engine);
    // The hook must be in place before the save starts, or the job could be over before the checks
    // that need it running.
    holdSaves();
    choose("Save...");
    ASSERT_TRUE(chooser.answer(scratch / "first"));
    // Both conditions are needed: the gate is reached on the saving thread, while the wait box
    // appears through messages on this one.
    ASSERT_TRUE(pumpUntil([&] { return gate.reached.load() && view->isWaitBoxShown(); }, 10000));
    EXPECT_EQ(view->getWaitBoxMessage(), "Saving project...");
    EXPECT_TRUE(Sarvik::testing::writeSnapshot(*view, "during_save").existsAsFile());

    // Meanwhile: the items are disabled, the choosers do not open, the takes cannot be edited.
    auto const menu = view->createProjectMenu();
    for (char const* item : {"Load...", "Save...", "Render..."})
    {
        auto const* found = SarvikTestSupport::findItem(menu, item);
        ASSERT_NE(found, nullptr);
        EXPECT_FALSE(found->isEnabled) << item;
    }
    size_t const asked = chooser.requests.size();
    // Called directly, past the disabled menu items, to show that the methods themselves refuse
    // while a job runs.
    view->openFileBrowserForProjectSave();
    view->openFileBrowserForProjectLoad();
    EXPECT_EQ(chooser.requests.size(), asked);
    EXPECT_FALSE(chooser.isOpen());
    EXPECT_FALSE(view->canEditTakes());
    for (auto* strip : view->audioTrackComponents)
        EXPECT_FALSE(strip->isEnabled());
    EXPECT_FALSE(view->renderOptionsComponent.buttonRender.isEnabled());

    gate.released.store(true);
    ASSERT_TRUE(pumpUntil([&] { return !jobs->isBusy(); }, 20000));
    pumpFor(30);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE((scratch / "first.kbp").existsAsFile());
    EXPECT_TRUE(view->canEditTakes());
    for (auto* strip : view->audioTrackComponents)
        EXPECT_TRUE(strip->isEnabled());
    EXPECT_FALSE(view->isWaitBoxShown());

    // A job that starts while the chooser is open (the window's project restore, a render)
    // refuses the save that the chooser then asks for, and says so.
    choose("Save...");
    ASSERT_TRUE(chooser.isOpen());
    std::atomic<bool> done{false};
    // Stands in for any other job. It reads done by reference, so it has to finish before this
    // test's variables go.
    ASSERT_TRUE(jobs->start("other",
                            [&done](KobalAudioProcessor&) {
                                for (int i = 0; i < 20000 && !done.load(); ++i)
                                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                return juce::Result::ok();
                            },
                            {}));
    EXPECT_TRUE(view->isWaitBoxShown()) << "any job shows the wait box";
    ASSERT_TRUE(chooser.answer(scratch / "second"));
    pumpFor(30);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].message, "The project was not saved: another looper operation is running.");
    // Checked while the job still runs; letting it go any earlier would leave the runner free to
    // accept the save.
    done.store(true);
    ASSERT_TRUE(pumpUntil([&] { return !jobs->isBusy(); }, 20000));
    // The refused save is dropped and not queued, so no file may appear once the other job has
    // ended.
    EXPECT_FALSE((scratch / "second.kbp").exists());
    EXPECT_FALSE(view->isWaitBoxShown());
}

TEST_F(LooperCommands, ClosingTheEditorDuringASaveLeavesACompleteProject)
{
    ScopedBoxes boxes;
    smallProject(*engine);
    auto const saved = contentsOf(*engine);
    holdSaves();
    choose("Save...");
    ASSERT_TRUE(chooser.answer(scratch / "closing"));
    ASSERT_TRUE(pumpUntil([&] { return gate.reached.load(); }, 10000));
    // The window goes while the save waits; closing it does not wait for the save.
    rig->close();
    view = nullptr;
    // Still busy, because the gate is closed; a close that waited for the save would have come
    // back only after the hold ran out.
    EXPECT_TRUE(jobs->isBusy());
    pumpFor(50);
    // A window opened meanwhile shows the wait and lets no take be edited.
    editor = &rig->open();
    view = &editor->getLooperView();
    EXPECT_TRUE(view->isWaitBoxShown());
    EXPECT_EQ(view->getWaitBoxMessage(), "Saving project...");
    EXPECT_FALSE(view->canEditTakes());
    for (auto* strip : view->audioTrackComponents)
        EXPECT_FALSE(strip->isEnabled());
    // Closed a second time before the gate opens, so the save ends with no page to receive its
    // result.
    rig->close();
    view = nullptr;
    gate.released.store(true);
    ASSERT_TRUE(pumpUntil([&] { return !jobs->isBusy(); }, 20000));
    pumpFor(50); // a result for the page that has gone is dropped
    juce::File const file = scratch / "closing.kbp";
    ASSERT_TRUE(file.existsAsFile());
    EXPECT_EQ(engine->projectFile, file);
    EXPECT_TRUE(boxes.boxes.empty());

    // A separate engine reads the file, so the takes compared come from the disk and not from the
    // memory of the engine that saved them. It has the same rate, so the indices can be compared
    // without scaling.
    KobalAudioProcessor other;
    other.setSampleRate(44100.0f);
    ASSERT_TRUE(other.loadProject(file).wasOk());
    expectSameContents(contentsOf(other), saved);
}

TEST_F(LooperCommands, AProjectSavedAt44kLoadsAt48kWithItsLoopOverTheSameMusic)
{
    ScopedBoxes boxes;
    // Agrees to any question on the way, so the load goes ahead even if the project counts as
    // edited.
    boxes.answer = 1;
    smallProject(*engine);
    engine->setBpm(120.0f);
    view->setSize(1264, 768);
    auto const bounds = view->getSizingHelper().getTimeBarLoopBounds();
    saveAs(scratch / "rates");
    // Changed between save and load, so the load has to convert positions from the file's rate to
    // the engine's.
    engine->setSampleRate(48000.0f);
    view->refreshComponent();
    loadFrom(scratch / "rates.kbp");
    // The loop starts at 1 s, which is index 44100 in the saved project and 48000 at the new rate.
    EXPECT_EQ(engine->loopStartIndex.load(), 48000);
    // The end is inclusive: the span of its last sample, scaled, ends within one sample of 3 s.
    EXPECT_NEAR(engine->loopEndIndex.load() / 48000.0, 3.0, 1.0 / 44100.0);
    // The take on track 3 also started at 1 s, so its index must be scaled by the same factor as
    // the loop.
    EXPECT_EQ(engine->tracks[3]->getAudioTakes()[0]->startIndex, 48000) << "the takes moved with it";
    EXPECT_EQ(view->getSizingHelper().getTimeBarLoopBounds(), bounds) << "drawn over the same beats";
}

TEST_F(LooperCommands, AfterALoadTheZoomSliderAndScrollBarFollowTheLoadedView)
{
    ScopedBoxes boxes;
    boxes.answer = 1;
    smallProject(*engine);
    // The take runs from 50 s to 58 s, so the project has music inside the view that is saved
    // next.
    addTake(*engine, 5, 50 * 44100, 8 * 44100, 0.015f);
    setView(37.0f, 45.0f);
    saveAs(scratch / "view");
    // Moves the view and the range away from the saved values, so the checks below cannot pass on
    // what was left over.
    setView(20.0f, 0.0f);
    view->scrollBar.setRangeLimits(0.0, 30.0, juce::dontSendNotification);
    loadFrom(scratch / "view.kbp");
    EXPECT_FLOAT_EQ(engine->waveformViewSizeSeconds, 37.0f);
    EXPECT_FLOAT_EQ(engine->waveformViewOffsetSeconds, 45.0f);
    // A 37-second view puts the slider at 84.
    EXPECT_DOUBLE_EQ(view->sliderZoom.getValue(), 121.0 - 37.0);
    EXPECT_DOUBLE_EQ(view->scrollBar.getCurrentRangeStart(), 45.0);
    // The start at 45 s does not fit in a range of 30 s, so the range must grow to 60 before the
    // thumb can be placed; otherwise the bar would hold it back at the old limit.
    EXPECT_DOUBLE_EQ(view->scrollBar.getMaximumRangeLimit(), 60.0) << "grown in its steps to hold the view";
    EXPECT_DOUBLE_EQ(view->getSizingHelper().viewSizeSeconds, 37.0);
    EXPECT_FALSE(view->isWaitBoxShown());
    EXPECT_TRUE(Sarvik::testing::writeSnapshot(*view, "after_load").existsAsFile());
}
} // namespace

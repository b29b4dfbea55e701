// The tuner pop-up changes the reference while the audio thread runs the application's blocks
// (run under ThreadSanitizer): the note table is rewritten and read on the message thread only,
// the audio thread publishes its reading in relaxed atomics, so the two never race, and the
// views keep showing finite readings of the played note.

#include "Source/graphics/popups/TunerComponent.h"
#include "Source/graphics/popups/TunerMiniComponent.h"
#include "Source/tests/support/EditorFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
using App = SarvikAudioApplication;
using Tuner = Tavrel::GuitarTuner;

// An empty XDG data home of its own for the application (no archive), then JUCE; removed at the end.
::testing::Environment* const dataHome = SarvikTestSupport::addDataHomeAndJuce(
    "sarvik_tuner_popup_concurrency_", SarvikTestSupport::DataHome::Archive::none);
} // namespace

TEST(TunerPopupConcurrency, TheReferenceChangesWhileTheAudioThreadAnalyses)
{
    App app;
    app.prepareToPlay(48000.0, 256);
    TunerComponent popup(app);
    TunerMiniComponent mini(app);
    ASSERT_GE(app.tuner.getParameterValue(Tuner::Parameters::Status), 0.5f) << "the tuner analyses";

    std::atomic<bool> running{true};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(2, 256);
        juce::MidiBuffer midi;
        double phase = 0.0;
        double const step = 2.0 * juce::MathConstants<double>::pi * 440.0 / 48000.0;
        while (running.load())
        {
            for (int i = 0; i < 256; ++i, phase += step)
            {
                float const x = 0.5f * static_cast<float>(std::sin(phase));
                buffer.setSample(0, i, x);
                buffer.setSample(1, i, x);
            }
            app.processBlock(buffer, midi);
            blocks.fetch_add(1);
        }
    });

    char const* const references[] = {"430", "450", "1000", "100", "440.5", "abc", "440"};
    int ticks = 0;
    bool finite = true;
    // Whole rounds of the texts, so the last one given is 440.
    while (blocks.load() < 600 || ticks < 300 || ticks % 7 != 0)
    {
        juce::TextEditor& field = popup.getReferenceField();
        field.setText(references[ticks % 7], juce::dontSendNotification);
        // Return's answer: the field posts it to the message loop, which this test does not run.
        popup.applyReferenceText();
        popup.idle(true);
        mini.idle(true);
        ++ticks;
        finite = finite && std::isfinite(popup.getMeter().getDisplayedValue())
                 && std::isfinite(mini.getMeter().getDisplayedValue());
        std::this_thread::yield();
    }
    running.store(false);
    audio.join();

    EXPECT_TRUE(finite);
    // The last text given was 440; the tuner analysed the whole time and shows the played A.
    EXPECT_DOUBLE_EQ(app.tuner.getCalibrationFrequency(), 440.0);
    EXPECT_EQ(popup.getReferenceField().getText(), "440");
    popup.idle(true);
    EXPECT_EQ(popup.getNoteLabel().getText(), "A");
    EXPECT_EQ(mini.getNoteLabel().getText(), "A");
}

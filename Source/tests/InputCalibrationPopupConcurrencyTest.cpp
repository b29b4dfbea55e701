// The input calibration pop-up forgets the held input peak while the audio thread runs the
// application's blocks (run under ThreadSanitizer): the peak is one relaxed atomic that the block
// raises with a compare and swap, so no peak from before a pickup click comes back after it, and
// the pop-up's tick calibrates from a peak of the blocks played since.

#include "Source/graphics/popups/InputLevelListenerComponent.h"
#include "Source/tests/support/EditorFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
using App = SarvikAudioApplication;

// An empty XDG data home of its own for the application (no archive), then JUCE; removed at the end.
::testing::Environment* const dataHome = SarvikTestSupport::addDataHomeAndJuce(
    "sarvik_input_calibration_concurrency_", SarvikTestSupport::DataHome::Archive::none);
} // namespace

TEST(InputCalibrationPopupConcurrency, NoPeakFromBeforeAPickupClickSurvivesIt)
{
    App app;
    app.prepareToPlay(48000.0, 256);
    InputLevelListenerComponent popup(app);
    popup.setVisible(true);

    // Each block is quieter than the one before; the audio thread announces a block before it
    // plays it. After a click, the held peak may come from the block running across it or a
    // later one, never from a block announced before the click: those were all louder.
    constexpr int blocks = 600;
    auto levelOf = [](int block) { return 0.9f - static_cast<float>(block) * 1.0e-3f; };
    std::atomic<int> announced{-1};
    std::atomic<bool> done{false};
    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(2, 256);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            float const level = levelOf(b);
            for (int i = 0; i < 256; ++i)
            {
                float const x = (i % 2 == 0 ? level : -level) * static_cast<float>(i + 1) / 256.0f;
                buffer.setSample(0, i, x);
                buffer.setSample(1, i, x);
            }
            announced.store(b, std::memory_order_release);
            app.processBlock(buffer, midi);
        }
        done = true;
    });

    int clicks = 0;
    int stale = 0;
    int calibrations = 0;
    while (!done.load())
    {
        int const last = announced.load(std::memory_order_acquire);
        popup.getPickupButton(1 + clicks % InputLevelListenerComponent::numPickups).onClick();
        ++clicks;
        float const allowed = last < 0 ? 1.0f : levelOf(last);
        for (int look = 0; look < 4; ++look)
            if (app.inputPeakHolder.getPeak() > allowed)
                ++stale;
        popup.idle(true);
        if (popup.getHighestPeak() > 0.0f)
        {
            ++calibrations;
            if (popup.getHighestPeak() > allowed)
                ++stale;
        }
    }
    audio.join();
    app.releaseResources();
    EXPECT_GT(clicks, 0);
    EXPECT_GT(calibrations, 0) << "the tick calibrated from the blocks played meanwhile";
    EXPECT_EQ(stale, 0) << "a peak from before a click came back after it";
}

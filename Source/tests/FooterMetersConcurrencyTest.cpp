// Under test: FooterComponent.
// The footer's meters read while the audio thread runs the application's blocks: the idle tick on
// the message thread reads the envelopes the audio thread publishes, lock-free and race-free (run
// under ThreadSanitizer), and shows what the last block left.

#include "Source/graphics/FooterComponent.h"
#include "Source/tests/support/EditorFixtures.h"
#include "Source/tests/support/Snapshots.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace
{
using App = SarvikAudioApplication;

// An empty XDG data home of its own for the application (no archive), then JUCE; removed at the end.
::testing::Environment* const dataHome =
    SarvikTestSupport::addDataHomeAndJuce("sarvik_footer_meters_", SarvikTestSupport::DataHome::Archive::none);
} // namespace

TEST(FooterMeters, TheIdleTickReadsTheEnvelopesWhileTheAudioThreadWritesThem)
{
    App app;
    app.prepareToPlay(48000.0, 256);
    FooterComponent footer(app, "Footer");
    footer.setSize(800, 450);

    std::atomic<bool> running{true};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(2, 256);
        juce::MidiBuffer midi;
        long long n = 0;
        while (running.load())
        {
            // Alternating loud and quiet stretches, so the meters keep moving.
            float const amplitude = (blocks.load() / 20) % 2 == 0 ? 0.9f : 0.05f;
            for (int i = 0; i < 256; ++i, ++n)
            {
                float const x = amplitude * static_cast<float>(std::sin(0.05 * static_cast<double>(n)));
                buffer.setSample(0, i, x);
                buffer.setSample(1, i, x);
            }
            app.processBlock(buffer, midi);
            blocks.fetch_add(1);
        }
    });

    int ticks = 0;
    bool allShownInRange = true;
    while (blocks.load() < 200 || ticks < 200)
    {
        footer.idle(true);
        ++ticks;
        for (auto* meter : {&footer.getInputMeterLeft(), &footer.getOutputMeterLeft()})
        {
            double const shown = meter->getDisplayedValue();
            allShownInRange = allShownInRange && std::isfinite(shown) && shown >= 0.0 && shown <= 1.0;
        }
        std::this_thread::yield();
    }
    running.store(false);
    audio.join();
    EXPECT_TRUE(allShownInRange);

    // Once the audio thread has stopped, the next tick shows exactly what its last block left.
    footer.idle(true);
    float const input = app.getMeterEnvelope(App::InputMeterLeft);
    EXPECT_GT(input, 0.0f);
    EXPECT_NEAR(footer.getInputMeterLeft().getDisplayedValue(),
                FooterComponent::meterDisplayValue(input, App::inputMeterScalingFactor), 0.5 / 360.0 + 1e-9);
    EXPECT_NEAR(footer.getOutputMeterLeft().getDisplayedValue(),
                FooterComponent::meterDisplayValue(app.getMeterEnvelope(App::OutputMeterLeft), 1.0f),
                0.5 / 360.0 + 1e-9);
}

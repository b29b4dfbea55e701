// Slot changes against the other threads: while the message thread loads programs that place,
// replace, move and remove modules, two host threads automate slot parameters and the audio
// thread processes blocks the way the plug-in wrappers call it.

#include "Source/SarvikAudioApplication.h"
#include "Source/SarvikController.h"
#include "Source/tests/support/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

using Tavrel::Program;
using Tavrel::String;
using Tavrel::Variant;
using App = SarvikAudioApplication;
using Model = Sarvik::Model;

namespace
{

/** A host thread's parameter change, serialised with the other setters as the host bridge does. */
void automate(App& app, int index, float value)
{
    std::lock_guard<std::recursive_mutex> const guard(app.parameterSetterLock);
    app.getParameters()[index]->setValueNotifyingHost(value);
}

} // namespace

TEST(ControllerConcurrency, HostAutomationAndBlocksRunWhileTheMessageThreadLoadsPrograms)
{
    App app;
    app.prepareToPlay(48000.0, 128);
    Program& current = app.getProgramBanks().getDefaultProgramBank().getDefaultProgram();

    // Two slot entries to alternate between: the factory Comp in slot 0, and a King there.
    Variant const compEntry = current.getMetadataValue(String("Stompbox 1"));
    Variant const kingEntry = current.getMetadataValue(String("Stompbox 3"));
    Variant const ampEntry = current.getMetadataValue(String("Amplifier"));

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::atomic<bool> finite{true};

    std::thread audio([&]() {
        juce::AudioBuffer<float> buffer(2, 128);
        juce::MidiBuffer midi;
        int k = 0;
        while (!stop.load())
        {
            for (int i = 0; i < 128; ++i, ++k)
            {
                float const x = 0.2f * std::sin(0.03f * static_cast<float>(k));
                buffer.setSample(0, i, x);
                buffer.setSample(1, i, x);
            }
            {
                // What the wrappers do around each block.
                juce::ScopedLock const callback(app.getCallbackLock());
                if (app.isSuspended())
                    buffer.clear();
                else
                    app.processBlock(buffer, midi);
            }
            for (int i = 0; i < 128; ++i)
                if (!std::isfinite(buffer.getSample(0, i)) || !std::isfinite(buffer.getSample(1, i)))
                    finite.store(false);
            blocks.fetch_add(1);
        }
    });

    auto host = [&](int index) {
        return std::thread([&app, &stop, index]() {
            int n = 0;
            while (!stop.load())
                automate(app, index, static_cast<float>((n++ % 100)) / 100.0f);
        });
    };
    std::thread hostA = host(App::Parameter::from(0, 1));
    std::thread hostB = host(App::Parameter::from(8, 0));

    for (int round = 0; round < 12; ++round)
    {
        {
            std::lock_guard<std::recursive_mutex> const guard(app.parameterSetterLock);
            bool const odd = (round & 1) != 0;
            current.setMetadataValue(String("Stompbox 1"), odd ? kingEntry : compEntry);
            current.setMetadataValue(String("Amplifier"), odd ? Variant() : ampEntry);
            current.setMetadataValue(String("Effect 2"), odd ? Variant() : compEntry);
        }
        app.controller.synchronizeModules();
        app.controller.moveModule(1, 3);
        app.controller.insertModule(Model::Chorus, 13, nullptr);
        app.controller.removeModule(13);
        app.controller.resetModuleProgramToDefault(0);
        app.controller.synchronizeState();
    }

    // Let the audio thread run a few blocks over the last arrangement.
    int const seen = blocks.load();
    for (int wait = 0; wait < 2000 && blocks.load() < seen + 4; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stop.store(true);
    hostA.join();
    hostB.join();
    audio.join();

    EXPECT_TRUE(finite.load());
    EXPECT_GT(blocks.load(), seen);
    EXPECT_FALSE(app.isSuspended());
    for (int slot = 0; slot < Sarvik::Slot::count; ++slot)
        EXPECT_EQ(app.controller.getInstance(slot), app.audioProcessor.getInstance(slot)) << slot;
    // The last round (odd) placed a King in slot 0 and took the amplifier out.
    ASSERT_NE(app.controller.getInstance(0), nullptr);
    EXPECT_EQ(app.controller.getInstance(0)->getModel(), Model::King);
    EXPECT_EQ(app.controller.getInstance(8), nullptr);
}

int main(int argc, char** argv)
{
    char pattern[] = "/tmp/velmora-controller-threads-XXXXXX";
    char const* made = mkdtemp(pattern);
    std::string const home = made != nullptr ? made : "/tmp";
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    setenv("XDG_DATA_DIRS", (home + "/nowhere").c_str(), 1);
    return Sarvik::testing::runTestsWithJuce(argc, argv);
}

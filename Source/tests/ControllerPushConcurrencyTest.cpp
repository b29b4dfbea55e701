// Under test: SarvikController.
// The module controller pushing a placed module's values to the host (a program load) while
// another thread automates a slot parameter: the other thread's value is the host's and must
// reach the module, so that the state saved next holds a slot entry that agrees with the host
// value saved beside it.

#include "Source/SarvikAudioApplication.h"
#include "Source/SarvikController.h"
#include "Source/tests/support/EditorTestSupport.h"
#include "tavrel_audio/host/AudioThreadMark.h"
#include "tavrel_core/tests/FileTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

using Tavrel::String;
using Tavrel::Variant;
using App = SarvikAudioApplication;

namespace
{

/** The value the slot entry of the current program holds for the named parameter (NaN if none). */
float entryValue(App& app, int slot, String const& name)
{
    Tavrel::Program const& program = app.getProgramBanks().getDefaultProgramBank().getDefaultProgram();
    Variant const& entry = program.getMetadataValue(String(Sarvik::Slot::getName(slot)));
    if (!entry.isObject())
        return NAN;
    Variant const& list = entry.objectValue().get("Parameters");
    if (!list.isArray())
        return NAN;
    for (int i = 0; i < list.arrayValue().size(); ++i)
    {
        Variant const& element = list.arrayValue()[i];
        if (element.isObject() && element.objectValue().contains(name))
        {
            Variant const& value = element.objectValue().get(name);
            return static_cast<float>(value.isInteger() ? value.intValue() : value.doubleValue());
        }
    }
    return NAN;
}

/** When the controller pushes `trigger` (on the thread that reloads the program), another thread
    sets `target` (already pushed in the same round) to `value`, and the push waits for it. */
struct Intruder final : juce::AudioProcessorParameter::Listener
{
    Intruder(App& a, int triggerIndex, int targetIndex, float targetValue, bool asAudioThread)
        : app(a),
          trigger(triggerIndex),
          target(targetIndex),
          value(targetValue),
          audioThread(asAudioThread)
    {}

    void parameterValueChanged(int index, float) override
    {
        if (!armed || index != trigger || !SarvikAudioApplication::ModuleValuesPush::isActive())
            return;
        armed = false;
        std::thread([this] {
            if (audioThread)
            {
                Tavrel::AudioThreadMark const processing;
                app.getParameters()[target]->setValueNotifyingHost(value);
            }
            else
                app.getParameters()[target]->setValueNotifyingHost(value);
        }).join();
        intruded = true;
    }
    void parameterGestureChanged(int, bool) override {}

    App& app;
    int trigger, target;
    float value;
    bool audioThread;
    bool armed = true;
    bool intruded = false;
};

} // namespace

TEST(ControllerPush, AValueAnotherThreadSetsWhileAProgramLoadPushesAModuleReachesTheModuleAndTheSavedEntry)
{
    struct Case
    {
        char const* from;
        bool audioThread;
    };
    for (Case const c : {Case{"the audio thread", true}, Case{"a host thread", false}})
    {
        SCOPED_TRACE(c.from);
        App app;
        int const slot = Sarvik::Slot::Amplifier;
        SarvikController::Instance* amplifier = app.controller.getInstance(slot);
        ASSERT_NE(amplifier, nullptr) << "the start program places an amplifier";
        auto* module = amplifier->getProcessor(0);
        // "Drive" is pushed before "Bass": the value set while "Bass" is pushed is not pushed over.
        int const drive = 4, bass = 7;
        ASSERT_EQ(module->getParameterName(drive).toStdString(), "Drive");
        ASSERT_EQ(module->getParameterName(bass).toStdString(), "Bass");
        int const driveIndex = App::Parameter::from(slot, drive);
        float const before = module->getParameterValue(drive);
        float const automated = before < 0.5f ? 0.875f : 0.125f;

        Intruder intruder(app, App::Parameter::from(slot, bass), driveIndex, automated, c.audioThread);
        app.getParameters()[intruder.trigger]->addListener(&intruder);
        app.reloadCurrentProgram(); // the controller pushes the amplifier's values to the host
        app.getParameters()[intruder.trigger]->removeListener(&intruder);
        ASSERT_TRUE(intruder.intruded);

        juce::MemoryBlock state;
        app.getStateInformation(state); // values still waiting for the hand-over reach the modules first
        float const host = app.getParameters()[driveIndex]->getValue();
        EXPECT_EQ(host, automated) << "the host keeps the automated value";
        EXPECT_EQ(module->getParameterValue(drive), host) << "the module plays the host value";
        EXPECT_NEAR(entryValue(app, slot, String("Drive")), host, 1e-6f)
            << "the saved slot entry agrees with the host value saved beside it";
        EXPECT_EQ(amplifier->getProcessor(1)->getParameterValue(drive), host);
    }
}

int main(int argc, char** argv)
{
    // Removed with everything in it once the tests have run.
    TavrelTest::ScratchFolder const folder("velmora-controller-push-");
    std::string const home = !folder.path().empty() ? folder.path() : "/tmp";
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    setenv("XDG_DATA_DIRS", (home + "/nowhere").c_str(), 1);
    return Sarvik::testing::runTestsWithJuce(argc, argv);
}

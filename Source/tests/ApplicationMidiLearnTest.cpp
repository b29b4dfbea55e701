// Under test: SarvikAudioApplication.
// MIDI learn in the real application: a learn started from a knob bound to a host parameter binds
// the next control change that reaches the application's block processing, and that controller
// then moves the parameter.

#include "Source/SarvikAudioApplication.h"
#include "Source/tests/support/ConfigurationMenus.h"
#include "Source/tests/support/EditorTestSupport.h"
#include "tavrel_gui_basics/midi_aware/SliderMidiAware.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{
using App = SarvikAudioApplication;

using SarvikTestSupport::choose;

void block(App& app, int controller, int value)
{
    juce::AudioBuffer<float> buffer(2, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::controllerEvent(1, controller, value), 0);
    app.processBlock(buffer, midi);
}
} // namespace

TEST(ApplicationMidiLearn, LearnFromAKnobBindsTheNextControlChangeOfTheBlockProcessing)
{
    // The application's user data in a folder of its own.
    char pattern[] = "/tmp/velmora-learn-XXXXXX";
    std::string const home = mkdtemp(pattern);
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    setenv("XDG_DATA_DIRS", (home + "/none").c_str(), 1);

    App app;
    app.prepareToPlay(48000.0, 64);
    int const level = App::Parameter::OutputLevel;

    SliderMidiAware knob(juce::Slider::RotaryVerticalDrag, "Output Level");
    MidiLearnRequest::Data data;
    data.parameterIndex = level;
    data.min = 0.0f;
    data.max = 1.0f;
    knob.setMidiLearn(&app, data, nullptr);

    ASSERT_TRUE(choose(knob, "MIDI Learn - Global"));
    ASSERT_TRUE(app.getMidiLearnHandler()->isLearning());
    block(app, 33, 64);
    app.processPostedMidiCalls();
    EXPECT_FALSE(app.getMidiLearnHandler()->isLearning());
    EXPECT_TRUE(app.getMidiLearnHandler()
                    ->getBinding(Tavrel::MidiBinding::Type::Global, Tavrel::MidiMessageType::ControlChange, level, 33)
                    .has_value());

    block(app, 33, 127);
    EXPECT_NEAR(app.getParameters()[level]->getValue(), 1.0f, 1e-6f);
    block(app, 33, 0);
    EXPECT_NEAR(app.getParameters()[level]->getValue(), 0.0f, 1e-6f);
    std::error_code e;
    std::filesystem::remove_all(home, e);
}

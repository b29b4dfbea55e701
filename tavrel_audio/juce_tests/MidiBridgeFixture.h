#pragma once

// A test bridge with a MIDI learn handler, and the MIDI messages and binding texts its tests use.

#include "TestApplication.h"

#include "tavrel_core/json/JSONParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Tavrel
{
namespace testing
{

inline Variant parse(std::string const& text)
{
    Variant root;
    Tavrel::Result const parsed = Tavrel::JSONParser::parse(String(text.c_str()), root);
    EXPECT_TRUE(parsed.wasOk()) << text;
    return root;
}

inline juce::MidiMessage cc(int number, int value)
{
    return juce::MidiMessage::controllerEvent(1, number, value);
}
inline juce::MidiMessage pc(int number)
{
    return juce::MidiMessage::programChange(1, number);
}

/** A bridge with a MIDI learn handler whose global bindings file lives in a fresh folder, and
    whose current program carries a bindings entry. */
template <typename Application = TestApplication>
struct MidiBridgeOf
{
    juce::TemporaryFile temp;
    juce::File root{temp.getFile()};
    Application app;
    MidiLearnHandler* handler = nullptr;

    MidiBridgeOf()
    {
        root.createDirectory();
        Program prototype = TestApplication::makePrototype();
        prototype.registerMetadata(MidiLearnHandler::presetBindingsMetadataKey, Variant());
        handler = new MidiLearnHandler(prototype, MidiLearnHandler::getGlobalBindingsFile(File(root)),
                                       MidiLearnHandler::presetBindingsMetadataKey);
        app.registerMidiLearnHandler(AutoPointer<MidiLearnHandler, ObjectAllocator>(handler));
        program().registerMetadata(MidiLearnHandler::presetBindingsMetadataKey, Variant());
        app.clearCalls();
    }
    ~MidiBridgeOf() { root.deleteRecursively(); }

    Program& program() { return app.getProgramBanks().getDefaultProgramBank().getDefaultProgram(); }
    float value(int index) { return app.getParameters()[index]->getValue(); }
    void set(int index, float v) { app.getParameters()[index]->setValueNotifyingHost(v); }

    /** Replaces the bindings of a scope: {"CC": [...], "PC": [...]}. */
    void bind(std::string const& json, bool preset)
    {
        ASSERT_TRUE(handler->importBindingsFromJSON(parse(json), preset).wasOk()) << json;
    }

    /** A block through the application's block hook, which routes its MIDI. */
    void block(std::vector<juce::MidiMessage> const& messages)
    {
        juce::AudioBuffer<float> buffer(2, 32);
        buffer.clear();
        juce::MidiBuffer midi;
        int position = 0;
        for (auto const& m : messages)
            midi.addEvent(m, position++);
        app.routeMidiInBlock = true;
        app.processBlock(buffer, midi);
    }

    /** What the message thread would run at its next round. */
    int runPosted() { return app.processPostedMidiCalls(); }

    int programIndex() { return app.getProgramBanks().getDefaultProgramBank().getDefaultProgramIndex(); }
};

inline std::string bindingElement(int number, char const* target, double min, double max, bool tap = false,
                                  char const* data = "null")
{
    return "{\"" + std::to_string(number) + "\":\"" + target + "\",\"Min\":" + std::to_string(min)
           + ",\"Max\":" + std::to_string(max) + ",\"Data\":" + data + ",\"Tap\":" + (tap ? "true" : "false") + "}";
}

} // namespace testing
} // namespace Tavrel

/*
 * Holds what the MIDI binding tests share: a small program prototype, throwaway folders, plain
 * file access, shorthand for bindings and learn messages, and a listener that counts. A test
 * typically builds a handler from the prototype and a path inside a TempFolder, arms it with a
 * binding that has no message yet, then feeds it a cc or pc message. The text helpers use stdio,
 * so a check of what is on disk does not rest on the reading and writing of the library's own File
 * class.
 */
#pragma once

#include "tavrel_components/midi/MidiLearnHandler.h"
#include "tavrel_components/parameters/Range.h"
#include "tavrel_components/programs/Program.h"
#include "tavrel_core/files/File.h"
#include "tavrel_core/json/JSONParser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace MidiTest
{
using namespace Tavrel;

/** A prototype with three named parameters and a bindings entry. */
inline Program makePrototype()
{
    Program p("Default", 3, "Rig", "Tests");
    p.registerParameter(0, "Output Level", 0.5f, Range<float>(0.0f, 1.0f));
    p.registerParameter(1, "Gain", 0.5f, Range<float>(0.0f, 1.0f));
    p.registerParameter(2, "Delay Time", 0.5f, Range<float>(0.0f, 1.0f));
    // The entry starts as null but has to exist: copyPresetBindingsIntoProgram returns false for a
    // program that lacks it.
    p.registerMetadata(MidiLearnHandler::presetBindingsMetadataKey, Variant());
    return p;
}

inline Variant parse(char const* text)
{
    Variant root;
    Result const r = JSONParser::parse(String(text), root);
    // ASSERT_* needs a function returning void, so a failed parse is recorded here and the caller
    // still gets root.
    EXPECT_TRUE(r.wasOk()) << text;
    return root;
}

/** A fresh folder removed with its files at the end of the test. */
struct TempFolder
{
    TempFolder()
    {
        // mkdtemp replaces the X characters in place, so this must be a writable array, and path
        // has to copy the result before the array goes out of scope.
        char pattern[] = "/tmp/midi-bindings-XXXXXX";
        char* const made = mkdtemp(pattern);
        EXPECT_NE(made, nullptr);
        path = made != nullptr ? made : "/tmp";
        owned = made != nullptr;
    }
    ~TempFolder()
    {
        // Only the folder made here goes: never the shared one a failed mkdtemp falls back to.
        std::error_code e;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        if (owned)
            std::filesystem::remove_all(path, e);
    }

    File folder() const { return File(String(path.c_str())); }
    File child(char const* name) const { return folder().getChildFile(String(name)); }

    std::string path;
    bool owned = false;
};

// A file that can't be opened reads as "", the same as an empty one; a test that needs the
// difference must check for it.
inline std::string readText(File const& file)
{
    FILE* f = std::fopen(file.getFullPath().getCharPointer(), "rb");
    if (f == nullptr)
        return {};
    std::string text;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
        text.append(buffer, n);
    std::fclose(f);
    return text;
}

inline void writeText(File const& file, std::string const& text)
{
    FILE* f = std::fopen(file.getFullPath().getCharPointer(), "wb");
    // A fatal failure leaves only this helper; the calling test runs on.
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

inline MidiBinding binding(MidiBinding::Type::Value type, int parameter, float min = 0.0f, float max = 1.0f,
                           Variant const& data = Variant(), bool tap = false)
{
    // None and -1 mean no message yet: learning fills both in.
    return MidiBinding(type, parameter, MidiMessageType::None, -1, min, max, data, tap);
}

inline MidiLearnMessage cc(int number)
{
    MidiLearnMessage m;
    m.messageType = MidiMessageType::ControlChange;
    m.messageNumber = static_cast<std::uint8_t>(number);
    m.value = 1.0f;
    return m;
}

inline MidiLearnMessage pc(int number)
{
    MidiLearnMessage m;
    m.messageType = MidiMessageType::ProgramChange;
    m.messageNumber = static_cast<std::uint8_t>(number);
    return m;
}

/** Counts the notifications of each scope and keeps the last one. */
struct RecordingListener : MidiBindingChangeListener
{
    void onPresetMidiBindingChanged(MidiBindingChangeBroadcaster*, MidiBinding const& b,
                                    MidiBindingChangeType::Value change) override
    {
        ++presetCalls;
        last = b;
        lastChange = change;
    }
    void onGlobalMidiBindingChanged(MidiBindingChangeBroadcaster*, MidiBinding const& b,
                                    MidiBindingChangeType::Value change) override
    {
        ++globalCalls;
        last = b;
        lastChange = change;
    }
    int presetCalls = 0;
    int globalCalls = 0;
    MidiBinding last;
    // Learnt is also the starting value, so checking for it means something only together with a
    // call count.
    MidiBindingChangeType::Value lastChange = MidiBindingChangeType::Learnt;
};

} // namespace MidiTest

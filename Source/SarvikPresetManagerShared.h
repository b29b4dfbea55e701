#pragma once

// What the preset manager's sources share: text conversion, the favourites, dialog callbacks,
// the alert texts, the lock of the live banks and the working copies of a bank. Only for
// SarvikPresetManager*.cpp.

#include "Source/SarvikAudioApplication.h"
#include "Source/SarvikFavoritePresetsHandler.h"
#include "Source/SarvikPresetManager.h"
#include "tavrel_components/programs/ProgramBank.h"

#include <functional>
#include <mutex>
#include <utility>

namespace SarvikPresetManagerShared
{
inline juce::String toJuce(Tavrel::String const& text)
{
    return text.toJuceString();
}
inline Tavrel::String toTavrel(juce::String const& text)
{
    return Tavrel::String(text);
}

inline SarvikFavoritePresetsHandler& favorites()
{
    return Tavrel::Singleton<SarvikFavoritePresetsHandler>::getInstance();
}

inline juce::ModalComponentManager::Callback* callbackFor(std::function<void()> afterwards)
{
    return juce::ModalCallbackFunction::create([afterwards = std::move(afterwards)](int) {
        if (afterwards)
            afterwards();
    });
}

inline char const* const errorTitle = "Error";
inline char const* const warningTitle = "Warning";
inline char const* const closeButton = "Close";
inline char const* const permissionsNote = "\nPlease check your user permissions for the Bank path:\n\n";

/** Held for each change of the live banks and their programs and for each copy of a preset,
    never across a dialog or a file write: first the setters' lock, under which the module
    controller writes the current program's entries (a host thread saving the state among them),
    then the bridge's lock of the banks, under which blocks and host threads write its values. */
struct ProgramBanksLock
{
    explicit ProgramBanksLock(SarvikAudioApplication& app) : setters(app.lockParameterSetters()), programs(app) {}

    std::unique_lock<std::recursive_mutex> const setters;
    Tavrel::juce_ext::AudioApplication::ScopedProgramBanksLock const programs;
};

/** The live bank without its programs: what reading its file keeps of it (name, prototype,
    application, read-only flag and metadata). None of it is written off the message thread, so
    it is read without the banks' lock; the programs, the current one among them, are not read. */
inline Tavrel::ProgramBank shellOf(Tavrel::ProgramBank const& live)
{
    Tavrel::ProgramBank shell(live.getName(), live.getPrototypeProgram(), live.getApplicationDescriptor());
    shell.getMetadata() = live.getMetadata();
    shell.setReadOnly(live.isReadOnly());
    return shell;
}
} // namespace SarvikPresetManagerShared

/** The working copy of a bank as its file holds it, and the copy that goes back to the file.
    Both start from the live bank's shell: the file's programs replace its own on reading. */
struct SarvikPresetManager::BankUpdate
{
    explicit BankUpdate(Tavrel::ProgramBank const& live)
        : working(SarvikPresetManagerShared::shellOf(live)),
          toWrite(working)
    {}

    Tavrel::ProgramBank working;
    Tavrel::ProgramBank toWrite;
    Tavrel::File file;
};

#pragma once

// The set-up the application's benchmarks share: a private data home for the plug-in's folders
// (with the generated main archive or the stand-in cabinets when a benchmark needs them), the
// presets folder in it, the application's window opened on a page and closed again, and a main
// that runs the benchmarks with JUCE's GUI side up.

#include "Source/PluginProperties.h"
#include "Source/PluginVersionChecker.h"
#include "Source/SarvikAudioApplicationEditor.h"
#include "Source/SarvikModel.h"
#include "Source/core/SarvikSlot.h"
#include "Source/graphics/look_and_feel/SarvikLookAndFeel.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

namespace SarvikBench
{
/** A private XDG data home made from "<temp>/<prefix>XXXXXX" (the program stops when it cannot be
    made), with XDG_DATA_HOME pointed at it and XDG_DATA_DIRS at a folder that does not exist; it
    is removed with everything in it when the object goes. */
class DataHome
{
public:
    explicit DataHome(std::string const& prefix)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        path = pattern;
        ::setenv("XDG_DATA_HOME", pattern.c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (pattern + "/none").c_str(), 1);
    }
    ~DataHome()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    DataHome(DataHome const&) = delete;
    DataHome& operator=(DataHome const&) = delete;

    /** The plug-in's resources folder in the data home, made when missing. */
    std::filesystem::path resources() const
    {
        std::filesystem::path const folder = path / "Velmora" / "Brevanti Lumo OD" / "Resources";
        std::filesystem::create_directories(folder);
        return folder;
    }

    /** Copies the generated main archive from the build's archive folder into the resources. */
    DataHome const& withMainArchive(char const* archiveFolder) const
    {
        std::filesystem::copy_file(std::string(archiveFolder) + "/Brevanti Lumo OD.rsc",
                                   resources() / "Brevanti Lumo OD.rsc",
                                   std::filesystem::copy_options::overwrite_existing);
        return *this;
    }

    /** Copies every model's own archive (every ".rsc" but the main one) from the build's archive
        folder into the resources; an archive that cannot be copied is left out. */
    DataHome const& withModelArchives(char const* archiveFolder) const
    {
        std::error_code error;
        for (auto const& entry : std::filesystem::directory_iterator(archiveFolder, error))
            if (entry.path().extension() == ".rsc" && entry.path().filename() != "Brevanti Lumo OD.rsc")
                std::filesystem::copy_file(entry.path(), resources() / entry.path().filename(),
                                           std::filesystem::copy_options::overwrite_existing, error);
        return *this;
    }

    /** Copies every file of the folder (the generated stand-in cabinets) into the resources'
        cabinet folder; a file that cannot be copied is left out. */
    DataHome const& withCabinets(char const* cabinetFolder) const
    {
        std::filesystem::path const cabinets = resources() / "Cabinet";
        std::filesystem::create_directories(cabinets);
        std::error_code error;
        for (auto const& entry : std::filesystem::directory_iterator(cabinetFolder, error))
            std::filesystem::copy_file(entry.path(), cabinets / entry.path().filename(), error);
        return *this;
    }

private:
    std::filesystem::path path;
};

/** The plug-in's presets folder (inside the data home). */
inline juce::File presetsFolder()
{
    return Tavrel::Singleton<PluginProperties const>::getInstance().getProgramBanksFolder().toJuceFile();
}

/** Deletes the presets folder with everything in it and makes it again, empty. */
inline void emptyPresetsFolder()
{
    presetsFolder().deleteRecursively();
    presetsFolder().createDirectory();
}

/** The application's window on the desktop showing `view`, after five idle ticks and 50 ms of
    the message loop (its pages built and painted once). Close it with closeWindow. */
inline std::unique_ptr<SarvikAudioApplicationEditor> openWindow(SarvikAudioApplication& app,
                                                                SarvikAudioApplicationEditor::View::Value view)
{
    std::unique_ptr<SarvikAudioApplicationEditor> editor(
        dynamic_cast<SarvikAudioApplicationEditor*>(app.createEditorIfNeeded()));
    editor->addToDesktop(0);
    editor->setVisible(true);
    editor->setActiveView(view);
    for (int i = 0; i < 5; ++i)
        editor->idle(true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    return editor;
}

/** Tells the application its window goes, then deletes it. */
inline void closeWindow(SarvikAudioApplication& app, std::unique_ptr<SarvikAudioApplicationEditor>& editor)
{
    app.editorBeingDeleted(editor.get());
    editor.reset();
}

/** The first effect slot from the first to `last` that holds the model; when none does, the
    model is placed into the first effect slot. */
inline int effectSlotOf(SarvikAudioApplication& app, Sarvik::Model::Value model, int last = Sarvik::Slot::Effect8)
{
    for (int slot = Sarvik::Slot::Effect1; slot <= last; ++slot)
        if (auto* instance = app.controller.getInstance(slot))
            if (instance->getModel() == model)
                return slot;
    app.controller.insertModule(model, Sarvik::Slot::Effect1, nullptr);
    return Sarvik::Slot::Effect1;
}

/** What runWithJuce sets up besides JUCE (flags, combined with |). */
enum JuceSetUp : unsigned
{
    plainJuce = 0,
    /** The plug-in's look is made the default one. */
    pluginLook = 1,
    /** The update checker asks no publisher. */
    noUpdateCheck = 2
};

/** Runs the benchmarks the command line asks for with JUCE's GUI side up (shut down before the
    program's static objects go); 1 when the command line has arguments it does not know. */
inline int runWithJuce(int argc, char** argv, unsigned setUp = plainJuce)
{
    if ((setUp & noUpdateCheck) != 0)
        SarvikVersionChecker::setEndpoint({});
    juce::ScopedJuceInitialiser_GUI juce;
    if ((setUp & pluginLook) != 0)
        SarvikLookAndFeel::makeDefault();
    benchmark::Initialize(&argc, argv);
    int result = 0;
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        result = 1;
    else
        benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return result;
}
} // namespace SarvikBench

#pragma once

// The set-up the application's benchmarks share: a private data home for the plug-in's folders
// (with the generated main archive or the stand-in cabinets when a benchmark needs them), the
// presets folder in it, and a main that runs the benchmarks with JUCE's GUI side up.

#include "Source/PluginProperties.h"
#include "Source/PluginVersionChecker.h"
#include "Source/graphics/look_and_feel/SarvikLookAndFeel.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <filesystem>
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

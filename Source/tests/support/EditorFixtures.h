#pragma once

// Fixtures of the tests that run the real application and its editor window: a private data home
// with the resource archive, the message loop pumped until something holds, the application with
// its window made and closed as a host does, bank files written into the presets folder, and the
// preset menu read back as text. Include it from the test file; the program links
// sarvik_test_support.

#include "Source/DesktopServices.h"
#include "Source/SarvikAudioApplication.h"
#include "Source/SarvikAudioApplicationEditor.h"
#include "Source/tests/support/Snapshots.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace SarvikTestSupport
{
/** A temporary XDG data home, set up before JUCE and anything that asks for the plug-in's folders,
    and removed at the end. The folder is made from "<temp>/<prefix>XXXXXX". */
class DataHome : public ::testing::Environment
{
public:
    /** Whether the generated main archive is installed under the plug-in's resources. */
    enum class Archive
    {
        installed,
        none
    };
    /** Whether HOME points into the folder too (the stand-alone holder keeps its settings file there). */
    enum class Home
    {
        kept,
        inside
    };

    explicit DataHome(std::string prefix, Archive archive = Archive::installed, Home home = Home::kept);

    void SetUp() override;
    void TearDown() override;

    std::filesystem::path const& folder() const noexcept { return path; }

private:
    std::string const prefix;
    Archive const archive;
    Home const home;
    std::filesystem::path path;
};

/** Registers a DataHome and then JUCE's GUI side (JuceEnvironment) as the program's environments:
    set up in this order, torn down in the reverse. Called once, at namespace scope of a test file.
    Returns the data home. */
DataHome* addDataHomeAndJuce(std::string prefix, DataHome::Archive archive = DataHome::Archive::installed,
                             DataHome::Home home = DataHome::Home::kept);

/** Whether there is a display to put windows on (there is none without xvfb-run). */
bool haveDisplay();

/** Runs the message loop until the condition holds or the time (ms) is up; false when it is up. */
bool pumpUntil(std::function<bool()> const& condition, int maxMs = 2000);

/** Runs the message loop for the time (ms). */
void pumpFor(int ms);

/** A left click at the position (in the peer's component) through the window's peer, as the
    windowing system delivers it, with the keys given held (they are in ModifierKeys'
    currentModifiers meanwhile, where the click handlers read them). Each click is a second after
    the one before, so no two make a double click. */
void clickThroughPeer(juce::ComponentPeer& peer, juce::Point<float> position, juce::ModifierKeys keys);

/** The plug-in's presets folder (inside the data home). */
juce::File presetsFolder();

/** Deletes the presets folder with everything in it and makes it again, empty. */
void emptyPresetsFolder();

/** The fixture of the window tests: each test is skipped without a display and starts on an
    empty presets folder. */
class WindowTest : public ::testing::Test
{
protected:
    void SetUp() override;
};

/** Records what the window asks of the desktop. */
struct RecordingDesktop : DesktopServices
{
    bool openUrlInBrowser(juce::URL const& url) override;
    bool revealFolder(juce::File const& folder) override;
    juce::StringArray urls, folders;
};

/** One preset of a bank the test writes. */
struct PresetSpec
{
    juce::String name;
    bool readOnly = false;
};

/** The application over the private presets folder and, when open, its editor window on the
    desktop, made the way a host makes it. */
struct EditorRig
{
    using App = SarvikAudioApplication;
    using Editor = SarvikAudioApplicationEditor;

    EditorRig() { restart(); }
    ~EditorRig() { close(); }

    /** Closes the window and makes a new application (which reads the presets folder again). */
    void restart();
    /** Opens a new window (closing the one open), on the desktop unless told otherwise. */
    Editor& open(bool onDesktop = true);
    /** Takes the window off the desktop and deletes it, as the plug-in wrappers do. */
    void close();

    Tavrel::ProgramBankAggregator& banks() { return app->getProgramBanks(); }
    int bankIndex(char const* name) { return banks().getProgramBankIndex(Tavrel::String(name)); }
    void setSession(char const* key, Tavrel::Variant const& value);
    /** The session value as text; "<not text>" when it is no text. */
    juce::String session(char const* key);

    std::unique_ptr<App> app;
    std::unique_ptr<Editor> editor;
};

/** Writes a bank file into the presets folder (before the application that reads it is made); a
    test failure when it cannot. */
void writeBank(SarvikAudioApplication& app, juce::String const& name, std::vector<PresetSpec> const& presets,
               bool readOnly);

/** "<stem> 0001" and on: banks keep their presets in name order. */
std::vector<PresetSpec> numbered(char const* stem, int count);

/** The preset menu as text: items separated by "; ", a sub-menu's items in braces. Flags: [x]
    ticked, [off] disabled, [edit] rename and remove buttons shown, "|" a column break after the
    item; a preset item shows its id after "#" (operation items carry the framework's marker of an
    item with an action, -1, and no id of their own); a separator is "--". */
juce::String describe(juce::PopupMenu const& menu);

/** The sub-menu of the item with that text at the menu's top level; null when there is none. */
juce::PopupMenu const* subMenu(juce::PopupMenu const& menu, juce::String const& name);

/** The first item with that text, sub-menus searched; null when there is none. */
juce::PopupMenu::Item const* findItem(juce::PopupMenu const& menu, juce::String const& text);

/** Chooses a preset item as the selector does when its menu returns the id. */
void choose(SarvikAudioApplicationEditor& editor, int id);

/** Renders each of the window's views at each scale (the window sized to 1600 × 900 times the
    scale and idled once per view), handing the image, its snapshot name ("amp_0.75") and the
    scale to the check. */
void forEachViewAtScales(
    SarvikAudioApplicationEditor& editor, std::vector<double> const& scales,
    std::function<void(juce::Image const& image, juce::String const& name, double scale)> const& check);

/** The name of the current preset of the current bank. */
juce::String currentPresetName(SarvikAudioApplication& app);
} // namespace SarvikTestSupport

/*
 * Gives tests a real application to work on, from its folders on disk to its open editor, and
 * reads results back as text. DataHome redirects the environment variables before JuceEnvironment
 * is set up, and the folder calls below then work through PluginProperties. writeBank borrows from
 * a running application and saves a file, which EditorRig::restart lets a new application read.
 * Anything asynchronous is waited for by pumpUntil, which runs the message loop on the calling
 * thread.
 */
#include "Source/tests/support/EditorFixtures.h"

#include "Source/PluginProperties.h"
#include "Source/SarvikPresetPersistanceManager.h"
#include "tavrel_components/programs/ProgramBank.h"

#include <cstdlib>
#include <iterator>
#include <system_error>
#include <utility>

namespace SarvikTestSupport
{
DataHome::DataHome(std::string prefix_, Archive archive_, Home home_)
    : prefix(std::move(prefix_)),
      archive(archive_),
      home(home_)
{}

void DataHome::SetUp()
{
    // mkdtemp overwrites the six X characters in place, so the string must be writable and holds
    // the real folder name afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    path = pattern;
    if (archive == Archive::installed)
    {
        std::filesystem::path const resources = path / "Velmora" / "Brevanti Lumo OD" / "Resources";
        std::filesystem::create_directories(resources);
        std::filesystem::copy_file(std::string(SARVIK_RESOURCE_ARCHIVE_DIR) + "/Brevanti Lumo OD.rsc",
                                   resources / "Brevanti Lumo OD.rsc",
                                   std::filesystem::copy_options::overwrite_existing);
    }
    ::setenv("XDG_DATA_HOME", pattern.c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (pattern + "/none").c_str(), 1);
    if (home == Home::inside)
        ::setenv("HOME", pattern.c_str(), 1);
}

void DataHome::TearDown()
{
    // With an error code the removal reports failure instead of throwing, so a file that cannot be
    // deleted does not end the run.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

DataHome* addDataHomeAndJuce(std::string prefix, DataHome::Archive archive, DataHome::Home home)
{
    // GoogleTest owns and deletes registered environments, so callers must not delete the returned
    // pointer. Its folder() is empty until SetUp has run.
    auto* dataHome = new DataHome(std::move(prefix), archive, home);
    ::testing::AddGlobalTestEnvironment(dataHome);
    ::testing::AddGlobalTestEnvironment(new JuceEnvironment);
    return dataHome;
}

bool haveDisplay()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

bool pumpUntil(std::function<bool()> const& condition, int maxMs)
{
    // The condition is tested before the clock, so it runs at least once even with maxMs 0, and
    // one that already holds returns without dispatching a message.
    auto const end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(maxMs);
    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
    return true;
}

void pumpFor(int ms)
{
    // The condition never holds, so running out of time is the normal end and the false result is
    // dropped.
    pumpUntil([] { return false; }, ms);
}

void clickThroughPeer(juce::ComponentPeer& peer, juce::Point<float> position, juce::ModifierKeys keys)
{
    static int clicks = 0;
    juce::ModifierKeys::currentModifiers = keys;
    // The counter outlives the call and spreads the time stamps: two clicks really made 5 ms apart
    // are stamped 1005 ms apart.
    auto const t = juce::Time::currentTimeMillis() + 1000 * clicks++;
    auto const pressed = keys.withFlags(juce::ModifierKeys::leftButtonModifier);
    // JUCE works out press and release from the change in button flags, so the pointer first
    // arrives with no button, then presses 10 ms later and lets go after another 10.
    for (auto [mods, at] : {std::pair{keys, t}, std::pair{pressed, t + 10}, std::pair{keys, t + 20}})
        peer.handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, position, mods,
                              juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, at);
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
}

juce::File presetsFolder()
{
    return Tavrel::Singleton<PluginProperties const>::getInstance().getProgramBanksFolder().toJuceFile();
}

void emptyPresetsFolder()
{
    presetsFolder().deleteRecursively();
    presetsFolder().createDirectory();
}

void WindowTest::SetUp()
{
    // The skip returns from this function only, so a derived SetUp must check IsSkipped before it
    // goes on.
    if (!haveDisplay())
        GTEST_SKIP() << "the window tests need a display: run them under xvfb-run -a";
    emptyPresetsFolder();
}

bool RecordingDesktop::openUrlInBrowser(juce::URL const& url)
{
    urls.add(url.toString(true));
    return true;
}

bool RecordingDesktop::revealFolder(juce::File const& folder)
{
    folders.add(folder.getFullPathName());
    return true;
}

void EditorRig::restart()
{
    close();
    // The old application is destroyed before the new one is constructed; assigning make_unique
    // directly would have both alive for a while.
    app.reset();
    app = std::make_unique<App>();
}

EditorRig::Editor& EditorRig::open(bool onDesktop)
{
    // createEditorIfNeeded hands back the active editor when there is one, so the old one has to
    // go first to get a new window.
    close();
    editor.reset(dynamic_cast<Editor*>(app->createEditorIfNeeded()));
    if (editor != nullptr && onDesktop)
    {
        editor->addToDesktop(0);
        editor->setVisible(true);
    }
    return *editor;
}

void EditorRig::close()
{
    if (editor != nullptr && editor->isOnDesktop())
        editor->removeFromDesktop();
    // As the plug-in wrappers do before they delete the editor.
    if (editor != nullptr)
        app->editorBeingDeleted(editor.get());
    editor.reset();
}

void EditorRig::setSession(char const* key, Tavrel::Variant const& value)
{
    (void)app->setSessionMetadataValue(Tavrel::String(key), value);
}

juce::String EditorRig::session(char const* key)
{
    Tavrel::Variant const& v = app->getSessionMetadataValue(Tavrel::String(key));
    return v.isString() ? v.stringValue().toJuceString() : juce::String("<not text>");
}

void writeBank(SarvikAudioApplication& app, juce::String const& name, std::vector<PresetSpec> const& presets,
               bool readOnly)
{
    // The prototype and descriptor come from the first bank, so the application must have at least
    // one.
    Tavrel::ProgramBank& first = app.getProgramBanks()[0];
    Tavrel::ProgramBank bank(Tavrel::String(name), first.getPrototypeProgram(), first.getApplicationDescriptor());
    for (auto const& p : presets)
    {
        Tavrel::Program program =
            Tavrel::Program::buildFromPrototype(Tavrel::String(p.name), first.getPrototypeProgram());
        program.setReadOnly(p.readOnly);
        bank.addProgram(program, false);
    }
    bank.removeProgram(0);
    bank.setReadOnly(readOnly);
    bank.setDefaultProgramIndex(0);
    // A failed save returns from this function only; the calling test carries on unless it checks
    // for the failure.
    SarvikPresetPersistanceManager persistence;
    ASSERT_TRUE(persistence.saveToFile(Tavrel::File(presetsFolder().getChildFile(name + ".bank")), bank).wasOk());
}

std::vector<PresetSpec> numbered(char const* stem, int count)
{
    std::vector<PresetSpec> presets;
    // Padding makes name order match number order up to 9999; without it "Lead 10" would sort
    // before "Lead 2".
    for (int i = 1; i <= count; ++i)
        presets.push_back({juce::String(stem) + " " + juce::String(i).paddedLeft('0', 4)});
    return presets;
}

juce::String describe(juce::PopupMenu const& menu)
{
    juce::StringArray parts;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        juce::PopupMenu::Item const& item = it.getItem();
        if (item.isSeparator)
        {
            parts.add("--");
            continue;
        }
        // Marks are added in a fixed order, so a ticked, disabled item "Lead" with id 7 reads
        // "Lead #7 [x] [off]".
        juce::String text = item.text;
        if (item.itemID > 0)
            text << " #" << item.itemID;
        bool ticked = item.isTicked;
        if (auto* custom = dynamic_cast<PopupMenuEditableAndRemovableItem*>(item.customComponent.get()))
        {
            // For these items the tick of the custom component replaces the one of the menu item.
            ticked = custom->isTicked;
            if (custom->getRenameButton().isVisible() || custom->getRemoveButton().isVisible())
                text << " [edit]";
        }
        if (ticked)
            text << " [x]";
        if (!item.isEnabled)
            text << " [off]";
        if (item.subMenu != nullptr)
            text << " {" << describe(*item.subMenu) << "}";
        if (item.shouldBreakAfter)
            text << " |";
        parts.add(text);
    }
    return parts.joinIntoString("; ");
}

juce::PopupMenu const* subMenu(juce::PopupMenu const& menu, juce::String const& name)
{
    // The first match ends the search, even if it has no sub-menu. The pointer belongs to the
    // menu, which must outlive its use.
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (it.getItem().text == name)
            return it.getItem().subMenu.get();
    return nullptr;
}

juce::PopupMenu::Item const* findItem(juce::PopupMenu const& menu, juce::String const& text)
{
    // The result points into the menu searched, so do not pass a temporary and keep the pointer.
    for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();)
        if (it.getItem().text == text)
            return &it.getItem();
    return nullptr;
}

void choose(SarvikAudioApplicationEditor& editor, int id)
{
    editor.getPresetSelector().setSelectedId(id, juce::sendNotificationAsync);
    // The notification is handled only once the message loop runs. The wait's result is dropped,
    // so after the default 2000 ms this returns even if the selection is still pending.
    pumpUntil([&] { return !editor.hasPendingPresetSelection(); });
}

juce::String currentPresetName(SarvikAudioApplication& app)
{
    return app.getProgramBanks().getDefaultProgramBank().getDefaultProgram().getName().toJuceString();
}
void forEachViewAtScales(
    SarvikAudioApplicationEditor& editor, std::vector<double> const& scales,
    std::function<void(juce::Image const& image, juce::String const& name, double scale)> const& check)
{
    using Editor = SarvikAudioApplicationEditor;
    // The order must follow the values of Editor::View, as the index is cast to one; the assertion
    // catches a wrong count but not a wrong order.
    char const* const names[] = {"stomps", "amp", "cab", "equalizer", "effects"};
    static_assert(std::size(names) == Editor::View::count);
    for (double scale : scales)
    {
        // Sizes are cut to whole pixels: 0.75 gives 1200 by 675.
        editor.setSize(static_cast<int>(1600 * scale), static_cast<int>(900 * scale));
        for (int view = 0; view < Editor::View::count; ++view)
        {
            editor.setActiveView(static_cast<Editor::View::Value>(view));
            editor.idle(true);
            check(render(editor), juce::String(names[view]) + "_" + juce::String(scale, 2), scale);
        }
    }
}

} // namespace SarvikTestSupport

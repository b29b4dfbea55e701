// Under test: SarvikController, SarvikModuleEditor and SarvikAudioApplicationEditor.
// The module panels and the editor window: while a window is linked to the controller, the panel
// of every instance the controller holds (placed in a slot or parked in the cache, and every
// instance made later) works through it; once the window goes, every panel is left without one
// and refuses to act.

#include "Source/PluginProperties.h"
#include "Source/SarvikAudioApplication.h"
#include "Source/SarvikAudioApplicationEditor.h"
#include "Source/SarvikController.h"
#include "Source/SarvikModuleEditor.h"
#include "Source/tests/support/EditorTestSupport.h"
#include "tavrel_core/tests/FileTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

/** The editor window builds alert windows, which need a display (run under xvfb-run -a). */
static bool windowsCanBeBuilt()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

namespace
{
using App = SarvikAudioApplication;
using Instance = SarvikModule::Instance;

std::string& dataHome()
{
    static std::string folder;
    return folder;
}

struct Window : SarvikAudioApplicationEditor
{
    explicit Window(App& app) : SarvikAudioApplicationEditor(app, "Window") {}
};

/** Every instance the controller holds: the placed ones, then the cached ones. */
std::vector<Instance*> heldInstances(SarvikController const& controller)
{
    std::vector<Instance*> held;
    for (int slot = 0; slot < Sarvik::Slot::count; ++slot)
        if (Instance* const instance = controller.getInstance(slot))
            held.push_back(instance);
    for (int i = 0; i < controller.getNumCachedInstances(); ++i)
        held.push_back(controller.getCachedInstance(i));
    return held;
}

/** How many of the held instances' panels have `expected` as master editor; the count of panels. */
std::pair<int, int> panelsWith(SarvikController const& controller, Tavrel::juce_ext::AudioApplicationEditor* expected)
{
    int matching = 0, panels = 0;
    for (Instance* const instance : heldInstances(controller))
        if (SarvikModuleEditor* const panel = SarvikModuleEditor::of(instance))
        {
            ++panels;
            matching += panel->getMasterEditor() == expected ? 1 : 0;
        }
    return {matching, panels};
}

} // namespace

TEST(ControllerMasterEditor, EveryHeldPanelWorksThroughTheLinkedWindowUntilItCloses)
{
    if (!windowsCanBeBuilt())
        GTEST_SKIP() << "the editor window needs a display (run under xvfb-run -a)";
    App app;
    SarvikController& controller = app.controller;
    ASSERT_NE(controller.getInstance(0), nullptr) << "the factory rig places its first stomp box";
    controller.removeModule(0);
    ASSERT_GE(controller.getNumCachedInstances(), 1);

    auto const [before, panels] = panelsWith(controller, nullptr);
    ASSERT_GT(panels, 1) << "the instances carry the editor's panels";
    EXPECT_EQ(before, panels) << "no window yet";

    Instance* kept = nullptr;
    {
        Window window(app);
        controller.setAudioApplicationEditor(&window);
        auto const [linked, all] = panelsWith(controller, &window);
        EXPECT_EQ(linked, all) << "placed and cached panels get the window";

        // An instance made while the window is linked (no Scream is cached) gets it as well.
        Instance* const made = controller.insertModule(Sarvik::Model::Scream, 0, nullptr);
        ASSERT_NE(made, nullptr);
        ASSERT_NE(SarvikModuleEditor::of(made), nullptr);
        EXPECT_EQ(SarvikModuleEditor::of(made)->getMasterEditor(), &window);
        EXPECT_TRUE(SarvikModuleEditor::of(made)->isLive());
        kept = made;
    }
    // The window's last message leaves every panel without a master editor: they do nothing.
    EXPECT_EQ(controller.getAudioApplicationEditor(), nullptr);
    auto const [cleared, all] = panelsWith(controller, nullptr);
    EXPECT_EQ(cleared, all);
    SarvikModuleEditor* const panel = SarvikModuleEditor::of(kept);
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->isLive());
    EXPECT_TRUE(panel->resetAudioProcessorToDefaultSettings(false).failed());
    EXPECT_TRUE(panel->resetAudioProcessorToDefaultSettings(false).message.equals(Tavrel::String("KO")));
}

TEST(ControllerMasterEditor, UnlinkingOrReplacingTheWindowMovesEveryPanel)
{
    if (!windowsCanBeBuilt())
        GTEST_SKIP() << "the editor window needs a display (run under xvfb-run -a)";
    App app;
    SarvikController& controller = app.controller;
    Window first(app), second(app);
    controller.setAudioApplicationEditor(&first);
    controller.setAudioApplicationEditor(&second);
    auto const [onSecond, all] = panelsWith(controller, &second);
    EXPECT_GT(all, 0);
    EXPECT_EQ(onSecond, all);
    controller.setAudioApplicationEditor(nullptr);
    EXPECT_EQ(panelsWith(controller, nullptr).first, all);
}

int main(int argc, char** argv)
{
    // Removed with everything in it once the tests have run.
    TavrelTest::ScratchFolder const folder("velmora-master-editor-");
    dataHome() = !folder.path().empty() ? folder.path() : "/tmp";
    setenv("XDG_DATA_HOME", dataHome().c_str(), 1);
    setenv("XDG_DATA_DIRS", (dataHome() + "/nowhere").c_str(), 1);
    return Sarvik::testing::runTestsWithJuce(argc, argv);
}

// The plug-in's identity and folders: descriptor values, one shared instance, the folder mapping
// under a private data home, folders written into created on first use, resources never created.

#include "Source/PluginProperties.h"
#include "tavrel_core/tests/FileTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{
// Points the data home at a fresh folder before the properties are first built, so the test never
// touches the user's real folders.
std::string const& dataHome()
{
    // Removed with everything in it when the program ends.
    static TavrelTest::ScratchFolder const scratch("velmora-properties-");
    static std::string const folder = [] {
        std::string const path = !scratch.path().empty() ? scratch.path() : "/tmp";
        setenv("XDG_DATA_HOME", path.c_str(), 1);
        setenv("XDG_DATA_DIRS", (path + "/nowhere").c_str(), 1);
        return path;
    }();
    return folder;
}

PluginProperties const& properties()
{
    dataHome();
    return Tavrel::Singleton<PluginProperties const>::getInstance();
}

std::string path(Tavrel::File const& file)
{
    return file.getFullPath().toStdString();
}
} // namespace

TEST(PluginProperties, DescriptorValues)
{
    PluginProperties const& p = properties();
    EXPECT_EQ(p.getId(), 0x4B565258);
    EXPECT_EQ(p.getName().toStdString(), "Brevanti Lumo OD");
    EXPECT_EQ(p.getInternalName().toStdString(), "Brevanti Lumo OD");
    EXPECT_EQ(p.getShortName().toStdString(), "LumoOD");
    EXPECT_EQ(p.getDescription().toStdString(), "Brevanti Lumo OD");
    EXPECT_EQ(p.getVendor().toStdString(), "Velmora");
    EXPECT_EQ(p.getSite().toStdString(), PluginProperties::getConfiguredSite());
    EXPECT_EQ(p.getVersion(), 1000);
    EXPECT_EQ(p.getVersionAsString(false).toStdString(), "1.0.0");
    EXPECT_EQ(p.getInternalId().toStdString(), "1");
    EXPECT_EQ(p.getInternalVersion().toStdString(), "1.0.0");
    EXPECT_EQ(p.getNumInputChannels(), 2);
    EXPECT_EQ(p.getNumOutputChannels(), 2);
    EXPECT_FALSE(p.isDoublePrecision());
    EXPECT_EQ(p.getNumParameters(), 992);
    EXPECT_EQ(p.getProgramBanksExtension().toStdString(), "json");
    EXPECT_EQ(p.getCabinetExtension().toStdString(), "vqc");
    EXPECT_EQ(p.getBinaryResourcesExtension().toStdString(), "rsc");
    EXPECT_EQ(p.getGlobalMidiBindingsFileExtension().toStdString(), "vqmb");
    EXPECT_EQ(p.getApplicationManualUrl().toString(false).toStdString(),
              PluginProperties::getConfiguredManualAddress());
}

TEST(PluginProperties, UserDataFoldersAreSharedAndCreatedWhenMissing)
{
    PluginProperties const& p = properties();
    EXPECT_EQ(&p, &Tavrel::Singleton<PluginProperties const>::getInstance());
    std::string const root = dataHome() + "/Velmora/Brevanti Lumo OD";

    // The main resources file first: it still lies in the resources folder.
    EXPECT_EQ(path(p.getMainBinaryResourcesFile()), path(p.getBinaryResourcesFolder()) + "/Brevanti Lumo OD.rsc");

    EXPECT_EQ(path(p.getProgramBanksFolder()), root + "/Presets");
    EXPECT_EQ(path(p.getFavoritePresetsFile()), root + "/Presets/FavoritePresets.ahf");
    EXPECT_EQ(path(p.getGlobalMidiBindingsFile()), root + "/Presets/GlobalMidiBindings.vqmb");
    EXPECT_EQ(path(p.getModelSettingsFolder()), root + "/Settings/Models");
    EXPECT_EQ(path(p.getModelBlocksSettingsRootFolder()), root + "/Settings/Blocks");
    EXPECT_TRUE(p.getProgramBanksFolder().existsAsDirectory());
    EXPECT_TRUE(p.getModelSettingsFolder().existsAsDirectory());
    EXPECT_TRUE(p.getModelBlocksSettingsRootFolder().existsAsDirectory());
    // Files are not created, only their folders.
    EXPECT_FALSE(p.getFavoritePresetsFile().exists());

    // Installed resources are looked up, never created.
    EXPECT_EQ(path(p.getCabinetFolder()), path(p.getBinaryResourcesFolder()) + "/Cabinet");
    EXPECT_FALSE(p.getBinaryResourcesFolder().exists());
    // The same objects every time.
    EXPECT_EQ(&p.getModelSettingsFolder(), &properties().getModelSettingsFolder());
}

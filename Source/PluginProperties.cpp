/*
 * Fills in the plug-in's fixed identity and works out the paths of its user data and installed
 * resources. User paths go through userData(), which creates a missing folder; resource paths
 * build on getBinaryResourcesFolder(), which only searches. The path getters keep their result in
 * a function-local static, so the disk is consulted on the first call and later calls return the
 * stored path.
 */
#include "Source/PluginProperties.h"

// The publisher's addresses are build settings (CMake cache variables); these are the defaults.
#ifndef VELMORA_SITE_URL
#define VELMORA_SITE_URL "https://www.velmora.audio"
#endif
#ifndef VELMORA_MANUAL_URL
#define VELMORA_MANUAL_URL "https://www.velmora.audio/brevanti-lumo-od/manual"
#endif

namespace
{
using Tavrel::File;

// Starts with a slash because userData() joins it straight onto the shared folder's path.
constexpr char const* userDataTail = "/Velmora/Brevanti Lumo OD";
constexpr char const* resourcesTail = "Velmora/Brevanti Lumo OD/Resources";

// With isFolder false the tail names a file: "/Presets/FavoritePresets.ahf" creates at most the
// folders down to Presets and leaves the file itself to whoever writes it.
File userData(char const* tail, bool isFolder)
{
    File const file(File::getSpecialLocation(File::SpecialLocation::sharedUsers).getFullPath() + userDataTail + tail);
    File const folder = isFolder ? file : file.getParentDirectory();
    if (!folder.existsAsDirectory())
        folder.createDirectory();
    return file;
}
} // namespace

PluginProperties::PluginProperties()
{
    // Packs four characters into one integer, the first in the highest byte: 'K', 'V', 'R', 'X'
    // give 0x4B565258, which still fits a positive 32-bit int.
    setId(static_cast<int>((static_cast<unsigned>('K') << 24) | (static_cast<unsigned>('V') << 16)
                           | (static_cast<unsigned>('R') << 8) | static_cast<unsigned>('X')));
    setName("Brevanti Lumo OD");
    setShortName("LumoOD");
    setDescription("Brevanti Lumo OD");
    setVendor("Velmora");
    setSite(getConfiguredSite());
    setVersionFromString("1.0.0");
    setInternalId("1");
    setInternalVersion("1.0.0");
    setNumInputChannels(2);
    setNumOutputChannels(2);
    setDoublePrecision(false);
    setNumParameters(992);
}

char const* PluginProperties::getConfiguredSite() noexcept
{
    return VELMORA_SITE_URL;
}
char const* PluginProperties::getConfiguredManualAddress() noexcept
{
    return VELMORA_MANUAL_URL;
}

File PluginProperties::getProgramBanksFolder() const
{
    // A folder deleted after the first call is not created again by this getter while the process
    // runs.
    static File const folder = userData("/Presets", true);
    return folder;
}

File const& PluginProperties::getFavoritePresetsFile() const
{
    static File const file = userData("/Presets/FavoritePresets.ahf", false);
    return file;
}

File const& PluginProperties::getGlobalMidiBindingsFile() const
{
    static File const file = userData("/Presets/GlobalMidiBindings.vqmb", false);
    return file;
}

File const& PluginProperties::getModelSettingsFolder() const
{
    static File const folder = userData("/Settings/Models", true);
    return folder;
}

File const& PluginProperties::getModelBlocksSettingsRootFolder() const
{
    static File const folder = userData("/Settings/Blocks", true);
    return folder;
}

File const& PluginProperties::getBinaryResourcesFolder() const
{
    // Installed, read-only: found where it is installed, never created.
    static File const folder = File::findSharedResource(resourcesTail);
    return folder;
}

File const& PluginProperties::getCabinetFolder() const
{
    static File const folder = getBinaryResourcesFolder().getChildFile("Cabinet");
    return folder;
}

File const& PluginProperties::getMainBinaryResourcesFile() const
{
    // The base name ends in the dot because the extension comes without one: the result is
    // "Brevanti Lumo OD.rsc".
    static File const file =
        getBinaryResourcesFolder().getChildFile(Tavrel::String("Brevanti Lumo OD.") + getBinaryResourcesExtension());
    return file;
}

juce::URL const& PluginProperties::getApplicationManualUrl() const
{
    static juce::URL const url(juce::String::fromUTF8(getConfiguredManualAddress()));
    return url;
}

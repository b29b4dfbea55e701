#pragma once

#include "Source/core/cabinet/SarvikCabinetManager.h"
#include "tavrel_audio/host/AudioApplicationDescriptor.h"
#include "tavrel_core/files/File.h"
#include "tavrel_core/runtime/Singleton.h"

#include <juce_core/juce_core.h>

/** The plug-in's identity and every folder, file and extension of its user data and installed
    resources; one instance per process, shared by every plug-in instance:
    Tavrel::Singleton<PluginProperties const>::getInstance().

    User data lives under "<shared users>/Velmora/Brevanti Lumo OD" (on Linux $XDG_DATA_HOME, by
    default ~/.local/share); the folders written into (presets, model settings, board and rack
    settings) are created on first use when missing. Installed resources are found under
    "Velmora/Brevanti Lumo OD/Resources" in the first of $XDG_DATA_HOME and $XDG_DATA_DIRS that holds
    them. Every path is fixed on its getter's first call. */
class PluginProperties : public Tavrel::AudioApplicationDescriptor,
                         public SarvikCabinetFolders,
                         public Tavrel::Singleton<PluginProperties const>
{
public:
    PluginProperties();
    ~PluginProperties() override = default;

    /** The presets folder: bank files, the favourites file and the global MIDI bindings. */
    Tavrel::File getProgramBanksFolder() const override;
    Tavrel::File const& getFavoritePresetsFile() const;
    Tavrel::File const& getGlobalMidiBindingsFile() const;
    Tavrel::String getGlobalMidiBindingsFileExtension() const { return Tavrel::String("vqmb"); }
    /** Per-model default settings (".default" files). */
    Tavrel::File const& getModelSettingsFolder() const;
    /** One subfolder per slot type with named board and rack programs (".block" files). */
    Tavrel::File const& getModelBlocksSettingsRootFolder() const;
    Tavrel::File const& getCabinetFolder() const override;
    Tavrel::String getCabinetExtension() const override { return Tavrel::String("vqc"); }
    Tavrel::File const& getBinaryResourcesFolder() const;
    Tavrel::File const& getMainBinaryResourcesFile() const;
    Tavrel::String getBinaryResourcesExtension() const { return Tavrel::String("rsc"); }
    /** The user manual on the publisher's web site (a build setting). */
    juce::URL const& getApplicationManualUrl() const;

    /** The publisher's web site and manual addresses the build was configured with. */
    static char const* getConfiguredSite() noexcept;
    static char const* getConfiguredManualAddress() noexcept;
};

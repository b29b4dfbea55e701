#pragma once

#include "Source/SarvikAudioApplication.h"
#include "Source/SarvikModuleEditor.h"
#include "Source/graphics/ModuleEditorContainer.h"
#include "Source/graphics/popups/ModelSelectorComponent.h"
#include "tavrel_audio/juce_ext/AudioApplicationEditor.h"
#include "tavrel_components/programs/Program.h"
#include "tavrel_core/runtime/ScopedPointer.h"
#include "tavrel_gui_basics/midi_aware/SmallControls.h"

/** The amplifier settings copied on an amplifier page: one for the whole process, shared by
    every plug-in instance loaded in it; empty until the first copy. Message thread only. */
namespace Clipboard
{
extern Tavrel::ScopedPointer<Tavrel::Program, Tavrel::ObjectAllocator> ampClipboard;
}

/** The amplifier page (module view 1, 1600 × 900 reference units): the panel of the module in the
    amplifier slot, centred over the page, and a settings menu on a right click outside the
    panel's controls (copy and paste the amplifier with its settings, save them as the model's
    defaults, reset them to those).

    The panel belongs to its module instance; the page only adds it to and removes it from its
    children, on every refresh. The page also holds the amplifier slot's model selector and the
    model button that would open it; the button is kept up to date but not shown, so the selector
    is not reachable from the page. Message thread only. */
class AmplifierComponent : public Tavrel::juce_ext::AudioApplicationEditor, public ModuleEditorContainer
{
public:
    static constexpr int referenceWidth = 1600;
    static constexpr int referenceHeight = 900;
    static constexpr int slot = Sarvik::Slot::Amplifier;

    static constexpr char const* copyText = "Copy Model & Settings";
    static constexpr char const* pasteText = "Paste Model & Settings";
    static constexpr char const* saveDefaultText = "Save settings as default";
    static constexpr char const* resetText = "Reset settings to default";
    static constexpr char const* noModelText = "Select...";
    /** The selector's tags as one text, before sorting. */
    static constexpr char const* tagText =
        "Bass,Vintage,Modern,Low-Watt,High-Watt,Head,Combo,Preamp,Poweramp,Class A,Class AB,Jazz,Blues,Rock,Metal";

    /** The amplifier slot's selector layout, its tags in natural order ignoring case. */
    static ModelSelectorLayout selectorLayout();

    AmplifierComponent(SarvikAudioApplication& application, juce::String const& name);
    ~AmplifierComponent() override;

    /** Re-embeds the amplifier slot's panel, rebuilds the menu and lays the page out. */
    void refreshAllViews() override;
    /** Rebuilds the settings menu from the amplifier slot and the clipboard. */
    void refreshAllSettingsPopups();
    /** Refreshes the page when its own selector closes; other senders are ignored. */
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;

    void paintOverChildren(juce::Graphics& g) override;
    void onIdle() override;
    void onResize() override;

    // The members, for the window and the tests.
    juce::TextButton& getModelButton() noexcept { return modelButton; }
    PopupMenuTriggerArea& getSettingsArea() noexcept { return settingsArea; }
    juce::PopupMenu const& getSettingsMenu() const noexcept { return settingsMenu; }
    SarvikModuleEditor* getEmbeddedPanel() const noexcept { return embeddedPanel; }
    ModelSelectorComponent& getModelSelector() noexcept { return modelSelector; }

private:
    SarvikModule::Instance* amplifierInstance() const;
    void copyToClipboard();
    void pasteFromClipboard();
    void saveAsDefault();
    void resetToDefault();

    juce::TextButton modelButton;
    PopupMenuTriggerArea settingsArea;
    juce::PopupMenu settingsMenu;
    SarvikModuleEditor* embeddedPanel = nullptr;
    ModelSelectorComponent modelSelector;
    /** The model name the button shows, while it shows one. */
    Tavrel::String modelButtonName;
    bool labelledWithModel = false;

    JUCE_DECLARE_NON_COPYABLE(AmplifierComponent)
};

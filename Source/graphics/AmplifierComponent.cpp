/*
 * Keeps the page in step with the controller's amplifier slot, which is asked anew through
 * amplifierInstance() and not cached. Copying fills the clipboard and rebuilds the menu; paste,
 * reset and the selector's change message end in refreshAllViews, which detaches the old panel,
 * attaches the current one, rebuilds the menu and lays out again. onIdle follows with the button
 * text and passes the tick on. Code that replaces the module must reach refreshAllViews
 * afterwards, because embeddedPanel is a plain pointer updated only there and in the destructor.
 */
#include "Source/graphics/AmplifierComponent.h"

#include "Source/graphics/look_and_feel/AlertHelper.h"

namespace Clipboard
{
Tavrel::ScopedPointer<Tavrel::Program, Tavrel::ObjectAllocator> ampClipboard;
}

ModelSelectorLayout AmplifierComponent::selectorLayout()
{
    ModelSelectorLayout layout;
    layout.columns = 3;
    layout.width = 1600;
    layout.rowHeight = 240;
    layout.top = 100;
    layout.bottomMargin = 240;
    // Only the comma separates tags, so "Low-Watt" and "Class A" stay whole.
    layout.tags.addTokens(tagText, ",", "\"");
    layout.tags.sortNatural();
    return layout;
}

AmplifierComponent::AmplifierComponent(SarvikAudioApplication& application, juce::String const& name)
    : Tavrel::juce_ext::AudioApplicationEditor(application, name),
      ModuleEditorContainer(application.controller),
      settingsArea(nullptr, juce::String()),
      modelSelector(application, Sarvik::Slot::Amplifier, selectorLayout())
{
    settingsArea.setPopupMenuToTrigger(&settingsMenu);
    settingsArea.setSize(1440, 810);
    modelButton.setSize(260, 36);

    modelButton.addListener(this);
    modelButton.onClick = [this] {
        modelSelector.setAlwaysOnTop(true);
        modelSelector.setVisible(true);
        // The last argument keeps the selector from being deleted when it is dismissed: it is a
        // member of the page and is opened again later.
        modelSelector.enterModalState(true, nullptr, false);
    };

    addAndMakeVisible(settingsArea);
    addChildComponent(modelSelector);
    modelSelector.addChangeListener(this);

    refreshAllSettingsPopups();
    setReferenceSize(referenceWidth, referenceHeight);
}

AmplifierComponent::~AmplifierComponent()
{
    modelSelector.removeChangeListener(this);
    modelButton.removeListener(this);
    // The panel belongs to its module instance.
    if (embeddedPanel != nullptr)
        removeChildComponent(embeddedPanel);
    embeddedPanel = nullptr;
}

SarvikModule::Instance* AmplifierComponent::amplifierInstance() const
{
    return getController().getInstance(slot);
}

// The enabled states are fixed when the items are added, so the menu has to be rebuilt whenever
// the slot or the clipboard changes.
void AmplifierComponent::refreshAllSettingsPopups()
{
    // The clipboard has no lock: every page of the process reaches it from the message thread.
    JUCE_ASSERT_MESSAGE_THREAD
    bool const filled = amplifierInstance() != nullptr;
    bool const copied = Clipboard::ampClipboard.get() != nullptr;
    settingsMenu.clear();
    settingsMenu.addItem(copyText, filled, false, [this] { copyToClipboard(); });
    settingsMenu.addItem(pasteText, copied, false, [this] { pasteFromClipboard(); });
    settingsMenu.addSeparator();
    settingsMenu.addItem(saveDefaultText, filled, false, [this] { saveAsDefault(); });
    settingsMenu.addItem(resetText, filled, false, [this] { resetToDefault(); });
}

void AmplifierComponent::copyToClipboard()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (auto* instance = amplifierInstance())
    {
        // The clipboard gets a Program object of its own, which therefore outlives both the module
        // instance and this page.
        auto* copy = new Tavrel::Program(instance->getProcessor(0)->getProgram());
        if (copy != Clipboard::ampClipboard.get())
            Clipboard::ampClipboard.reset(copy);
    }
    refreshAllSettingsPopups();
}

void AmplifierComponent::pasteFromClipboard()
{
    JUCE_ASSERT_MESSAGE_THREAD
    Tavrel::Program const* program = Clipboard::ampClipboard.get();
    if (program == nullptr)
        return;
    // The model the copy names may not be in this build's catalogue: nothing is placed then, and
    // the user is told instead of seeing the old amplifier as if it were the pasted one.
    if (getController().insertModuleFromProgram(*program, slot) == nullptr)
        AlertHelper::showMessageBox(juce::MessageBoxIconType::WarningIcon, "Error",
                                    "The copied amplifier could not be pasted: its model \""
                                        + program->getModel().toJuceString() + "\" is not available.",
                                    "Close", this);
    // Runs after a failed paste too, so the page shows whatever the slot holds then.
    refreshAllViews();
}

void AmplifierComponent::saveAsDefault()
{
    Tavrel::Result const saved = getController().saveModuleProgramAsDefault(slot);
    if (saved.failed())
        AlertHelper::showMessageBox(juce::MessageBoxIconType::WarningIcon, "Error",
                                    "The settings could not be saved as the default.\n" + saved.message.toJuceString(),
                                    "Close", this);
}

void AmplifierComponent::resetToDefault()
{
    getController().resetModuleProgramToDefault(slot);
    refreshAllViews();
}

void AmplifierComponent::refreshAllViews()
{
    if (embeddedPanel != nullptr)
    {
        removeChildComponent(embeddedPanel);
        embeddedPanel = nullptr;
    }
    if (auto* panel = SarvikModuleEditor::of(amplifierInstance()))
    {
        // When the slot offers no panel, embeddedPanel stays null from the step above, and onIdle
        // and onResize take their empty-slot paths.
        embeddedPanel = panel;
        panel->resizeToReferenceSize();
        addAndMakeVisible(panel);
    }
    refreshAllSettingsPopups();
    modelButton.toFront(false);
    // Comes last because a newly attached panel has no place on the page until the layout centres
    // it.
    onResize();
}

void AmplifierComponent::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    if (source == &modelSelector)
        refreshAllViews();
}

void AmplifierComponent::paintOverChildren(juce::Graphics& g)
{
    auto const h = static_cast<float>(getHeight());
    // Transparent down to a quarter of the height, then darkening to black at alpha 0x40, about 25
    // %, at the bottom edge. It is drawn over the panel as well.
    g.setGradientFill(
        juce::ColourGradient(juce::Colour(0x00000000), 0.0f, h * 0.25f, juce::Colour(0x40000000), 0.0f, h, false));
    g.fillRect(getLocalBounds());
}

void AmplifierComponent::onIdle()
{
    // The button's text changes only when the model does: relabelling it on every tick would
    // convert and compare the name 30 times a second for nothing.
    if (embeddedPanel != nullptr)
    {
        if (auto* instance = amplifierInstance())
        {
            Tavrel::String const& name = instance->getProcessor(0)->getName();
            // The flag matters when the same model returns to an emptied slot: the remembered name
            // still matches, but the button reads "Select..." and must be relabelled.
            if (!labelledWithModel || !name.equals(modelButtonName))
            {
                modelButtonName = name;
                labelledWithModel = true;
                modelButton.setButtonText(name.toJuceString());
            }
        }
        embeddedPanel->idle(false);
    }
    else if (labelledWithModel || modelButton.getButtonText().isEmpty())
    {
        labelledWithModel = false;
        modelButton.setButtonText(noModelText);
    }
    modelSelector.idle(false);
}

void AmplifierComponent::onResize()
{
    ResizeHelper* helper = getResizeHelper();
    if (helper == nullptr)
        return;
    int const w = helper->getReferenceWidth();
    int const h = helper->getReferenceHeight();
    helper->setCenter(modelButton, w / 2, 200);
    auto const& layout = modelSelector.getLayout();
    helper->setPosition(modelSelector, (w - layout.getGridWidth()) / 2, 80);
    // At 1440 × 810 around (800, 450) the area leaves margins of 80 units at the sides and 45
    // above and below.
    helper->setCenter(settingsArea, w / 2, 450);
    if (embeddedPanel != nullptr)
        helper->setCenter(*embeddedPanel, w / 2, h / 2);
}

/*
 * Builds the plug-in's window and keeps its preset menu and visible module view in step with the
 * application. The constructor wires the controls in an order that matters: children added later
 * lie above earlier ones, and the size is set last, when everything the layout places exists. Each
 * preset menu item carries one integer that packs a bank and a preset index. The menu is rebuilt
 * from the application's banks when the selector is clicked, and the window remembers the
 * selector's id so that a rebuild never overwrites a choice still waiting to be delivered. The
 * active view and the scale are read from the session metadata at construction.
 */
#include "Source/SarvikAudioApplicationEditor.h"

#include "Source/DesktopServices.h"
#include "Source/PluginProperties.h"
#include "Source/graphics/look_and_feel/SarvikLookAndFeel.h"
#include "Source/graphics/resources/BinaryResources.h"

#include <cmath>

namespace
{
using App = SarvikAudioApplication;
using Tavrel::String;
using Tavrel::Variant;

/** The version the labels and the about texts show. */
constexpr char const* versionText = "1.0.0";
constexpr char const* publisherName = "Velmora";

/** The progress value of the bank-loading indicator: outside 0..1, so it spins. */
double bankLoadingProgress = 100.0;

} // namespace

//==================================================================================================
int SarvikAudioApplicationEditor::PresetItemId::encode(int bankIndex, int presetIndex) noexcept
{
    // Indices outside the encodable range give 0, the id JUCE menus and combo boxes reserve for
    // "nothing selected", so a caller can test the result for 0.
    if (bankIndex < 0 || bankIndex >= maxBanks || presetIndex < 0 || presetIndex >= maxPresetsPerBank)
        return 0;
    // Both indices are shifted by one, so no valid id is 0 or a multiple of the stride. Bank 0,
    // preset 0 gives stride + 1, the smallest id; bank 2, preset 4 gives 3 * stride + 5.
    return (bankIndex + 1) * stride + (presetIndex + 1);
}

// The inverse of encode. The outputs are written only when the id is accepted, so after a false
// return the caller's variables hold what they held before.
bool SarvikAudioApplicationEditor::PresetItemId::decode(int id, int& bankIndex, int& presetIndex) noexcept
{
    // A remainder of 0 would turn into preset -1 below, which encode never produces, so it is
    // rejected along with ids under the first or over the last valid one.
    if (id < stride + 1 || id > maxBanks * stride + maxPresetsPerBank || id % stride == 0)
        return false;
    // For the id 3 * stride + 5 the quotient 3 gives bank 2 and the remainder 5 gives preset 4.
    bankIndex = id / stride - 1;
    presetIndex = id % stride - 1;
    return true;
}

// Must stay the counterpart of viewOfSessionValue: a view with a text of its own here needs a
// matching comparison there, or a new window opens on the amplifier instead.
char const* SarvikAudioApplicationEditor::sessionTextOf(int view) noexcept
{
    using V = App::Metadata::Session::Value;
    switch (view)
    {
        case View::Stomps:
            return V::ActiveViewStomps;
        case View::Cab:
            return V::ActiveViewCab;
        case View::Effects:
            return V::ActiveViewEffects;
        // The equalizer has no text of its own: a new window opens it on the amplifier.
        case View::Amp:
        case View::Equalizer:
        default:
            return V::ActiveViewAmp;
    }
}

// Accepts whatever the session holds: a value that is not a string, or a text that names no view,
// opens the amplifier.
SarvikAudioApplicationEditor::View::Value SarvikAudioApplicationEditor::viewOfSessionValue(Variant const& value)
{
    using V = App::Metadata::Session::Value;
    if (!value.isString())
        return View::Amp;
    String const text = value.stringValue();
    if (text.equals(String(V::ActiveViewStomps)))
        return View::Stomps;
    if (text.equals(String(V::ActiveViewCab)))
        return View::Cab;
    if (text.equals(String(V::ActiveViewEffects)))
        return View::Effects;
    return View::Amp;
}

// Turns the stored scale into one the window can be sized with: a value that is not numeric gives
// the default, and a finite number outside the limits is pulled to the nearer limit.
double SarvikAudioApplicationEditor::scalingFactorOf(Variant const& value)
{
    if (!value.isNumeric())
        return defaultScalingFactor;
    // The readers take the payload as it is: an integer is read as one.
    double const factor = value.isDouble() ? value.doubleValue() : static_cast<double>(value.intValue());
    // This has to come before the clamp: NaN fails both of jlimit's comparisons and would pass
    // through it, and converting it to an integer window size is undefined. Infinity gives the
    // default too, not the maximum.
    if (!std::isfinite(factor))
        return defaultScalingFactor;
    return juce::jlimit(minimumScalingFactor, maximumScalingFactor, factor);
}

//==================================================================================================
SarvikAudioApplicationEditor::SarvikAudioApplicationEditor(SarvikAudioApplication& app, juce::String const& name)
    : AudioApplicationEditor(app, name),
      application(app),
      presetManager(app, app.getProgramBankPersistenceManager(), app.getProgramBackwardCompatibilityHandler()),
      presetSelector({}),
      previousPresetButton(BinaryResources::getImage("IconPrev.png"), 0.75f, {}),
      nextPresetButton(BinaryResources::getImage("IconNext.png"), 0.75f, {}),
      resizeButton(BinaryResources::getImage("IconResize.png"), 0.75f, {}),
      savePresetButton(BinaryResources::getImage("IconSave.png"), 0.75f, {}),
      settingsButton(BinaryResources::getImage("IconGear.png"), 1.0f, {}),
      midiButton(BinaryResources::getImage("IconMidi.png"), 1.0f, {}),
      tunerButton(BinaryResources::getImage("IconTuner.png"), 1.0f, {}),
      tapButton({}),
      routingLockButton(BinaryResources::getImage("ButtonLock.png"), 1.5f, false, {}),
      routingSelector({}),
      tooltipWindow(this, 700),
      stompboxesView(app),
      amplifierView(app, "AmpView"),
      cabinetView(app, "CabinetView"),
      equalizerView(app, "EqualizerView"),
      effectsView(app),
      looperView(app.looper),
      midiSettingsPopup(app),
      tempoSettingsPopup(app, "TempoSettingsView"),
      tunerPopup(app),
      miniTuner(app),
      presetTagsEditor(app, PresetMetafieldsEditorComponentMode::StoreAndAnnounce),
      footer(app, "Footer"),
      softwareUpdateView(app, "SoftwareUpdateViewComponent"),
      resizeCorner(this, &boundsConstrainer),
      boundsConstrainer(1.0f),
      loadingSpinner(bankLoadingProgress)
{
    using Session = App::Metadata::Session;
    // One shared checker serves the tuner, tap, next and previous buttons directly, and the preset
    // selector through a wrapper, so the same configuration menu items are enabled on all of them.
    MidiConfigurableControl::ConfigurationMenuItemStatusChecker const* const globalOnly =
        MidiConfigurableControl::getGlobalOnlyMenuItemStatusChecker();

    // 3. Editing a preset's tags opens the tags editor for that preset.
    presetManager.setTagEditingCallback(
        [this](int bank, int preset) { presetTagsEditor.showFor(bank, preset, false); });

    // 4. to 7. (The MIDI learn alert is made when a learn starts.)
    tunerButton.setConfigurationMenuItemChecker(globalOnly);
    // The last argument is the preprocessor that may complete a learn request. The preset selector
    // is the one control here that passes one; the others are fully described by their target.
    tunerButton.setMidiLearn(&application, learnData(LearnTarget::tuner), nullptr);
    publisherLogoButton.setClickingTogglesState(false);
    publisherLogoButton.getProperties().set(SarvikLookAndFeelImpl::Properties::Buttons::FillBackground, false);
    publisherLogoButton.onClick = [] {
        DesktopServices::get().openUrlInBrowser(
            juce::URL(Tavrel::Singleton<PluginProperties const>::getInstance().getSite().toJuceString()));
    };
    // The menu is created anew at each click, so it reflects the settings of that moment. It is
    // shown asynchronously, so the handler returns while the menu is still open, and the parent
    // component keeps it inside this window.
    settingsButton.onClick = [this] {
        createSettingsMenu().showMenuAsync(juce::PopupMenu::Options()
                                               .withMousePosition()
                                               .withMinimumWidth(128)
                                               .withMaximumNumColumns(28)
                                               .withParentComponent(this));
    };

    // 8. The module views, under everything added later.
    for (juce::Component* view :
         {static_cast<juce::Component*>(&stompboxesView), static_cast<juce::Component*>(&amplifierView),
          static_cast<juce::Component*>(&cabinetView), static_cast<juce::Component*>(&equalizerView),
          static_cast<juce::Component*>(&effectsView)})
        addAndMakeVisible(view);
    addAndMakeVisible(resizeButton);

    // 9. and 10.
    routingSelector.addItem(App::Metadata::Value::RoutingMono, 1);
    // The item ids are the application's routing modes plus one, because JUCE reserves id 0 for no
    // selection: mode 1, "MONO/STEREO", is item 2.
    routingSelector.addItem(App::Metadata::Value::RoutingMonoToStereo, 2);
    routingSelector.addItem(App::Metadata::Value::RoutingStereo, 3);
    routingSelector.clickCallback = [this] { onRoutingSelectorOpening(); };
    // The full rebuild happens on the click, so the menu lists the banks as they are then and not
    // as they were when the window was made.
    presetSelector.clickCallback = [this] { refreshPresetSelector(false); };

    // 11. to 16.
    addMakeVisibleAndListen(presetSelector, -1);
    addMakeVisibleAndListen(nextPresetButton, -1);
    addMakeVisibleAndListen(previousPresetButton, -1);
    addMakeVisibleAndListen(savePresetButton, -1);
    addMakeVisibleAndListen(routingSelector, -1);
    addMakeVisibleAndListen(routingLockButton, -1);
    addAndMakeVisible(versionLabel);
    addAndMakeVisible(developerLabel);
    tapButton.setColour(juce::TextButton::buttonColourId,
                        SarvikLookAndFeel::getInstance().findColour(juce::TextButton::buttonColourId).brighter(0.05f));
    // Added but left hidden. The tempo label and the tap button are made visible further down, and
    // only when the window runs in the stand-alone holder.
    addChildComponent(tempoValueLabel);
    addChildComponent(tapButton);
    addChildComponent(loadingSpinner);
    addAndMakeVisible(publisherLogoButton);
    addAndMakeVisible(settingsButton);
    addAndMakeVisible(midiButton);
    addAndMakeVisible(tunerButton);
    addAndMakeVisible(footer);
    footer.setWindow(this);
    // The looper and the pop-ups are added after the header controls and the module views, so they
    // cover them when shown.
    addChildComponent(looperView);
    addChildComponent(midiSettingsPopup);
    addChildComponent(tempoSettingsPopup);
    addChildComponent(tunerPopup);
    addChildComponent(miniTuner);
    addChildComponent(presetTagsEditor);

    // 17. to 20.
    looperView.setLookAndFeel(&SarvikLookAndFeel::getInstance());
    // The bounds are in unscaled reference coordinates and leave the header free. The view is
    // associated with the resize helper below, once the reference size is set.
    looperView.setBounds(0, headerHeight, referenceWidth, referenceHeight - headerHeight);
    settingsButton.addListener(this);
    midiButton.addListener(this);
    tunerButton.addListener(this);
    presetManager.attachListener(this);
    presetTagsEditor.attachListener(this);
    addChildComponent(softwareUpdateView);
    tooltipWindow.setOpaque(false);
    addAndMakeVisible(tooltipWindow);
    addAndMakeVisible(resizeCorner);

    // 21. to 23.
    tempoValueLabel.setEditable(false, true, true);
    tempoValueLabel.setColour(juce::Label::outlineColourId, findColour(juce::ComboBox::outlineColourId));
    tempoValueLabel.setColour(juce::Label::backgroundColourId, findColour(juce::ComboBox::backgroundColourId));
    tempoValueLabel.setJustificationType(juce::Justification::centredLeft);
    tempoValueLabel.setBorderSize(juce::BorderSize<int>(0, 8, 0, 0));
    tempoValueLabel.onTextChange = [this] { onTempoTextChanged(); };
    tapButton.setButtonText("TAP");
    versionLabel.setFont(SarvikLookAndFeelImpl::Fonts::getDefaultFont().withHeight(10.0f));
    developerLabel.setFont(SarvikLookAndFeelImpl::Fonts::getDefaultFont().withHeight(10.0f));
    versionLabel.setText(juce::String("v") + versionText, juce::dontSendNotification);
    versionLabel.setJustificationType(juce::Justification::centred);
    developerLabel.setText(juce::String("DEVELOPED BY ") + juce::String(publisherName).toUpperCase(),
                           juce::dontSendNotification);
    developerLabel.setJustificationType(juce::Justification::centredRight);

    // 24. The view the last window of this plug-in instance showed.
    setActiveView(viewOfSessionValue(application.getSessionMetadataValue(String(Session::ActiveView))));

    // 25. to 28.
    resizeButton.onClick = [this] { onResizeButton(); };
    tapButton.onClick = [this] { onTapTempo(); };
    tapButton.setConfigurationMenuItemChecker(globalOnly);
    nextPresetButton.setConfigurationMenuItemChecker(globalOnly);
    previousPresetButton.setConfigurationMenuItemChecker(globalOnly);
    // Wraps the shared checker and asks it at each call. When that checker has no function set,
    // the item counts as enabled; calling an empty function would throw.
    presetMenuItemChecker.isItemEnabled = [globalOnly](int itemId, juce::String const& text) {
        return globalOnly->isItemEnabled ? globalOnly->isItemEnabled(itemId, text) : true;
    };
    presetSelector.setConfigurationMenuItemChecker(&presetMenuItemChecker);
    // Runs per learn request, so it records the preset current at that time. The binding gets the
    // names of the bank and preset and not their indices, which shift when presets or banks are
    // added or removed.
    presetLearnPreprocessor.preprocess = [this](MidiLearnRequest& request) {
        Variant names(Variant::Type::Object);
        names.objectValue().set(String("Bank"), Variant(presetManager.getCurrentBankName()));
        names.objectValue().set(String("Preset"), Variant(presetManager.getCurrentProgramName()));
        request.data.data = names;
    };
    presetSelector.setMidiLearn(&application, learnData(LearnTarget::userSelectedPreset), &presetLearnPreprocessor);
    tapButton.setMidiLearn(&application, learnData(LearnTarget::tapTempo), nullptr);
    nextPresetButton.setMidiLearn(&application, learnData(LearnTarget::nextPreset), nullptr);
    previousPresetButton.setMidiLearn(&application, learnData(LearnTarget::previousPreset), nullptr);

    // 29. and 30.
    refreshPresetSelector(true);
    // Sets the tooltip only on controls that can carry one and only when there is a text, so an
    // empty tooltip leaves the control as it is. The title is set in either case: it is the name
    // accessibility clients such as screen readers announce.
    auto describe = [](juce::Component& control, juce::String const& tooltip, juce::String const& title) {
        if (auto* client = dynamic_cast<juce::SettableTooltipClient*>(&control);
            client != nullptr && tooltip.isNotEmpty())
            client->setTooltip(tooltip);
        control.setTitle(title);
    };
    describe(resizeButton, "Resize Graphic User Interface", "Resize Graphic User Interface");
    describe(previousPresetButton, "Previous Preset", "Previous Preset");
    describe(nextPresetButton, "Next Preset", "Next Preset");
    describe(savePresetButton, "Save Preset", "Save Preset");
    describe(routingLockButton, "Lock Audio Routing on Preset change", "Lock Audio Routing on Preset change");
    describe(tunerButton, "Tuner", "Tuner");
    describe(midiButton, "MIDI bindings", "MIDI Assignments");
    describe(publisherLogoButton, "Go to website", "Go to website");
    describe(settingsButton, "General settings", "Input/Output Audio and MIDI settings");
    describe(tapButton, {}, "Tap Global Tempo");
    describe(tempoValueLabel, {}, "Global Tempo BPM (double click to edit)");

    // 31. Inside a host the host gives the tempo.
    if (isInStandaloneHolder())
    {
        tempoValueLabel.setVisible(true);
        tapButton.setVisible(true);
    }

    // The header controls that are built but not shown, before the first layout places them.
    initialiseHeaderCommands();

    // 32. Scaling.
    setReferenceSize(referenceWidth, referenceHeight);
    // The looper was given its bounds by hand above, so it is associated explicitly to follow the
    // window's scale.
    getResizeHelper()->associateComponent(looperView);
    // The limits use the same two factors scalingFactorOf clamps to, truncated the same way as the
    // size set below, so a restored scale always lands within them.
    boundsConstrainer.setSizeLimits(static_cast<int>(minimumScalingFactor * referenceWidth),
                                    static_cast<int>(minimumScalingFactor * referenceHeight),
                                    static_cast<int>(maximumScalingFactor * referenceWidth),
                                    static_cast<int>(maximumScalingFactor * referenceHeight));
    // The cast makes this a floating-point division; with two integers the ratio would lose its
    // fraction and the window would be forced into the wrong shape.
    boundsConstrainer.setFixedAspectRatio(static_cast<double>(referenceWidth) / referenceHeight);
    double const scale = scalingFactorOf(application.getSessionMetadataValue(String(Session::GUIScalingFactor)));
    // Stays last: setting the size triggers the first layout, which needs the children, the
    // reference size and the constrainer in place.
    setSize(static_cast<int>(referenceWidth * scale), static_cast<int>(referenceHeight * scale));
}

// Describes a learnable command of the window. The target travels in the field that otherwise
// holds a parameter index, and the range is the full 0 to 1, so the header's controls differ only
// in their target.
MidiLearnRequest::Data SarvikAudioApplicationEditor::learnData(int target) const
{
    MidiLearnRequest::Data data;
    data.parameterIndex = target;
    data.min = 0.0f;
    data.max = 1.0f;
    data.tap = false;
    return data;
}

// All three conditions must hold. The constructor asks once, when it decides whether to show the
// tempo controls, so the play head has to be set before the window is created.
bool SarvikAudioApplicationEditor::isInStandaloneHolder() const
{
    return juce::JUCEApplicationBase::isStandaloneApp() && application.isRunningStandalone()
           && application.getPlayHead() != nullptr;
}

// Returns one of the window's own members, so the reference is valid as long as the window. A
// value that names no view gives the amplifier, as in sessionTextOf.
juce::Component& SarvikAudioApplicationEditor::getModuleView(int view)
{
    switch (view)
    {
        case View::Stomps:
            return stompboxesView;
        case View::Cab:
            return cabinetView;
        case View::Equalizer:
            return equalizerView;
        case View::Effects:
            return effectsView;
        case View::Amp:
        default:
            return amplifierView;
    }
}

//==================================================================================================
void SarvikAudioApplicationEditor::setActiveView(View::Value view)
{
    // Each view's visibility is set from the same comparison, so exactly one of the five shows for
    // a valid value. The choice is then stored in the session, which is where the next window's
    // constructor reads it.
    activeView = view;
    stompboxesView.setVisible(view == View::Stomps);
    amplifierView.setVisible(view == View::Amp);
    cabinetView.setVisible(view == View::Cab);
    equalizerView.setVisible(view == View::Equalizer);
    effectsView.setVisible(view == View::Effects);
    (void)application.setSessionMetadataValue(String(App::Metadata::Session::ActiveView), Variant(sessionTextOf(view)));
}

int SarvikAudioApplicationEditor::currentBankIndex() const
{
    // The collection's default bank serves as the current one; the same holds for a bank's default
    // program in currentPresetIndex.
    return application.getProgramBanks().getDefaultProgramBankIndex();
}

int SarvikAudioApplicationEditor::currentPresetIndex() const
{
    auto& banks = application.getProgramBanks();
    int const bank = banks.getDefaultProgramBankIndex();
    // The bank index is checked before it is used as a subscript; without a valid bank the result
    // is -1. The program index is passed on unchecked, so callers test it against the bank's size
    // themselves.
    return bank >= 0 && bank < banks.size() ? banks[bank].getDefaultProgramIndex() : -1;
}

// With textOnly only the displayed name changes and the items stay; otherwise the whole menu is
// rebuilt. Both paths send no notification, so a refresh is never mistaken for a choice by the
// user, and both end by recording the selector's id.
void SarvikAudioApplicationEditor::refreshPresetSelector(bool textOnly)
{
    // A choice the selector has not yet told the window about would be lost.
    if (hasUndeliveredPresetSelection())
        return;

    auto& banks = application.getProgramBanks();
    int const bankIndex = currentBankIndex();
    int const presetIndex = currentPresetIndex();
    // The order of the tests matters: the bank is subscripted only after its index has been found
    // in range.
    bool const haveCurrent =
        bankIndex >= 0 && bankIndex < banks.size() && presetIndex >= 0 && presetIndex < banks[bankIndex].size();

    if (textOnly)
    {
        juce::String const text =
            application.isLoadingProgramBanks()
                ? juce::String("Loading...")
                : (haveCurrent ? banks[bankIndex].getProgram(presetIndex).getName().toJuceString() : juce::String());
        presetSelector.setText(text, juce::dontSendNotification);
        // Setting the text can change the selected id, since JUCE selects an item with the same
        // text or else none. Without this line the window would take that change for an
        // undelivered choice and refuse every later refresh.
        presetSelectorKnownId = presetSelector.getSelectedId();
        return;
    }

    bool const currentBankReadOnly = haveCurrent && banks[bankIndex].isReadOnly();
    presetSelector.clear(juce::dontSendNotification);
    // The map holds plain pointers to items the menu owns, so it is emptied together with the
    // menu; entries left behind would point to destroyed items.
    presetMenuItems.clear();
    bool const temporary = presetManager.isCurrentProgramTemporary();

    juce::PopupMenu factory;
    juce::PopupMenu user;
    // Banks beyond what an id can encode are left out, so encode never returns 0 for an item added
    // in this loop.
    int const bankCount = juce::jmin(banks.size(), PresetItemId::maxBanks);
    for (int i = 0; i < bankCount; ++i)
    {
        Tavrel::ProgramBank const& bank = banks[i];
        juce::String const bankName = bank.getName().toJuceString();
        juce::PopupMenu bankMenu;
        bool bankTicked = false;
        // Ids carry at most 999 presets a bank; previous and next still reach the rest.
        int const presetCount = juce::jmin(bank.size(), PresetItemId::maxPresetsPerBank);
        for (int j = 0; j < presetCount; ++j)
        {
            Tavrel::Program const& preset = bank.getProgram(j);
            juce::String const presetName = preset.getName().toJuceString();
            auto item = std::make_unique<PopupMenuEditableAndRemovableItem>(presetName);
            // A temporary current program is not ticked, although its indices match.
            item->isTicked = i == bankIndex && j == presetIndex && !temporary;
            // Collects whether an item of this bank is ticked, so that the bank's submenu can be
            // ticked as well and the path to the current preset is visible from the top.
            bankTicked = bankTicked || item->isTicked;
            // The open menu closes first: left open over the question it would go on offering the
            // banks as they were, by indices the operation may have moved.
            item->onRemove = [this, i, j] {
                // The callbacks hold the indices by value as they were when the menu was built,
                // which is why they must not outlive a change of the banks.
                juce::PopupMenu::dismissAllActiveMenus();
                presetManager.removePreset(i, j);
            };
            item->onRename = [this, i, j] {
                juce::PopupMenu::dismissAllActiveMenus();
                presetManager.renamePreset(i, j);
            };
            item->setRemoveButtonVisible(!preset.isReadOnly());
            item->setRenameButtonVisible(!preset.isReadOnly());
            int const id = PresetItemId::encode(i, j);
            // The pointer is taken before the next line moves the item into the menu; afterwards
            // the local variable is empty. The name passed there is the text the selector shows
            // once the item is chosen.
            presetMenuItems.set(id, item.get());
            bankMenu.addCustomItem(id, std::move(item), nullptr, presetName);
            // Counts from one, so the break comes after a full column and not after the first
            // item: with j running from 0, the first break follows item presetsPerColumn - 1.
            if ((j + 1) % PresetItemId::presetsPerColumn == 0)
                bankMenu.addColumnBreak();
        }
        if (!bank.isReadOnly())
        {
            bankMenu.addSeparator();
            // New presets are addressed by the bank's name, while renaming and deleting use its
            // position in the list.
            bankMenu.addItem("Add new Preset...",
                             [this, bankName] { presetManager.addPresetIntoBank(bankName, false); });
            bankMenu.addItem("Rename Bank", [this, i] { presetManager.renameBank(i); });
            bankMenu.addItem("Delete Bank", [this, i] { presetManager.removeBank(i); });
        }
        (bank.isReadOnly() ? factory : user).addSubMenu(bankName, bankMenu, true, nullptr, bankTicked, 0);
    }
    // JUCE ignores a separator in an empty menu, so with no user banks the submenu begins directly
    // with the entry below.
    user.addSeparator();
    user.addItem("Add new Bank...", [this] { presetManager.addBank(); });

    // This is the selector's own menu, changed in place. The two submenus are passed by value, so
    // they have to be complete before they are added.
    juce::PopupMenu& root = *presetSelector.getRootMenu();
    // At most one of the two groups is ticked: the factory group when the current bank is
    // read-only, the user group when it is not, and neither for a temporary program.
    root.addSubMenu("Factory Presets", factory, factory.getNumItems() > 0, nullptr, currentBankReadOnly && !temporary,
                    0);
    root.addSubMenu("My Presets", user, user.getNumItems() > 0, nullptr,
                    haveCurrent && !currentBankReadOnly && !temporary, 0);
    root.addSeparator();
    root.addItem("Open Presets location", [] {
        DesktopServices::get().revealFolder(
            Tavrel::Singleton<PluginProperties const>::getInstance().getProgramBanksFolder().toJuceFile());
    });

    int const currentId = haveCurrent ? PresetItemId::encode(bankIndex, presetIndex) : 0;
    // Comes after the items were added, because the selector can only select an id its menu
    // contains. Id 0 clears the selection.
    presetSelector.setSelectedId(currentId, juce::dontSendNotification);
    // A current preset beyond what the ids carry has no item: its name is shown all the same.
    if (haveCurrent && currentId == 0)
        presetSelector.setText(banks[bankIndex].getProgram(presetIndex).getName().toJuceString(),
                               juce::dontSendNotification);
    presetSelectorKnownId = presetSelector.getSelectedId();
}

// Example: the window recorded stride + 1 and the user picks the second preset of the first bank.
// The selector then reports stride + 2, and refreshes are skipped until the window records that
// id.
bool SarvikAudioApplicationEditor::hasUndeliveredPresetSelection() const
{
    // The selector changes its id at once and tells its listeners later; until then its id
    // differs from the last one the window set or was told about.
    return presetSelector.getSelectedId() != presetSelectorKnownId;
}

PopupMenuEditableAndRemovableItem* SarvikAudioApplicationEditor::findPresetMenuItem(int itemId) const
{
    // An unknown id gives null. The item belongs to the menu, so the pointer must not be kept
    // across a full refresh.
    return presetMenuItems.contains(itemId) ? presetMenuItems[itemId] : nullptr;
}

void SarvikAudioApplicationEditor::setPopupShown(juce::Component& popup, bool shown)
{
    // Brought to the front before it shows, so the veil a pop-up lays behind itself is above
    // everything else too.
    if (shown)
        popup.toFront(false);
    // Raising a pop-up does not ask for keyboard focus, and hiding one leaves the stacking order
    // as it is.
    popup.setVisible(shown);
}

//==================================================================================================
// The header's handlers are in SarvikAudioApplicationEditorHeader.cpp; the idle tick, layout,
// painting, messages and teardown in SarvikAudioApplicationEditorIdle.cpp.

/*
 * Edits the descriptive tags of one stored preset through a tick list, three choice boxes and a
 * notes field. showFor records the preset's indices and names and makes the pop-up visible, which
 * leads to fillFields; that copies the stored value out of the banks and lets readTags turn it
 * into field contents. Saving runs the other way, through validateFields, currentTags and
 * writeTags, and ends in the program itself or in the application. Both directions find the preset
 * again with resolveTarget, and they reach into the banks directly only while a BanksLock is held.
 */
#include "Source/graphics/popups/PresetMetafieldsEditorComponent.h"

#include "Source/SarvikAudioApplication.h"
#include "Source/graphics/look_and_feel/AlertHelper.h"
#include "Source/graphics/look_and_feel/SarvikLookAndFeel.h"
#include "Source/graphics/resources/BinaryResources.h"
#include "tavrel_components/programs/ProgramBankAggregator.h"

#include <mutex>

namespace
{
using Metafield = SarvikAudioApplication::Metadata::Metafield;

// Doubles as the flag for a missing field: isMarked compares against this exact value, so marking
// and testing have to share it.
juce::Colour const markColour(0xFFFF0000);

juce::String toJuce(Tavrel::String const& text)
{
    return text.toJuceString();
}

/** The member's text, or the empty text when the member is missing or is no text. */
juce::String textMember(Tavrel::NamedVariantSet const& object, char const* name)
{
    Tavrel::Variant const& member = object.get(Tavrel::String(name));
    return member.isString() ? toJuce(member.stringValue()) : juce::String();
}

/** Both the parameter setters' lock and the banks' lock, in the order the preset manager takes them. */
struct BanksLock
{
    explicit BanksLock(SarvikAudioApplication& app) : setters(app.lockParameterSetters()), programs(app) {}
    // Members are built in declaration order and destroyed in reverse, so this lock is taken first
    // and released last. The order of these two declarations decides that, not the order in the
    // initializer list.
    std::unique_lock<std::recursive_mutex> const setters;
    Tavrel::juce_ext::AudioApplication::ScopedProgramBanksLock const programs;
};

// Compares with the text the box shows, which setUpBox has already passed through translate, and
// stops at the first match. The selection is made without notification, so filling the fields does
// not run the onChange callbacks.
void selectItemWithText(juce::ComboBox& box, juce::String const& text)
{
    for (int i = 0; i < box.getNumItems(); ++i)
        if (box.getItemText(i) == text)
        {
            box.setSelectedItemIndex(i, juce::dontSendNotification);
            return;
        }
}

void setUpBox(juce::ComboBox& box, char const* name, char const* tooltip, juce::StringArray const& items,
              juce::Rectangle<int> bounds)
{
    box.setName(name);
    box.setEditableText(false);
    box.setJustificationType(juce::Justification::centredLeft);
    box.setTooltip(juce::translate(tooltip));
    box.setTextWhenNothingSelected(juce::translate("Select..."));
    box.setTextWhenNoChoicesAvailable(juce::translate("(no choices)"));
    // Item ids start at 1 because a JUCE combo box reports id 0 when nothing is selected, and
    // validateFields relies on that. "Mid Gain", at index 2 of the styles, gets id 3.
    for (int i = 0; i < items.size(); ++i)
        box.addItem(juce::translate(items[i]), i + 1);
    box.setBounds(bounds);
}

void setUpLabel(juce::Label& label, char const* name, char const* text, char const* tooltip, juce::Font const& font,
                juce::Justification justification, juce::Rectangle<int> bounds)
{
    label.setName(name);
    label.setText(juce::translate(text), juce::dontSendNotification);
    // The title and the mandatory-field hint pass null here and get no tooltip.
    if (tooltip != nullptr)
        label.setTooltip(juce::translate(tooltip));
    label.setFont(font);
    label.setJustificationType(justification);
    label.setEditable(false, false, false);
    label.setAccessible(false);
    label.setBounds(bounds);
}

// Overrides the plain and the focused outline on this one box, so that the mark does not depend on
// where the keyboard focus is. isMarked looks at the plain outline only, so the two overrides must
// be set and removed together.
void mark(juce::ComboBox& box)
{
    box.setColour(juce::ComboBox::outlineColourId, markColour);
    box.setColour(juce::ComboBox::focusedOutlineColourId, markColour);
}

void clearMark(juce::ComboBox& box)
{
    // Removing the override, rather than setting a normal colour, hands the outline back to the
    // look and feel.
    box.removeColour(juce::ComboBox::outlineColourId);
    box.removeColour(juce::ComboBox::focusedOutlineColourId);
}
} // namespace

//==================================================================================================
juce::StringArray PresetMetafieldsEditorComponent::genreNames()
{
    // These names are both the entries of the genre list and the filter in fillFields. Renaming
    // one means that presets stored with the old name no longer get a tick for it.
    return {"Pop",     "Rock",    "Metal",        "Blues", "Jazz", "Funk",
            "Country", "Ambient", "Experimental", "R&B",   "Folk", "Hip-Hop"};
}

juce::StringArray PresetMetafieldsEditorComponent::styleNames()
{
    // readTags maps its two older style names onto entries of this list, so a change of wording
    // here has to be made there too.
    return {"Clean", "Low Gain", "Mid Gain", "High Gain"};
}

juce::StringArray PresetMetafieldsEditorComponent::instrumentNames()
{
    return {"Electric Guitar",     "Electric Bass",     "Acoustic Guitar", "Acoustic Bass",
            "Semiacoustic Guitar", "Semiacoustic Bass", "Synthesizer"};
}

juce::StringArray PresetMetafieldsEditorComponent::pickupNames()
{
    return {"Humbucker (Act.)", "Humbucker (Pas.)", "Single Coil (Act.)", "Single Coil (Pas.)"};
}

PresetMetafieldsEditorComponent::Tags PresetMetafieldsEditorComponent::readTags(Tavrel::Variant const& value)
{
    Tags tags;
    if (!value.isObject())
        return tags;
    Tavrel::NamedVariantSet const& object = value.objectValue();

    // Genre is the one member accepted in two shapes: a text becomes a list of one, and an array
    // gives up its text entries in their stored order. For example, "Rock" gives {Rock}, and
    // ["Rock", 5, "Jazz"] gives {Rock, Jazz}.
    Tavrel::Variant const& genre = object.get(Tavrel::String(Metafield::Genre));
    if (genre.isString())
        tags.genres.add(toJuce(genre.stringValue()));
    else if (genre.isArray())
        for (Tavrel::Variant const& entry : genre.arrayValue())
            if (entry.isString())
                tags.genres.add(toJuce(entry.stringValue()));

    tags.style = textMember(object, Metafield::Style);
    // Without this step the older names would match no entry of styleNames, and the style box
    // could not show them.
    if (tags.style == "Hi Gain")
        tags.style = "High Gain";
    else if (tags.style == "Lo Gain")
        tags.style = "Low Gain";
    tags.instrument = textMember(object, Metafield::Instrument);
    tags.pickup = textMember(object, Metafield::Pickup);
    tags.notes = textMember(object, Metafield::Notes);
    return tags;
}

Tavrel::Variant PresetMetafieldsEditorComponent::writeTags(Tags const& tags)
{
    Tavrel::Array<Tavrel::Variant> genres;
    // Genres go out as an array even when there is just one, so the older single-text form is not
    // written again.
    for (juce::String const& genre : tags.genres)
        genres.add(Tavrel::Variant(Tavrel::String(genre.toRawUTF8())));
    Tavrel::NamedVariantSet object;
    object.set(Tavrel::String(Metafield::Genre), Tavrel::Variant(genres));
    // An empty tag is stored as an empty text, not left out. A preset saved without a pickup
    // therefore still has a "Pickup" member, holding "".
    object.set(Tavrel::String(Metafield::Style), Tavrel::Variant(Tavrel::String(tags.style.toRawUTF8())));
    object.set(Tavrel::String(Metafield::Instrument), Tavrel::Variant(Tavrel::String(tags.instrument.toRawUTF8())));
    object.set(Tavrel::String(Metafield::Pickup), Tavrel::Variant(Tavrel::String(tags.pickup.toRawUTF8())));
    object.set(Tavrel::String(Metafield::Notes), Tavrel::Variant(Tavrel::String(tags.notes.toRawUTF8())));
    return Tavrel::Variant(object);
}

//==================================================================================================
PresetMetafieldsEditorComponent::PresetMetafieldsEditorComponent(SarvikAudioApplication& app,
                                                                 PresetMetafieldsEditorComponentMode::Value editorMode)
    : BasePopupComponent(app, "PresetMetafieldsEditorComponent"),
      closeButton(BinaryResources::getImage("IconClose.png"), 0.75f, "buttonClose"),
      mode(editorMode),
      genreList(3, "No items to show")
{
    // 1. The close button.
    closeButton.setTooltip({});
    closeButton.setAlwaysOnTop(true);
    closeButton.setSize(28, 28);
    setUpCloseButton(closeButton);
    addAndMakeVisible(closeButton);

    // 2. The genre list.
    genreList.setName("multiCheckboxListGenre");
    genreList.setItems(genreNames());
    // In reference units the list runs from x = 24 to 456, which leaves a margin of 24 on both
    // sides of the 480 wide pop-up.
    genreList.setBounds(24, 72, 432, 96);
    genreList.setColour(juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    genreList.setRoundedCornerSize(SarvikLookAndFeelImpl::getDefaultCornerSize(genreList));
    addAndMakeVisible(genreList);

    // 3. The choice boxes.
    setUpBox(styleBox, "comboBoxStyle", "Style", styleNames(), {24, 224, 200, 32});
    setUpBox(instrumentBox, "comboBoxInstrument", "Instrument", instrumentNames(), {24, 296, 200, 32});
    setUpBox(pickupBox, "comboBoxPickup", "Pickup", pickupNames(), {24, 368, 200, 32});
    for (juce::ComboBox* box : {&styleBox, &instrumentBox, &pickupBox})
    {
        box->addListener(this);
        addAndMakeVisible(*box);
    }

    // 4. The notes.
    notesEditor.setName("textEditorNotes");
    notesEditor.setTooltip(juce::translate("Notes"));
    notesEditor.setMultiLine(true, true);
    notesEditor.setReturnKeyStartsNewLine(true);
    notesEditor.setReadOnly(false);
    notesEditor.setScrollbarsShown(true);
    notesEditor.setCaretVisible(true);
    notesEditor.setPopupMenuEnabled(true);
    notesEditor.setText({}, false);
    // The right edge (256 + 200 = 456) lines up with the genre list, and the bottom (224 + 176 =
    // 400) with the pickup box (368 + 32).
    notesEditor.setBounds(256, 224, 200, 176);
    addAndMakeVisible(notesEditor);

    // 5. Save.
    saveButton.setName("buttonSave");
    saveButton.setButtonText(juce::translate("Save"));
    saveButton.setBounds(160, 424, 150, 40);
    saveButton.addListener(this);
    addAndMakeVisible(saveButton);

    // 6. to 8. The labels.
    juce::Font const bold = SarvikLookAndFeelImpl::Fonts::getDefaultFontBold().withHeight(12.0f);
    auto const left = juce::Justification::centredLeft;
    setUpLabel(genreLabel, "labelGenre", "Genre *", "Genre", bold, left, {24, 48, 150, 24});
    setUpLabel(styleLabel, "labelStyle", "Style *", "Style", bold, left, {24, 200, 150, 24});
    setUpLabel(instrumentLabel, "labelInstrument", "Instrument *", "Instrument", bold, left, {24, 272, 150, 24});
    setUpLabel(pickupLabel, "labelPickup", "Pickup", "Pickup", bold, left, {24, 344, 150, 24});
    setUpLabel(notesLabel, "labelNotes", "Notes", "Notes", bold, left, {256, 200, 150, 24});
    setUpLabel(titleLabel, "labelTitle", "Preset Tags", nullptr,
               SarvikLookAndFeelImpl::Fonts::getDefaultFontBold().withHeight(19.0f), juce::Justification::centred,
               {8, 4, 464, 40});
    setUpLabel(mandatoryLabel, "labelMandatory", "* Mandatory field", nullptr,
               SarvikLookAndFeelImpl::Fonts::getDefaultFont().withHeight(10.0f), left, {24, 432, 128, 24});
    for (juce::Label* label :
         {&genreLabel, &instrumentLabel, &pickupLabel, &notesLabel, &titleLabel, &styleLabel, &mandatoryLabel})
        addAndMakeVisible(*label);

    // 9. Callbacks.
    notesEditor.onEscapeKey = [this] { setVisible(false); };
    // Choosing a value removes the mark at once, without waiting for the next save. The pickup box
    // needs no such callback because validateFields does not check it.
    styleBox.onChange = [this] { clearMark(styleBox); };
    instrumentBox.onChange = [this] { clearMark(instrumentBox); };
    genreList.onTick = [this](juce::String const& text, bool ticked) { applyGenreRule(text, ticked); };

    // 10. The reference size and the registrations at the construction bounds.
    setReferenceSize(referenceWidth, referenceHeight);
    // The close button and the title are not registered: onResize positions those two by their
    // centres instead.
    if (auto* helper = getResizeHelper())
    {
        for (juce::Label* label :
             {&genreLabel, &instrumentLabel, &pickupLabel, &notesLabel, &styleLabel, &mandatoryLabel})
            helper->associateComponent(*label);
        for (juce::Component* component : std::initializer_list<juce::Component*>{
                 &genreList, &styleBox, &instrumentBox, &pickupBox, &notesEditor, &saveButton})
            helper->associateComponent(*component);
    }
}

PresetMetafieldsEditorComponent::~PresetMetafieldsEditorComponent()
{
    // The body of the destructor runs before the members are destroyed, so the button and the
    // boxes still exist when the listener is taken off them.
    saveButton.removeListener(this);
    for (juce::ComboBox* box : {&styleBox, &instrumentBox, &pickupBox})
        box->removeListener(this);
}

//==================================================================================================
bool PresetMetafieldsEditorComponent::isMarked(juce::ComboBox const& box)
{
    // findColour falls back to the look and feel when the component has no colour of its own.
    // Asking isColourSpecified first keeps a theme that happens to use the same red from counting
    // as a mark.
    return box.isColourSpecified(juce::ComboBox::outlineColourId)
           && box.findColour(juce::ComboBox::outlineColourId) == markColour;
}

bool PresetMetafieldsEditorComponent::isMarked(MultiCheckboxList const& list)
{
    return list.isColourSpecified(juce::ToggleButton::tickDisabledColourId)
           && list.findColour(juce::ToggleButton::tickDisabledColourId) == markColour;
}

// Collects only what the controls hold, so a stored value that no control could show is absent
// from the result and from the next save. A box without a selection gives an empty text, and the
// notes lose leading and trailing white space.
PresetMetafieldsEditorComponent::Tags PresetMetafieldsEditorComponent::currentTags() const
{
    Tags tags;
    for (MultiCheckboxList::Item const& item : genreList.getItems())
        if (item.ticked)
            tags.genres.add(item.text);
    tags.style = styleBox.getText();
    tags.instrument = instrumentBox.getText();
    tags.pickup = pickupBox.getText();
    tags.notes = notesEditor.getText().trim();
    return tags;
}

void PresetMetafieldsEditorComponent::showFor(int bankIndex, int presetIndex, bool)
{
    if (isVisible())
        return;
    {
        // The range check and the reading of the names share one lock, so the indices cannot go
        // stale between them. The block ends before the pop-up is shown, because fillFields takes
        // the lock again for itself.
        BanksLock const lock(getApplication());
        auto& banks = getApplication().getProgramBanks();
        if (bankIndex < 0 || bankIndex >= banks.size() || presetIndex < 0 || presetIndex >= banks[bankIndex].size())
            return;
        targetBank = toJuce(banks[bankIndex].getName());
        targetPreset = toJuce(banks[bankIndex].getProgram(presetIndex).getName());
    }
    // Set only after the indices have passed the check, so a refused call leaves the earlier
    // target alone. It must also come before setVisible, since filling the fields starts from this
    // target.
    target[0] = bankIndex;
    target[1] = presetIndex;
    setVisible(true);
}

// The caller must hold a BanksLock during the call and for as long as it uses the indices on the
// banks. On failure the two outputs may already have been written, for instance with a negative
// bank index, so they count only when the result is true.
bool PresetMetafieldsEditorComponent::resolveTarget(int& bankIndex, int& presetIndex) const
{
    auto& banks = getApplication().getProgramBanks();
    Tavrel::String const bankName(targetBank.toRawUTF8()), presetName(targetPreset.toRawUTF8());
    // The indices given at opening win while they still name the preset (a bank may hold two
    // presets of one name).
    if (target[0] >= 0 && target[0] < banks.size() && banks[target[0]].getName().equals(bankName) && target[1] >= 0
        && target[1] < banks[target[0]].size() && banks[target[0]].getProgram(target[1]).getName().equals(presetName))
    {
        bankIndex = target[0];
        presetIndex = target[1];
        return true;
    }
    // The preset has moved or the indices are out of date, so the names decide. A preset opened at
    // index 4 and since moved to index 7 of its bank fails the test above and is found here as 7.
    bankIndex = banks.getProgramBankIndex(bankName);
    if (bankIndex < 0)
        return false;
    presetIndex = banks[bankIndex].getProgramIndex(presetName);
    return presetIndex >= 0;
}

void PresetMetafieldsEditorComponent::onVisibilityChanged()
{
    if (isVisible())
        fillFields();
}

void PresetMetafieldsEditorComponent::fillFields()
{
    // Marks left by an earlier failed save belong to the previous showing and are taken off first.
    clearMark(styleBox);
    clearMark(instrumentBox);
    genreList.removeColour(juce::ToggleButton::tickDisabledColourId);

    // A copy of the stored value: showing never changes the stored preset.
    Tavrel::Variant stored;
    {
        BanksLock const lock(getApplication());
        int bank = -1, preset = -1;
        // When the preset can no longer be found, nothing is read from the banks and the pop-up
        // still opens; the user learns of the loss when saving.
        if (resolveTarget(bank, preset))
            stored = getApplication().getProgramBanks()[bank].getProgram(preset).getMetadataValue(
                Tavrel::String(SarvikAudioApplication::Metadata::Metafields));
    }
    Tags const tags = readTags(stored);

    genreList.resetItemTickedStates(true);
    // A stored genre outside the offered names gets no tick, and since saving collects the ticked
    // items, the next save drops it.
    for (juce::String const& genre : tags.genres)
        if (genreNames().contains(genre))
            genreList.setItemTickedState(genre, true, true);

    selectItemWithText(styleBox, tags.style);
    selectItemWithText(instrumentBox, tags.instrument);
    selectItemWithText(pickupBox, tags.pickup);
    notesEditor.setText(tags.notes, false);

    saveButton.setButtonText(juce::translate("Save"));
    genreLabel.setText(juce::translate("Genre"), juce::dontSendNotification);
    styleLabel.setText(juce::translate("Style"), juce::dontSendNotification);
    instrumentLabel.setText(juce::translate("Instrument"), juce::dontSendNotification);
}

// Runs on each tick or untick the user makes and first removes the missing-genre mark. The count
// already includes the new tick: with Pop, Rock and Blues ticked, ticking Jazz makes four, so Jazz
// is unticked again and the message appears. A third genre passes without either.
void PresetMetafieldsEditorComponent::applyGenreRule(juce::String const& text, bool ticked)
{
    genreList.removeColour(juce::ToggleButton::tickDisabledColourId);
    genreList.repaint();
    if (genreList.getNumCheckedItems() <= maximumGenres)
        return;
    if (ticked)
        genreList.setItemTickedState(text, false, true);
    // The number is part of the text, so a change of maximumGenres needs a new text as well.
    showError("You can select up to 3 values for Genre");
}

bool PresetMetafieldsEditorComponent::validateFields()
{
    // Every check runs even after one has failed, so that a single attempt at saving marks all the
    // missing fields together.
    bool valid = true;
    if (styleBox.getSelectedId() == 0)
    {
        mark(styleBox);
        valid = false;
    }
    if (instrumentBox.getSelectedId() == 0)
    {
        mark(instrumentBox);
        valid = false;
    }
    if (genreList.getNumCheckedItems() == 0)
    {
        // The list has no outline mark like the boxes; it is flagged through the colour for
        // unticked toggles, and the repaint makes the change visible.
        genreList.setColour(juce::ToggleButton::tickDisabledColourId, markColour);
        genreList.repaint();
        valid = false;
    }
    return valid;
}

void PresetMetafieldsEditorComponent::buttonClicked(juce::Button* button)
{
    if (button == &saveButton)
        save();
}

// ComboBox::Listener requires this method; the reactions to a new choice are in the onChange
// callbacks set up by the constructor.
void PresetMetafieldsEditorComponent::comboBoxChanged(juce::ComboBox*) {}

void PresetMetafieldsEditorComponent::save()
{
    if (!validateFields())
        return;
    // Built before the lock is taken, so reading the controls does not lengthen the time the banks
    // are held.
    Tavrel::Variant const value = writeTags(currentTags());
    Tavrel::String const key(SarvikAudioApplication::Metadata::Metafields);
    auto& app = getApplication();

    int bank = -1, preset = -1;
    bool found = false, current = false;
    {
        // Finding the preset, testing whether it is the default program and writing to it directly
        // happen under one lock, so the indices stay valid throughout.
        BanksLock const lock(app);
        found = resolveTarget(bank, preset);
        current = found && app.getProgramBanks().isDefaultProgram(bank, preset);
        // Only StoreOnly writes straight into a program that is not the default one. In the
        // announcing mode the same situation stores nothing and ends in the second error below.
        if (found && !current && mode != PresetMetafieldsEditorComponentMode::StoreAndAnnounce)
            app.getProgramBanks()[bank].getProgram(preset).setMetadataValue(key, value);
    }
    // The errors are reported after the block above has released the locks, so no message box
    // opens while the banks are held.
    if (!found)
    {
        showError("The Preset '" + targetPreset + "' of the Bank '" + targetBank
                  + "' no longer exists. Its tags were not saved.");
        return;
    }
    if (!current && mode == PresetMetafieldsEditorComponentMode::StoreAndAnnounce)
    {
        showError("The Preset '" + targetPreset + "' is no longer the current Preset. Its tags were not saved.");
        return;
    }
    if (current)
    {
        // The default program's tags go through the application in both modes, and it may refuse
        // them. Returning on failure skips the broadcast and the hiding, so the user keeps the
        // entries and can try again.
        Tavrel::Result const result = app.setMetadataValue(key, value);
        if (result.failed())
        {
            showError("The tags could not be stored: " + toJuce(result.message));
            return;
        }
    }

    // The resolved indices replace those given at opening before the message is built from them,
    // so listeners get the preset's present position.
    target[0] = bank;
    target[1] = preset;
    if (mode == PresetMetafieldsEditorComponentMode::StoreAndAnnounce)
    {
        broadcastMessage(Tavrel::Message(0, getCategory(), target));
    }
    setVisible(false);
}

void PresetMetafieldsEditorComponent::showError(juce::String const& message)
{
    AlertHelper::showMessageBox(juce::MessageBoxIconType::WarningIcon, juce::translate("Error"),
                                juce::translate(message), juce::translate("Close"),
                                AlertHelper::getTopLevelAudioProcessorEditor(this));
}

void PresetMetafieldsEditorComponent::onResize()
{
    auto* helper = getResizeHelper();
    if (helper == nullptr)
        return;
    // With a reference width of 480 this puts the button's centre at x = 460, and the next line
    // centres the title at x = 240.
    helper->setCenter(closeButton, getReferenceWidth() - 20, 20);
    helper->setCenter(titleLabel, getReferenceWidth() / 2, 20);
    helper->resizeLabelFont(titleLabel, 19.0f);
    // These two loops name the same controls the constructor registered with the helper; a new
    // control has to be added in both places.
    for (juce::Label* label : {&genreLabel, &instrumentLabel, &pickupLabel, &notesLabel, &styleLabel, &mandatoryLabel})
        helper->resize(*label);
    for (juce::Component* component : std::initializer_list<juce::Component*>{&genreList, &styleBox, &instrumentBox,
                                                                              &pickupBox, &notesEditor, &saveButton})
        helper->resize(*component);
}

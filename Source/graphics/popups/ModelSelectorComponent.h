#pragma once

#include "Source/core/SarvikSlot.h"
#include "Source/graphics/look_and_feel/IconButtons.h"
#include "Source/graphics/popups/ModelSelectorLayout.h"
#include "Source/graphics/popups/ModelSelectorTableListBox.h"
#include "tavrel_audio/juce_ext/AudioApplicationEditor.h"
#include "tavrel_gui_basics/midi_aware/SmallControls.h"
#include "tavrel_gui_basics/widgets/IconTextEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

class SarvikAudioApplication;

/** The full-width panel in which the user picks the model for one slot of the rig: a search
    field, a row or two of tag buttons, a sort button and the grid of model cards, with a
    disclaimer below and a close button in the corner.

    A card's click, Return in the search field with exactly one card left, or an entry of the
    drop-down list that the down-arrow key opens from the search field places that model into the
    slot through the module controller (with the model's defaults) and closes the panel. Only a
    model of the catalogue that is registered and takes the slot is placed; anything else does
    nothing.

    The owner adds the panel as a hidden child, brings it to the front, makes it visible and lets
    it enter its modal state, and listens to its change messages. Every way out (a pick, a click
    in the grid's empty area or outside the panel, Escape in the search field, the close button or
    its Escape shortcut) ends in the same three steps, once: leave the modal state with result 0,
    hide, send one change message. The search text, the pressed tags and the order survive
    closing; the cards are reloaded at every showing. Message thread only. */
class ModelSelectorComponent : public Tavrel::juce_ext::AudioApplicationEditor,
                               public juce::ChangeListener,
                               public juce::ChangeBroadcaster,
                               public juce::KeyListener
{
public:
    /** The drop-down list's item ids are the model values plus this. */
    static constexpr int dropDownIdOffset = 1000;

    ModelSelectorComponent(SarvikAudioApplication& application, Sarvik::Slot::Value slot,
                           ModelSelectorLayout const& layout);
    ~ModelSelectorComponent() override;

    /** Points the panel at another slot; the cards are reloaded for it. */
    void setSlotId(Sarvik::Slot::Value slot);
    Sarvik::Slot::Value getSlotId() const noexcept { return modelList.getSlotId(); }

    /** Leaves the modal state, hides the panel and sends a change message; nothing when the panel
        is closed already. */
    void closeSelector();
    /** How many times the panel closed (each time with one change message). */
    std::uint64_t getNumClosings() const noexcept { return closings; }

    ModelSelectorLayout const& getLayout() const noexcept { return layout; }
    IconButton& getCloseButton() noexcept { return closeButton; }
    SearchBar& getSearchField() noexcept { return searchField; }
    ComboBoxWithClickCallback& getDropDown() noexcept { return dropDown; }
    int getNumTagButtons() const noexcept { return tagButtons.size(); }
    juce::TextButton& getTagButton(int index) noexcept { return *tagButtons[index]; }
    juce::TextButton& getSortButton() noexcept { return sortButton; }
    juce::Label& getSearchLabel() noexcept { return searchLabel; }
    juce::Label& getSortLabel() noexcept { return sortLabel; }
    juce::Label& getNoResultsLabel() noexcept { return noResultsLabel; }
    juce::Label& getDisclaimerLabel() noexcept { return disclaimerLabel; }
    ModelSelectorTableListBox& getModelList() noexcept { return modelList; }

    /** Refills the drop-down list with the models the slot takes that match the search text
        (tags ignored), in name order; its list runs this just before it opens. */
    void refillDropDown();

    // juce::Component
    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    void visibilityChanged() override;
    void inputAttemptWhenModal() override;

    // Tavrel::juce_ext::AudioApplicationEditor
    void onResize() override;
    void onIdle() override;
    void comboBoxChanged(juce::ComboBox* comboBox) override;

    void changeListenerCallback(juce::ChangeBroadcaster* source) override;

    /** Escape closes the panel wherever the keyboard focus is inside it. */
    bool keyPressed(juce::KeyPress const& key) override;
    bool keyPressed(juce::KeyPress const& key, juce::Component* originatingComponent) override;

private:
    void flipSortOrder();
    void tagButtonClicked(juce::TextButton& button);

    SarvikAudioApplication& application;
    ModelSelectorLayout const layout;
    IconButton closeButton;
    SearchBar searchField;
    ComboBoxWithClickCallback dropDown;
    juce::OwnedArray<juce::TextButton> tagButtons;
    juce::TextButton sortButton;
    juce::Label searchLabel, sortLabel, noResultsLabel, disclaimerLabel;
    ModelSelectorTableListBox modelList;
    std::uint64_t closings = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ModelSelectorComponent)
};

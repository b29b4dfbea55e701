#pragma once

#include "Source/core/SarvikSlot.h"
#include "Source/graphics/look_and_feel/IconButtons.h"
#include "Source/graphics/popups/ModelSelectorLayout.h"
#include "Source/graphics/popups/PedalboardProgramSelectorTableListBox.h"
#include "tavrel_audio/juce_ext/AudioApplicationEditor.h"
#include "tavrel_gui_basics/widgets/IconTextEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

class SarvikAudioApplication;

/** The full-width panel in which the user finds a saved board or rack program by name, loads it
    into the slots of its type, renames it or deletes it: a search field over the grid of program
    cards, with a close button in the corner.

    A card's click, or Return in the search field with exactly one card left, loads that program
    and closes the panel; a load the controller refuses shows its message and leaves the panel
    open. Renaming and deleting happen on the cards while the panel stays open.

    The owner adds the panel as a hidden child, brings it to the front, makes it visible and lets
    it enter its modal state, and listens to its change messages. Every way out (a load, a click
    in the grid's empty area or outside the panel, Escape in the search field, the close button or
    its Escape shortcut) ends in the same three steps, once: leave the modal state with result 0,
    hide, send one change message. The search text survives closing; the programs are read from
    disk at every showing. Message thread only. */
class PedalboardProgramSelectorComponent : public Tavrel::juce_ext::AudioApplicationEditor,
                                           public juce::ChangeListener,
                                           public juce::ChangeBroadcaster,
                                           public juce::KeyListener
{
public:
    PedalboardProgramSelectorComponent(SarvikAudioApplication& application, Sarvik::Slot::Type::Value slotType,
                                       ModelSelectorLayout const& layout);
    ~PedalboardProgramSelectorComponent() override;

    /** Leaves the modal state, hides the panel and sends a change message; nothing when the panel
        is closed already. */
    void closeSelector();
    std::uint64_t getNumClosings() const noexcept { return closings; }

    ModelSelectorLayout const& getLayout() const noexcept { return layout; }
    IconButton& getCloseButton() noexcept { return closeButton; }
    SearchBar& getSearchField() noexcept { return searchField; }
    int getNumTagButtons() const noexcept { return tagButtons.size(); }
    juce::TextButton& getTagButton(int index) noexcept { return *tagButtons[index]; }
    juce::Label& getSearchLabel() noexcept { return searchLabel; }
    juce::Label& getNoResultsLabel() noexcept { return noResultsLabel; }
    PedalboardProgramSelectorTableListBox& getProgramList() noexcept { return programList; }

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

    /** Lets every key pass: Escape reaches the close button's shortcut and the field's handler. */
    bool keyPressed(juce::KeyPress const& key, juce::Component* originatingComponent) override;

private:
    void tagButtonClicked(juce::TextButton& button);

    SarvikAudioApplication& application;
    ModelSelectorLayout const layout;
    IconButton closeButton;
    SearchBar searchField;
    juce::OwnedArray<juce::TextButton> tagButtons;
    juce::Label searchLabel, noResultsLabel;
    PedalboardProgramSelectorTableListBox programList;
    std::uint64_t closings = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PedalboardProgramSelectorComponent)
};

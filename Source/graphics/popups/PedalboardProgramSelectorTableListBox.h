#pragma once

#include "Source/SarvikModel.h"
#include "Source/core/SarvikSlot.h"
#include "Source/graphics/look_and_feel/CommonWidgets.h"
#include "Source/graphics/popups/ModelSelectorLayout.h"
#include "tavrel_audio/juce_ext/ComponentResizeHelper.h"
#include "tavrel_core/containers/Array.h"
#include "tavrel_core/containers/Comparator.h"
#include "tavrel_core/runtime/Singleton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <type_traits>

class SarvikAudioApplication;

/** The program dialogs' shared parts: the texts of the boxes and the "Error" box that shows what
    the module controller refused. */
struct PedalboardProgramDialogs
{
    /** "Stompbox", "Amplifier", "Cabinet" or "Effect" for slot types 0 to 3; empty otherwise. */
    static juce::String sectionName(int slotType);
    /** The warning box titled "Error" with the message (a general one when it is empty) and a
        "Close" button, over the application's active editor; nothing without an editor. */
    static void showError(SarvikAudioApplication& application, juce::String const& message);
};

/** One card of the program grid: the program's name, a small picture of each model it names and
    a rename and a delete button.

    A release over the card's own area (the name and pictures let clicks through, the buttons do
    not) broadcasts "PedalboardProgramSelectorTableItemClicked#<row>#<column id>". The rename
    button opens the rename dialog, the delete button the delete confirmation; both end in
    "PedalboardProgramSelectorPedalboardsUpdated" once the controller was asked, and a refusal of
    the controller is shown in an "Error" box first. Message thread only. */
class PedalboardProgramSelectorTableItem : public juce::Component,
                                           public juce::ActionListener,
                                           public juce::ActionBroadcaster
{
public:
    static char const* getClickedPrefix() noexcept { return "PedalboardProgramSelectorTableItemClicked"; }
    static char const* getUpdatedMessage() noexcept { return "PedalboardProgramSelectorPedalboardsUpdated"; }
    static juce::String messageFor(int row, int column);

    PedalboardProgramSelectorTableItem(int row, int column, SarvikAudioApplication& application,
                                       Sarvik::Slot::Type::Value slotType,
                                       Tavrel::Array<Sarvik::Model::Value> const& models, juce::String const& name,
                                       int cardWidth, int cardHeight);
    ~PedalboardProgramSelectorTableItem() override;

    int getRow() const noexcept { return row; }
    int getColumn() const noexcept { return column; }
    juce::String const& getName() const noexcept { return name; }
    Tavrel::Array<Sarvik::Model::Value> const& getModels() const noexcept { return models; }
    ButtonRename& getRenameButton() noexcept { return renameButton; }
    ButtonDelete& getDeleteButton() noexcept { return deleteButton; }
    juce::Label& getNameLabel() noexcept { return nameLabel; }
    int getNumPictures() const noexcept { return pictures.size(); }
    juce::ImageComponent& getPicture(int index) noexcept { return *pictures[index]; }

    /** The delete confirmation; "Delete" deletes the program. */
    void showDeleteConfirmation();
    /** The rename dialog with the current name in its field. */
    void showRenameDialog();

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseEnter(juce::MouseEvent const& e) override;
    void mouseExit(juce::MouseEvent const& e) override;
    void mouseUp(juce::MouseEvent const& e) override;
    void actionListenerCallback(juce::String const& message) override;

private:
    SarvikAudioApplication& application;
    int const row;
    int const column;
    int const cardWidth;
    int const cardHeight;
    Sarvik::Slot::Type::Value const slotType;
    Tavrel::Array<Sarvik::Model::Value> const models;
    juce::String const name;
    ButtonRename renameButton;
    ButtonDelete deleteButton;
    juce::Label nameLabel;
    juce::OwnedArray<juce::ImageComponent> pictures;
    Tavrel::juce_ext::ComponentResizeHelper resizeHelper;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PedalboardProgramSelectorTableItem)
};

/** The scrolling grid of the saved board or rack programs of one slot type, `columns` cards a
    row, read through the module controller, by name A to Z ignoring case, narrowed to the names
    that contain the search text (ignoring case; stored trimmed).

    A card's click, or the selection of the only card left, loads that program into the slots.
    A load that succeeds broadcasts a change (the selector closes on it); one that the controller
    refuses (the file vanished or is of the wrong shape) shows the controller's message in an
    "Error" box, changes no slot, reloads the list and broadcasts nothing, so the selector stays
    open on what the disk holds. A click in the grid's empty area broadcasts a change.

    The programs are read from disk at every reload: on each filter change, after each rename or
    delete, and each time the list is shown. Message thread only. */
class PedalboardProgramSelectorTableListBox : public juce::TableListBoxModel,
                                              public juce::TableListBox,
                                              public juce::ChangeBroadcaster,
                                              public juce::ActionListener
{
public:
    struct SortingConfig
    {
        /** Not consulted: the programs are always ordered by name. */
        std::int32_t criterion = 0;
        bool ascending = true;
    };

    struct DataEntry
    {
        using TavrelRelocatable = std::true_type;

        Sarvik::Slot::Type::Value slotType = Sarvik::Slot::Type::Stompbox;
        Tavrel::Array<Sarvik::Model::Value> models;
        juce::String name;

        /** The same program: slot type and name (exactly). */
        bool equals(DataEntry const& other) const noexcept { return slotType == other.slotType && name == other.name; }

        /** The names ignoring case; equal when the slot types and the names (exactly) are. */
        class NameComparator : public Tavrel::AbstractComparator<DataEntry>, public Tavrel::Singleton<NameComparator>
        {
        public:
            int compare(DataEntry const& a, DataEntry const& b) const override;
            bool equals(DataEntry const& a, DataEntry const& b) const override;
        };
    };

    PedalboardProgramSelectorTableListBox(SarvikAudioApplication& application, Sarvik::Slot::Type::Value slotType,
                                          ModelSelectorLayout const& layout);
    ~PedalboardProgramSelectorTableListBox() override;

    /** Rebuilds the entries from the saved programs and the text filter (the table is not refreshed). */
    void loadData();

    void setTextFilter(juce::String const& text);
    void setSortingConfig(SortingConfig config);
    /** Recorded only: programs carry no tags. */
    void addTagFilter(juce::String const& tag);
    void removeTagFilter(juce::String const& tag);

    /** When exactly one program is shown, loads it (as a card click does) and returns true. */
    bool selectItemIfOnlyOneAvailable();
    /** Loads the program of that cell (row from 0, column id from 1); nothing for a cell without a card. */
    void selectModel(int row, int column);

    Sarvik::Slot::Type::Value getSlotType() const noexcept { return slotType; }
    juce::String const& getTextFilter() const noexcept { return textFilter; }
    juce::StringArray const& getTagFilters() const noexcept { return tagFilters; }
    SortingConfig getSortingConfig() const noexcept { return sortingConfig; }
    juce::Array<DataEntry> const& getEntries() const noexcept { return entries; }
    /** The shown programs' names, in display order. */
    juce::StringArray getNames() const;
    std::uint64_t getLoadCount() const noexcept { return loadCount; }
    ModelSelectorLayout const& getLayout() const noexcept { return layout; }
    /** The card of the program shown at that index, when the table has made it; else null. */
    PedalboardProgramSelectorTableItem* getCard(int index);

    // juce::Component
    void resized() override;
    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    void visibilityChanged() override;

    // juce::TableListBoxModel
    int getNumRows() override;
    void paintRowBackground(juce::Graphics&, int, int, int, bool) override;
    void paintCell(juce::Graphics&, int, int, int, int, bool) override;
    juce::Component* refreshComponentForCell(int row, int column, bool isRowSelected,
                                             juce::Component* existing) override;
    void cellClicked(int row, int column, juce::MouseEvent const& e) override;
    void backgroundClicked(juce::MouseEvent const& e) override;

    // juce::ActionListener
    void actionListenerCallback(juce::String const& message) override;

private:
    void reloadAndRefresh();

    juce::Array<DataEntry> entries;
    SarvikAudioApplication& application;
    Sarvik::Slot::Type::Value const slotType;
    ModelSelectorLayout const layout;
    juce::String textFilter;
    juce::StringArray tagFilters;
    SortingConfig sortingConfig;
    Tavrel::juce_ext::ComponentResizeHelper resizeHelper;
    std::uint64_t loadCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PedalboardProgramSelectorTableListBox)
};

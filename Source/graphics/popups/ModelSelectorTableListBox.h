#pragma once

#include "Source/SarvikModel.h"
#include "Source/core/SarvikSlot.h"
#include "Source/graphics/popups/ModelSelectorLayout.h"
#include "tavrel_audio/juce_ext/ComponentResizeHelper.h"
#include "tavrel_core/containers/Comparator.h"
#include "tavrel_core/runtime/Singleton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>
#include <type_traits>

class SarvikAudioApplication;

/** One card of the model grid: the model's selector picture over its name and a one-line
    description. The picture fills the card's top three quarters (centred, proportions kept) at
    80 % opacity, fully opaque while the pointer is over the card; the name and description turn
    to the theme's primary colour meanwhile.

    Every release of a press that began on the card, wherever the pointer is by then, broadcasts
    "ModelSelectorTableItemClicked#<row>#<column id>". Message thread only. */
class ModelSelectorTableItem : public juce::Component, public juce::ActionBroadcaster
{
public:
    static char const* getMessagePrefix() noexcept { return "ModelSelectorTableItemClicked"; }
    /** The message a card at that row and column id sends. */
    static juce::String messageFor(int row, int column);

    /** `row` from 0, `column` the table's column id (from 1); the card starts at its reference size. */
    ModelSelectorTableItem(int row, int column, Sarvik::Model::Value model, int cardWidth, int cardHeight);

    int getRow() const noexcept { return row; }
    int getColumn() const noexcept { return column; }
    Sarvik::Model::Value getModel() const noexcept { return model; }
    juce::Label& getNameLabel() noexcept { return nameLabel; }
    juce::Label& getDescriptionLabel() noexcept { return descriptionLabel; }
    /** Where the picture may go: the top 75 % of the card, 75 % of its width, centred across. */
    juce::Rectangle<float> getPictureArea() const;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseEnter(juce::MouseEvent const& e) override;
    void mouseExit(juce::MouseEvent const& e) override;
    void mouseUp(juce::MouseEvent const& e) override;

private:
    void setLabelColour(juce::Colour colour);

    int const row;
    int const column;
    int const cardWidth;
    int const cardHeight;
    Sarvik::Model::Value const model;
    juce::Label nameLabel;
    juce::Label descriptionLabel;
    Tavrel::juce_ext::ComponentResizeHelper resizeHelper;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ModelSelectorTableItem)
};

/** The scrolling grid of model cards inside the model selector, `columns` cards a row.

    It offers the models that the module controller has registered, that the catalogue marks
    available and whose type takes the list's slot; of those, the ones that carry one of the
    pressed tags (when any is pressed) and match the search text (a tag, or part of the name or
    description, ignoring case; when any text is set), in the chosen order. The search text is
    plain text, stored trimmed: spaces alone filter nothing.

    A card's click, or the selection of the only offered model, places that model into the slot
    through the controller with the model's defaults and then broadcasts a change; a click in the
    grid's empty area broadcasts a change without placing anything. Only a model of the catalogue
    that is registered and takes the slot is ever placed: a card message that names no offered
    card, a slot outside the rig or a model the slot does not take does nothing.

    The data and every card are rebuilt on each filter, order or slot change and each time the
    list is shown. Message thread only. */
class ModelSelectorTableListBox : public juce::TableListBoxModel,
                                  public juce::TableListBox,
                                  public juce::ChangeBroadcaster,
                                  public juce::ActionListener
{
public:
    struct SortingConfig
    {
        enum Criterion : int
        {
            ByName = 0,
            BySinceVersion = 1
        };

        /** 1 orders by since-version, any other value by name. */
        std::int32_t criterion = BySinceVersion;
        bool ascending = false;
    };

    /** One offered model while the list is built. */
    struct DataEntry
    {
        using TavrelRelocatable = std::true_type;

        Sarvik::Model::Value model = Sarvik::Model::King;
        juce::String name;
        juce::String sinceVersion;

        /** The same model. */
        bool equals(DataEntry const& other) const noexcept { return model == other.model; }

        /** Since-versions as text ignoring case, then the names ignoring case in reverse. */
        class SinceVersionComparator : public Tavrel::AbstractComparator<DataEntry>,
                                       public Tavrel::Singleton<SinceVersionComparator>
        {
        public:
            int compare(DataEntry const& a, DataEntry const& b) const override;
            bool equals(DataEntry const& a, DataEntry const& b) const override { return a.model == b.model; }
        };

        /** The names ignoring case. */
        class NameComparator : public Tavrel::AbstractComparator<DataEntry>, public Tavrel::Singleton<NameComparator>
        {
        public:
            int compare(DataEntry const& a, DataEntry const& b) const override;
            bool equals(DataEntry const& a, DataEntry const& b) const override { return a.model == b.model; }
        };
    };

    /** The model-type bit of the slot's kind (1 stomp box, 2 amplifier, 4 cabinet, 16 effect); 0
        for a value that names no slot of the rig. */
    static std::uint64_t getTypeBitOfSlot(int slot) noexcept;
    /** Whether the controller has the model registered, the catalogue offers it and its type takes
        the slot: the only models this list and its selector ever place. */
    static bool isPlaceable(SarvikAudioApplication& application, int model, int slot);

    ModelSelectorTableListBox(SarvikAudioApplication& application, Sarvik::Slot::Value slot,
                              ModelSelectorLayout const& layout);
    ~ModelSelectorTableListBox() override;

    /** Rebuilds the data from the catalogue, the filters and the order (the table is not refreshed). */
    void loadData();

    void setSlotId(Sarvik::Slot::Value slot);
    /** Stores the text trimmed. */
    void setTextFilter(juce::String const& text);
    void setSortingConfig(SortingConfig config);
    /** Appends the tag and reloads unless it is there already (case-sensitively). */
    void addTagFilter(juce::String const& tag);
    /** Removes the tag and reloads when it is there (case-sensitively). */
    void removeTagFilter(juce::String const& tag);

    /** When exactly one model is offered, places it (as a card click does) and returns true;
        otherwise does nothing and returns false. */
    bool selectItemIfOnlyOneAvailable();
    /** Places the offered model of that cell (row from 0, column id from 1) and broadcasts a
        change; nothing for a cell without a card. */
    void selectModel(int row, int column);

    Sarvik::Slot::Value getSlotId() const noexcept { return slot; }
    juce::String const& getTextFilter() const noexcept { return textFilter; }
    juce::StringArray const& getTagFilters() const noexcept { return tagFilters; }
    SortingConfig getSortingConfig() const noexcept { return sortingConfig; }
    /** The offered models' display names, in display order. */
    juce::StringArray getOfferedNames() const;
    int getNumOffered() const;
    /** How many times the data was rebuilt. */
    std::uint64_t getLoadCount() const noexcept { return loadCount; }
    juce::XmlElement const& getData() const noexcept { return *data; }
    ModelSelectorLayout const& getLayout() const noexcept { return layout; }
    Tavrel::juce_ext::ComponentResizeHelper& getResizeHelper() noexcept { return resizeHelper; }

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
    /** The offered element at that cell, or null. */
    juce::XmlElement const* elementAt(int row, int column) const;

    std::unique_ptr<juce::XmlElement> data;
    SarvikAudioApplication& application;
    Sarvik::Slot::Value slot;
    ModelSelectorLayout const layout;
    juce::String textFilter;
    juce::StringArray tagFilters;
    SortingConfig sortingConfig;
    Tavrel::juce_ext::ComponentResizeHelper resizeHelper;
    std::uint64_t loadCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ModelSelectorTableListBox)
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Text items shown as tick boxes in a grid of a fixed number of columns, four rows high, with a
    vertical scroll bar; a click on an item flips its tick. Items fill the grid row by row: item i
    sits in row i / N and in the column with id (i mod N) + 1. The list sets no limit on the number
    of ticked items: an owner that needs one enforces it in its tick callback. */
class MultiCheckboxList : public juce::TableListBox, public juce::TableListBoxModel
{
public:
    struct Item
    {
        juce::String text;
        bool ticked = false;
    };

    MultiCheckboxList(int numColumns, juce::String const& emptyListText);
    ~MultiCheckboxList() override;

    /** Called with the item's text and its new state. */
    std::function<void(juce::String const&, bool)> onTick;
    /** Whether an item (by its text) is enabled; every item is by default. */
    std::function<bool(juce::String const&)> isItemEnabled = [](juce::String const&) { return true; };

    /** Replaces all items, all unticked; calls no callback. */
    void setItems(juce::StringArray const& strings);
    juce::Array<Item> const& getItems() const noexcept { return items; }
    int getNumCheckedItems() const;
    /** The state of the first item with exactly this text; false when there is none. */
    bool isTicked(juce::String const& text) const;

    /** Sets an item's state; with notify the callback runs even when the state did not change.
        An index outside the items changes nothing. Repaints in every case. */
    void setItemTickedState(int index, bool ticked, bool notify);
    /** The same for the first item with this text; without one it only repaints. */
    void setItemTickedState(juce::String const& text, bool ticked, bool notify);
    /** Unticks every item; with notify the callback runs for every item in order. */
    void resetItemTickedStates(bool notify);

    void setRoundedCornerSize(float size);

    /** One line of item text in the list's text colour (dimmed when disabled), 0.6 of the area's
        height, centred vertically at the left. */
    static void drawTextLayout(juce::Graphics& g, juce::Component& component, juce::String const& text,
                               juce::Rectangle<float> area, bool enabled);

    // TableListBoxModel
    int getNumRows() override;
    void paintRowBackground(juce::Graphics&, int rowNumber, int width, int height, bool rowIsSelected) override;
    void paintCell(juce::Graphics&, int rowNumber, int columnId, int width, int height, bool rowIsSelected) override;
    void cellClicked(int rowNumber, int columnId, juce::MouseEvent const&) override;
    void cellDoubleClicked(int rowNumber, int columnId, juce::MouseEvent const&) override;

    // Component
    void paint(juce::Graphics&) override;
    void paintOverChildren(juce::Graphics&) override;
    void resized() override;

private:
    /** The item index a cell shows, or -1 for a cell without one. */
    int itemIndexAt(int rowNumber, int columnId) const;
    void flip(int rowNumber, int columnId);

    int const numColumns;
    juce::String emptyListText;
    juce::Array<Item> items;
    float roundedCornerSize = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MultiCheckboxList)
};

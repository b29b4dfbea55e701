#pragma once

#include "Source/graphics/popups/ModelSelectorLayout.h"
#include "tavrel_audio/juce_ext/ComponentResizeHelper.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class SearchBar;

/** What the model selector and the program selector share: the card grid's columns, sizes and
    faded edges, the cards' click messages, the tag filter list, and the panel's search field, tag
    buttons and closing. Message thread only. */
namespace SelectorGrid
{
// The grid -----------------------------------------------------------------------------------------

/** Black background and outline, one column per card (ids from 1, the reference card width), no
    header. */
void setUpColumns(juce::TableListBox& table, ModelSelectorLayout const& layout);
/** The row height and column widths for the table's current scale `ratio` (the scroll bar's
    thickness shared out over the columns), and the scroll step; after TableListBox::resized(). */
void layOutColumns(juce::TableListBox& table, ModelSelectorLayout const& layout, double ratio);
/** The first and last 2.5 % of the grid fade to black, the scroll bar left alone. */
void paintEdgeFades(juce::Graphics& g, juce::Component const& grid);
/** Grid rows for that many cards, `columns` a row. */
int rowsFor(int cards, int columns) noexcept;

/** The digits of a decimal number from 0 to 9999 (a grid never has more rows or columns); false
    for anything else, signs and spaces included. */
bool parseSmallNumber(juce::String const& text, int& out);
/** "<prefix>#<row>#<column>": the card message a card at that row and column id sends. */
juce::String cellMessage(char const* prefix, int row, int column);
/** Whether the message is exactly "<prefix>#<row>#<column>" with two small decimal numbers;
    then they are stored in `row` and `column`. */
bool parseCellMessage(juce::String const& message, juce::String const& prefix, int& row, int& column);

/** Appends the tag unless it is there already (case-sensitively); whether it was appended. */
bool addTag(juce::StringArray& tags, juce::String const& tag);
/** Removes the tag when it is there (case-sensitively); whether it was removed. */
bool removeTag(juce::StringArray& tags, juce::String const& tag);

// The panel ----------------------------------------------------------------------------------------

/** The search field's reference size, focused icon colour, placeholder and first focus order. */
void setUpSearchField(SearchBar& field, juce::String const& placeholder);
/** One toggling, fully rounded 100 × 32 button per tag, added visible to the panel; a click calls
    `clicked` with the button. */
void addTagButtons(juce::Component& panel, juce::OwnedArray<juce::TextButton>& buttons, juce::StringArray const& tags,
                   std::function<void(juce::TextButton&)> clicked);
/** The tag buttons placed in one row, or two rows of eight past eight. */
void placeTagButtons(Tavrel::juce_ext::ComponentResizeHelper& helper, juce::OwnedArray<juce::TextButton>& buttons);
/** The centred, italic "No results" line as wide as the grid. */
void setUpNoResultsLabel(juce::Label& label, int gridWidth);

/** Leaves the panel's modal state (result 0) and hides it; false (and nothing done) when it is
    hidden and not modal, i.e. closed already. */
bool hidePanel(juce::Component& panel);
/** On showing, the search field takes the keyboard focus with its text selected; the list
    follows the panel's visibility. */
void panelVisibilityChanged(juce::Component& panel, SearchBar& field, juce::Component& list);

/** The list's tag filter follows the button's toggle state. */
template <class List>
void applyTagButton(List& list, juce::TextButton& button)
{
    if (button.getToggleState())
        list.addTagFilter(button.getButtonText());
    else
        list.removeTagFilter(button.getButtonText());
}
} // namespace SelectorGrid

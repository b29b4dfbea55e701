/*
 * Builds and runs the parts of a selection panel: a table used as a grid of cards, rows of tag
 * buttons, a search field, and the panel's opening and closing. The functions keep no state of
 * their own and work on the components and arrays the caller passes in. A table gets its columns
 * once from setUpColumns, and layOutColumns then fits them to the current scale. cellMessage and
 * parseCellMessage are a pair that carries a card's position through a text.
 */
#include "Source/graphics/popups/SelectorGrid.h"

#include "Source/graphics/look_and_feel/SarvikLookAndFeel.h"
#include "tavrel_gui_basics/widgets/IconTextEditor.h"

#include <cmath>
#include <cstdint>

namespace
{
constexpr juce::uint32 black = 0xFF000000;
constexpr int tagsPerRow = 8;
} // namespace

namespace SelectorGrid
{
void setUpColumns(juce::TableListBox& table, ModelSelectorLayout const& layout)
{
    table.setColour(juce::ListBox::backgroundColourId, juce::Colour(black));
    table.setColour(juce::ListBox::outlineColourId, juce::Colour(black));
    int const columns = layout.getColumns();
    // Column ids start at 1 because JUCE does not allow 0 as a column id. The ids must also be
    // unique in a header, so this runs once per table. The widths have a minimum of 30 and,
    // through -1, no maximum.
    for (int i = 0; i < columns; ++i)
        table.getHeader().addColumn("Column" + juce::String(i), i + 1, layout.getCardWidth(), 30, -1);
    // Hides the header row, while its columns still set the widths of the cells.
    table.setHeaderHeight(0);
}

void layOutColumns(juce::TableListBox& table, ModelSelectorLayout const& layout, double ratio)
{
    int const columns = layout.getColumns();
    table.setRowHeight(juce::jmax(1, static_cast<int>(ratio * layout.rowHeight)));
    auto* const viewport = table.getViewport();
    int const scrollBar = viewport != nullptr ? viewport->getScrollBarThickness() : 0;
    // Each column gives up an equal share of the scroll bar: 8 pixels over 4 columns take 2 from
    // each. The column count divides here and must not be zero, and jmax keeps at least one pixel
    // at very small ratios.
    int const columnWidth = juce::jmax(1, static_cast<int>(ratio * (layout.width / columns) - scrollBar / columns));
    auto& header = table.getHeader();
    for (int i = 0; i < header.getNumColumns(true); ++i)
        header.setColumnWidth(header.getColumnIdOfIndex(i, true), columnWidth);
    if (viewport != nullptr)
        viewport->setSingleStepSizes(0, juce::jmax(1, static_cast<int>(ratio * 40)));
}

void paintEdgeFades(juce::Graphics& g, juce::Component const& grid)
{
    // Past its transparent end a gradient paints nothing, so only the two bands are filled.
    auto const area = grid.getLocalBounds().withWidth(juce::jmax(0, grid.getWidth() - 8)).toFloat();
    auto const h = static_cast<float>(grid.getHeight());
    // Rounded up so that a fraction of a pixel row is still covered: a height of 410 gives 10.25,
    // so 11 rows are filled.
    float const band = std::ceil(0.025f * h);
    g.setGradientFill(
        juce::ColourGradient(juce::Colour(0x00000000), 0.0f, 0.025f * h, juce::Colour(black), 0.0f, 0.0f, false));
    g.fillRect(area.withHeight(band));
    g.setGradientFill(
        juce::ColourGradient(juce::Colour(0x00000000), 0.0f, 0.975f * h, juce::Colour(black), 0.0f, h, false));
    g.fillRect(area.withTop(h - band));
}

int rowsFor(int cards, int columns) noexcept
{
    if (cards <= 0)
        return 0;
    // Division rounded up, so a partly filled last row counts: 9 cards in 4 columns give (9 + 3) /
    // 4 = 3. The column count must be positive.
    return (cards + columns - 1) / columns;
}

// Accepts one to four digits, so the result lies between 0 and 9999 and cannot overflow. Signs and
// spaces are refused, and out stays untouched on failure.
bool parseSmallNumber(juce::String const& text, int& out)
{
    if (text.isEmpty() || text.length() > 4 || !text.containsOnly("0123456789"))
        return false;
    out = text.getIntValue();
    return true;
}

juce::String cellMessage(char const* prefix, int row, int column)
{
    // For the prefix "Card", row 2 and column 5 this gives "Card#2#5".
    return juce::String(prefix) + "#" + juce::String(row) + "#" + juce::String(column);
}

bool parseCellMessage(juce::String const& message, juce::String const& prefix, int& row, int& column)
{
    // Testing for the "#" as well keeps the prefix "Card" from matching "Cards#2#5".
    if (!message.startsWith(prefix + "#"))
        return false;
    // Exactly two decimal numbers after the prefix, each after a "#"; anything else is no card's.
    juce::StringArray parts;
    parts.addTokens(message.substring(prefix.length() + 1), "#", "");
    // Parsed into locals first, so the caller's row and column change only when both numbers are
    // valid.
    int r = 0, c = 0;
    if (parts.size() != 2 || !parseSmallNumber(parts[0], r) || !parseSmallNumber(parts[1], c))
        return false;
    row = r;
    column = c;
    return true;
}

bool addTag(juce::StringArray& tags, juce::String const& tag)
{
    // Case counts, so "Blues" and "blues" are two tags. The result tells the caller whether the
    // list changed.
    if (tags.contains(tag, false))
        return false;
    tags.add(tag);
    return true;
}

bool removeTag(juce::StringArray& tags, juce::String const& tag)
{
    int const index = tags.indexOf(tag, false);
    if (index < 0)
        return false;
    tags.remove(index);
    return true;
}

void setUpSearchField(SearchBar& field, juce::String const& placeholder)
{
    field.setSize(280, 32);
    field.setColour(IconTextEditor::leadingIconFocusedColourId, SarvikLookAndFeelImpl::getThemePrimaryColour());
    // Through the field's own setter: it pads the placeholder clear of the icon.
    field.setTextToShowWhenEmpty(placeholder, SarvikLookAndFeelImpl::getThemeTextColourDarker());
    // Focus moves to the field first when the panel takes the keyboard focus.
    field.setExplicitFocusOrder(1);
}

void addTagButtons(juce::Component& panel, juce::OwnedArray<juce::TextButton>& buttons, juce::StringArray const& tags,
                   std::function<void(juce::TextButton&)> clicked)
{
    for (juce::String const& tag : tags)
    {
        auto* const button = buttons.add(new juce::TextButton(tag));
        button->setSize(100, 32);
        button->getProperties().set(SarvikLookAndFeelImpl::Properties::Buttons::FullyRounded, true);
        button->setClickingTogglesState(true);
        button->setToggleState(false, juce::dontSendNotification);
        // The array owns the button and the panel only shows it. Each callback holds its own copy
        // of clicked, and as clicking toggles the state first, the handler sees the new state.
        button->onClick = [clicked, button] { clicked(*button); };
        panel.addAndMakeVisible(button);
    }
}

void placeTagButtons(Tavrel::juce_ext::ComponentResizeHelper& helper, juce::OwnedArray<juce::TextButton>& buttons)
{
    int const count = buttons.size();
    for (int i = 0; i < count; ++i)
    {
        // Up to eight buttons form one row at y = 50; more are split between y = 30 and y = 70.
        // With ten buttons, index 9 goes to x = 444 + 110 = 554, y = 70. There are places for
        // sixteen, as index 16 would land on index 8.
        int const y = count <= tagsPerRow ? 50 : (i < tagsPerRow ? 30 : 70);
        helper.setCenter(*buttons[i], 444 + 110 * (i % tagsPerRow), y);
    }
}

void setUpNoResultsLabel(juce::Label& label, int gridWidth)
{
    label.setText("No results found for the specified criteria", juce::dontSendNotification);
    label.setSize(gridWidth, 48);
    label.setFont(SarvikLookAndFeelImpl::Fonts::getDefaultFontItalic().withHeight(14.0f));
    label.setJustificationType(juce::Justification::centred);
}

// Returns true only for the call that really closed the panel, so the caller can tie one-time work
// to it.
bool hidePanel(juce::Component& panel)
{
    // Every way out ends here; the second of two that overlap (a card's broadcast after an
    // outside click, Escape's delayed handler after the close button) finds the panel closed.
    if (!panel.isVisible() && !panel.isCurrentlyModal(false))
        return false;
    if (panel.isCurrentlyModal(false))
        panel.exitModalState(0);
    panel.setVisible(false);
    return true;
}

void panelVisibilityChanged(juce::Component& panel, SearchBar& field, juce::Component& list)
{
    bool const visible = panel.isVisible();
    // A panel can be flagged visible while a parent is hidden; JUCE expects a component to be
    // showing before it takes the keyboard focus. Selecting the old search text lets the first key
    // typed replace it.
    if (visible && panel.isShowing())
    {
        field.grabKeyboardFocus();
        if (field.getTotalNumChars() > 0)
            field.selectAll();
    }
    list.setVisible(visible);
}
} // namespace SelectorGrid

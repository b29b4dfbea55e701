#pragma once

#include <juce_core/juce_core.h>

/** The geometry and the tag set that the owner of a model or program selector hands in; both the
    selector and its card list keep a copy. All sizes are reference units of the selector's panel.

    Owners pass {3, 1600, 240, 100, 240} (the amplifier page) or {4, 1600, 240, 100, 240} (the
    board and the rack) with their tags sorted naturally. */
struct ModelSelectorLayout
{
    /** Cards per grid row; a count below 1 counts as 1. */
    int columns = 4;
    /** Reference width of the panel. */
    int width = 1600;
    /** Reference height of one grid row and of one card. */
    int rowHeight = 240;
    /** Reference y of the grid's top edge. */
    int top = 100;
    /** Reference height added below two grid rows for the panel's reference height. */
    int bottomMargin = 240;
    /** The filter tags offered as buttons, in the order shown. */
    juce::StringArray tags;

    int getColumns() const noexcept { return columns < 1 ? 1 : columns; }
    /** `width` less (`width` modulo the columns): the grid's reference width. */
    int getGridWidth() const noexcept { return width - width % getColumns(); }
    /** The reference width of one card: `width` ÷ the columns (integer division). */
    int getCardWidth() const noexcept { return width / getColumns(); }
    /** The grid's visible reference height: the integer part of 2.25 rows. */
    int getGridHeight() const noexcept { return static_cast<int>(rowHeight * 2.25); }
    /** The panel's reference height: two rows, the top and the bottom margin. */
    int getPanelHeight() const noexcept { return 2 * rowHeight + top + bottomMargin; }
};

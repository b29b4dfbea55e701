/*
 * Shows texts as tick boxes by being both a JUCE table and that table's own model. Painting and
 * clicks turn a row and column id into one index of the item array, which holds the texts and
 * ticks that the setters change too. A click or a notifying setter stores the new state first and
 * then calls the tick callback, so the callback can already read it. After replacing the items the
 * table must be told to count its rows again; a changed tick needs only a repaint.
 */
#include "tavrel_gui_basics/widgets/MultiCheckboxList.h"

MultiCheckboxList::MultiCheckboxList(int columns, juce::String const& emptyText)
    : juce::TableListBox({}, nullptr),
      numColumns(std::max(1, columns)),
      emptyListText(emptyText)
{
    // Column ids run from 1 to numColumns, because JUCE reserves 0 for "no column"; itemIndexAt()
    // and resized() rely on that numbering. The clamp to at least one column keeps the later
    // divisions by numColumns valid.
    for (int i = 0; i < numColumns; ++i)
        getHeader().addColumn("Column " + juce::String(i), i + 1, 80, 30, -1, juce::TableHeaderComponent::defaultFlags,
                              -1);
    setHeaderHeight(0);
    getViewport()->setScrollBarsShown(true, false);
    setModel(this);
}

MultiCheckboxList::~MultiCheckboxList()
{
    // The model base is destroyed before the table base, so the table must let go of its model
    // pointer here.
    setModel(nullptr);
}

void MultiCheckboxList::setItems(juce::StringArray const& strings)
{
    items.clearQuick();
    for (auto const& s : strings)
        items.add({s, false});
    // Makes the table ask getNumRows() again; a repaint alone would keep the old row count.
    updateContent();
    repaint();
}

int MultiCheckboxList::getNumCheckedItems() const
{
    int n = 0;
    for (auto const& item : items)
        n += item.ticked ? 1 : 0;
    return n;
}

bool MultiCheckboxList::isTicked(juce::String const& text) const
{
    for (auto const& item : items)
        if (item.text == text)
            return item.ticked;
    return false;
}

void MultiCheckboxList::setItemTickedState(int index, bool ticked, bool notify)
{
    if (juce::isPositiveAndBelow(index, items.size()))
    {
        items.getReference(index).ticked = ticked;
        if (notify && onTick)
        {
            // A copy: the callback may change the items.
            juce::String const text = items.getReference(index).text;
            onTick(text, ticked);
        }
    }
    repaint();
}

void MultiCheckboxList::setItemTickedState(juce::String const& text, bool ticked, bool notify)
{
    for (int i = 0; i < items.size(); ++i)
        if (items.getReference(i).text == text)
        {
            setItemTickedState(i, ticked, notify);
            return;
        }
    repaint();
}

void MultiCheckboxList::resetItemTickedStates(bool notify)
{
    for (auto& item : items)
        item.ticked = false;
    if (notify && onTick)
    {
        // All ticks are already cleared when the first callback runs, and the texts are copied
        // because a callback may change the items during the loop.
        juce::StringArray texts;
        for (auto const& item : items)
            texts.add(item.text);
        for (auto const& text : texts)
            onTick(text, false);
    }
    repaint();
}

void MultiCheckboxList::setRoundedCornerSize(float size)
{
    roundedCornerSize = size;
    repaint();
}

void MultiCheckboxList::drawTextLayout(juce::Graphics& g, juce::Component& component, juce::String const& text,
                                       juce::Rectangle<float> area, bool enabled)
{
    auto const colour =
        component.findColour(juce::ListBox::textColourId, true).withMultipliedAlpha(enabled ? 1.0f : 0.6f);
    juce::AttributedString string;
    string.setText(text);
    string.setColour(colour);
    string.setFont(juce::Font(0.6f * area.getHeight()));
    string.setJustification(juce::Justification::centredLeft);
    string.setWordWrap(juce::AttributedString::none);
    juce::TextLayout layout;
    layout.createLayout(string, area.getWidth(), area.getHeight());
    layout.draw(g, area);
}

int MultiCheckboxList::getNumRows()
{
    // Rounds up so that a partly filled last row counts: 5 items in 2 columns give (5 + 1) / 2 = 3
    // rows.
    return items.isEmpty() ? 0 : (items.size() + numColumns - 1) / numColumns;
}

void MultiCheckboxList::paintRowBackground(juce::Graphics&, int, int, int, bool) {}

int MultiCheckboxList::itemIndexAt(int rowNumber, int columnId) const
{
    if (rowNumber < 0 || columnId < 1 || columnId > numColumns)
        return -1;
    // With 3 columns, row 1 and column id 2 give 2 + 3 - 1 = 4, the fifth item. Cells behind the
    // last item in a partly filled row give -1, so they are neither drawn nor flipped.
    int const index = columnId + rowNumber * numColumns - 1;
    return index < items.size() ? index : -1;
}

void MultiCheckboxList::paintCell(juce::Graphics& g, int rowNumber, int columnId, int width, int height, bool)
{
    int const index = itemIndexAt(rowNumber, columnId);
    if (index < 0)
        return;
    juce::String const text = items.getReference(index).text;
    bool const enabled = isItemEnabled ? isItemEnabled(text) : true;
    bool const ticked = isTicked(text);

    auto const h = static_cast<float>(height);
    auto const rowHeight = static_cast<float>(getRowHeight());
    float const box = 0.75f * h;
    // The box ends one row height from the cell's left edge and the text starts 5 pixels further
    // on: at a height of 40 the box is 30 wide at x = 10, y = 5, and the text begins at 45.
    getLookAndFeel().drawTickBox(g, *this, rowHeight - box, (h - box) * 0.5f, box, box, ticked, enabled, true, false);
    drawTextLayout(g, *this, text,
                   juce::Rectangle<float>(rowHeight + 5.0f, 0.0f, static_cast<float>(width) - rowHeight - 5.0f, h),
                   enabled);
}

void MultiCheckboxList::flip(int rowNumber, int columnId)
{
    int const index = itemIndexAt(rowNumber, columnId);
    if (index < 0)
        return;
    auto& item = items.getReference(index);
    item.ticked = !item.ticked;
    if (onTick)
    {
        // The callback gets a copy of the text and the state by value, and the item is not touched
        // afterwards, so the callback may replace the items.
        juce::String const text = item.text;
        onTick(text, item.ticked);
    }
    repaint();
}

void MultiCheckboxList::cellClicked(int rowNumber, int columnId, juce::MouseEvent const&)
{
    flip(rowNumber, columnId);
}

void MultiCheckboxList::cellDoubleClicked(int rowNumber, int columnId, juce::MouseEvent const&)
{
    flip(rowNumber, columnId);
}

void MultiCheckboxList::paint(juce::Graphics& g)
{
    // The viewport must let the rounded background painted here show through, and so must the
    // rows, whose own background is left empty.
    getViewport()->setOpaque(false);
    g.setColour(findColour(juce::ListBox::backgroundColourId));
    g.fillRoundedRectangle(getLocalBounds().toFloat(), roundedCornerSize);
    if (items.isEmpty())
    {
        g.setColour(findColour(juce::ListBox::textColourId));
        g.setFont(g.getCurrentFont().withHeight(0.5f * static_cast<float>(getRowHeight())));
        g.drawText(emptyListText, juce::Rectangle<int>(0, 0, getWidth(), getHeight() / 2), juce::Justification::centred,
                   true);
    }
}

void MultiCheckboxList::paintOverChildren(juce::Graphics&) {}

void MultiCheckboxList::resized()
{
    // One pixel less per column keeps the sum inside the list: a width of 300 with 3 columns gives
    // 99 each, 297 in all.
    for (int id = 1; id <= numColumns; ++id)
        getHeader().setColumnWidth(id, getWidth() / numColumns - 1);
    // Set before the base class lays out its children, so that the layout uses the new height.
    setRowHeight(getHeight() / 4);
    juce::TableListBox::resized();
}

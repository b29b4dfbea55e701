/*
 * Lays out and draws a text field whose icon sizes, borders and font follow from its width and
 * height. The layout runs at construction, on each resize and when a clear icon is set: geometry
 * first, then the font and the borders, and last the placeholder, whose padding depends on both.
 * Text and focus events leave the layout alone and only decide whether the clear button is
 * visible. The search field adds its icons after the base constructor has run, so it lays itself
 * out again.
 */
#include "tavrel_gui_basics/widgets/IconTextEditor.h"

#include <cmath>

IconTextEditor::IconTextEditor(juce::String const& name) : juce::TextEditor(name, 0)
{
    // The colours are copied here, so a later change of the text colour does not reach the icons
    // or the placeholder.
    auto const textColour = findColour(juce::TextEditor::textColourId);
    setColour(leadingIconFocusedColourId, textColour);
    setColour(leadingIconColourId, textColour);
    setColour(clearIconColourId, textColour);
    placeholderColour = textColour.darker(0.25f);
    setJustification(juce::Justification::centredLeft);
    setMultiLine(false, true);
    setIndents(0, 0);
    addListener(this);
    refreshSizes();
}

IconTextEditor::~IconTextEditor()
{
    // The listener base is destroyed before the TextEditor base, which would otherwise still hold
    // a pointer to it.
    removeListener(this);
}

void IconTextEditor::refreshSizes()
{
    auto const W = static_cast<float>(getWidth());
    auto const H = static_cast<float>(getHeight());
    float const m = margin * W;

    // At 200 x 30 the margin is 5 and the icon 15 wide, so it spans x 5 to 20 and the text starts
    // at 25, one more margin on.
    if (leadingIcon != nullptr)
    {
        float const s = leadingIconSize * H;
        leadingIconBounds = {m, (1.0f - leadingIconSize) * 0.5f * H, s, s};
        leftBorder = static_cast<int>(2.0f * m + s);
    }
    else
    {
        leftBorder = 0;
    }

    if (clearButton != nullptr)
    {
        float const c = clearButtonSize * H;
        clearButton->setBounds(static_cast<int>(W - (m + c)), static_cast<int>((1.0f - clearButtonSize) * 0.5f * H),
                               static_cast<int>(c), static_cast<int>(c));
        clearIconBounds = clearButton->getBounds().toFloat();
        rightBorder = static_cast<int>(2.0f * m + c);
    }
    else
    {
        rightBorder = 0;
    }

    applyFontToAllText(getFont().withHeight(std::min(0.6f * H, 18.0f)), true);

    // setBorder lays the field out again, which comes back here.
    if (!borderUpdateInProgress)
        applyBorders();

    setTextToShowWhenEmpty(placeholderText, placeholderColour);
}

void IconTextEditor::applyBorders()
{
    borderUpdateInProgress = true;
    setBorder(juce::BorderSize<int>(0, leftBorder + extraLeftBorder, 0, rightBorder + extraRightBorder));
    borderUpdateInProgress = false;
}

void IconTextEditor::setTextToShowWhenEmpty(juce::String const& text, juce::Colour colour)
{
    placeholderText = text;
    placeholderColour = colour;
    // The count is rounded up so that the text clears the border: a border of 25 with spaces 4
    // wide gives 7. The unpadded text is what is stored, so padding it again at each layout does
    // not pile up spaces.
    float const space = getFont().getStringWidthFloat(" ");
    int const n = space > 0.0f ? static_cast<int>(std::ceil(static_cast<float>(getBorder().getLeft()) / space)) : 0;
    juce::TextEditor::setTextToShowWhenEmpty(juce::String::repeatedString(" ", n) + text, colour);
}

void IconTextEditor::setClearIcon(juce::Drawable const* drawable)
{
    if (drawable == nullptr)
    {
        clearIcon.reset();
        clearButton.reset();
        return;
    }
    clearIcon = drawable->createCopy();
    if (clearButton == nullptr)
    {
        clearButton = std::make_unique<juce::DrawableButton>("buttonClear", juce::DrawableButton::ImageFitted);
        clearButton->setEdgeIndent(0);
        clearButton->onClick = [this] { clearClicked(); };
        addChildComponent(*clearButton);
    }
    updateClearButtonVisibility();
    refreshSizes();
}

void IconTextEditor::updateClearButtonVisibility()
{
    if (clearButton == nullptr)
        return;
    bool const focusAllows = showClearButtonWithoutFocus || hasKeyboardFocus(true);
    clearButton->setVisible(!getText().isEmpty() && !isReadOnly() && focusAllows);
}

void IconTextEditor::clearClicked()
{
    if (onClear)
        onClear();
    // The visibility is updated directly afterwards, so hiding the button does not depend on when
    // listeners hear of the change.
    setText({}, true);
    updateClearButtonVisibility();
    grabKeyboardFocus();
}

void IconTextEditor::paint(juce::Graphics& g)
{
    juce::TextEditor::paint(g);
    if (leadingIcon == nullptr)
        return;

    auto leading = leadingIcon->getOutlineAsPath();
    if (!leading.isEmpty())
    {
        // Only the drawable's outline is used, scaled with its proportions kept, so the icon takes
        // the field's colour and not its own.
        leading.applyTransform(leading.getTransformToScaleToFit(leadingIconBounds, true));
        g.setColour(findColour(hasKeyboardFocus(true) ? leadingIconFocusedColourId : leadingIconColourId));
        g.fillPath(leading);
    }

    // The clear icon is drawn at the button's place; the button draws nothing of its own.
    if (clearButton != nullptr && clearButton->isVisible() && clearIcon != nullptr)
    {
        auto clear = clearIcon->getOutlineAsPath();
        if (!clear.isEmpty())
        {
            clear.applyTransform(clear.getTransformToScaleToFit(clearButton->getBounds().toFloat(), true));
            g.setColour(findColour(clearIconColourId));
            g.fillPath(clear);
        }
    }
}

void IconTextEditor::paintOverChildren(juce::Graphics& g)
{
    juce::TextEditor::paintOverChildren(g);
}

void IconTextEditor::resized()
{
    // The borders must be current before the base class lays out the text. Setting them re-enters
    // this method once, and borderUpdateInProgress stops that inner pass from setting them again.
    refreshSizes();
    juce::TextEditor::resized();
}

void IconTextEditor::focusGained(juce::Component::FocusChangeType cause)
{
    juce::TextEditor::focusGained(cause);
    if (onFocusGained)
        onFocusGained(cause);
    updateClearButtonVisibility();
}

void IconTextEditor::focusLost(juce::Component::FocusChangeType cause)
{
    juce::TextEditor::focusLost(cause);
    updateClearButtonVisibility();
}

void IconTextEditor::textEditorTextChanged(juce::TextEditor& editor)
{
    if (&editor == this)
        updateClearButtonVisibility();
}

//==================================================================================================

SearchBar::SearchBar(juce::Drawable const* searchIcon, juce::Drawable const* resetIcon, juce::String const& name)
    : IconTextEditor(name)
{
    if (searchIcon != nullptr)
        leadingIcon = searchIcon->createCopy();
    setClearIcon(resetIcon);
    extraLeftBorder = 2;
    extraRightBorder = 0;
    // Needed even after setClearIcon: that call ran before the extra border was set, and with a
    // null icon it does no layout at all.
    refreshSizes();
    setJustification(juce::Justification::centredLeft);
}

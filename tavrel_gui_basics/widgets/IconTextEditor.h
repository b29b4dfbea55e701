#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** A single-line text field with an optional leading icon drawn inside its left end and an
    optional clear button at its right end. The text starts after the icon and the placeholder is
    padded with spaces so that it does not run under the icon. Colour ids 1000 and 1001 colour the
    leading icon with and without keyboard focus, 1002 the clear icon; all start as the field's
    text colour. */
class IconTextEditor : public juce::TextEditor, private juce::TextEditor::Listener
{
public:
    enum ColourIds
    {
        leadingIconFocusedColourId = 1000,
        leadingIconColourId = 1001,
        clearIconColourId = 1002
    };

    explicit IconTextEditor(juce::String const& name = {});
    ~IconTextEditor() override;

    /** Called with the kind of focus change after the field gained keyboard focus. */
    std::function<void(juce::Component::FocusChangeType)> onFocusGained;
    /** Called when the clear button is clicked, before the text is emptied. */
    std::function<void()> onClear;

    /** Recomputes the icon and button geometry, the font and the borders from the field's size. */
    void refreshSizes();

    /** Shows the text, padded clear of the left border, in the colour while the field is empty. */
    void setTextToShowWhenEmpty(juce::String const& text, juce::Colour colour);

    /** With null, removes the clear icon and the clear button (the right border follows at the
        next resize); otherwise the field keeps a copy and shows the button while it has text. */
    void setClearIcon(juce::Drawable const* drawable);

    /** The clear button, or null when the field has none. */
    juce::DrawableButton* getClearButton() const noexcept { return clearButton.get(); }

    void paint(juce::Graphics&) override;
    void paintOverChildren(juce::Graphics&) override;
    void resized() override;
    void focusGained(juce::Component::FocusChangeType) override;
    void focusLost(juce::Component::FocusChangeType) override;

protected:
    /** Applies the borders: computed plus extra on each side. */
    void applyBorders();

    std::unique_ptr<juce::Drawable> leadingIcon;
    std::unique_ptr<juce::Drawable> clearIcon;
    int extraLeftBorder = 0;
    int extraRightBorder = 0;

private:
    void textEditorTextChanged(juce::TextEditor&) override;
    void updateClearButtonVisibility();
    void clearClicked();

    juce::Rectangle<float> leadingIconBounds;
    juce::Rectangle<float> clearIconBounds;
    std::unique_ptr<juce::DrawableButton> clearButton;
    int leftBorder = 0;
    int rightBorder = 0;
    float leadingIconSize = 0.5f;
    float clearButtonSize = 0.5f;
    float margin = 0.025f;
    bool showClearButtonWithoutFocus = true;
    bool borderUpdateInProgress = false;
    juce::String placeholderText;
    juce::Colour placeholderColour;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(IconTextEditor)
};

/** The search field of the selectors: a search icon in front and a reset icon that clears it
    (either may be null), with a 2-unit extra border on the left. */
class SearchBar : public IconTextEditor
{
public:
    SearchBar(juce::Drawable const* searchIcon, juce::Drawable const* resetIcon, juce::String const& name = {});

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SearchBar)
};

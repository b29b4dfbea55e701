#pragma once

#include "Source/graphics/look_and_feel/IconButtons.h"
#include "Source/graphics/look_and_feel/Icons.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Darkens whatever it covers (black at alpha 0.5) and catches the clicks aimed at it. */
class BackgroundDimmer : public juce::Component
{
public:
    BackgroundDimmer() = default;
    void paint(juce::Graphics& g) override;
};

/** "IconClose.png" of the main archive, icon scale 0.75. */
class ButtonClose : public IconButton
{
public:
    ButtonClose();
};

/** "IconNext.png" of the main archive, icon scale 0.75. */
class ButtonNext : public IconButton
{
public:
    ButtonNext();
};

/** "IconPrev.png" of the main archive, icon scale 0.75. */
class ButtonPrev : public IconButton
{
public:
    ButtonPrev();
};

/** A previous button whose body and text are turned a quarter clockwise; its picture is not. */
class ButtonUp : public ButtonPrev
{
public:
    ButtonUp() = default;
    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;
};

/** A next button whose body and text are turned a quarter clockwise; its picture is not. */
class ButtonDown : public ButtonNext
{
public:
    ButtonDown() = default;
    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;
};

/** The waste bin, icon scale 0.7. */
class ButtonDelete : public VectorIconButton
{
public:
    ButtonDelete();
};

/** The pencil, icon scale 0.65. */
class ButtonRename : public VectorIconButton
{
public:
    ButtonRename();
};

/** The three bars, icon scale 0.65. */
class ButtonMenu : public VectorIconButton
{
public:
    ButtonMenu();
};

/** The publisher's logo, icon scale 0.65. */
class ButtonPublisherLogo : public VectorIconButton
{
public:
    ButtonPublisherLogo();
};

/** A pop-up menu item with its text and inline remove and rename buttons; it triggers its menu item
    itself on a mouse-up outside the buttons. */
class PopupMenuEditableAndRemovableItem : public juce::PopupMenu::CustomComponent
{
public:
    explicit PopupMenuEditableAndRemovableItem(juce::String const& text);

    std::function<void(juce::MouseEvent const&)> onMouseUp;
    std::function<void()> onRemove;
    std::function<void()> onRename;
    bool isTicked = false;

    void setRemoveButtonVisible(bool visible);
    void setRenameButtonVisible(bool visible);

    juce::Label& getLabel() noexcept { return label; }
    ButtonDelete& getRemoveButton() noexcept { return removeButton; }
    ButtonRename& getRenameButton() noexcept { return renameButton; }

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseUp(juce::MouseEvent const& e) override;
    void visibilityChanged() override;
    void getIdealSize(int& idealWidth, int& idealHeight) override;

private:
    juce::String text;
    juce::Label label;
    ButtonDelete removeButton;
    ButtonRename renameButton;
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace KobalUI
{
/** A text button with a vector icon filled over it. The background shows the button's state (the
    look-and-feel's text-button background, with its on-colour while toggled on); the icon is
    filled in the button's textColourOnId in every state, scaled uniformly to fit a square of side
    min(width, height) × iconScale centred on the button and moved right by iconOffsetX pixels.
    Click behaviour, toggling, shortcuts and colours are the text button's, set by the owner. */
class VectorIconButtonBase : public juce::TextButton
{
public:
    VectorIconButtonBase(float scale, float offsetX) : iconScale(scale), iconOffsetX(offsetX) {}
    ~VectorIconButtonBase() override = default;

    void paint(juce::Graphics& g) override;
    /** The icon's outline in its own design coordinates, a new path on each call. */
    virtual juce::Path getPath() const = 0;

    /** The square the icon is fitted into, in the button's coordinates. */
    juce::Rectangle<float> getIconArea() const;
    float getIconScale() const noexcept { return iconScale; }
    float getIconOffsetX() const noexcept { return iconOffsetX; }

protected:
    float const iconScale;
    float const iconOffsetX;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VectorIconButtonBase)
};

#define KOBAL_ICON_BUTTON(Name, scale, offsetX)                                                                        \
    class Name final : public VectorIconButtonBase                                                                     \
    {                                                                                                                  \
    public:                                                                                                            \
        Name() : VectorIconButtonBase(scale, offsetX) {}                                                               \
        ~Name() override = default;                                                                                    \
        juce::Path getPath() const override;                                                                           \
    };

KOBAL_ICON_BUTTON(ButtonMetronome, 0.6f, 3.0f)
KOBAL_ICON_BUTTON(ButtonCountIn, 0.5f, 0.0f)
KOBAL_ICON_BUTTON(ButtonRewind, 0.5f, 0.0f)
KOBAL_ICON_BUTTON(ButtonPlay, 1.0f / 3.0f, 0.0f)
KOBAL_ICON_BUTTON(ButtonRecord, 1.0f / 3.0f, 0.0f)
KOBAL_ICON_BUTTON(ButtonLoop, 0.4f, 0.0f)
KOBAL_ICON_BUTTON(ButtonSnap, 0.75f, 0.0f)
KOBAL_ICON_BUTTON(ButtonScissors, 0.6f, 0.0f)
KOBAL_ICON_BUTTON(ButtonZoomIn, 0.6f, 0.0f)
KOBAL_ICON_BUTTON(ButtonZoomOut, 0.6f, 0.0f)
KOBAL_ICON_BUTTON(ButtonSave, 0.4f, 0.0f)
KOBAL_ICON_BUTTON(ButtonLoad, 0.5f, 0.0f)
KOBAL_ICON_BUTTON(ButtonExport, 0.4f, 0.0f)
KOBAL_ICON_BUTTON(ButtonMenu, 0.5f, 0.0f)
/** The render dialog's close button: an X. */
KOBAL_ICON_BUTTON(ButtonClose, 0.4f, 0.0f)

#undef KOBAL_ICON_BUTTON

/** Covers its parent with translucent black behind a modal dialog: dims and blocks the rest. */
class BackgroundDimmer final : public juce::Component
{
public:
    BackgroundDimmer() { setPaintingIsUnclipped(true); }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::black.withAlpha(0.5f)); }
};
} // namespace KobalUI

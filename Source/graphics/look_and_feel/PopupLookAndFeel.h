#pragma once

#include "Source/graphics/look_and_feel/SarvikLookAndFeel.h"

/** The look of the selector and choice buttons of pop-up panels: a pill without fill or outline,
    a red wash under the mouse and a red ring around the selected one. */
class PopupLookAndFeelImpl : public SarvikLookAndFeelImpl
{
public:
    PopupLookAndFeelImpl();
    ~PopupLookAndFeelImpl() override;

    void drawButtonBackground(juce::Graphics&, juce::Button&, juce::Colour const& backgroundColour,
                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
};

/** One per process, set on the buttons that use it; released at JUCE's shutdown. */
class PopupLookAndFeel : public PopupLookAndFeelImpl, public SharedUntilShutdown<PopupLookAndFeel>
{
private:
    friend class SharedUntilShutdown<PopupLookAndFeel>;
    PopupLookAndFeel() = default;
    ~PopupLookAndFeel() override = default;
};

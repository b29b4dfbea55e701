#pragma once

#include "Source/graphics/look_and_feel/SarvikLookAndFeel.h"

/** The look of the effect panels' small buttons, drawn like keys of a salmon-coloured display:
    outlined, filled in the display colour when on, with dark text on a lit key. */
class DigitalMonitorLookAndFeelImpl : public SarvikLookAndFeelImpl
{
public:
    DigitalMonitorLookAndFeelImpl();
    ~DigitalMonitorLookAndFeelImpl() override;

    struct Properties
    {
        struct Buttons
        {
            /** Present: the key keeps no pressed or hover fill; its text brightens under the mouse. */
            static juce::Identifier const Transparent;
        };
    };

    void drawButtonBackground(juce::Graphics&, juce::Button&, juce::Colour const& backgroundColour,
                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText(juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                        bool shouldDrawButtonAsDown) override;
};

/** One per process, set on the buttons that use it; released at JUCE's shutdown. */
class DigitalMonitorLookAndFeel : public DigitalMonitorLookAndFeelImpl,
                                  public SharedUntilShutdown<DigitalMonitorLookAndFeel>
{
private:
    friend class SharedUntilShutdown<DigitalMonitorLookAndFeel>;
    DigitalMonitorLookAndFeel() = default;
    ~DigitalMonitorLookAndFeel() override = default;
};

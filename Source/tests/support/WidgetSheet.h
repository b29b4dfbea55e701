#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Sarvik::testing
{
/** A 1600 × 900 sheet of the standard widgets in every variant a look draws: text buttons with
    each button property, toggles, a combo box with and without a choice, the slider kinds, tick
    boxes, a text editor, a label, progress bars, a table header, a window title bar, a menu, a
    tooltip and (when a display exists, which alert windows need) an alert box. */
class WidgetSheet : public juce::Component
{
public:
    WidgetSheet();
    ~WidgetSheet() override;

    /** Gives the sheet the look (its widgets inherit it) and remakes the alert box through it. */
    void showLook(juce::LookAndFeel& look);

    void paint(juce::Graphics&) override;
    void resized() override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
} // namespace Sarvik::testing

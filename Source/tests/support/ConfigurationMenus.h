#pragma once

// A control's configuration menu (the MIDI learn items and the like) chosen from as the user
// chooses from it, without showing it.

#include "tavrel_gui_basics/midi_aware/ConfigurableControl.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace SarvikTestSupport
{
/** Runs the action of the top-level configuration menu item with that text, as choosing it does;
    false when no item of that text has an action. */
inline bool choose(ConfigurableControl const& control, juce::String const& text)
{
    for (juce::PopupMenu::MenuItemIterator it(control.getConfigurationMenu()); it.next();)
    {
        auto const& item = it.getItem();
        if (!item.isSeparator && item.text == text && item.action)
        {
            item.action();
            return true;
        }
    }
    return false;
}
} // namespace SarvikTestSupport

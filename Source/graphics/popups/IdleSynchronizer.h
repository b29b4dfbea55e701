#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>

/** Brings combo boxes into line with stored values on an idle tick without fighting the user.

    A box changes its id at once when the user picks an item and tells its listeners later, and
    JUCE keeps that pending change to itself. So the synchronizer remembers, per box, the id it
    last wrote or was told about (delivered()): while the box shows another id, the user's choice
    is still on its way and the tick leaves the box alone. Message thread only. */
class IdleSynchronizer
{
public:
    /** The box's current id is settled: call it from the box's change handler. */
    void delivered(juce::ComboBox const& box);

    /** Whether the box holds a choice it has not delivered yet. */
    bool hasPendingChange(juce::ComboBox const& box) const;

    /** Shows the first item whose text is `text`.
        1. The selected item's text is `text` already: false.
        2. Unless forced, the box holds an undelivered choice: true, nothing changed.
        3. No item has that text: the selection is cleared (without notification, so nothing is
           written back) and the result is true when something was shown before.
        4. Otherwise the item is selected by index with the notification given: true. */
    bool synchronizeToText(juce::ComboBox& box, juce::String const& text, juce::NotificationType notification,
                           bool force);

    /** Selects the id without notification unless the box holds an undelivered choice; true when
        the box changed. */
    bool synchronizeToId(juce::ComboBox& box, int id);

private:
    void wrote(juce::ComboBox const& box);

    std::map<juce::ComboBox const*, int> knownIds;
};

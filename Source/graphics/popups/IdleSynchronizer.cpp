/*
 * Decides from each box's last recorded id whether the selection may be changed to match a stored
 * value. Silent writes record the id at once, while a notifying write relies on the change handler
 * calling delivered(). Records are keyed by the box's address.
 */
#include "Source/graphics/popups/IdleSynchronizer.h"

void IdleSynchronizer::delivered(juce::ComboBox const& box)
{
    wrote(box);
}

void IdleSynchronizer::wrote(juce::ComboBox const& box)
{
    // The id is read back from the box, so an id without an item is recorded as 0.
    knownIds[&box] = box.getSelectedId();
}

bool IdleSynchronizer::hasPendingChange(juce::ComboBox const& box) const
{
    auto const found = knownIds.find(&box);
    // A box never written to or told about settles at what it shows first.
    int const known = found != knownIds.end() ? found->second : 0;
    return box.getSelectedId() != known;
}

bool IdleSynchronizer::synchronizeToText(juce::ComboBox& box, juce::String const& text,
                                         juce::NotificationType notification, bool force)
{
    if (box.getSelectedId() != 0 && box.getText() == text)
        return false;
    if (!force && hasPendingChange(box))
        return true;
    int index = -1;
    for (int i = 0; i < box.getNumItems(); ++i)
        if (box.getItemText(i) == text)
        {
            index = i;
            break;
        }
    if (index < 0)
    {
        bool const showedSomething = box.getSelectedId() != 0 || box.getText().isNotEmpty();
        if (showedSomething)
            box.setSelectedId(0, juce::dontSendNotification);
        wrote(box);
        return showedSomething;
    }
    box.setSelectedItemIndex(index, notification);
    // A notifying change from a recorded 2 to 5 keeps 2 here, so the box counts as pending until
    // delivered() records 5.
    if (notification == juce::dontSendNotification)
        wrote(box);
    return true;
}

bool IdleSynchronizer::synchronizeToId(juce::ComboBox& box, int id)
{
    if (hasPendingChange(box) || box.getSelectedId() == id)
        return false;
    box.setSelectedId(id, juce::dontSendNotification);
    wrote(box);
    return true;
}

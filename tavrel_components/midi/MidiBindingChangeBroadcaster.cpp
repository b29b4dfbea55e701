#include "tavrel_components/midi/MidiBindingChangeBroadcaster.h"

namespace Tavrel
{

void MidiBindingChangeBroadcaster::attachListener(MidiBindingChangeListener* listener)
{
    if (listener != nullptr)
        listeners.addIfMissing(listener);
}

void MidiBindingChangeBroadcaster::detachListener(MidiBindingChangeListener* listener)
{
    listeners.removeFirstOccurence(listener);
}

void MidiBindingChangeBroadcaster::notifyListeners(MidiBinding const& binding, MidiBindingChangeType::Value change)
{
    // A copy, so that listeners attached or detached during the delivery cannot shift the walk.
    Array<MidiBindingChangeListener*> const current(listeners);
    for (int i = 0; i < current.size(); ++i)
    {
        MidiBindingChangeListener* const listener = current[i];
        if (listeners.countOccurrences(listener) == 0)
            continue; // detached by an earlier listener of this delivery
        if (binding.type == MidiBinding::Type::Preset)
            listener->onPresetMidiBindingChanged(this, binding, change);
        else
            listener->onGlobalMidiBindingChanged(this, binding, change);
    }
}

} // namespace Tavrel

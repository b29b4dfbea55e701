#pragma once

#include "tavrel_components/midi/MidiBinding.h"
#include "tavrel_core/containers/Array.h"

namespace Tavrel
{

class MidiBindingChangeBroadcaster;

/** Told about every change of a binding, preset and global ones through separate hooks. */
class MidiBindingChangeListener
{
public:
    virtual ~MidiBindingChangeListener() = default;
    virtual void onPresetMidiBindingChanged(MidiBindingChangeBroadcaster* broadcaster, MidiBinding const& binding,
                                            MidiBindingChangeType::Value change) = 0;
    virtual void onGlobalMidiBindingChanged(MidiBindingChangeBroadcaster* broadcaster, MidiBinding const& binding,
                                            MidiBindingChangeType::Value change) = 0;
};

/** The listeners of the bindings, in attach order, without duplicates, not owned. */
class MidiBindingChangeBroadcaster
{
public:
    MidiBindingChangeBroadcaster() = default;
    MidiBindingChangeBroadcaster(MidiBindingChangeBroadcaster const&) = delete;
    MidiBindingChangeBroadcaster& operator=(MidiBindingChangeBroadcaster const&) = delete;
    virtual ~MidiBindingChangeBroadcaster() = default;

    /** Appends the listener unless it is already attached. */
    virtual void attachListener(MidiBindingChangeListener* listener);
    /** Removes its first occurrence. */
    virtual void detachListener(MidiBindingChangeListener* listener);

protected:
    /** Every listener in attach order, through the hook of the binding's scope. A listener may
        detach itself (or another one) while it is told. */
    void notifyListeners(MidiBinding const& binding, MidiBindingChangeType::Value change);

private:
    Array<MidiBindingChangeListener*> listeners;
};

} // namespace Tavrel

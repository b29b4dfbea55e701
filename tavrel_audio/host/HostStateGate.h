#pragma once

// One lock for the host's state restores and the bridge's own message-thread rounds.
//
// The toolkit's VST3 wrapper marks a state restore with a plain flag that it sets on the host's
// thread before handing the state to the processor, and reads whenever a parameter tells the host
// of a change. On Linux the toolkit's message thread is its own, not the host's, so a program
// selected there by a posted MIDI function (which tells the host of every parameter it changes)
// could read that flag while the host's thread writes it. The bundle's entry layer holds this lock
// for the whole of a state restore, and the bridge holds it for each round of posted MIDI calls,
// so the two never overlap.
//
// Nothing that holds it may wait for the other thread. The audio thread never takes it.

#include <mutex>

namespace Tavrel
{

namespace HostStateGate
{

/** The process-wide lock (recursive: where the host's thread is the message thread, a round may
    run inside a restore). */
std::recursive_mutex& lock();

} // namespace HostStateGate

} // namespace Tavrel

/*
 * Hands out one process-wide recursive mutex, created on first use.
 */
#include "tavrel_audio/host/HostStateGate.h"

namespace Tavrel
{

std::recursive_mutex& HostStateGate::lock()
{
    static std::recursive_mutex gate;
    return gate;
}

} // namespace Tavrel

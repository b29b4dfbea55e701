// Feeds arbitrary bytes to the check that a component state is safe for the VST3 wrapper to
// read. Whatever it lets through must hold the framing it claims: a "VstW" or "CcnK" state is
// long enough for both headers.

#include "tavrel_audio/host/HostStateFraming.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    // Either plug-in id: the one bank headers in the seeds carry, and another.
    for (std::uint32_t const id : {0x54627274u, 0x4B565258u})
    {
        if (Tavrel::HostStateFraming::refusal(data, size, id) != nullptr)
            continue;
        if (size >= 4 && std::memcmp(data, "VstW", 4) == 0 && size < 16 + 160 + 1)
            std::abort();
        if (size >= 4 && std::memcmp(data, "CcnK", 4) == 0 && size < 160 + 1)
            std::abort();
    }
    return 0;
}

#pragma once

#include <cstddef>
#include <cstdint>

namespace Tavrel
{

/** The check of a VST3 component state before the toolkit's VST3 wrapper reads it.

    The wrapper (built to replace a VST2 plug-in) stores the state as a "VstW" header (length 8,
    version, bypass), a 160-byte "CcnK"/"FBCh" bank header and the opaque chunk; the chunk is the
    plug-in's own bytes followed by the wrapper's private data (a 64-bit zero, a serialised value
    tree holding the bypass flag, its 64-bit little-endian size and the text "JUCEPrivateData").
    When it loads a state it takes the lengths and counts of all of these from the data without
    checking them. A state passes here only if every length, offset and count the wrapper will
    act on lies inside the bytes, so whatever passes is safe to hand on, and everything else is
    refused before the wrapper sees a byte.

    Accepted forms, as the wrapper tells them apart:
    - "VstW": header length at least 8 and inside the state, followed by a bank as below;
    - "CcnK": the bank on its own: "FBCh", version 1 or 2, the plug-in's VST2 id, and a chunk
      size from 1 to the bytes after the 160-byte header (bytes after the chunk are ignored);
    - "VST3" with at least 48 bytes: a preset file whose chunk list lies inside the state and
      holds at least one "Comp" entry, each entry's range inside the state and each "Comp"
      range a "VstW" state as above;
    - anything else (a "VST3" state shorter than 48 bytes too) is a chunk on its own.
    A chunk ending in the private-data text must hold the size, the zero before the value tree
    and the tree itself, and the tree must parse completely: every string terminated, every
    count and size within the remaining bytes, nesting at most `maxTreeDepth` deep.

    Needs neither the toolkit nor the VST3 SDK. */
struct HostStateFraming
{
    /** Larger states are refused (the plug-in's chunk is a few tens of kilobytes). */
    static constexpr std::size_t maxStateSize = 64u * 1024u * 1024u;
    /** How deep value trees and arrays may nest in the private data. */
    static constexpr int maxTreeDepth = 16;

    /** Null when `data` may be handed to the wrapper, else why it is refused. `vst2Id` is the
        plug-in's VST2 unique id, which a bank header must name. */
    static char const* refusal(unsigned char const* data, std::size_t size, std::uint32_t vst2Id) noexcept;
};

} // namespace Tavrel

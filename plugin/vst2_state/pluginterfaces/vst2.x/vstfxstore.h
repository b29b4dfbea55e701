// The layout of the VST2 bank header that JUCE's VST3 wrapper writes in front of the state chunk
// and skips when reading, with JUCE_VST3_CAN_REPLACE_VST2=1. The wrapper includes this file
// inside its own namespace, so it must not include anything itself.
//
// All fields are stored big-endian by the wrapper. Only the ones it touches are named; the
// offsets are fixed by the stored format: the opaque data's size at byte 156, the data at 160.

#pragma once

struct fxBank
{
    int chunkMagic; // "CcnK"
    int byteSize;   // size of the bank after these first two fields
    int fxMagic;    // "FBCh": the bank holds one opaque chunk
    int version;    // 1 or 2
    int fxID;       // the plug-in's VST2 unique id
    int fxVersion;  // the plug-in's version code
    int numPrograms;
    int currentProgram;
    char future[124];

    union Content
    {
        struct Data
        {
            int size;      // size of the opaque chunk
            char chunk[4]; // the chunk's first bytes; the rest follows in memory
        } data;
    } content;
};

static_assert(sizeof(int) == 4, "the bank header's fields are 32 bits");
static_assert(sizeof(fxBank) >= 160, "the wrapper writes the first 160 bytes of the header");
static_assert(__builtin_offsetof(fxBank, fxMagic) == 8 && __builtin_offsetof(fxBank, version) == 12
                  && __builtin_offsetof(fxBank, fxID) == 16 && __builtin_offsetof(fxBank, fxVersion) == 20,
              "the fixed fields at their stored offsets");
static_assert(__builtin_offsetof(fxBank, content.data.size) == 156, "opaque data size at byte 156");
static_assert(__builtin_offsetof(fxBank, content.data.chunk) == 160, "opaque data at byte 160");

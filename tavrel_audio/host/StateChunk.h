#pragma once

#include "tavrel_audio/host/AudioApplicationStateEncryptor.h"
#include "tavrel_core/json/Variant.h"
#include "tavrel_core/runtime/Result.h"
#include "tavrel_core/text/String.h"

namespace Tavrel
{

/** The byte form of the plug-in's state chunk: the UTF-8 text of one JSON object followed by
    one zero byte, with no header, length or version of its own. The object holds the current
    program's members and, when there is session metadata, a "Session Metadata" object.

    These functions hold no state and need no toolkit, so the reader can be exercised on its own
    (the bridge applies what they return). */
struct StateChunk
{
    /** "Session Metadata" */
    static char const* const sessionMetadataKey;

    /** The text's UTF-8 bytes followed by one zero byte, into `block`. */
    static void toBytes(String const& text, HeapBlock<unsigned char, StandardAllocator>& block);

    /** First byte "{", last byte zero, the byte before it "}", and valid UTF-8 whose first zero
        byte is the last byte. */
    static bool isPlainJSON(unsigned char const* data, int size) noexcept;

    enum class Extraction
    {
        /** Null data or 3 bytes or fewer: nothing is to be done. */
        ignored,
        /** `text` holds the chunk's JSON text (possibly empty when the bytes were not UTF-8). */
        text,
        /** The transformer refused the bytes; the caller falls back to a default program. */
        transformerFailed
    };

    /** Turns the host's bytes into the JSON text: plain JSON is taken up to its zero byte;
        anything else goes through `decryptor`, and its valid UTF-8 output, without its last byte
        (taken to be the terminator), is the text. */
    static Extraction extractText(void const* data, int size, juce_ext::AudioApplicationStateEncryptor& decryptor,
                                  String& text);

    /** Parses the text into `root`. Besides JSON syntax, the root must be an object, a
        "Session Metadata" member must be an object, and every value of the "Parameters" list
        must be a finite number from 0 to 1 (the host's normalised scale); anything else fails
        and the chunk is to be ignored. An empty text fails too. */
    static Result parse(String const& text, Variant& root);
};

} // namespace Tavrel

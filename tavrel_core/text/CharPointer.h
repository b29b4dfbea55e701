#pragma once

#include "tavrel_core/text/Encoding.h"
#include "tavrel_core/text/ReferenceCountedObject.h"

#include <cstdint>

namespace Tavrel
{

template <EncodingType E = UTF8>
class CharPointer;

/** The reference-counted owner of one NUL-terminated UTF-8 byte block: the shared buffer under
    Tavrel::String.

    A buffer made for a string owns its block (allocated with malloc or calloc) and frees it
    when its last holder lets go: the release calls onReferenceCountSetToZero(), which frees the
    bytes through clear(), then deletes the object. The destructor itself frees nothing.

    A buffer may also be made on the stack around bytes it does not own (a parsing cursor, a
    search argument): such a view is never counted, never frees its bytes, and may be moved
    forward character by character with operator++.

    Character positions count code points. Stepping follows Encoding<UTF8>: one lead byte plus
    the trailing bytes it announces, never past the terminating NUL. */
template <>
class CharPointer<UTF8> : public ReferenceCountedObject<CharPointer<UTF8>>
{
public:
    /** No bytes at all; reads as the empty text. */
    CharPointer() noexcept = default;

    /** A view of NUL-terminated bytes that the buffer does not own. */
    explicit CharPointer(char const* bytes) noexcept : data(const_cast<char*>(bytes)), ownsData(false) {}

    /** Takes over a NUL-terminated block allocated with malloc or calloc; the count stays 0
        until a holder adopts the buffer. The block is freed if the buffer cannot be made. */
    static CharPointer* adopt(char* mallocBlock);

    /** A buffer over static bytes that lives for the whole process: it starts with
        `initialCount` holders, more than will ever let go, so it is never released. */
    constexpr CharPointer(char const* staticBytes, std::int32_t initialCount) noexcept
        : ReferenceCountedObject<CharPointer<UTF8>>(initialCount),
          data(const_cast<char*>(staticBytes)),
          ownsData(false)
    {}

    ~CharPointer() override = default;

    /** Frees the bytes (through clear()) when the last holder lets go. */
    void onReferenceCountSetToZero() override;

    /** Pointer to the first byte of character `index`; 0 or below gives the start, an index at or
        past the end gives the terminator. */
    virtual char const* operator[](long long index) const;
    virtual char const* operator[](int index) const;

    /** True when both use the same byte block (identity, not content). */
    virtual bool operator==(CharPointer const& other) const;

    /** Character index of the last occurrence of `other`, or -1 (also for an empty text). */
    virtual long long lastIndexOf(CharPointer const& other) const;

    /** Number of characters minus one; -1 for the empty text. */
    virtual long long indexOfLastChar() const;

    /** The code point of character `index` (Encoding<UTF8>::decode): a stray continuation byte
        gives its value as a signed 8-bit number, a lead byte 0xF8 to 0xFF gives 0, an index past
        the end gives 0. */
    virtual wchar_t charAt(long long index) const;

    /** Byte length of the text, plus one when `withTerminator` is set. */
    virtual long long size(bool withTerminator) const;

    /** Frees an owned byte block and forgets the bytes; nothing when there are none. */
    virtual void clear();

    /** Same byte length and the same bytes. */
    virtual bool equals(CharPointer const& other) const;

    /** Character index of the first occurrence of `needle` at or after character `from`, or -1.
        Matches are tried only at character boundaries; an empty needle is never found. */
    long long indexOf(CharPointer const& needle, long long from) const;

    /** Character index of the last occurrence that ends at or before character `fromIndex`, or
        -1. The walk goes from the start; at each character equal to the needle's first one it
        stops once fewer characters than the needle's are left up to `fromIndex`, else it tries
        all the needle's bytes. */
    long long lastIndexOf(CharPointer const& other, long long fromIndex) const;

    /** Splices `replacement` in place of the occurrence of `target` that starts at character
        `index`: the block grows (realloc) or shrinks around the moved tail. False, and nothing
        changed, when `target` does not start there, when `target` is empty or when this buffer
        does not own its bytes. Only for a private buffer that no string has adopted yet. */
    bool replace(CharPointer const& target, CharPointer const& replacement, long long index);

    /** A new buffer (count 0) with every code point passed through the lower-case mapping:
        decoded into 32-bit units, mapped, encoded again. */
    CharPointer* cloneToLowerCase() const;

    /** The bytes; "" when there are none. */
    char const* getData() const noexcept { return data != nullptr ? data : ""; }

    bool ownsBytes() const noexcept { return ownsData; }

    /** Moves a view one character forward (by the lead byte's announced length, stopping at the
        terminator). Owned buffers do not move. */
    CharPointer& operator++() noexcept;

    /** The byte under a view's position (0 at the end). */
    unsigned char currentByte() const noexcept { return static_cast<unsigned char>(*getData()); }

private:
    char* data = nullptr;
    bool ownsData = false;
};

} // namespace Tavrel

/*
 * Implements searching, splicing and lower-casing on one NUL-terminated UTF-8 block that is either
 * owned or merely viewed. Callers give positions in characters, so an index is turned into a byte
 * pointer by walking from the start, while matching and splicing then work on raw bytes. An owned
 * block enters through adopt(), may be resized by replace() and leaves through clear(); the
 * ownsData flag decides whether these may touch it.
 */
#include "tavrel_core/text/CharPointer.h"

#include "tavrel_core/containers/HeapBlock.h"
#include "tavrel_core/text/CharCaseMapper.h"

#include <cstdlib>
#include <cstring>

namespace Tavrel
{

namespace
{
using Utf8 = Encoding<UTF8>;

/** Whether all bytes of the (non-empty) needle stand at p. Stops at the first difference, so a
    text shorter than the needle is never read past its terminator. */
bool bytesMatchAt(char const* p, char const* needle) noexcept
{
    for (; *needle != 0; ++p, ++needle)
        if (*p != *needle)
            return false;
    return true;
}
} // namespace

CharPointer<UTF8>* CharPointer<UTF8>::adopt(char* mallocBlock)
{
    CharPointer<UTF8>* buffer = nullptr;
    try
    {
        // The caller gave up the block when it called, so if the allocation throws, the block has
        // to be freed here before the exception goes on.
        buffer = new CharPointer<UTF8>();
    }
    catch (...)
    {
        std::free(mallocBlock);
        throw;
    }
    buffer->data = mallocBlock;
    buffer->ownsData = true;
    return buffer;
}

void CharPointer<UTF8>::onReferenceCountSetToZero()
{
    clear();
}

char const* CharPointer<UTF8>::operator[](long long index) const
{
    // Each call walks from the first byte, so a loop that indexes every character takes quadratic
    // time; step with Utf8::next instead, as the searches below do.
    return Utf8::skip(getData(), index);
}

char const* CharPointer<UTF8>::operator[](int index) const
{
    return Utf8::skip(getData(), static_cast<long long>(index));
}

bool CharPointer<UTF8>::operator==(CharPointer const& other) const
{
    return data == other.data;
}

long long CharPointer<UTF8>::lastIndexOf(CharPointer const& other) const
{
    long long const n = Utf8::countCharacters(getData());
    if (n == 0)
        return -1;
    return lastIndexOf(other, n - 1);
}

long long CharPointer<UTF8>::indexOfLastChar() const
{
    return Utf8::countCharacters(getData()) - 1;
}

wchar_t CharPointer<UTF8>::charAt(long long index) const
{
    char const* p = (*this)[index];
    return *p == 0 ? 0 : static_cast<wchar_t>(Utf8::decode(p));
}

long long CharPointer<UTF8>::size(bool withTerminator) const
{
    // Counts bytes, unlike the character positions used elsewhere: for a text of one two-byte
    // character this gives 2, while indexOfLastChar() gives 0.
    return static_cast<long long>(std::strlen(getData())) + (withTerminator ? 1 : 0);
}

void CharPointer<UTF8>::clear()
{
    if (data != nullptr && ownsData)
        std::free(data);
    // Resetting both fields makes a second call harmless and lets getData() read as empty text.
    data = nullptr;
    ownsData = false;
}

bool CharPointer<UTF8>::equals(CharPointer const& other) const
{
    return size(true) == other.size(true) && std::strcmp(getData(), other.getData()) == 0;
}

long long CharPointer<UTF8>::indexOf(CharPointer const& needle, long long from) const
{
    char const* const needleBytes = needle.getData();
    if (*needleBytes == 0)
        return -1;
    char const* const text = getData();
    long long const n = Utf8::countCharacters(text);
    if (from < 0)
        from = 0;
    if (from >= n)
        return -1;
    long long const m = Utf8::countCharacters(needleBytes);
    if (m > n)
        return -1;
    char const* p = Utf8::skip(text, from);
    // The bound stops the walk once fewer than m characters are left. For "ab" in "abcab" from 1,
    // n is 5 and m is 2, so i tries 1, 2 and 3 and returns 3.
    for (long long i = from; n - i >= m; ++i, p = Utf8::next(p))
        if (bytesMatchAt(p, needleBytes))
            return i;
    return -1;
}

long long CharPointer<UTF8>::lastIndexOf(CharPointer const& other, long long fromIndex) const
{
    char const* const needleBytes = other.getData();
    char const* const text = getData();
    long long const m = Utf8::countCharacters(needleBytes);
    long long const n = Utf8::countCharacters(text);
    if (m == 0 || n < m)
        return -1;
    // The last character a match may cover, not the last place where it may start.
    long long const last = fromIndex < n - 1 ? fromIndex : n - 1;
    if (last < 0)
        return -1;
    wchar_t const first = other.charAt(0);
    long long result = -1;
    char const* p = text;
    for (long long j = 0; j <= last; ++j, p = Utf8::next(p))
    {
        if (static_cast<wchar_t>(Utf8::decode(p)) != first)
            continue;
        // For "aba" in "ababa" with fromIndex 4, matches at 0 and 2 are recorded, then j = 4
        // leaves one character and ends the walk with 2. With fromIndex 3, j = 2 leaves only two
        // characters, so the result stays 0.
        if (last - j + 1 < m)
            break;
        if (bytesMatchAt(p, needleBytes))
            result = j;
    }
    return result;
}

bool CharPointer<UTF8>::replace(CharPointer const& target, CharPointer const& replacement, long long index)
{
    char const* const targetBytes = target.getData();
    if (!ownsData || data == nullptr || *targetBytes == 0)
        return false;
    char* const at = const_cast<char*>((*this)[index]);
    if (!bytesMatchAt(at, targetBytes))
        return false;

    // Kept as an offset because reallocating may move the block and leave `at` dangling.
    std::size_t const offset = static_cast<std::size_t>(at - data);
    std::size_t const total = std::strlen(data);
    std::size_t const removed = std::strlen(targetBytes);
    std::size_t const inserted = static_cast<std::size_t>(replacement.size(false));
    std::size_t const tail = total - offset - removed + 1; // the terminator moves with the tail

    // Growing needs the room before the tail can move right. Replacing "b" in "abcd" with "xyz"
    // gives offset 1 and tail 3 ("cd" and the NUL): the block becomes 7 bytes and the tail moves
    // from 2 to 4.
    if (inserted > removed)
    {
        data = static_cast<char*>(StandardAllocator::reallocate(data, total - removed + inserted + 1));
        std::memmove(data + offset + inserted, data + offset + removed, tail);
    }
    else if (inserted < removed)
    {
        // When shrinking, the tail must move left first, since reallocating to the smaller size
        // would cut it off. Equal lengths need neither step.
        std::memmove(data + offset + inserted, data + offset + removed, tail);
        data = static_cast<char*>(StandardAllocator::reallocate(data, total - removed + inserted + 1));
    }
    std::memcpy(data + offset, replacement.getData(), inserted);
    return true;
}

CharPointer<UTF8>* CharPointer<UTF8>::cloneToLowerCase() const
{
    EncodingConverter<UTF32> decoder;
    wchar_t* const units = decoder.convert(getData());
    for (wchar_t* u = units; *u != 0; ++u)
    {
        wchar_t const lower = CharCaseMapper::toLowerCase(*u);
        // A zero unit would end the text early for both this loop and the encoder.
        if (lower != 0)
            *u = lower;
    }
    EncodingConverter<UTF8> encoder;
    encoder.convert(units);
    // Encoding again from scratch lets the byte length change: 0x0130 takes two bytes, its mapping
    // 0x0069 one. The block passes from the encoder to the new buffer.
    return adopt(encoder.release());
}

CharPointer<UTF8>& CharPointer<UTF8>::operator++() noexcept
{
    // An owned buffer must stay put because `data` is also the pointer that clear() frees.
    if (!ownsData && data != nullptr && *data != 0)
        data = const_cast<char*>(Utf8::next(data));
    return *this;
}

} // namespace Tavrel

/*
 * Implements a UTF-8 string as a pointer to a reference-counted buffer plus a length in
 * characters; copies share the buffer. Methods that change text leave the shared bytes alone: they
 * fill a new malloc'ed block and hand it to fromBlock(), or return a string on the old buffer when
 * nothing changes. The search and cutting methods count positions in characters and find the byte
 * by walking from the start, so an index costs linear time. A null buffer is a state apart from
 * the empty text: it equals nothing, and cutting, trimming and replacing return it unchanged.
 */
#include "tavrel_core/text/String.h"

#include "tavrel_core/containers/HeapBlock.h"
#include "tavrel_core/text/CharCaseMapper.h"
#include "tavrel_core/text/NumberText.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace Tavrel
{

namespace
{
using Utf8 = Encoding<UTF8>;

/** The buffer of every empty string: static bytes that are never released. It starts with two
    holders, String::empty and one that never lets go, so no release can bring it to zero; and it
    is never destroyed (a union does not destroy its member), so strings released by other
    static destructors at exit still find it intact. Both are constant-initialised: any static
    initialiser elsewhere may use String::empty. */
union ImmortalBuffer
{
    constexpr ImmortalBuffer() noexcept : buffer("", 2) {}
    ~ImmortalBuffer() {}
    CharPointer<UTF8> buffer;
};
ImmortalBuffer emptyStorage;

// A text that ends early differs from the needle at its NUL, so nothing beyond it is read. An
// empty needle matches anywhere.
bool bytesMatchAt(char const* p, char const* needle) noexcept
{
    for (; *needle != 0; ++p, ++needle)
        if (*p != *needle)
            return false;
    return true;
}

int sign(int v) noexcept
{
    return v < 0 ? -1 : v > 0 ? 1 : 0;
}

/** Up to four UTF-8 bytes of a code point and a NUL; empty when it has no encoding. */
struct EncodedChar
{
    // encode() returns the number of bytes written, at most 4, so the NUL lands on bytes[4] at the
    // furthest. Both 0 and a code point without encoding leave bytes[0] at 0, which the callers
    // test for.
    explicit EncodedChar(wchar_t c) noexcept { bytes[Utf8::encode(static_cast<std::int32_t>(c), bytes)] = 0; }
    char bytes[5] = {};
};

/** Walks a text as the lower-casing does: the 32-bit units of the decoding (ending at a 0 unit),
    skipping units without UTF-8 form, each through the lower-case mapping. */
class LowerCaseUnits
{
public:
    explicit LowerCaseUnits(char const* text) noexcept : p(text) {}

    /** The next mapped unit, or 0 at the end. */
    std::int32_t next() noexcept
    {
        while (*p != 0)
        {
            std::int32_t const unit = Utf8::decodeUnit(p);
            // A lead byte 0xF8 to 0xFF decodes to 0 and ends the text although bytes may follow.
            // Pointing p at an empty literal makes later calls return 0 as well.
            if (unit == 0)
            {
                p = "";
                return 0;
            }
            p = Utf8::next(p);
            if (unit > 0x10FFFF)
                continue; // no bytes in the lower-cased text
            auto const lower = static_cast<std::int32_t>(CharCaseMapper::toLowerCase(static_cast<wchar_t>(unit)));
            // A mapping result of 0 would look like the end of the text, so the unit then stands
            // for itself.
            return lower != 0 ? lower : unit;
        }
        return 0;
    }

private:
    char const* p;
};

/** Lexicographic order of the lower-cased texts, which is the byte order of their UTF-8 forms. */
int compareLowerCased(char const* a, char const* b) noexcept
{
    LowerCaseUnits left(a);
    LowerCaseUnits right(b);
    for (;;)
    {
        std::int32_t const x = left.next();
        std::int32_t const y = right.next();
        // The end shows up as 0, below the other units, so a text that is the beginning of the
        // other sorts first: "ab" before "abc".
        if (x != y)
            return x < y ? -1 : 1;
        if (x == 0)
            return 0;
    }
}

/** A growing malloc'ed byte block for texts assembled piece by piece. */
class ByteAssembler
{
public:
    explicit ByteAssembler(std::size_t initialCapacity)
        : capacity(initialCapacity + 1),
          block(static_cast<char*>(StandardAllocator::allocateZeroed(capacity, 1)))
    {}
    ~ByteAssembler() { std::free(block); }
    ByteAssembler(ByteAssembler const&) = delete;
    ByteAssembler& operator=(ByteAssembler const&) = delete;

    void append(char const* bytes, std::size_t count)
    {
        // One byte beyond the used ones is reserved for the NUL. Doubling keeps the total copying
        // proportional to the final size: with capacity 7, 6 bytes used and a piece of 3, 10 bytes
        // are needed and the block grows to 14.
        if (used + count + 1 > capacity)
        {
            std::size_t next = capacity * 2;
            while (next < used + count + 1)
                next *= 2;
            block = static_cast<char*>(StandardAllocator::reallocate(block, next));
            capacity = next;
        }
        std::memcpy(block + used, bytes, count);
        used += count;
        block[used] = 0;
    }

    // The caller now owns the block, and the destructor frees null, which does nothing. append()
    // must not follow, as it would write through the null pointer.
    char* take() noexcept
    {
        char* const taken = block;
        block = nullptr;
        return taken;
    }

private:
    std::size_t used = 0;
    // Must stay declared before block: members are initialised in declaration order, and the
    // allocation uses this value.
    std::size_t capacity;
    char* block;
};
} // namespace

String const String::null;
String const String::empty(&emptyStorage.buffer, 0, StaticTag{});

//==================================================================================================
String::String(Buffer* fresh, AdoptTag) : buffer(fresh), length(Utf8::countCharacters(fresh->getData()))
{
    // The buffer arrives with a count of 0 and this string becomes its first holder. The other
    // methods rely on length matching the characters of the buffer.
    buffer->incReferenceCount();
}

// Takes over a malloc'ed, NUL-terminated block, which must not be null. An empty text gives its
// block back at once and shares the static buffer.
String String::fromBlock(char* block)
{
    if (block[0] == 0)
    {
        std::free(block);
        return empty;
    }
    return String(Buffer::adopt(block), AdoptTag{});
}

// The bytes may be a slice out of a longer text; the additional zeroed byte supplies the NUL.
String String::fromBytes(char const* bytes, std::size_t count)
{
    auto* block = static_cast<char*>(StandardAllocator::allocateZeroed(count + 1, 1));
    std::memcpy(block, bytes, count);
    return fromBlock(block);
}

String String::fromOutsideText(char const* source)
{
    // Text already in shortest form is copied as it is. Other text is normalised by a round trip
    // through code points: a stray byte 0x80 is read as U+0080 and written back as the two bytes
    // C2 80.
    long long const canonicalLength = Utf8::lengthIfCanonical(source);
    if (canonicalLength >= 0)
        return fromBytes(source, static_cast<std::size_t>(canonicalLength));

    // The units belong to the decoder, which has to live until the encoder has read them.
    // release() takes the encoded block away from the encoder, whose destructor would otherwise
    // free what the string is about to hold.
    EncodingConverter<UTF32> decoder;
    wchar_t const* const units = decoder.convert(source);
    EncodingConverter<UTF8> encoder;
    encoder.convert(units);
    return fromBlock(encoder.release());
}

String::String(char const* source)
{
    if (source != nullptr)
        *this = fromOutsideText(source);
}

// Going through c_str() ends the text at the first NUL inside the source.
String::String(std::string const& source) : String(source.c_str()) {}

String::String(String const& other) noexcept : buffer(other.buffer), length(other.length)
{
    if (buffer != nullptr)
        buffer->incReferenceCount();
}

String::String(String&& other) noexcept : buffer(other.buffer), length(other.length)
{
    // The reference moves over without a change of the count. If other kept its pointer, both
    // destructors would release that one reference.
    other.buffer = nullptr;
    other.length = 0;
}

String::String(bool value, bool asWord) : String(asWord ? (value ? "true" : "false") : (value ? "1" : "0")) {}

// The cast selects the signed 64-bit overload. The new buffer has no holder yet, and the adopting
// constructor becomes the first.
String::String(int value, char const* format)
    : String(CharPointerFactory<UTF8>::createFromNumber(static_cast<long long>(value), format), AdoptTag{})
{}

String::String(double value, char const* format)
    : String(CharPointerFactory<UTF8>::createFromNumber(value, format), AdoptTag{})
{}

String::~String()
{
    release();
}

// Leaves buffer pointing at an object that may be gone. It is therefore called only where the
// string ends or where buffer is overwritten straight afterwards.
void String::release() noexcept
{
    if (buffer != nullptr)
        buffer->releaseReference();
}

String String::valueOf(double value, char const* format)
{
    return String(value, format);
}

String String::valueOf(float value, char const* format)
{
    return String(static_cast<double>(value), format);
}

String String::valueOf(int value, char const* format)
{
    return String(value, format);
}

String String::valueOf(unsigned int value, char const* format)
{
    // Does not go through the int constructor, which would turn 4294967295 into -1.
    return String(CharPointerFactory<UTF8>::createFromNumber(static_cast<unsigned long long>(value), format),
                  AdoptTag{});
}

String& String::operator=(String const& other) noexcept
{
    if (this == &other)
        return *this;
    // Strings on the same buffer need no counting, since this string already holds its reference.
    if (other.buffer != buffer)
    {
        if (other.buffer != nullptr)
            other.buffer->incReferenceCount();
        release();
        buffer = other.buffer;
    }
    length = other.length;
    return *this;
}

String& String::operator=(String&& other) noexcept
{
    // Without this test a self-move would release the buffer and then clear the only pointer to
    // it.
    if (this == &other)
        return *this;
    release();
    buffer = other.buffer;
    length = other.length;
    other.buffer = nullptr;
    other.length = 0;
    return *this;
}

String& String::operator=(char const* source)
{
    // True for the string's own text, which needs no copy.
    if (source == getCharPointer())
        return *this;
    if (source == nullptr)
        return *this = String();
    // The new text is copied before the move assignment releases the old buffer, so source may
    // point into the middle of this string's own text.
    return *this = fromOutsideText(source);
}

String& String::parseChar(wchar_t c)
{
    EncodedChar const encoded(c);
    // A NUL or a code point without encoding has no bytes here, and fromBlock() turns that into
    // the shared empty string.
    return *this = fromBytes(encoded.bytes, std::strlen(encoded.bytes));
}

// The offsets count bytes and the end is exclusive: 2 and 5 copy bytes 2, 3 and 4. The bytes go in
// without the normalising of fromOutsideText(), and the text ends at the first NUL among them. An
// empty or reversed range gives the empty string.
String& String::parseRawData(char const* data, long long from, long long to)
{
    if (data == nullptr)
        return *this = String();
    if (to <= from)
        return *this = empty;
    std::size_t const count = static_cast<std::size_t>(to - from);
    auto* block = static_cast<char*>(StandardAllocator::allocateZeroed(count + 1, 1));
    std::memcpy(block, data + from, count);
    return *this = fromBlock(block);
}

String& String::parseRawData(unsigned char const* data, long long from, long long to)
{
    return parseRawData(reinterpret_cast<char const*>(data), from, to);
}

//==================================================================================================
long long String::getSizeInBytes(bool withTerminator) const
{
    return buffer != nullptr ? buffer->size(withTerminator) : 0;
}

wchar_t String::charAt(long long i) const
{
    // skip() stays at the first character for a negative i and stops at the NUL for one past the
    // end, which then gives 0.
    char const* const p = Utf8::skip(text(), i);
    return *p == 0 ? 0 : static_cast<wchar_t>(Utf8::decode(p));
}

// Runs over bytes, not characters: "ab" gives 31 * 97 + 98 = 3105. Bytes from 0x80 enter as
// negative numbers, so 0xC3 adds -61. The arithmetic is unsigned because it may wrap, which would
// be undefined for a signed type.
int String::hashCode() const noexcept
{
    std::uint32_t h = 0;
    for (char const* p = text(); *p != 0; ++p)
        h = 31u * h + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(*p)));
    return static_cast<int>(h);
}

// Two null strings are not equal either. A shared buffer or different lengths settle the answer
// before the bytes are compared.
bool String::equals(String const& other) const noexcept
{
    if (buffer == nullptr || other.buffer == nullptr)
        return false;
    if (buffer == other.buffer)
        return true;
    return length == other.length && std::strcmp(text(), other.text()) == 0;
}

bool String::equalsIgnoreCase(String const& other) const noexcept
{
    if (buffer == nullptr || other.buffer == nullptr)
        return false;
    // The lengths are not compared first, because units without UTF-8 form are skipped and texts
    // of different length can still match.
    return buffer == other.buffer || compareLowerCased(text(), other.text()) == 0;
}

int String::compareTo(String const& other, long long from) const noexcept
{
    // The offset applies to this string only; other is compared from its start. strcmp promises no
    // more than a sign, so the result is brought to -1, 0 or 1. Its order of unsigned bytes is
    // also the code point order of UTF-8.
    return sign(std::strcmp(Utf8::skip(text(), from), other.text()));
}

int String::compareToIgnoreCase(String const& other) const noexcept
{
    return compareLowerCased(text(), other.text());
}

long long String::indexOf(String const& needle, long long from) const noexcept
{
    char const* const needleBytes = needle.text();
    long long const m = needle.length;
    long long const n = length;
    // An empty needle is found nowhere. replaceAll() depends on this: with an empty target its
    // loop would match without moving forward.
    if (*needleBytes == 0 || m <= 0)
        return -1;
    if (from < 0)
        from = 0;
    if (from >= n || m > n)
        return -1;
    char const* p = Utf8::skip(text(), from);
    // The character index i and the byte pointer p have to advance together. The search stops once
    // fewer than m characters are left: for "abcabc" and "ca", i runs over 0, 1 and 2, and 2 is
    // returned.
    for (long long i = from; n - i >= m; ++i, p = Utf8::next(p))
        if (bytesMatchAt(p, needleBytes))
            return i;
    return -1;
}

long long String::lastIndexOf(String const& needle) const
{
    if (buffer == nullptr || needle.buffer == nullptr)
        return -1;
    return buffer->lastIndexOf(*needle.buffer);
}

bool String::contains(wchar_t c, long long from) const noexcept
{
    EncodedChar const encoded(c);
    if (encoded.bytes[0] == 0)
        return false; // no character without UTF-8 form (or NUL) is in any text
    // A one-character needle: search without building a string.
    if (from < 0)
        from = 0;
    // A start beyond the end leaves p on the NUL, and the loop is not entered because i is not
    // below length.
    char const* p = Utf8::skip(text(), from);
    for (long long i = from; i < length; ++i, p = Utf8::next(p))
        if (bytesMatchAt(p, encoded.bytes))
            return true;
    return false;
}

long long String::countOccurencesOf(String const& needle, long long from) const noexcept
{
    char const* const needleBytes = needle.text();
    long long const m = needle.length;
    long long const n = length;
    if (*needleBytes == 0 || m <= 0)
        return 0;
    if (from < 0)
        from = 0;
    long long count = 0;
    char const* p = Utf8::skip(text(), from);
    long long i = from;
    while (n - i >= m)
    {
        if (bytesMatchAt(p, needleBytes))
        {
            ++count;
            // Continues after the whole match, so matches do not overlap: "aaaa" holds "aa" twice,
            // not three times.
            p = Utf8::skip(p, m);
            i += m;
        }
        else
        {
            p = Utf8::next(p);
            ++i;
        }
    }
    return count;
}

bool String::startsWith(String const& prefix, long long from) const noexcept
{
    // With a start past the end, p rests on the NUL and only an empty prefix matches.
    return bytesMatchAt(Utf8::skip(text(), from), prefix.text());
}

bool String::endsWith(String const& suffix) const noexcept
{
    if (suffix.length > length)
        return false;
    // Comparing up to and including the NUL pins the match to the end: for "hello" and "llo" the
    // first two characters are skipped.
    return std::strcmp(Utf8::skip(text(), length - suffix.length), suffix.text()) == 0;
}

bool String::startsWithChar(wchar_t c) const noexcept
{
    EncodedChar const encoded(c);
    return encoded.bytes[0] != 0 && bytesMatchAt(text(), encoded.bytes);
}

bool String::endsWithChar(wchar_t c) const noexcept
{
    EncodedChar const encoded(c);
    if (encoded.bytes[0] == 0 || length < 1)
        return false;
    return std::strcmp(Utf8::skip(text(), length - 1), encoded.bytes) == 0;
}

//==================================================================================================
String String::substring(long long from, long long to) const
{
    if (buffer == nullptr)
        return *this;
    // Limits out of range are clamped, not rejected: -3 and 99 on five characters become 0 and 5,
    // which is the whole text, and the result shares the buffer.
    if (from < 0)
        from = 0;
    if (to > length)
        to = length;
    if (to <= from)
        return empty;
    if (from == 0 && to == length)
        return *this;
    char const* const start = Utf8::skip(text(), from);
    char const* const end = Utf8::skip(start, to - from);
    return fromBytes(start, static_cast<std::size_t>(end - start));
}

String String::substring(long long from) const
{
    return substring(from, length);
}

String String::substringToFirstOccurrenceOf(String const& needle, bool include) const
{
    long long const at = indexOf(needle, 0);
    if (at < 0)
        return *this;
    // indexOf() and length both count characters, so they can be added: "key=value" with "=" is
    // found at 3 and gives "key", or "key=" with include set.
    return substring(0, include ? at + needle.length : at);
}

String String::trim(wchar_t c) const
{
    if (buffer == nullptr)
        return *this;
    char const* first = nullptr; // first character that differs from c
    char const* end = nullptr;   // just after the last one
    // One pass finds both ends. The end moves on with each character that differs from c, so
    // matching characters in the middle stay: "__a_b_" trimmed of '_' gives "a_b".
    for (char const* p = text(); *p != 0;)
    {
        char const* const next = Utf8::next(p);
        if (static_cast<wchar_t>(Utf8::decode(p)) != c)
        {
            if (first == nullptr)
                first = p;
            end = next;
        }
        p = next;
    }
    if (first == nullptr)
        return empty;
    if (first == text() && *end == 0)
        return *this;
    return fromBytes(first, static_cast<std::size_t>(end - first));
}

// Removes whole repetitions of the pattern, first in front and then at the back. "ababxab" with
// "ab" loses two in front, leaving "xab" with 3 characters; the last two match as well, and "x"
// remains.
String String::trim(String const& pattern) const
{
    if (buffer == nullptr || pattern.isNullOrEmpty())
        return *this;
    char const* const patternBytes = pattern.text();
    std::size_t const patternSize = std::strlen(patternBytes);
    long long const m = pattern.length;

    char const* start = text();
    long long remaining = length;
    while (remaining > 0 && bytesMatchAt(start, patternBytes))
    {
        start = Utf8::skip(start, m);
        remaining -= m;
    }
    if (remaining < 0)
        remaining = 0;
    char const* end = start + std::strlen(start);
    // Here remaining is the number of characters between start and end, so skipping all but m of
    // them finds where a last repetition would begin.
    while (remaining >= m)
    {
        char const* const tail = Utf8::skip(start, remaining - m);
        // After the first cut, end lies in front of text that still follows in the buffer. The
        // size is therefore checked by pointer distance and the bytes by memcmp, as strcmp would
        // read on beyond end.
        if (static_cast<std::size_t>(end - tail) != patternSize || std::memcmp(tail, patternBytes, patternSize) != 0)
            break;
        end = tail;
        remaining -= m;
    }
    if (start == text() && *end == 0)
        return *this;
    if (end <= start)
        return empty;
    return fromBytes(start, static_cast<std::size_t>(end - start));
}

// Works byte by byte. When to is 0, the result ends at the first replaced byte: "a,b" with ','
// replaced gives "a".
String String::replace(char from, char to) const
{
    if (buffer == nullptr || from == to || from == 0)
        return *this;
    char const* const source = text();
    if (std::strchr(source, from) == nullptr)
        return *this;
    std::size_t const size = std::strlen(source);
    auto* block = static_cast<char*>(StandardAllocator::allocateZeroed(size + 1, 1));
    for (std::size_t i = 0; i < size; ++i)
        block[i] = source[i] == from ? to : source[i];
    return fromBlock(block);
}

String String::replaceAll(String const& target, String const& replacement) const
{
    if (buffer == nullptr)
        return *this;
    long long const first = indexOf(target, 0);
    if (first < 0)
        return *this;
    char const* const targetBytes = target.text();
    char const* const replacementBytes = replacement.text();
    if (std::strcmp(targetBytes, replacementBytes) == 0)
        return *this;

    std::size_t const replacementSize = std::strlen(replacementBytes);
    long long const m = target.length;
    char const* const source = text();
    // Leaves room for the source and one replacement, and the assembler grows if more is needed.
    // Turning "X" into "yy" in "aXbX" gives "ayybyy", whose 6 bytes and NUL just fill the 4 + 2 +
    // 1 reserved.
    ByteAssembler out(std::strlen(source) + replacementSize);

    // The part before the first match is copied in one piece. The loop reads only the source, so
    // inserted text is not searched again.
    char const* p = Utf8::skip(source, first);
    out.append(source, static_cast<std::size_t>(p - source));
    long long i = first;
    while (*p != 0)
    {
        if (length - i >= m && bytesMatchAt(p, targetBytes))
        {
            out.append(replacementBytes, replacementSize);
            p = Utf8::skip(p, m);
            i += m;
        }
        else
        {
            char const* const next = Utf8::next(p);
            out.append(p, static_cast<std::size_t>(next - p));
            p = next;
            ++i;
        }
    }
    return fromBlock(out.take());
}

String String::toLowerCase() const
{
    if (buffer == nullptr)
        return *this;
    return String(buffer->cloneToLowerCase(), AdoptTag{});
}

String String::concat(String const& other) const
{
    // Returning one of the operands shares its buffer and saves a copy. A null string joined with
    // a null or empty one therefore stays null.
    if (other.isNullOrEmpty())
        return *this;
    if (isNullOrEmpty())
        return other;
    std::size_t const a = std::strlen(text());
    std::size_t const b = std::strlen(other.text());
    auto* block = static_cast<char*>(StandardAllocator::allocateZeroed(a + b + 1, 1));
    std::memcpy(block, text(), a);
    std::memcpy(block + a, other.text(), b);
    return fromBlock(block);
}

String String::concat(char const* other) const
{
    if (other == nullptr || *other == 0)
        return *this;
    long long const canonicalLength = Utf8::lengthIfCanonical(other);
    // Text in another form is normalised by the constructor first. Otherwise the length just found
    // doubles as the byte count to copy.
    if (canonicalLength < 0)
        return concat(String(other));
    std::size_t const a = std::strlen(text());
    std::size_t const b = static_cast<std::size_t>(canonicalLength);
    auto* block = static_cast<char*>(StandardAllocator::allocateZeroed(a + b + 1, 1));
    std::memcpy(block, text(), a);
    std::memcpy(block + a, other, b);
    return fromBlock(block);
}

namespace
{
// What a null string contributes to operator+ and appendInteger(); concat() by contrast treats
// null as nothing.
char const nullText[] = "<null>";
}

String String::operator+(String const& other) const
{
    String const left = buffer != nullptr ? *this : String(nullText);
    return other.buffer != nullptr ? left.concat(other) : left.concat(nullText);
}

String String::operator+(char const* other) const
{
    String const left = buffer != nullptr ? *this : String(nullText);
    // A null pointer adds nothing here, unlike a null String on the right-hand side, which adds
    // the marker text.
    return left.concat(other);
}

String String::appendInteger(int value) const
{
    String const left = buffer != nullptr ? *this : String(nullText);
    return left.concat(String(value, "%i"));
}

std::string String::toStdString() const
{
    return buffer != nullptr ? std::string(text()) : std::string();
}

int String::toInteger() const
{
    return Characters::Conversion::toNumber<int>(text());
}

double String::toDouble() const
{
    return Characters::Conversion::toNumber<double>(text());
}

String::CaseInsensitiveComparator const& String::CaseInsensitiveComparator::getInstance()
{
    // Made on the first call; the language guarantees a single initialisation even when threads
    // call at the same time.
    static CaseInsensitiveComparator const instance;
    return instance;
}

} // namespace Tavrel

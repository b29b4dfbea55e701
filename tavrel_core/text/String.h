#pragma once

#include "tavrel_core/containers/Comparator.h"
#include "tavrel_core/text/CharPointer.h"

#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>

namespace juce
{
class String;
}

namespace Tavrel
{

/** The text type of the library: immutable, NUL-terminated UTF-8, shared between copies.

    Copies share one reference-counted buffer (CharPointer<UTF8>): copying or assigning a string
    costs one atomic increment and allocates nothing. Every operation that produces other text
    returns a new string; the receiver never changes. Positions and lengths count code points,
    never bytes; the length is kept in the string, index-based operations walk the text from its
    start.

    The null string (no buffer at all) is a distinct value from the empty string: isEmpty() is
    true for both, but equals() is false whenever either side is null, and operator+ renders a
    null operand as "<null>". A string whose bytes are all zero is the null string.

    Text from outside (C text, standard strings, the toolkit's strings) is decoded into code
    points and encoded again, so the buffer always holds UTF-8 that the character walk reads as
    it was written; well-formed UTF-8 without NUL bytes passes unchanged, byte for byte.
    parseRawData() alone copies bytes as they are.

    Operations called outside their stated limits (a null receiver where none is accepted,
    indices out of range) read the null string as empty text and clamp indices: they never read
    or write outside a buffer. */
class String
{
public:
    using Buffer = CharPointer<UTF8>;

    /** Strings hold a buffer pointer and a length, nothing that points into themselves: the
        containers may move them bit for bit. */
    using TavrelRelocatable = std::true_type;

    /** No buffer, length 0. */
    static String const null;
    /** A buffer holding "", length 0. */
    static String const empty;

    //==================================================================================================
    /** The null string. */
    constexpr String() noexcept = default;

    /** Text from NUL-terminated UTF-8; a null pointer gives the null string. */
    String(char const* text);

    /** Text from the standard string's bytes (up to its first NUL). */
    String(std::string const& text);

    /** Text from the toolkit string's UTF-8 form; an empty toolkit string gives the empty string,
        never the null string. Any type with toRawUTF8() (juce::String) is accepted. */
    template <typename ToolkitString,
              typename = decltype(static_cast<char const*>(std::declval<ToolkitString const&>().toRawUTF8()))>
    explicit String(ToolkitString const& text) : String(static_cast<char const*>(text.toRawUTF8()))
    {}

    /** Shares the other's buffer; a null string copies as a null string. */
    String(String const& other) noexcept;
    String(String&& other) noexcept;

    /** "true"/"false" when asWord is set, else "1"/"0". */
    String(bool value, bool asWord);

    /** The number formatted with a printf-style format (CharPointerFactory<UTF8>). */
    String(int value, char const* format);
    String(double value, char const* format);

    ~String();

    static String valueOf(double value, char const* format);
    /** The float is widened to a double. */
    static String valueOf(float value, char const* format);
    static String valueOf(int value, char const* format);
    static String valueOf(unsigned int value, char const* format);

    /** Self-assignment does nothing; else shares the other's buffer and lets go of the old one. */
    String& operator=(String const& other) noexcept;
    String& operator=(String&& other) noexcept;

    /** Nothing changes when the pointer is the current byte block (or both are null); else as
        String(char const*). */
    String& operator=(char const* text);

    /** Rebinds this string to the one code point c (the empty string for c above U+10FFFF). */
    String& parseChar(wchar_t c);

    /** Rebinds this string to a copy of the raw bytes [from, to) of data, not decoded or encoded
        again; the length is counted by the character walk (up to the first NUL among the bytes).
        to ≤ from gives the empty string, a null data pointer the null string. */
    String& parseRawData(char const* data, long long from, long long to);
    String& parseRawData(unsigned char const* data, long long from, long long to);

    //==================================================================================================
    bool isNull() const noexcept { return buffer == nullptr; }
    bool isEmpty() const noexcept { return length <= 0; }
    bool isNullOrEmpty() const noexcept { return buffer == nullptr || length <= 0; }

    /** Number of code points. */
    long long getLength() const noexcept { return length; }

    /** The UTF-8 bytes, NUL-terminated and valid while the string lives; nullptr for the null
        string. */
    char const* getCharPointer() const noexcept { return buffer != nullptr ? buffer->getData() : nullptr; }

    /** The shared buffer; nullptr for the null string. */
    Buffer const* getBuffer() const noexcept { return buffer; }

    /** Byte count of the text, plus one when `withTerminator` is set (0 for the null string). */
    long long getSizeInBytes(bool withTerminator) const;

    /** The code point at index i (Encoding<UTF8>::decode); 0 past the end. */
    wchar_t charAt(long long i) const;

    /** h = 31 × h + b over the bytes b of the text, each read as a signed 8-bit value, wrapping in
        signed 32 bits, from h = 0. The key hash of string-keyed hash maps. */
    int hashCode() const noexcept;

    /** False when either side is null; else the same bytes. */
    bool equals(String const& other) const noexcept;

    /** False when either side is null; else equals() of the lower-cased texts. */
    bool equalsIgnoreCase(String const& other) const noexcept;

    /** The receiver's text from code point `from` against the other's whole text, byte by byte
        as strcmp; exactly -1, 0 or 1. */
    int compareTo(String const& other, long long from = 0) const noexcept;

    /** compareTo() of the lower-cased texts from 0; -1, 0 or 1. */
    int compareToIgnoreCase(String const& other) const noexcept;

    /** Code-point index of the first occurrence at or after code point `from`, or -1. Matches
        are tried at code-point boundaries only; an empty needle is never found. */
    long long indexOf(String const& needle, long long from = 0) const noexcept;

    /** Code-point index of the last occurrence, or -1. */
    long long lastIndexOf(String const& needle) const;

    bool contains(String const& needle, long long from = 0) const noexcept { return indexOf(needle, from) >= 0; }
    /** contains() of the character's UTF-8 form; false for NUL and above U+10FFFF. */
    bool contains(wchar_t c, long long from = 0) const noexcept;

    /** Number of non-overlapping occurrences at or after code point `from`. */
    long long countOccurencesOf(String const& needle, long long from = 0) const noexcept;

    /** Whether the text from code point `from` begins with all bytes of the prefix. */
    bool startsWith(String const& prefix, long long from = 0) const noexcept;

    /** Whether the last code points, as many as the suffix has, are the suffix's bytes. */
    bool endsWith(String const& suffix) const noexcept;

    /** startsWith() and endsWith() of the character's UTF-8 form; false for a character that has
        none (above U+10FFFF) and for NUL, which no text holds. */
    bool startsWithChar(wchar_t c) const noexcept;
    bool endsWithChar(wchar_t c) const noexcept;

    //==================================================================================================
    /** Code points [from, to); a negative from counts as 0, to is limited to the length. */
    String substring(long long from, long long to) const;
    String substring(long long from) const;

    /** The text before the first occurrence of needle (with the needle when `include` is set);
        the whole string, shared, when there is none. */
    String substringToFirstOccurrenceOf(String const& needle, bool include) const;

    /** Without leading and trailing runs of code point c; a text made only of c gives "". */
    String trim(wchar_t c) const;

    /** Without leading and trailing repetitions of the whole pattern. An empty pattern trims
        nothing. */
    String trim(String const& pattern) const;

    /** Every byte equal to `from` replaced by `to` (ASCII characters); shares the buffer when
        from equals to or does not occur. */
    String replace(char from, char to) const;

    /** Every non-overlapping occurrence of target replaced, left to right; inserted text is not
        searched again. Shares the buffer when target does not occur or equals the replacement. */
    String replaceAll(String const& target, String const& replacement) const;

    /** Every code point through the lower-case mapping (CharCaseMapper). */
    String toLowerCase() const;

    /** The text followed by the other; shares this string's buffer when the other has no code
        points (empty or null). */
    String concat(String const& other) const;
    String concat(char const* other) const;

    /** concat(), a null operand rendered as the six characters "<null>". */
    String operator+(String const& other) const;
    String operator+(char const* other) const;
    template <std::size_t N>
    String operator+(char const (&other)[N]) const
    {
        return *this + static_cast<char const*>(other);
    }

    /** The text followed by the integer in decimal ("%i"). */
    template <typename T, typename std::enable_if<std::is_same<T, int>::value, int>::type = 0>
    String operator+(T const& value) const
    {
        return appendInteger(value);
    }

    std::string toStdString() const;

    /** The number read from the start of the text (Characters::Conversion); 0 when none. */
    int toInteger() const;
    double toDouble() const;

    /** The toolkit's string of the UTF-8 bytes; the null string gives an empty toolkit string. */
    template <typename ToolkitString = juce::String>
    ToolkitString toJuceString() const
    {
        if (buffer == nullptr)
            return ToolkitString();
        return ToolkitString::fromUTF8(getCharPointer(), static_cast<int>(getSizeInBytes(false)));
    }

    class CaseInsensitiveComparator;

private:
    struct AdoptTag
    {};
    struct StaticTag
    {};

    /** Takes the first reference on a fresh buffer (count 0). */
    String(Buffer* fresh, AdoptTag);
    /** Refers to a process-lifetime buffer without counting (String::empty). */
    constexpr String(Buffer* immortal, long long codePoints, StaticTag) noexcept : buffer(immortal), length(codePoints)
    {}

    /** A string over a malloc'ed NUL-terminated block, which it takes over (freed on failure). */
    static String fromBlock(char* block);
    /** A string of the given bytes, copied as they are. */
    static String fromBytes(char const* bytes, std::size_t count);
    /** Decodes and encodes NUL-terminated outside text into a new string. */
    static String fromOutsideText(char const* text);

    char const* text() const noexcept { return buffer != nullptr ? buffer->getData() : ""; }
    void release() noexcept;
    String appendInteger(int value) const;

    Buffer* buffer = nullptr;
    long long length = 0;
};

/** Orders strings with compareToIgnoreCase() and matches them with equalsIgnoreCase(): program,
    bank and file names. Stateless; one shared instance. */
class String::CaseInsensitiveComparator : public AbstractComparator<String>
{
public:
    int compare(String const& a, String const& b) const override { return a.compareToIgnoreCase(b); }
    bool equals(String const& a, String const& b) const override { return a.equalsIgnoreCase(b); }

    static CaseInsensitiveComparator const& getInstance();
};

namespace juce_ext
{
/** The toolkit's string of a library string (empty for the null string). */
template <typename ToolkitString = juce::String>
ToolkitString toJuceString(String const& text)
{
    return text.toJuceString<ToolkitString>();
}

/** The library string of a toolkit string (empty, not null, for an empty one). */
template <typename ToolkitString>
String fromJuceString(ToolkitString const& text)
{
    return String(text);
}
} // namespace juce_ext

} // namespace Tavrel

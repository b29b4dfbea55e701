/*
 * Prints numbers into freshly allocated text blocks and reads numbers back from text, in both
 * directions with C locale rules. For printing, the format is split around its one conversion, the
 * value is cast to the argument type that conversion takes, and the format is rebuilt with a
 * matching length modifier before snprintf sees it. Format and argument thus stay in step, and a
 * new conversion kind needs a case in the double, signed and unsigned paths alike. Reading goes
 * through a string stream, whose failure flag and saturation at the type's limits decide what the
 * callers get.
 */
#include "tavrel_core/text/NumberText.h"

#include "tavrel_core/containers/HeapBlock.h"

#include <climits>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <locale.h>
#include <locale>
#include <sstream>
#include <string>

namespace Tavrel
{

namespace
{
//==================================================================================================
// Formatting

/** The C locale as a locale object, made once. */
locale_t cLocale() noexcept
{
    // The static is initialised once even when several threads arrive together, and the locale
    // object is kept for the rest of the process. newlocale gives null on failure, so users of the
    // result have to check it.
    static locale_t const locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

/** Switches the calling thread to the C locale for the lifetime of the object. Other threads
    and the process-wide locale are not touched. */
class ThreadCLocale
{
public:
    // uselocale returns the locale the thread had before, which the destructor puts back. When the
    // C locale could not be made, nothing is switched and previous stays null, so nothing is
    // restored either.
    ThreadCLocale() noexcept : previous(cLocale() != nullptr ? uselocale(cLocale()) : nullptr) {}
    ~ThreadCLocale()
    {
        if (previous != nullptr)
            uselocale(previous);
    }
    // A copy would restore the earlier locale a second time, possibly while the original object
    // still needs the C locale.
    ThreadCLocale(ThreadCLocale const&) = delete;
    ThreadCLocale& operator=(ThreadCLocale const&) = delete;

private:
    locale_t previous;
};

// Groups the conversions by the argument type printf reads for them, which is what decides the
// cast in the formatting functions.
enum class ConversionKind
{
    none,            // no conversion: the format is printed as it is
    integer,         // d i
    unsignedInteger, // o u x X
    character,       // c
    floating,        // f F e E g G a A
    invalid
};

/** A format split around its one conversion, with the caller's length modifier dropped. */
struct FormatPlan
{
    ConversionKind kind = ConversionKind::none;
    std::string head; // everything before the length modifier, the '%' and flags included
    char conversion = 0;
    std::string tail; // everything after the conversion character

    // For "%-8ld items" the head is "%-8", the conversion 'd' and the tail " items", so
    // build("ll") gives "%-8lld items" and build("") gives "%-8d items".
    std::string build(char const* lengthModifier) const { return head + lengthModifier + conversion + tail; }
};

bool isDigit(char c) noexcept
{
    return c >= '0' && c <= '9';
}

// Walks the format once and keeps scanning after the first conversion to make sure that no second
// one follows. Check the kind before using the strings: for none they are empty, and for invalid
// they may be empty or hold the parts of the first conversion.
FormatPlan analyse(char const* format)
{
    FormatPlan plan;
    std::size_t const length = std::strlen(format);
    int conversions = 0;
    std::size_t i = 0;
    while (i < length)
    {
        if (format[i] != '%')
        {
            ++i;
            continue;
        }
        // A doubled percent sign is literal text. Skipping both characters keeps the second from
        // opening a conversion, so "100%% %d" has just one. The pair stays doubled in head and
        // tail because printf reads them again.
        if (i + 1 < length && format[i + 1] == '%')
        {
            i += 2;
            continue;
        }
        std::size_t const start = i++;
        // Flags, width, precision and length modifier are taken in the order printf prescribes.
        // The test i < length has to come first: strchr also finds the terminating NUL of its set
        // and would let the scan run past the end.
        while (i < length && std::strchr("-+ #0'", format[i]) != nullptr)
            ++i;
        while (i < length && isDigit(format[i]))
            ++i;
        bool usable = true;
        // A '*' makes printf read an additional int argument, and none is passed here.
        if (i < length && format[i] == '*')
            usable = false;
        if (i < length && format[i] == '.')
        {
            ++i;
            if (i < length && format[i] == '*')
                usable = false;
            while (i < length && isDigit(format[i]))
                ++i;
        }
        // The head ends here, so the modifier characters skipped next are the ones left out of the
        // plan.
        std::size_t const modifierStart = i;
        while (i < length && std::strchr("hlLqjzt", format[i]) != nullptr)
            ++i;
        // Also catches a format that stops in the middle of a conversion, such as "50%" or "%-8l".
        if (i >= length || !usable)
        {
            plan.kind = ConversionKind::invalid;
            return plan;
        }
        char const conversion = format[i++];
        if (++conversions > 1)
        {
            plan.kind = ConversionKind::invalid;
            return plan;
        }
        plan.head.assign(format, start);
        plan.head.append(format + start, modifierStart - start);
        plan.conversion = conversion;
        // The tail is copied whole at once, although the loop has yet to check it for another
        // conversion.
        plan.tail.assign(format + i);
        if (conversion == 'd' || conversion == 'i')
            plan.kind = ConversionKind::integer;
        else if (std::strchr("ouxX", conversion) != nullptr)
            plan.kind = ConversionKind::unsignedInteger;
        else if (conversion == 'c')
            plan.kind = ConversionKind::character;
        else if (std::strchr("fFeEgGaA", conversion) != nullptr)
            plan.kind = ConversionKind::floating;
        else
        {
            plan.kind = ConversionKind::invalid;
            return plan;
        }
    }
    return plan;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
// Prints twice: the first call has no buffer and only measures, the second fills a block of that
// size plus the NUL. For 42 and "%d" that is 2 characters and 3 bytes. Both calls run under the
// same locale guard, so the lengths agree. A measured length of zero, or an error, gives an empty
// text. The compiler's format warnings are switched off here, so the callers must pass exactly the
// types the format names.
template <typename... Args>
char* printToBlock(char const* format, Args... args)
{
    ThreadCLocale const cNumbers;
    int const needed = std::snprintf(nullptr, 0, format, args...);
    std::size_t const size = needed > 0 ? static_cast<std::size_t>(needed) + 1 : 1;
    auto* block = static_cast<char*>(StandardAllocator::allocateZeroed(size, 1));
    if (needed > 0)
        std::snprintf(block, size, format, args...);
    return block;
}
#pragma GCC diagnostic pop

char* copyOf(char const* text)
{
    std::size_t const size = std::strlen(text) + 1;
    auto* block = static_cast<char*>(StandardAllocator::allocateZeroed(size, 1));
    std::memcpy(block, text, size);
    return block;
}

bool fitsInt(long long v) noexcept
{
    return v >= INT_MIN && v <= INT_MAX;
}

// The format is passed beside the plan because a plan without conversion holds no text to print.
char* formatSigned(long long value, FormatPlan const& plan, char const* format)
{
    switch (plan.kind)
    {
        case ConversionKind::none:
            return printToBlock(format);
        case ConversionKind::integer:
            return fitsInt(value) ? printToBlock(plan.build("").c_str(), static_cast<int>(value))
                                  : printToBlock(plan.build("ll").c_str(), value);
        case ConversionKind::unsignedInteger:
            // The cast through int keeps the 32-bit pattern: -1 with "%x" prints ffffffff and not
            // sixteen digits. 3000000000 does not fit an int, so it takes the "ll" form and prints
            // b2d05e00.
            return fitsInt(value)
                       ? printToBlock(plan.build("").c_str(), static_cast<unsigned int>(static_cast<int>(value)))
                       : printToBlock(plan.build("ll").c_str(), static_cast<unsigned long long>(value));
        case ConversionKind::character:
            return printToBlock(plan.build("").c_str(), static_cast<int>(value));
        case ConversionKind::floating:
            return printToBlock(plan.build("").c_str(), static_cast<double>(value));
        case ConversionKind::invalid:
            break;
    }
    return printToBlock("%lli", value);
}

char* formatUnsigned(unsigned long long value, FormatPlan const& plan, char const* format)
{
    // The limit is that of unsigned int even for a signed conversion, so 3000000000 with "%d" is
    // passed as 32 bits and prints -1294967296.
    bool const fits = value <= UINT_MAX;
    switch (plan.kind)
    {
        case ConversionKind::none:
            return printToBlock(format);
        case ConversionKind::integer:
            return fits ? printToBlock(plan.build("").c_str(), static_cast<int>(static_cast<unsigned int>(value)))
                        : printToBlock(plan.build("ll").c_str(), static_cast<long long>(value));
        case ConversionKind::unsignedInteger:
            return fits ? printToBlock(plan.build("").c_str(), static_cast<unsigned int>(value))
                        : printToBlock(plan.build("ll").c_str(), value);
        case ConversionKind::character:
            // Only the low byte counts: 321 is 256 + 65 and prints as A.
            return printToBlock(plan.build("").c_str(), static_cast<int>(static_cast<unsigned char>(value)));
        case ConversionKind::floating:
            return printToBlock(plan.build("").c_str(), static_cast<double>(value));
        case ConversionKind::invalid:
            break;
    }
    return printToBlock("%llu", value);
}

/** The double as a 64-bit integer for an integer conversion: truncated, saturated, NaN as 0. */
long long toSignedSaturated(double value) noexcept
{
    // Casting NaN or a double outside the integer's range is undefined behaviour, so these cases
    // must be sorted out before the cast.
    if (std::isnan(value))
        return 0;
    // No double equals this literal; it rounds up to 2 to the power 63, the first value that no
    // longer fits. Every double below it can be cast.
    if (value >= 9223372036854775807.0)
        return LLONG_MAX;
    if (value <= -9223372036854775808.0)
        return LLONG_MIN;
    return static_cast<long long>(value);
}

CharPointer<UTF8>* adoptNumberText(char* block)
{
    return CharPointer<UTF8>::adopt(block);
}

//==================================================================================================
// Reading

/** A string stream over the text that reads numbers in the classic locale. */
class ClassicInput
{
public:
    explicit ClassicInput(std::string text) : stream(std::move(text)) { stream.imbue(std::locale::classic()); }

    template <typename T>
    T read()
    {
        // The initial 0 remains when the stream is already at its end, as with an empty text. A
        // failed read stores 0 and an overflowing one stores the nearest limit of T, so the value
        // is defined even after a failure.
        T value{};
        stream >> value;
        return value;
    }

    // Meaningful only after read(). The end flag is set when the extraction tried to go past the
    // last character: "12" does so, while "12x" and "12 " stop earlier.
    bool readToTheEnd() const { return !stream.fail() && stream.eof(); }

private:
    std::istringstream stream;
};

// strnlen looks at no more than length bytes, so the text needs no NUL within them. A length of
// zero or less gives the empty text, which reads as 0.
std::string prefixOf(char const* text, int length)
{
    if (length <= 0)
        return std::string();
    return std::string(text, strnlen(text, static_cast<std::size_t>(length)));
}

// A plain cast would keep just the low 32 bits and turn 4294967297 into 1; the clamp gives
// 2147483647.
int clampToInt(long long value) noexcept
{
    return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : static_cast<int>(value);
}

bool isCSpace(char c) noexcept
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

/** Whether the mantissa of the number text (before any exponent) holds a digit other than 0. */
bool mantissaIsNonZero(char const* text) noexcept
{
    char const* p = text;
    while (isCSpace(*p))
        ++p;
    if (*p == '+' || *p == '-')
        ++p;
    // Digits of the exponent must not count: "0e5" is a true zero, while "1e-999" is a nonzero
    // number that became 0.
    for (; *p != 0 && *p != 'e' && *p != 'E'; ++p)
        if (*p >= '1' && *p <= '9')
            return true;
    return false;
}
} // namespace

//==================================================================================================
char* CharPointerFactory<UTF8>::formatNumber(double value, char const* format)
{
    // Tested before the format is looked at, so a zero with "%.2f" still gives "0" and not "0.00".
    if (value == 0.0)
        return copyOf("0");
    if (format == nullptr)
        format = "%f";
    FormatPlan const plan = analyse(format);
    switch (plan.kind)
    {
        case ConversionKind::none:
            return printToBlock(format);
        case ConversionKind::floating:
            return printToBlock(plan.build("").c_str(), value);
        case ConversionKind::integer:
        case ConversionKind::unsignedInteger:
        case ConversionKind::character:
            // From here a double is treated like a signed integer: 3.7 with "%03d" becomes 3 and
            // prints 003.
            return formatSigned(toSignedSaturated(value), plan, format);
        case ConversionKind::invalid:
            break;
    }
    return printToBlock("%f", value);
}

char* CharPointerFactory<UTF8>::formatNumber(long long value, char const* format)
{
    if (format == nullptr)
        format = "%lli";
    return formatSigned(value, analyse(format), format);
}

char* CharPointerFactory<UTF8>::formatNumber(unsigned long long value, char const* format)
{
    if (format == nullptr)
        format = "%llu";
    return formatUnsigned(value, analyse(format), format);
}

CharPointer<UTF8>* CharPointerFactory<UTF8>::createFromNumber(double value, char const* format)
{
    return adoptNumberText(formatNumber(value, format));
}

CharPointer<UTF8>* CharPointerFactory<UTF8>::createFromNumber(long long value, char const* format)
{
    return adoptNumberText(formatNumber(value, format));
}

CharPointer<UTF8>* CharPointerFactory<UTF8>::createFromNumber(unsigned long long value, char const* format)
{
    return adoptNumberText(formatNumber(value, format));
}

//==================================================================================================
namespace Characters
{

bool Conversion::isNumber(char const* text)
{
    if (text == nullptr)
        return false;
    ClassicInput input{std::string(text)};
    double const value = input.read<double>();
    if (!input.readToTheEnd())
        return false;
    // The stream reads a number too small for a double as 0 without complaint: that is no
    // number either, unless the text itself is a zero.
    return value != 0.0 || !mantissaIsNonZero(text);
}

template <>
double Conversion::toNumber<double>(char const* text)
{
    if (text == nullptr)
        return 0.0;
    ClassicInput input{std::string(text)};
    return input.read<double>();
}

template <>
double Conversion::toNumber<double>(char const* text, int length)
{
    if (text == nullptr)
        return 0.0;
    ClassicInput input{prefixOf(text, length)};
    return input.read<double>();
}

template <>
int Conversion::toNumber<int>(char const* text)
{
    if (text == nullptr)
        return 0;
    // Read as 64 bits: the stream saturates a 64-bit overflow at the limits, which the clamp
    // carries over to 32 bits (a 32-bit read would leave 0 behind for such a number).
    ClassicInput input{std::string(text)};
    return clampToInt(input.read<long long>());
}

template <>
int Conversion::toNumber<int>(char const* text, int length)
{
    if (text == nullptr)
        return 0;
    ClassicInput input{prefixOf(text, length)};
    return clampToInt(input.read<long long>());
}

} // namespace Characters
} // namespace Tavrel

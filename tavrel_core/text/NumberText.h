#pragma once

#include "tavrel_core/text/CharPointer.h"

namespace Tavrel
{

template <EncodingType E>
struct CharPointerFactory;

/** Numbers written as text into new UTF-8 buffers.

    The text is what printf gives for the value with the caller's format, always in the C locale
    (a decimal point, no grouping), whatever locale the process or the thread has set. The value
    is handed to printf with the type that the format's conversion expects, so any format with
    one conversion is well defined: an integer conversion without a length modifier receives a
    32-bit value when the number fits one (as printf's own int and unsigned conversions print
    it) and the full 64-bit value otherwise; a floating conversion receives a double. A format
    with more than one conversion, or with a conversion that takes no number (%s, %p, %n, *
    widths), is replaced by the default for the value's type ("%lli", "%llu" or "%f"). A format
    without conversion is printed as it is. The buffers are returned with a count of 0. */
template <>
struct CharPointerFactory<UTF8>
{
    /** Exactly "0" for a value equal to zero (0.0 or -0.0), whatever the format. */
    static CharPointer<UTF8>* createFromNumber(double value, char const* format);
    static CharPointer<UTF8>* createFromNumber(long long value, char const* format);
    static CharPointer<UTF8>* createFromNumber(unsigned long long value, char const* format);

    /** As createFromNumber, into a freshly malloc'ed NUL-terminated block. */
    static char* formatNumber(double value, char const* format);
    static char* formatNumber(long long value, char const* format);
    static char* formatNumber(unsigned long long value, char const* format);
};

namespace Characters
{

/** Numbers read from text with the standard library's formatted input in the classic "C"
    locale, so a locale with a decimal comma changes nothing. */
struct Conversion
{
    /** Whether the whole text reads as one double: leading white space is skipped, nothing may
        follow the number (trailing white space neither), and the value must be representable: a
        number too large for a double, or one that is not zero but too small and would read as 0,
        is not a number. */
    static bool isNumber(char const* text);

    /** The value read from the start of the text; the rest is ignored. 0 when the text does not
        begin (after white space) with a number. toNumber<double> gives ±DBL_MAX for a number too
        large; toNumber<int> gives 2147483647 or -2147483648 for an integer that does not fit. */
    template <typename T>
    static T toNumber(char const* text);

    /** As toNumber, over the first `length` bytes only (fewer when a NUL comes first). */
    template <typename T>
    static T toNumber(char const* text, int length);
};

template <>
double Conversion::toNumber<double>(char const* text);
template <>
int Conversion::toNumber<int>(char const* text);
template <>
double Conversion::toNumber<double>(char const* text, int length);
template <>
int Conversion::toNumber<int>(char const* text, int length);

} // namespace Characters
} // namespace Tavrel

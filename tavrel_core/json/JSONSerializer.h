#pragma once

#include "tavrel_core/json/Variant.h"

#include <string>

namespace Tavrel
{

/** Writes variant trees as the one-line JSON text of every stored document.

    null (and a string variant holding the null string) as null; booleans as true and false;
    integers in decimal ("%i"); doubles with six decimals ("%f", C locale), except that a value
    equal to zero, and a value that is not finite, are written as the single digit 0; strings
    between double quotes, escaped by JSONUtils::escape; objects as "{ ", the members joined by
    ", ", then " }", each member as a double quote, the name (JSONUtils::escapeMemberName), the
    four characters double quote, space, colon, space, and the value; arrays as "[ ", the elements
    joined by ", ", then " ]". An empty object is "{  }", an empty array "[  ]".

    A member whose name is null or empty has no readable form (the reader refuses empty names
    and would refuse the whole document): such members are left out.

    Stateless; the tree must not change while it is written. */
struct JSONSerializer
{
    static String serialize(Variant const& value);

    /** The text of an object variant (of any other variant: as serialize()). */
    static String serializeJSONObject(Variant const& object);

    /** The text of an array variant (of any other variant: as serialize()). */
    static String serializeJSONArray(Variant const& array);

    /** Appends the text of the value to a byte buffer. */
    static void serializeTo(Variant const& value, std::string& out);

    /** Appends the text of a double: six decimals, or 0 for zero and non-finite values. */
    static void appendDouble(double value, std::string& out);
};

} // namespace Tavrel

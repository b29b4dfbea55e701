/*
 * Turns a variant tree into text by recursion over a single byte buffer. serialize creates the
 * buffer, serializeTo picks a writer by the variant's type, and the object and array writers call
 * serializeTo again for their children, all appending to the same buffer. The buffer becomes a
 * String once the whole tree is written. Nothing is kept between calls.
 */
#include "tavrel_core/json/JSONSerializer.h"

#include "tavrel_core/json/JSONUtils.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace Tavrel
{

namespace
{
void appendInteger(int value, std::string& out)
{
    // The longest 32-bit value, -2147483648, takes 11 characters, so the conversion fits and its
    // error code is not looked at.
    char digits[16];
    auto const written = std::to_chars(digits, digits + sizeof(digits), value);
    out.append(digits, written.ptr);
}

void appendStringValue(String const& text, std::string& out)
{
    char const* const bytes = text.getCharPointer();
    // A string variant can hold the null string, which has no bytes to measure, so it must leave
    // before strlen.
    if (bytes == nullptr)
    {
        out.append("null", 4);
        return;
    }
    out += '"';
    JSONUtils::appendEscaped(bytes, std::strlen(bytes), out);
    out += '"';
}

void appendObject(NamedVariantSet const& members, std::string& out)
{
    out.append("{ ", 2);
    bool first = true;
    for (int i = 0; i < members.size(); ++i)
    {
        char const* const name = members.getNameAt(i).getCharPointer();
        if (name == nullptr || *name == 0)
            continue; // no readable form
        // The flag, not the index, decides on the comma, since members can be skipped: with the
        // names "" and "a", the first one written has index 1, and a test on i would put a comma
        // before it.
        if (!first)
            out.append(", ", 2);
        first = false;
        out += '"';
        JSONUtils::appendEscapedMemberName(name, std::strlen(name), out);
        out.append("\" : ", 4);
        JSONSerializer::serializeTo(members.getVariantAt(i), out);
    }
    out.append(" }", 2);
}

void appendArray(Array<Variant> const& elements, std::string& out)
{
    out.append("[ ", 2);
    for (int i = 0; i < elements.size(); ++i)
    {
        if (i > 0)
            out.append(", ", 2);
        JSONSerializer::serializeTo(elements[i], out);
    }
    out.append(" ]", 2);
}

String stringOfBytes(std::string const& bytes)
{
    // The bytes are taken as they are: string values holding any bytes come back unchanged.
    String result;
    result.parseRawData(bytes.data(), 0, static_cast<long long>(bytes.size()));
    return result;
}
} // namespace

void JSONSerializer::appendDouble(double value, std::string& out)
{
    // The comparison also catches -0.0, which would otherwise come out as -0.000000. The bare 0
    // has no point, so the reader takes it for an integer.
    if (value == 0.0 || !std::isfinite(value))
    {
        out += '0';
        return;
    }
    // Fixed notation with six decimals is printf's "%f" in the C locale, digit for digit. The
    // largest double needs 309 digits before the point.
    char digits[400];
    auto const written = std::to_chars(digits, digits + sizeof(digits), value, std::chars_format::fixed, 6);
    // At most 317 characters are needed (sign, 309 digits, point, six decimals), so 400 leave
    // room.
    if (written.ec != std::errc())
    {
        out += '0';
        return;
    }
    out.append(digits, written.ptr);
}

void JSONSerializer::serializeTo(Variant const& value, std::string& out)
{
    switch (value.getType())
    {
        case Variant::Type::Boolean:
            if (value.boolValue())
                out.append("true", 4);
            else
                out.append("false", 5);
            return;
        case Variant::Type::Integer:
            appendInteger(value.intValue(), out);
            return;
        case Variant::Type::Double:
            appendDouble(value.doubleValue(), out);
            return;
        case Variant::Type::String:
            appendStringValue(value.stringValue(), out);
            return;
        case Variant::Type::Object:
            appendObject(value.objectValue(), out);
            return;
        case Variant::Type::Array:
            appendArray(value.arrayValue(), out);
            return;
        // A type value outside the listed ones is written as null too, which keeps the text
        // readable.
        case Variant::Type::Null:
        default:
            out.append("null", 4);
            return;
    }
}

String JSONSerializer::serialize(Variant const& value)
{
    std::string out;
    serializeTo(value, out);
    return stringOfBytes(out);
}

String JSONSerializer::serializeJSONObject(Variant const& object)
{
    return serialize(object);
}

String JSONSerializer::serializeJSONArray(Variant const& array)
{
    return serialize(array);
}

} // namespace Tavrel

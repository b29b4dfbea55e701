// The JSON reader over arbitrary bytes: it must never crash, hang or read outside the input, and
// whatever it reads must come back from the writer unchanged (doubles to their six decimals).

#include "tavrel_core/json/JSONParser.h"
#include "tavrel_core/json/JSONSerializer.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
using Tavrel::Variant;

[[noreturn]] void mismatch(char const* what)
{
    std::fprintf(stderr, "JSON round trip mismatch: %s\n", what);
    std::abort();
}

std::string bytesOf(Tavrel::String const& s)
{
    return s.isNull() ? std::string("<null>") : std::string(s.getCharPointer());
}

std::string doubleText(double value)
{
    std::string text;
    Tavrel::JSONSerializer::appendDouble(value, text);
    return text;
}

/** Whether `back`, read from the writer's text of `original`, is what the text form keeps: the
    same tree, with doubles as their written text (an exact zero comes back as the integer 0, a
    value that prints as 0.000000 as the double zero). */
bool keptByTheTextForm(Variant const& original, Variant const& back)
{
    if (original.isDouble())
    {
        if (back.isInteger())
            return back.intValue() == 0 && doubleText(original.doubleValue()) == "0";
        if (!back.isDouble())
            return false;
        std::string const written = doubleText(original.doubleValue());
        // A value too small for six decimals is written as 0.000000 and reads back as zero.
        if (back.doubleValue() == 0.0)
            return written == "0.000000" || written == "-0.000000";
        return written == doubleText(back.doubleValue());
    }
    if (original.getType() != back.getType())
        return false;
    switch (original.getType())
    {
        case Variant::Type::Null:
            return true;
        case Variant::Type::Boolean:
            return original.boolValue() == back.boolValue();
        case Variant::Type::Integer:
            return original.intValue() == back.intValue();
        case Variant::Type::String:
            return bytesOf(original.stringValue()) == bytesOf(back.stringValue());
        case Variant::Type::Object:
        {
            auto const& a = original.objectValue();
            auto const& b = back.objectValue();
            if (a.size() != b.size())
                return false;
            for (int i = 0; i < a.size(); ++i)
                if (bytesOf(a.getNameAt(i)) != bytesOf(b.getNameAt(i))
                    || !keptByTheTextForm(a.getVariantAt(i), b.getVariantAt(i)))
                    return false;
            return true;
        }
        case Variant::Type::Array:
        {
            auto const& a = original.arrayValue();
            auto const& b = back.arrayValue();
            if (a.size() != b.size())
                return false;
            for (int i = 0; i < a.size(); ++i)
                if (!keptByTheTextForm(a[i], b[i]))
                    return false;
            return true;
        }
        default:
            return false;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    // The bytes as they come (no terminator: reading past them is caught by AddressSanitizer).
    Variant first;
    Tavrel::Result const result = Tavrel::JSONParser::parse(reinterpret_cast<char const*>(data), size, first);

    // The String entry point must agree.
    Tavrel::String text;
    text.parseRawData(reinterpret_cast<char const*>(data), 0, static_cast<long long>(size));
    Variant again;
    Tavrel::Result const viaString = Tavrel::JSONParser::parse(text, again);
    if (viaString.success != result.success || bytesOf(viaString.message) != bytesOf(result.message))
        mismatch("the two entry points disagree");
    // Only documents are written back: an empty text reads as null, which is no document.
    if (!result.success || first.isNull())
        return 0;

    Tavrel::String const written = Tavrel::JSONSerializer::serialize(first);
    Variant back;
    Tavrel::Result const reread = Tavrel::JSONParser::parse(written, back);
    if (!reread.success)
        mismatch("the writer's text does not read back");
    if (!keptByTheTextForm(first, back))
        mismatch("the tree read back differs");

    // From the second generation on, the text is stable.
    Tavrel::String const rewritten = Tavrel::JSONSerializer::serialize(back);
    Variant third;
    if (!Tavrel::JSONParser::parse(rewritten, third).success)
        mismatch("the rewritten text does not read back");
    if (bytesOf(Tavrel::JSONSerializer::serialize(third)) != bytesOf(rewritten))
        mismatch("the text is not stable");
    return 0;
}

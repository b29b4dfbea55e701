#pragma once

#include "tavrel_core/json/JSONSerializer.h"
#include "tavrel_core/json/Variant.h"

#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

namespace Tavrel
{
namespace TestSupport
{

/** A string of exactly these bytes (no re-encoding). */
inline String rawString(std::string const& bytes)
{
    String s;
    s.parseRawData(bytes.data(), 0, static_cast<long long>(bytes.size()));
    return s;
}

/** Builds an object from (name, value) pairs in order; the names are taken byte for byte. */
inline Variant object(std::initializer_list<std::pair<char const*, Variant>> members)
{
    Variant v(Variant::Type::Object);
    for (auto const& member : members)
        v.objectValue().set(rawString(member.first), member.second);
    return v;
}

inline Variant array(std::initializer_list<Variant> elements)
{
    Variant v(Variant::Type::Array);
    for (auto const& element : elements)
        v.arrayValue().add(element);
    return v;
}

/** A string variant holding exactly these bytes (no re-encoding). */
inline Variant rawText(std::string const& bytes)
{
    return Variant(rawString(bytes));
}

inline std::string bytesOf(String const& s)
{
    return s.isNull() ? std::string("<null>") : std::string(s.getCharPointer());
}

/** Structural identity of two trees: same types everywhere (null matches null), same bytes in
    strings and names, doubles equal bit for bit. Unlike Variant::operator==, which is false for
    null and NaN, this is an equivalence, so expected trees can be compared with results. */
inline bool sameTree(Variant const& a, Variant const& b)
{
    if (a.getType() != b.getType())
        return false;
    switch (a.getType())
    {
        case Variant::Type::Null:
            return true;
        case Variant::Type::Boolean:
            return a.boolValue() == b.boolValue();
        case Variant::Type::Integer:
            return a.intValue() == b.intValue();
        case Variant::Type::Double:
        {
            double const x = a.doubleValue();
            double const y = b.doubleValue();
            return std::memcmp(&x, &y, sizeof(double)) == 0;
        }
        case Variant::Type::String:
            return a.stringValue().isNull() == b.stringValue().isNull()
                   && bytesOf(a.stringValue()) == bytesOf(b.stringValue());
        case Variant::Type::Object:
        {
            auto const& x = a.objectValue();
            auto const& y = b.objectValue();
            if (x.size() != y.size())
                return false;
            for (int i = 0; i < x.size(); ++i)
                if (bytesOf(x.getNameAt(i)) != bytesOf(y.getNameAt(i))
                    || !sameTree(x.getVariantAt(i), y.getVariantAt(i)))
                    return false;
            return true;
        }
        case Variant::Type::Array:
        {
            auto const& x = a.arrayValue();
            auto const& y = b.arrayValue();
            if (x.size() != y.size())
                return false;
            for (int i = 0; i < x.size(); ++i)
                if (!sameTree(x[i], y[i]))
                    return false;
            return true;
        }
    }
    return false;
}

/** A readable form of a tree for failure messages. */
inline std::string describe(Variant const& v)
{
    return bytesOf(JSONSerializer::serialize(v));
}

} // namespace TestSupport
} // namespace Tavrel

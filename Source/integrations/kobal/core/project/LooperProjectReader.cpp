/*
 * Turns raw JSON bytes into a Description: the core library parses them into a Variant, and the
 * shared read template checks and copies the values, seeing the Variant only through
 * VariantAccess.
 */
#include "Source/integrations/kobal/core/project/LooperProjectReader.h"

#include "tavrel_core/json/JSONParser.h"

namespace LooperProject
{

std::string confinedTakeName(std::string const& path)
{
    std::size_t const slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // The cut comes first, so "../" leaves an empty name and "x/.." leaves "..", and both are
    // refused here.
    if (name.empty() || name == "." || name == ".." || name[0] == '~' || name.find('\0') != std::string::npos)
        return {};
    return name;
}

namespace
{

/** The core library's variants. */
struct VariantAccess
{
    using Value = Tavrel::Variant;
    static Value const& member(Value const& v, char const* key)
    {
        // A non-object gives the library's shared null, so the returned reference never points at
        // a temporary.
        return v.isObject() ? v.objectValue().get(key) : Value::null;
    }
    static bool isVoid(Value const& v) { return v.isNull(); }
    static bool isNumber(Value const& v) { return v.isNumeric(); }
    // Integers are widened to double so that one range check serves both kinds of number.
    static double number(Value const& v) { return v.isInteger() ? double(v.intValue()) : v.doubleValue(); }
    static bool isBool(Value const& v) { return v.isBoolean(); }
    static bool boolean(Value const& v) { return v.boolValue(); }
    static bool isString(Value const& v) { return v.isString(); }
    static std::string string(Value const& v) { return v.stringValue().toStdString(); }
    static bool isObject(Value const& v) { return v.isObject(); }
    static bool isArray(Value const& v) { return v.isArray(); }
    static int size(Value const& v) { return v.arrayValue().size(); }
    static Value const& element(Value const& v, int i) { return v.arrayValue()[i]; }
};

} // namespace

std::string readText(char const* bytes, std::size_t size, Description& out)
{
    Tavrel::Variant json;
    if (!Tavrel::JSONParser::parse(bytes, size, json).success)
        return "not JSON";
    return read<VariantAccess>(json, out);
}

} // namespace LooperProject

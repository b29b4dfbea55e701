#include "Source/core/UpdateAnswer.h"

#include "tavrel_core/json/JSONParser.h"

namespace Sarvik
{

bool UpdateAnswer::isVersionText(std::string const& text) noexcept
{
    int components = 0;
    int digits = 0;
    for (char c : text)
    {
        if (c >= '0' && c <= '9')
        {
            if (++digits > 9)
                return false;
            continue;
        }
        if (c != '.' || digits == 0)
            return false;
        if (++components >= 4)
            return false;
        digits = 0;
    }
    return digits > 0;
}

bool UpdateAnswer::isValidUtf8(std::string const& text) noexcept
{
    auto const* p = reinterpret_cast<unsigned char const*>(text.data());
    auto const* const end = p + text.size();
    while (p < end)
    {
        unsigned const lead = *p++;
        if (lead < 0x80)
            continue;
        int follow = 0;
        unsigned codePoint = 0, minimum = 0;
        if (lead >= 0xC2 && lead <= 0xDF)
            follow = 1, codePoint = lead & 0x1F, minimum = 0x80;
        else if (lead >= 0xE0 && lead <= 0xEF)
            follow = 2, codePoint = lead & 0x0F, minimum = 0x800;
        else if (lead >= 0xF0 && lead <= 0xF4)
            follow = 3, codePoint = lead & 0x07, minimum = 0x10000;
        else
            return false;
        if (end - p < follow)
            return false;
        for (int i = 0; i < follow; ++i)
        {
            unsigned const b = *p++;
            if ((b & 0xC0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (b & 0x3F);
        }
        if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return false;
    }
    return true;
}

namespace
{
// The member as text: missing or null gives the empty text; a string must be valid UTF-8;
// anything else is refused.
bool memberText(Tavrel::NamedVariantSet const& object, char const* name, std::string& text)
{
    Tavrel::Variant const& value = object.get(Tavrel::String(name));
    if (value.isNull())
    {
        text.clear();
        return true;
    }
    if (!value.isString())
        return false;
    char const* bytes = value.stringValue().getCharPointer();
    text = bytes != nullptr ? std::string(bytes, static_cast<std::size_t>(value.stringValue().getSizeInBytes(false))) : std::string();
    return UpdateAnswer::isValidUtf8(text);
}
} // namespace

bool UpdateAnswer::read(std::string const& body, UpdateAnswer& target)
{
    if (body.size() > maximumBytes)
        return false;
    Tavrel::Variant root;
    if (!Tavrel::JSONParser::parse(body.data(), body.size(), root).wasOk() || !root.isObject())
        return false;
    UpdateAnswer answer;
    Tavrel::NamedVariantSet const& object = root.objectValue();
    if (!memberText(object, "version", answer.version) || !memberText(object, "lastUpdateSummary", answer.lastUpdateSummary)
        || !memberText(object, "content", answer.content))
        return false;
    if (!answer.version.empty() && !isVersionText(answer.version))
        return false;
    target = std::move(answer);
    return true;
}

} // namespace Sarvik

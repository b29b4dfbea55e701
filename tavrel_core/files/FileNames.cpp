#include "tavrel_core/files/FileNames.h"

#include <cstring>

namespace Tavrel
{

namespace
{
/** Whether the text's bytes hold a path separator. The bytes are searched, not the characters:
    a malformed sequence (a lead byte announcing more bytes than follow it) would make a
    character scan step over the separator that the file system still sees. */
bool holdsSeparator(String const& text)
{
    char const* const bytes = text.getCharPointer();
    return bytes != nullptr && (std::strchr(bytes, '/') != nullptr || std::strchr(bytes, '\\') != nullptr);
}
} // namespace

Result FileNames::checkConfined(String const& name)
{
    if (name.isNullOrEmpty())
        return Result(false, "The name is empty", 0);
    if (holdsSeparator(name))
        return Result(false, "The name must not contain \"/\" or \"\\\"", 0);
    if (name.equals(String(".")) || name.equals(String("..")))
        return Result(false, "The name must not be \".\" or \"..\"", 0);
    if (name.startsWithChar(L'~'))
        return Result(false, "The name must not begin with \"~\"", 0);
    return Result::ok();
}

File FileNames::getConfinedChild(File const& folder, String const& name, String const& extension, Result& outcome)
{
    outcome = checkConfined(name);
    if (!outcome.success)
        return File::null;
    if (!extension.isNullOrEmpty())
    {
        Result const extensionCheck = checkConfined(name + extension);
        if (!extensionCheck.success || holdsSeparator(extension))
        {
            outcome = Result(false, "The name must not contain \"/\" or \"\\\"", 0);
            return File::null;
        }
    }
    if (folder.getFullPath().isNullOrEmpty())
    {
        outcome = Result(false, "No folder", 0);
        return File::null;
    }
    String const& base = folder.getFullPath();
    String const joined =
        (base.endsWithChar(L'/') ? base : base + "/") + name + (extension.isNull() ? String::empty : extension);
    // Joined directly, not through getChildFile(), so that a leading "./" or "../" in the name
    // could never move up (checkConfined() already refuses those).
    return File(joined);
}

} // namespace Tavrel

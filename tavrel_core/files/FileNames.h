#pragma once

#include "tavrel_core/files/File.h"
#include "tavrel_core/runtime/Result.h"
#include "tavrel_core/text/String.h"

namespace Tavrel
{

/** Names typed by a user or read from a file, used as the name of a file inside one folder.
    Such a name never reaches another folder: it may not contain a path separator ("/" or "\"),
    be "." or "..", or begin with "~". */
struct FileNames
{
    /** "OK", or the reason the name is refused:
        "The name is empty", "The name must not contain \"/\" or \"\\\"",
        "The name must not be \".\" or \"..\"", "The name must not begin with \"~\"". */
    static Result checkConfined(String const& name);

    /** The file called `name` (plus `extension`, which may be empty, e.g. ".bank") directly inside
        `folder`, or File::null with the refusal in `outcome`. */
    static File getConfinedChild(File const& folder, String const& name, String const& extension, Result& outcome);
};

} // namespace Tavrel

// A small shared object for the module-path test: it links the core library and reports, from
// inside itself, where the library finds its own module and bundle.

#include "tavrel_core/files/File.h"

#include <string>

extern "C" __attribute__((visibility("default"))) char const* tavrelProbeSpecialLocation(int location)
{
    static thread_local std::string text;
    Tavrel::String const path =
        Tavrel::File::getSpecialLocation(static_cast<Tavrel::File::SpecialLocation::Value>(location)).getFullPath();
    text = path.isNull() ? std::string("<null>") : path.toStdString();
    return text.c_str();
}

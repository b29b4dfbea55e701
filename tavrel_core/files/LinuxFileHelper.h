#pragma once

#include "tavrel_core/containers/Array.h"
#include "tavrel_core/text/String.h"

namespace Tavrel
{

/** The Linux side of the special locations. Every text returned is UTF-8; a folder that cannot
    be found falls back as documented, never to a relative path. */
namespace LinuxFileHelper
{
/** HOME when it is an absolute path, else the user database's entry for the current user, else
    "/". */
String getHomeDirectory();

/** The home directory of the named user from the user database; the null string when the
    database has no such user. */
String getUserHomeDirectory(String const& userName);

/** An XDG base directory: the variable when it holds an absolute path, else home followed by
    `fallbackBelowHome` (".config", ".local/share", ".cache"). */
String getBaseDirectory(char const* variable, char const* fallbackBelowHome);

/** The absolute folders listed in $XDG_DATA_DIRS (relative entries are skipped); /usr/local/share
    and /usr/share when the variable is unset or lists none. */
Array<String> getDataDirectories();

/** The user directory `key` ("DOCUMENTS", "MUSIC", ...) from user-dirs.dirs in the XDG config
    folder; home followed by "/" and `fallbackName` when the file does not name an absolute one. */
String getUserDirectory(char const* key, char const* fallbackName);

/** The path of the shared object (or the executable) that contains `address`, as the dynamic
    loader reports it; the executable's own path for an address in the main program. The null
    string when the address lies in no loaded object. */
String getModuleFileForAddress(void const* address);

/** getModuleFileForAddress() of this library's own code, computed once for the process. */
String const& getExecutableFile();

/** The executable file of the process (/proc/self/exe). */
String getHostExecutableFile();

/** The folder, inside a plug-in bundle, that holds this architecture's module:
    "Contents/x86_64-linux" on x86-64. */
char const* getBundleModuleFolder();

/** The bundle folder of a module file: for Name.vst3/Contents/x86_64-linux/Name.so, the path of
    Name.vst3; for a module outside such a folder, the module file itself. Paths are absolute. */
String getBundleForModule(String const& moduleFile);
} // namespace LinuxFileHelper

} // namespace Tavrel

/*
 * Turns text into absolute Linux paths and runs file system queries and changes on them. The
 * constructor does the resolving: a leading placeholder is replaced first, then "~" and relative
 * text are made absolute, and the other methods work on the stored path. The working directory is
 * itself built as a File, from absolute or empty text, which keeps the resolving from calling
 * itself without end. Creating a file or directory climbs toward the root to make missing parents
 * first. Directory listing keeps one entry read ahead.
 */
#include "tavrel_core/files/File.h"

#include "tavrel_core/files/LinuxFileHelper.h"
#include "tavrel_core/files/Streams.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tavrel
{

String const File::separatorString = String().parseChar(L'/');
File const File::null;

namespace
{
// fromSymbol() casts an index in this table to a location value, so the entries must follow the
// numbers of the enumeration. Adding or removing a line shifts all those after it.
char const* const symbols[] = {
    "${home}",
    "${documents}",
    "${desktop}",
    "${music}",
    "${videos}",
    "${pictures}",
    "${user_application_data}",
    "${common_application_data}",
    nullptr, // sharedUsers: by number only
    "${programs}",
    "${temp}",
    "${current_executable_file}",
    "${current_application_file}",
    "${current_working_directory}",
    "${invoked_executable_file}",
    "${host_application_path}",
};
constexpr int numLocations = static_cast<int>(sizeof(symbols) / sizeof(symbols[0]));

String const& slash()
{
    static String const text("/");
    return text;
}

char const* pathOf(String const& path)
{
    char const* text = path.getCharPointer();
    return text != nullptr ? text : "";
}

/** Without trailing "/" characters, except for the root itself. */
String withoutTrailingSeparators(String const& text)
{
    String result = text;
    while (result.getLength() > 1 && result.endsWithChar(L'/'))
        result = result.substring(0, result.getLength() - 1);
    return result;
}

Result errorResult(int error)
{
    return Result(false, String(std::strerror(error)), 0);
}

/** mkdir of exactly this path. */
Result makeDirectory(String const& path)
{
    // The process's umask takes bits away from 0777. A directory that already exists or a missing
    // parent is a failure here; the member createDirectory() deals with both before it calls this.
    if (::mkdir(pathOf(path), 0777) != 0)
        return errorResult(errno);
    return Result::ok();
}
} // namespace

//==================================================================================================
File::SpecialLocation::Value File::SpecialLocation::fromSymbol(String const& symbol)
{
    if (!symbol.isNull())
    {
        for (int i = 0; i < numLocations; ++i)
        {
            if (symbols[i] != nullptr && symbol.equals(String(symbols[i])))
                return static_cast<Value>(i);
        }
    }
    return static_cast<Value>(-1);
}

// Placeholders go first: "${home}/x" starts with neither "/" nor "~", so the second step would
// take it for relative text.
File::File(String const& text) : path(getAbsolutePath(replacePathPlaceholders(text))) {}

String File::replacePathPlaceholders(String const& text)
{
    if (!text.startsWith(String("${")))
        return text;
    long long const close = text.indexOf(String("}"));
    if (close < 0)
        return text;
    // For "${home}/x" the brace is at 6, so the symbol is "${home}" and the rest "/x".
    // Placeholders later in the text are not looked for.
    String const symbol = text.substring(0, close + 1);
    String const rest = text.substring(close + 1);
    SpecialLocation::Value const location = SpecialLocation::fromSymbol(symbol);
    if (static_cast<int>(location) < 0)
        return String::empty;

    // With a path behind it, this placeholder names a resource that may lie in any of the shared
    // folders, so they are searched. Alone or followed only by slashes, it means the single folder
    // of getSpecialLocation().
    if (location == SpecialLocation::commonApplicationData && rest.startsWithChar(L'/'))
    {
        String relative = rest;
        while (relative.startsWithChar(L'/'))
            relative = relative.substring(1);
        if (!relative.isEmpty())
            return findSharedResource(relative).getFullPath();
    }

    String const base = getSpecialLocation(location).getFullPath();
    if (base.isNull())
        return rest.isNull() ? String::empty : rest;
    return base + rest;
}

String File::getAbsolutePath(String const& text)
{
    if (text.isNullOrEmpty())
        return String::empty;

    String resolved;
    if (text.startsWithChar(L'~'))
    {
        if (text.getLength() == 1 || text.charAt(1) == L'/')
        {
            resolved = getSpecialLocation(SpecialLocation::home).getFullPath() + text.substring(1);
        }
        else
        {
            // For "~user/docs" the slash is at 5: characters 1 to 4 name the user, and "docs" is
            // put below that user's home. An unknown user leaves the text as it stands, "~"
            // included.
            long long const firstSlash = text.indexOf(slash());
            String const user = firstSlash < 0 ? text.substring(1) : text.substring(1, firstSlash);
            String const userHome = LinuxFileHelper::getUserHomeDirectory(user);
            if (userHome.isNull())
                resolved = text;
            else if (firstSlash < 0)
                resolved = userHome;
            else
                resolved = userHome + "/" + text.substring(firstSlash + 1);
        }
    }
    else if (text.startsWithChar(L'/'))
    {
        resolved = text;
    }
    else
    {
        File const workingDirectory = getCurrentWorkingDirectory();
        // Without a working directory relative text has no meaning; it must not end up below
        // the root.
        if (workingDirectory.getFullPath().isNullOrEmpty())
            return String::empty;
        // getChildFile() consumes leading "./" and "../" steps and builds its File from text that
        // starts with "/", so this method is entered once more and then ends.
        return workingDirectory.getChildFile(text).getFullPath();
    }
    return withoutTrailingSeparators(resolved);
}

File File::getCurrentWorkingDirectory()
{
    std::size_t size = 1023;
    for (;;)
    {
        char* buffer = static_cast<char*>(std::malloc(size));
        if (buffer == nullptr)
            return File(String::empty);
        if (::getcwd(buffer, size) != nullptr)
        {
            String const text(static_cast<char const*>(buffer));
            std::free(buffer);
            // Text that is not absolute must not reach File(text): the constructor would ask for
            // the working directory again and never finish.
            if (!text.startsWithChar(L'/'))
                return File(String::empty);
            return File(text);
        }
        // Saved first, because free() may change errno.
        int const error = errno;
        std::free(buffer);
        // Only a buffer that is too small is worth another try. The sizes run 1023, 4095, 5119 and
        // on in steps of 1024, until one above 1 MiB has failed too.
        if (error != ERANGE || size > 1024 * 1024)
            return File(String::empty);
        size = size == 1023 ? 4095 : size + 1024;
    }
}

Result File::createDirectory(String const& text)
{
    // Neither placeholders nor "~" are resolved, and missing parents are not made. A directory
    // that already exists gives a failed result, unlike the member function.
    return makeDirectory(text.trim(L' '));
}

Array<File> File::getSharedResourceFolders()
{
    Array<File> folders;
    // The order of adding is the search order of findSharedResource(). This first entry is added
    // unconditionally, so folders[0] is there as the fallback when no folder holds the resource.
    folders.add(File(LinuxFileHelper::getBaseDirectory("XDG_DATA_HOME", ".local/share")));
    Array<String> const dataDirectories = LinuxFileHelper::getDataDirectories();
    for (String const& folder : dataDirectories)
        folders.add(File(folder));
    return folders;
}

File File::findSharedResource(String const& relativePath)
{
    Array<File> const folders = getSharedResourceFolders();
    String relative = relativePath.isNull() ? String::empty : relativePath;
    while (relative.startsWithChar(L'/'))
        relative = relative.substring(1);
    for (File const& folder : folders)
    {
        File const candidate(folder.getFullPath() + "/" + relative);
        if (candidate.exists())
            return candidate;
    }
    return File(folders[0].getFullPath() + "/" + relative);
}

File File::getSpecialLocation(SpecialLocation::Value location)
{
    switch (location)
    {
        case SpecialLocation::home:
            return File(LinuxFileHelper::getHomeDirectory());
        case SpecialLocation::documents:
            return File(LinuxFileHelper::getUserDirectory("DOCUMENTS", "Documents"));
        case SpecialLocation::desktop:
            return File(LinuxFileHelper::getUserDirectory("DESKTOP", "Desktop"));
        case SpecialLocation::music:
            return File(LinuxFileHelper::getUserDirectory("MUSIC", "Music"));
        case SpecialLocation::videos:
            return File(LinuxFileHelper::getUserDirectory("VIDEOS", "Videos"));
        case SpecialLocation::pictures:
            return File(LinuxFileHelper::getUserDirectory("PICTURES", "Pictures"));
        case SpecialLocation::userApplicationData:
            return File(LinuxFileHelper::getBaseDirectory("XDG_CONFIG_HOME", ".config"));
        case SpecialLocation::commonApplicationData:
        case SpecialLocation::sharedUsers:
            return File(LinuxFileHelper::getBaseDirectory("XDG_DATA_HOME", ".local/share"));
        case SpecialLocation::programs:
            return File(String("/usr/bin"));
        case SpecialLocation::temp:
        {
            // Asking for this location also creates the directory. It is named after the
            // executable without its extension: "tool.bin" gets "tool" below the cache base.
            File const cache(LinuxFileHelper::getBaseDirectory("XDG_CACHE_HOME", ".cache") + "/"
                             + getSpecialLocation(SpecialLocation::currentExecutableFile).getFileName(false));
            cache.createDirectory();
            return cache;
        }
        case SpecialLocation::currentExecutableFile:
        case SpecialLocation::invokedExecutableFile:
        {
            String const& name = LinuxFileHelper::getExecutableFile();
            if (name.isNullOrEmpty())
                return null;
            return getSpecialLocation(SpecialLocation::currentWorkingDirectory).getChildFile(name);
        }
        case SpecialLocation::currentApplicationFile:
        {
            File const module = getSpecialLocation(SpecialLocation::currentExecutableFile);
            if (module.getFullPath().isNullOrEmpty())
                return null;
            return File(LinuxFileHelper::getBundleForModule(module.getFullPath()));
        }
        case SpecialLocation::currentWorkingDirectory:
            return getCurrentWorkingDirectory();
        case SpecialLocation::hostApplicationPath:
        {
            String const executable = LinuxFileHelper::getHostExecutableFile();
            if (executable.isNullOrEmpty())
                return null;
            return File(executable);
        }
    }
    // Reached by a value outside the enumeration, such as the -1 from fromSymbol().
    return null;
}

//==================================================================================================
bool File::exists() const
{
    if (path.isNullOrEmpty())
        return false;
    // access() follows symbolic links, so a link whose target is missing does not exist.
    return ::access(pathOf(path), F_OK) == 0;
}

bool File::isFile() const
{
    if (!exists())
        return false;
    struct stat info;
    // An entry that exists but cannot be examined counts as a file, and existsAsDirectory() denies
    // it, so the two agree. Devices and pipes count as files too.
    if (::stat(pathOf(path), &info) != 0)
        return true;
    return !S_ISDIR(info.st_mode);
}

bool File::existsAsDirectory() const
{
    if (!exists())
        return false;
    struct stat info;
    return ::stat(pathOf(path), &info) == 0 && S_ISDIR(info.st_mode);
}

String File::getFileName(bool withExtension) const
{
    if (path.isNull())
        return String("<null>");
    if (path.isEmpty())
        return String::empty;
    String const name = path.substring(path.lastIndexOf(slash()) + 1);
    if (withExtension || name.equals(String(".")) || name.equals(String("..")))
        return name;
    long long const dot = name.lastIndexOf(String("."));
    // A dot at 0 belongs to the name: ".profile" stays whole, while "b.tar.gz" loses only its last
    // part and gives "b.tar".
    if (dot > 0)
        return name.substring(0, dot);
    return name;
}

String File::getFileExtension(bool includeDot) const
{
    if (path.isNullOrEmpty())
        return String::empty;
    long long const dot = path.lastIndexOf(String("."));
    long long const separator = path.lastIndexOf(slash());
    // The dot must lie in the last part of the path: in "/a.b/c" it is at 2 and the slash at 4, so
    // there is no extension.
    if (dot < 0 || dot <= separator)
        return String::empty;
    return path.substring(includeDot ? dot : dot + 1);
}

File File::getParentDirectory() const
{
    if (path.isNull())
        return null;
    long long const i = path.lastIndexOf(slash());
    // "/a/b" has its last slash at 2 and gives "/a"; "/a" and "/" have it at 0 and give "/". The
    // root is thus its own parent, as is a path without a slash, and create() and
    // createDirectory() stop climbing on that equality.
    if (i > 0)
        return File(path.substring(0, i));
    if (i == 0)
        return File(slash());
    return *this;
}

File File::getChildFile(String const& relativePath) const
{
    if (path.isNull())
        return null;
    String relative = relativePath.isNull() ? String::empty : relativePath;
    if (relative.startsWithChar(L'/') || relative.startsWithChar(L'~'))
        return File(relative);

    String directory = path;
    for (;;)
    {
        if (relative.startsWith(String("./")))
        {
            relative = relative.substring(2);
        }
        else if (relative.equals(String("..")) || relative.startsWith(String("../")))
        {
            // Each "../" drops the directory's last part. From "/a/b", "../../c" leaves "/a", then
            // empty text, and the join below gives "/c"; further steps find no slash and stay at
            // the root. Steps after an ordinary name, as in "x/../y", are kept as text.
            long long const cut = directory.lastIndexOf(slash());
            if (cut >= 0)
                directory = directory.substring(0, cut);
            relative = relative.substring(3);
        }
        else
            break;
    }
    if (directory.endsWithChar(L'/'))
        return File(directory + relative);
    return File(directory + "/" + relative);
}

bool File::isReferenceToCurrentFolder() const
{
    return getFileName(true).equals(String("."));
}

bool File::isReferenceToParentFolder() const
{
    return getFileName(true).equals(String(".."));
}

FileIterator File::iterator() const
{
    return FileIterator(*this);
}

//==================================================================================================
Result File::create() const
{
    if (exists())
        return Result(true, "File already exists", 0);
    File const parent = getParentDirectory();
    if (parent == *this || path.isNullOrEmpty())
        return Result(false, "Cannot create parent directory", 0);
    Result const parentResult = parent.createDirectory();
    if (!parentResult.success)
        return parentResult;
    FileOutputStream stream(*this, 8);
    stream.close();
    return stream.getResult();
}

Result File::createDirectory() const
{
    if (existsAsDirectory())
        return Result(true, "Directory already exists", 0);
    File const parent = getParentDirectory();
    if (parent == *this || path.isNullOrEmpty())
        return Result(false, "Cannot create parent directory", 0);
    // The recursion ends at the first directory that exists. For "/a/b/c" with only "/a" present,
    // "/a/b" is made first; a failure there is returned and "/a/b/c" is not tried.
    Result const parentResult = parent.createDirectory();
    if (!parentResult.success)
        return parentResult;
    // The path exactly as it is: a name that ends with a space is made with that space.
    return makeDirectory(withoutTrailingSeparators(path));
}

Result File::remove() const
{
    if (path.isNullOrEmpty() || !exists())
        return Result(true, "OK", 0);
    // rmdir() succeeds only on an empty directory, so its contents must be removed beforehand.
    bool const removed = existsAsDirectory() ? ::rmdir(pathOf(path)) == 0 : ::unlink(pathOf(path)) == 0;
    return Result(removed, String(), 0);
}

//==================================================================================================
FileIterator::FileIterator(File const& file)
{
    // For anything but a directory, the folder that contains it is listed.
    directory = file.existsAsDirectory() ? file : file.getParentDirectory();
    String const& path = directory.getFullPath();
    if (path.isNullOrEmpty())
        return;
    String const openPath = path.endsWithChar(L'/') ? path : path + "/";
    handle = ::opendir(pathOf(openPath));
    // A failed opendir() leaves the handle null, which readAhead() turns into an empty listing.
    readAhead();
}

FileIterator::FileIterator(FileIterator&& other) noexcept
    : directory(std::move(other.directory)),
      handle(other.handle),
      hasNextEntry(other.hasNextEntry),
      nextPath(std::move(other.nextPath))
{
    // The source gives up the handle, so closedir() runs once, in the new owner's destructor.
    other.handle = nullptr;
    other.hasNextEntry = false;
}

FileIterator::~FileIterator()
{
    if (handle != nullptr)
        ::closedir(static_cast<DIR*>(handle));
}

void FileIterator::readAhead()
{
    hasNextEntry = false;
    if (handle == nullptr)
        return;
    dirent const* entry = ::readdir(static_cast<DIR*>(handle));
    // readdir() returns null at the end and on an error alike, and either ends the listing.
    // Entries come in the file system's order, "." and ".." included.
    if (entry == nullptr)
        return;
    // The entry's bytes exactly as the file system holds them, so that the path names that entry.
    String name;
    name.parseRawData(entry->d_name, 0, static_cast<long long>(std::strlen(entry->d_name)));
    String const& path = directory.getFullPath();
    nextPath = (path.endsWithChar(L'/') ? path : path + "/") + name;
    hasNextEntry = true;
}

File FileIterator::next()
{
    if (!hasNextEntry)
        return File::null;
    // Built before readAhead() overwrites nextPath.
    File const entry(nextPath);
    readAhead();
    return entry;
}

//==================================================================================================
int File::CaseInsensitiveTypeAndNameComparator::compare(File const& a, File const& b) const
{
    bool const aFile = a.isFile();
    bool const bFile = b.isFile();
    bool const aDirectory = !aFile && a.existsAsDirectory();
    bool const bDirectory = !bFile && b.existsAsDirectory();
    // Directories sort before files. When either side is missing from the file system, the names
    // alone decide.
    if (aFile && bDirectory)
        return 1;
    if (aDirectory && bFile)
        return -1;
    return a.getFileName(true).compareToIgnoreCase(b.getFileName(true));
}

bool File::CaseInsensitiveTypeAndNameComparator::equals(File const& a, File const& b) const
{
    bool const aFile = a.isFile();
    bool const bFile = b.isFile();
    // Keeps equality in step with compare(): a file and a directory differ even when their names
    // match.
    if ((aFile && !bFile && b.existsAsDirectory()) || (bFile && !aFile && a.existsAsDirectory()))
        return false;
    return a.getFileName(true).equalsIgnoreCase(b.getFileName(true));
}

} // namespace Tavrel

#pragma once

#include "tavrel_core/containers/Array.h"
#include "tavrel_core/containers/Comparator.h"
#include "tavrel_core/containers/Uncopyable.h"
#include "tavrel_core/runtime/Result.h"
#include "tavrel_core/runtime/Singleton.h"
#include "tavrel_core/text/String.h"

#include <type_traits>
#include <utility>

namespace juce
{
class File;
}

namespace Tavrel
{

class FileIterator;
class ZipFile;

/** A file-system path: one absolute UTF-8 path, "/" as the separator.

    Text given to the constructor may begin with a special location ("${home}",
    "${documents}", ...) or with "~"; both are resolved when the object is built, and relative
    text is joined to the working directory. A trailing "/" is removed (except for the root);
    nothing else is normalised: doubled separators and inner "." or ".." stay as written.

    A null path means that there is no file (File::null). Copies share the path string. */
class File
{
public:
    /** The symbolic special locations. On Linux:

        home                     HOME, else the user database
        documents ... pictures   the XDG user directories (user-dirs.dirs), else ~/Documents,
                                 ~/Desktop, ~/Music, ~/Videos, ~/Pictures
        userApplicationData      $XDG_CONFIG_HOME, else ~/.config
        commonApplicationData    installed, shared resources: $XDG_DATA_HOME, else
                                 ~/.local/share; "${common_application_data}/rest" is searched in
                                 that folder and then in each of $XDG_DATA_DIRS (default
                                 /usr/local/share:/usr/share)
        sharedUsers              user data (presets, settings): $XDG_DATA_HOME, else ~/.local/share
        programs                 /usr/bin
        temp                     $XDG_CACHE_HOME (else ~/.cache) / the module's name; created
        currentExecutableFile,   the shared object (or executable) that contains this code
        invokedExecutableFile
        currentApplicationFile   the module's bundle folder (Name.vst3) when the module lies in
                                 Name.vst3/Contents/<architecture>-linux/, else the module file
        currentWorkingDirectory  the working directory
        hostApplicationPath      the executable of the host process */
    struct SpecialLocation
    {
        enum Value : int
        {
            home = 0,
            documents = 1,
            desktop = 2,
            music = 3,
            videos = 4,
            pictures = 5,
            userApplicationData = 6,
            commonApplicationData = 7,
            sharedUsers = 8,
            programs = 9,
            temp = 10,
            currentExecutableFile = 11,
            currentApplicationFile = 12,
            currentWorkingDirectory = 13,
            invokedExecutableFile = 14,
            hostApplicationPath = 15
        };

        /** The value whose symbol equals the text exactly ("${home}" ...); -1 (no location)
            for anything else. sharedUsers has no symbol. */
        static Value fromSymbol(String const& symbol);
    };

    /** A File is its path string, which the containers may move bit for bit. */
    using TavrelRelocatable = std::true_type;

    /** The file with a null path. */
    static File const null;
    /** "/". */
    static String const separatorString;

    /** A null path. */
    File() = default;

    /** Placeholder replacement, then getAbsolutePath(). */
    explicit File(String const& text);

    File(File const&) = default;
    File(File&&) noexcept = default;
    File& operator=(File const&) = default;
    File& operator=(File&&) noexcept = default;

    /** The toolkit file's full path, unchanged (juce::File; no JUCE link needed here). */
    template <typename ToolkitFile,
              typename = decltype(std::declval<ToolkitFile const&>().getFullPathName().toRawUTF8())>
    explicit File(ToolkitFile const& file) : path(String(file.getFullPathName()))
    {
        if (path.isNull())
            path = String::empty;
    }

    /** The toolkit's file of this path; a null path gives the toolkit's empty file. Include the
        toolkit's headers before calling it. */
    template <typename ToolkitFile = juce::File>
    ToolkitFile toJuceFile() const
    {
        using ToolkitString = std::decay_t<decltype(std::declval<ToolkitFile const&>().getFullPathName())>;
        if (path.isNullOrEmpty())
            return ToolkitFile();
        return ToolkitFile(ToolkitString::fromUTF8(path.getCharPointer()));
    }

    String const& getFullPath() const noexcept { return path; }

    //==================================================================================================
    static File getSpecialLocation(SpecialLocation::Value location);

    /** A special-location symbol at the very start of the text replaced by that location's path;
        other text unchanged. An unrecognised symbol gives the empty text. */
    static String replacePathPlaceholders(String const& text);

    /** See the class comment. Null or empty text gives the empty string. */
    static String getAbsolutePath(String const& text);

    /** The process's working directory; the empty path when the platform cannot tell it. */
    static File getCurrentWorkingDirectory();

    /** Makes one directory (mode 0777 less the umask) after stripping leading and trailing
        spaces from the text. "OK", or the platform's error text. */
    static Result createDirectory(String const& path);

    /** The folders searched for installed resources: $XDG_DATA_HOME (or ~/.local/share), then
        each absolute folder of $XDG_DATA_DIRS (or /usr/local/share, /usr/share). */
    static Array<File> getSharedResourceFolders();

    /** The first of the shared resource folders in which `relativePath` exists, joined with it;
        when none has it, the first folder joined with it. */
    static File findSharedResource(String const& relativePath);

    //==================================================================================================
    bool exists() const;
    bool isFile() const;
    bool existsAsFile() const { return isFile(); }
    bool existsAsDirectory() const;

    /** The last path component, without its extension unless asked; "<null>" for a null path. */
    String getFileName(bool withExtension) const;

    /** The text after the last "." of the last component (with the dot when asked); empty when
        there is none. */
    String getFileExtension(bool includeDot) const;

    /** The path up to its last "/" ("/" for a top-level path and for the root). */
    File getParentDirectory() const;

    /** `relativePath` below this directory: leading "./" and "../" forms are applied, a path
        that begins with "/" or "~" stands on its own. The null file for a null path. */
    File getChildFile(String const& relativePath) const;

    bool isReferenceToCurrentFolder() const;
    bool isReferenceToParentFolder() const;
    bool isReferenceToFolder() const { return isReferenceToCurrentFolder() || isReferenceToParentFolder(); }

    FileIterator iterator() const;

    /** Byte equality of the paths; a null path equals nothing. */
    bool operator==(File const& other) const noexcept { return path.equals(other.path); }
    bool operator!=(File const& other) const noexcept { return !(*this == other); }

    //==================================================================================================
    /** An empty file and its missing parents. "File already exists" (success, file untouched),
        "Cannot create parent directory", a parent's failure, or the stream's result. */
    Result create() const;

    /** The directory and its missing parents. "Directory already exists" (success),
        "Cannot create parent directory", or the platform's error text. */
    Result createDirectory() const;

    /** Removes a file or an empty directory. A path that does not exist succeeds with "OK";
        otherwise the flag tells whether the call succeeded and the message is null. */
    Result remove() const;

    class CaseInsensitiveTypeAndNameComparator;

private:
    friend class ZipFile;
    struct VerbatimTag
    {};
    /** The text as it is, without placeholder replacement or resolution. */
    File(String const& text, VerbatimTag) : path(text) {}

    String path;
};

/** Lists one directory's entries in the order the platform delivers them, "." and ".."
    included. A directory that cannot be opened lists nothing. Belongs to one thread. */
class FileIterator : private Uncopyable
{
public:
    /** Lists `file` when it is an existing directory, else its parent directory. */
    explicit FileIterator(File const& file);
    FileIterator(FileIterator&& other) noexcept;
    ~FileIterator();

    bool hasNext() const noexcept { return hasNextEntry; }

    /** The entry read ahead, then reads the next one; File::null when nothing is left. */
    File next();

private:
    void readAhead();

    File directory;
    void* handle = nullptr;
    bool hasNextEntry = false;
    String nextPath;
};

/** Orders directory listings: existing directories before existing files, each group by name
    (with extension) ignoring case. Only the last component is compared. Sorts use the one
    shared instance, getInstance(). */
class File::CaseInsensitiveTypeAndNameComparator : public AbstractComparator<File>,
                                                   public Singleton<File::CaseInsensitiveTypeAndNameComparator>
{
public:
    int compare(File const& a, File const& b) const override;
    bool equals(File const& a, File const& b) const override;
};

} // namespace Tavrel

// Under test: File.
// Special locations on Linux: HOME, the XDG user directories and base directories, the shared
// resource search, the module and bundle found through the dynamic loader, the host executable.

#include "FileTestSupport.h"
#include "tavrel_core/files/File.h"
#include "tavrel_core/files/LinuxFileHelper.h"

#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using Tavrel::File;
using Tavrel::String;
using TavrelTest::ScopedEnvironment;
using TavrelTest::ScratchFolder;
using Location = Tavrel::File::SpecialLocation;

namespace
{
// Steers the special locations through environment variables and compares the resulting paths as
// text. The fixture points HOME at a scratch folder and passes null for the XDG variables, so
// expected defaults can be built from `home`; a test that needs other values sets them with a
// ScopedEnvironment of its own. Later tests cover module and bundle lookup, first on plain path
// text, then with a copied zlib and a probe library loaded through dlopen. A null path becomes a
// marker text, which keeps it apart from an empty one in failure output.
std::string pathOf(File const& f)
{
    return f.getFullPath().isNull() ? std::string("<null path>") : f.getFullPath().toStdString();
}

std::string where(Location::Value location)
{
    return pathOf(File::getSpecialLocation(location));
}

std::string selfExecutable()
{
    char buffer[8192] = {};
    // readlink does not terminate the text, so the returned count sets the length of the string.
    // An error gives -1 and ends up as an empty string, which callers can test for.
    ssize_t const n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

// Makes each prefix that stops at a slash or at the end: "/a/b" gives "/a" at i = 2 and "/a/b" at
// i = 4. Starting at 1 skips the empty prefix before the leading slash. The results of mkdir are
// ignored because levels that already exist fail with EEXIST.
void makeFolders(std::string const& path)
{
    std::string partial;
    for (std::size_t i = 1; i <= path.size(); ++i)
    {
        if (i == path.size() || path[i] == '/')
            ::mkdir(path.substr(0, i).c_str(), 0755);
    }
}

// The order of the members matters: `home` is built from `scratch`, and `homeVariable` from
// `home`, so moving one up would read a member that is not constructed yet. The environment
// belongs to the whole process, so these tests must not run side by side in threads.
class FileLocation : public ::testing::Test
{
protected:
    ScratchFolder scratch;
    std::string home = scratch / "home";
    ScopedEnvironment homeVariable{"HOME", home};
    ScopedEnvironment configHome{"XDG_CONFIG_HOME", nullptr};
    ScopedEnvironment dataHome{"XDG_DATA_HOME", nullptr};
    ScopedEnvironment dataDirs{"XDG_DATA_DIRS", nullptr};
    ScopedEnvironment cacheHome{"XDG_CACHE_HOME", nullptr};

    // Makes just the home folder. Defaults such as Documents are expected as paths although
    // nothing exists there.
    void SetUp() override { makeFolders(home); }
};
} // namespace

TEST_F(FileLocation, DefaultsBelowHome)
{
    EXPECT_EQ(where(Location::home), home);
    EXPECT_EQ(where(Location::documents), home + "/Documents");
    EXPECT_EQ(where(Location::desktop), home + "/Desktop");
    EXPECT_EQ(where(Location::music), home + "/Music");
    EXPECT_EQ(where(Location::videos), home + "/Videos");
    EXPECT_EQ(where(Location::pictures), home + "/Pictures");
    EXPECT_EQ(where(Location::userApplicationData), home + "/.config");
    EXPECT_EQ(where(Location::commonApplicationData), home + "/.local/share");
    EXPECT_EQ(where(Location::sharedUsers), home + "/.local/share");
    // Does not depend on HOME, unlike the other locations checked here.
    EXPECT_EQ(where(Location::programs), "/usr/bin");
}

TEST_F(FileLocation, HomeWithATrailingSeparatorOrARelativeValue)
{
    {
        // The separator has to be dropped when the value is read, otherwise joining "/x" to it
        // would give a double slash.
        ScopedEnvironment const trailing{"HOME", home + "/"};
        EXPECT_EQ(where(Location::home), home);
        EXPECT_EQ(pathOf(File(String("~/x"))), home + "/x");
    }
    {
        // A relative HOME is not a home: the user database answers instead.
        ScopedEnvironment const relative{"HOME", "relative/home"};
        // The answer differs from machine to machine, so the test asks no more than that it is an
        // absolute path.
        std::string const fromDatabase = where(Location::home);
        ASSERT_FALSE(fromDatabase.empty());
        EXPECT_EQ(fromDatabase[0], '/');
    }
}

TEST_F(FileLocation, UserDirectoriesComeFromUserDirsFile)
{
    std::string const config = scratch / "config";
    makeFolders(config);
    // The lines cover one rule each: $HOME is expanded, a trailing slash is dropped, an absolute
    // path is taken as it stands, a relative one is refused, and a key given twice keeps its later
    // value.
    TavrelTest::writeBytes(config + "/user-dirs.dirs", "# written by a test\n"
                                                       "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                                                       "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente/\"\n"
                                                       "XDG_MUSIC_DIR=\"/srv/music\"\n"
                                                       "XDG_PICTURES_DIR=\"relative/pictures\"\n"
                                                       "XDG_VIDEOS_DIR=\"$HOME\"\n"
                                                       "XDG_VIDEOS_DIR=\"$HOME/Filme\"\n"
                                                       "   XDG_TEMPLATES_DIR=\"$HOME/Vorlagen\"\n");
    ScopedEnvironment const configVariable{"XDG_CONFIG_HOME", config};

    EXPECT_EQ(where(Location::desktop), home + "/Schreibtisch");
    EXPECT_EQ(where(Location::documents), home + "/Dokumente");
    EXPECT_EQ(where(Location::music), "/srv/music");
    EXPECT_EQ(where(Location::pictures), home + "/Pictures") << "a relative entry falls back";
    EXPECT_EQ(where(Location::videos), home + "/Filme") << "the last assignment wins";
    EXPECT_EQ(where(Location::userApplicationData), config);
    // The placeholder takes the same route as the location, so it follows the user's file too and
    // does not fall back to Documents.
    EXPECT_EQ(pathOf(File(String("${documents}/Presets"))), home + "/Dokumente/Presets");
}

TEST_F(FileLocation, UserDirsFileThatIsNotARegularFileIsIgnored)
{
    std::string const config = scratch / "config";
    // Puts a directory where the file is expected. Linux lets a directory be opened for reading,
    // so a successful open does not yet prove that there is text to read.
    makeFolders(config + "/user-dirs.dirs");
    ScopedEnvironment const configVariable{"XDG_CONFIG_HOME", config};
    EXPECT_EQ(where(Location::documents), home + "/Documents");

    std::string const fifoConfig = scratch / "fifo-config";
    makeFolders(fifoConfig);
    // A plain open of a pipe for reading waits until a writer appears, and here none does, so a
    // lookup without a check of the file type would hang the test.
    ASSERT_EQ(::mkfifo((fifoConfig + "/user-dirs.dirs").c_str(), 0600), 0);
    ScopedEnvironment const fifoVariable{"XDG_CONFIG_HOME", fifoConfig};
    EXPECT_EQ(where(Location::music), home + "/Music") << "a pipe must neither block nor be read";
}

TEST_F(FileLocation, DataFoldersFollowXdgVariables)
{
    std::string const dataHomePath = scratch / "data";
    std::string const first = scratch / "share1";
    std::string const second = scratch / "share2";
    ScopedEnvironment const dataHomeVariable{"XDG_DATA_HOME", dataHomePath};
    // Of the four entries the relative one and the empty one are dropped, and the last loses its
    // slash. With the user's data folder in front that leaves three folders.
    ScopedEnvironment const dataDirsVariable{"XDG_DATA_DIRS", first + ":relative/ignored::" + second + "/"};

    EXPECT_EQ(where(Location::sharedUsers), dataHomePath);
    EXPECT_EQ(where(Location::commonApplicationData), dataHomePath);

    // None of these folders has been created yet, so the list depends on the variables and not on
    // what is on disk.
    Tavrel::Array<File> const folders = File::getSharedResourceFolders();
    ASSERT_EQ(folders.size(), 3);
    EXPECT_EQ(pathOf(folders[0]), dataHomePath);
    EXPECT_EQ(pathOf(folders[1]), first);
    EXPECT_EQ(pathOf(folders[2]), second);

    // Installed resources are searched in order; with none present the user's data folder is
    // where they would go.
    std::string const tail = "Velmora/Brevanti Lumo OD/Resources";
    EXPECT_EQ(pathOf(File(String(("${common_application_data}/" + tail).c_str()))), dataHomePath + "/" + tail);
    // Folders are added from the lowest priority upwards, so each new one has to win over those
    // already there: share2, then share1, then the user's data folder.
    makeFolders(second + "/" + tail);
    EXPECT_EQ(pathOf(File(String(("${common_application_data}/" + tail).c_str()))), second + "/" + tail);
    EXPECT_EQ(pathOf(File::findSharedResource(String(tail.c_str()))), second + "/" + tail);
    makeFolders(first + "/" + tail);
    // The leading slash must not turn the argument into an absolute path; it is still looked up
    // below the shared folders.
    EXPECT_EQ(pathOf(File::findSharedResource(String(("/" + tail).c_str()))), first + "/" + tail);
    makeFolders(dataHomePath + "/" + tail);
    EXPECT_EQ(pathOf(File(String(("${common_application_data}/" + tail + "/").c_str()))), dataHomePath + "/" + tail);

    // A relative XDG_DATA_HOME is ignored.
    ScopedEnvironment const relativeDataHome{"XDG_DATA_HOME", "not/absolute"};
    EXPECT_EQ(where(Location::sharedUsers), home + "/.local/share");
}

TEST_F(FileLocation, DefaultDataDirsWhenUnsetOrEmpty)
{
    // The cast gives all three elements one type, without which the braced list could not be
    // deduced. The third value holds relative entries alone and has to count as if nothing were
    // set.
    for (char const* value : {static_cast<char const*>(nullptr), "", "relative:also/relative"})
    {
        ScopedEnvironment const dataDirsVariable{"XDG_DATA_DIRS", value};
        Tavrel::Array<File> const folders = File::getSharedResourceFolders();
        ASSERT_EQ(folders.size(), 3);
        // Index 0 is the user's data folder, which this variable does not affect.
        EXPECT_EQ(pathOf(folders[1]), "/usr/local/share");
        EXPECT_EQ(pathOf(folders[2]), "/usr/share");
    }
}

TEST_F(FileLocation, ModuleHostAndBundleOfTheTestProgram)
{
    // The library is linked into this executable: module, invoked and host files are all it.
    std::string const self = selfExecutable();
    ASSERT_FALSE(self.empty());
    EXPECT_EQ(where(Location::currentExecutableFile), self);
    EXPECT_EQ(where(Location::invokedExecutableFile), self);
    EXPECT_EQ(where(Location::hostApplicationPath), self);
    EXPECT_EQ(where(Location::currentApplicationFile), self) << "not inside a bundle";
    EXPECT_EQ(pathOf(File(String("${current_executable_file}"))), self);
}

TEST_F(FileLocation, TempIsTheModulesCacheFolderAndIsCreated)
{
    // The folder is not made by the test, so asking for the location has to create both this level
    // and the module's level below it.
    std::string const cache = scratch / "cache";
    ScopedEnvironment const cacheVariable{"XDG_CACHE_HOME", cache};
    std::string const self = selfExecutable();
    // Keeps the name with its extension, if it has one. Without a slash, npos + 1 wraps to 0 and
    // the whole text is taken.
    std::string const moduleName = self.substr(self.rfind('/') + 1);

    File const temp = File::getSpecialLocation(Location::temp);
    EXPECT_EQ(pathOf(temp), cache + "/" + moduleName);
    EXPECT_TRUE(TavrelTest::isDirectory(cache + "/" + moduleName));
    EXPECT_TRUE(temp.existsAsDirectory());
}

TEST_F(FileLocation, BundleFolderOfAModulePath)
{
    // Part of this path depends on the processor, so it is asked for and not written into the
    // table.
    std::string const inside = Tavrel::LinuxFileHelper::getBundleModuleFolder();
    struct Case
    {
        std::string module;
        std::string expected;
    };
    // The first two rows are bundles, one of them directly below the root. The third lies in a
    // .vst3 folder but not in the module folder, so its path comes back unchanged, as it does for
    // the last two, which have no bundle at all.
    Case const cases[] = {
        {"/p/Name.vst3/" + inside + "/Name.so", "/p/Name.vst3"},
        {"/Name.vst3/" + inside + "/Name.so", "/Name.vst3"},
        {"/p/Name.vst3/Contents/Resources/Name.so", "/p/Name.vst3/Contents/Resources/Name.so"},
        {"/p/lib/Name.so", "/p/lib/Name.so"},
        {"/Name.so", "/Name.so"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(Tavrel::LinuxFileHelper::getBundleForModule(String(c.module.c_str())).toStdString(), c.expected)
            << c.module;
}

TEST_F(FileLocation, LoaderReportsAModuleInsideAFakeBundle)
{
    // Any shared object without start-up work will do as the module: a copy of zlib's, placed
    // in Probe.vst3/Contents/<arch>-linux/ and loaded from there.
    void* const zlib = ::dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL);
    if (zlib == nullptr)
        GTEST_SKIP() << "no libz.so.1 to copy into the bundle";
    // The function is not called; its address serves to identify the module that contains it.
    void* const original = ::dlsym(zlib, "zlibVersion");
    ASSERT_NE(original, nullptr);
    std::string const originalFile = Tavrel::LinuxFileHelper::getModuleFileForAddress(original).toStdString();
    ASSERT_FALSE(originalFile.empty());
    // If the symbol came from the test program itself, the program and not a library would be
    // copied into the bundle.
    ASSERT_NE(originalFile, selfExecutable());

    std::string const bundle = scratch / "Plug-Ins/Probe.vst3";
    std::string const moduleFolder = bundle + "/" + Tavrel::LinuxFileHelper::getBundleModuleFolder();
    makeFolders(moduleFolder);
    std::string const module = moduleFolder + "/Probe.so";
    TavrelTest::writeBytes(module, TavrelTest::readBytes(originalFile));

    // The loader reuses a loaded object when a path leads to the same inode. The copy has an inode
    // of its own and is mapped a second time, which a symbolic link would not achieve.
    void* const handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    void* const inCopy = ::dlsym(handle, "zlibVersion");
    ASSERT_NE(inCopy, nullptr);
    ASSERT_NE(inCopy, original) << "the copy must be a module of its own";
    String const found = Tavrel::LinuxFileHelper::getModuleFileForAddress(inCopy);
    EXPECT_EQ(found.toStdString(), module);
    EXPECT_EQ(Tavrel::LinuxFileHelper::getBundleForModule(found).toStdString(), bundle);
    ::dlclose(handle);
    ::dlclose(zlib);

    int const onStack = 0;
    EXPECT_TRUE(Tavrel::LinuxFileHelper::getModuleFileForAddress(&onStack).isNull()) << "no module holds the stack";
}

namespace
{
/** The probe shared object that the build places inside a bundle tree: a build definition, or
    the environment for a run by hand. Empty when neither names one. */
std::string probeModule()
{
#ifdef TAVREL_TEST_MODULE_PROBE
    return TAVREL_TEST_MODULE_PROBE;
#else
    char const* fromEnvironment = std::getenv("TAVREL_TEST_MODULE_PROBE");
    // getenv returns null for an unset variable, and a std::string must not be built from null.
    return fromEnvironment != nullptr ? fromEnvironment : "";
#endif
}
} // namespace

TEST_F(FileLocation, LibraryInsideABundleFindsItsModuleAndBundle)
{
    std::string const module = probeModule();
    // A path can be named although the file has not been built, so the file is looked for as well
    // as the text.
    if (module.empty() || !TavrelTest::pathExists(module))
        GTEST_SKIP() << "the probe module (target tavrel_core_module_probe) was not built";

    void* const handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    using Probe = char const* (*)(int);
    void* const symbol = ::dlsym(handle, "tavrelProbeSpecialLocation");
    ASSERT_NE(symbol, nullptr);
    // The address is copied byte by byte because C++ supports a cast between object and function
    // pointers only conditionally. The copy needs both kinds to have the same size, which the
    // assertion checks at compile time.
    Probe probe = nullptr;
    static_assert(sizeof(probe) == sizeof(symbol), "function and object pointers have one size here");
    std::memcpy(&probe, &symbol, sizeof(probe));

    char resolved[4096];
    // Resolved on both sides of the comparison, since a path may reach the same file through links
    // or "..". The buffer has to hold PATH_MAX bytes, which is 4096 on Linux.
    ASSERT_NE(::realpath(module.c_str(), resolved), nullptr);
    std::string const realModule = resolved;
    std::string const moduleFolder = realModule.substr(0, realModule.rfind('/'));
    std::string const inside = Tavrel::LinuxFileHelper::getBundleModuleFolder();
    // Without this the subtraction in the next check could wrap around, as both sizes are
    // unsigned.
    ASSERT_GT(moduleFolder.size(), inside.size());
    ASSERT_EQ(moduleFolder.substr(moduleFolder.size() - inside.size()), inside)
        << "the probe must lie in a bundle tree";
    // The extra 1 drops the slash before the inner folder. With "/b/P.vst3/Contents/x" and
    // "Contents/x" that is 20 - 10 - 1 = 9 characters, "/b/P.vst3".
    std::string const bundle = moduleFolder.substr(0, moduleFolder.size() - inside.size() - 1);

    char moduleReported[4096];
    // Asked from inside the library, the current executable is the shared object that holds the
    // code, whereas the same question asked by the test program gives the program.
    ASSERT_NE(::realpath(probe(Location::currentExecutableFile), moduleReported), nullptr);
    EXPECT_EQ(std::string(moduleReported), realModule);
    char bundleReported[4096];
    ASSERT_NE(::realpath(probe(Location::currentApplicationFile), bundleReported), nullptr);
    EXPECT_EQ(std::string(bundleReported), bundle);
    EXPECT_EQ(std::string(probe(Location::hostApplicationPath)), selfExecutable()) << "the host is this program";
    ::dlclose(handle);
}

// Under test: SarvikCabinetManager.

#include "Source/core/cabinet/SarvikCabinetManager.h"
#include "Source/core/tests/CabinetTestArchives.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace CabinetTest;

namespace
{

using Reference = SarvikCabinetManager::CabinetReference;

// Keeps the order of the catalogue, so one comparison with a literal list checks both which
// archives were found and how they are sorted.
std::vector<std::string> names(SarvikCabinetManager const& manager)
{
    std::vector<std::string> out;
    for (int i = 0; i < manager.getCabinetReferences().size(); ++i)
        out.push_back(manager.getCabinetReferences()[i].name.toStdString());
    return out;
}

// Reads the state without asking for the cabinet, so looking does not load anything. The index
// goes straight into the list and has to lie inside the catalogue.
int stateOf(SarvikCabinetManager const& manager, int index)
{
    return manager.getCabinetReferences()[index].getLoadState();
}

/** Three archives "A", "B", "C" of which "B" is not a valid cabinet. */
void writeThree(TemporaryFolder const& folder, bool middleInvalid = true)
{
    // A failed ASSERT returns from this helper only. The calling test is marked as failed but
    // carries on with fewer archives.
    ASSERT_TRUE(folder.writeArchive("A.vqc", completeEntries()));
    // The invalid variant is a readable archive whose single entry is a Config.json holding an
    // empty array, so B fails when it is judged and not when it is opened.
    ASSERT_TRUE(
        folder.writeArchive("B.vqc", middleInvalid ? std::vector<Entry>{{"Config.json", "[]"}} : completeEntries()));
    ASSERT_TRUE(folder.writeArchive("C.vqc", completeEntries()));
}

} // namespace

TEST(CabinetManager, CataloguesArchivesOfTheExtensionInByteWiseOrder)
{
    TemporaryFolder folder;
    // One byte of content is enough because cataloguing looks at names and not into the files.
    // "b.vqc" and "B.vqc" need a case-sensitive file system; elsewhere they would be one file and
    // the expected six names would not come out.
    for (char const* name :
         {"b.vqc", "B.vqc", "a.vqc", "1x.vqc", "Z.vqc", "~home.vqc", "upper.VQC", "other.zip", "noextension", "vqc"})
        folder.write(name, "x");
    ::mkdir(folder.file("folder.vqc").c_str(), 0755);

    SarvikCabinetManager const manager(Tavrel::File(Tavrel::String(folder.getPath())), Tavrel::String("vqc"));
    // Byte order puts digits before capitals, capitals before small letters and '~' (0x7E) after
    // them all: 1x, B, Z, a, b, ~home. The upper-case extension, the other extension, the two
    // names without one and the directory folder.vqc are left out.
    EXPECT_EQ(names(manager), (std::vector<std::string>{"1x", "B", "Z", "a", "b", "~home"}));
    for (int i = 0; i < manager.getCabinetReferences().size(); ++i)
        EXPECT_EQ(stateOf(manager, i), Reference::notLoaded);

    // A configured extension with its dot finds the same files.
    SarvikCabinetManager const dotted(Tavrel::File(Tavrel::String(folder.getPath())), Tavrel::String(".vqc"));
    // Equal lists also mean equal indices, so an index means the same cabinet whichever way the
    // extension is written.
    EXPECT_EQ(names(dotted), names(manager));

    EXPECT_TRUE(manager.containsCabinet(Tavrel::String("Z")));
    EXPECT_FALSE(manager.containsCabinet(Tavrel::String("z")));
    // Indices count from 0 in sorted order: 1x is 0, B is 1, Z is 2 and a is 3.
    EXPECT_EQ(manager.getCabinetIndex(Tavrel::String("a")), 3);
    // The lookup is by exact case, so "A" is not found although "a" exists. Not found is -1, and a
    // null name gives the same answer.
    EXPECT_EQ(manager.getCabinetIndex(Tavrel::String("A")), -1);
    EXPECT_EQ(manager.getCabinetIndex(Tavrel::String::null), -1);
}

TEST(CabinetManager, MissingFolderGivesAnEmptyCatalogue)
{
    SarvikCabinetManager manager(Tavrel::File(Tavrel::String("/nonexistent/cabinet/folder")), Tavrel::String("vqc"));
    EXPECT_EQ(manager.getCabinetReferences().size(), 0);
    // With no entries even index 0 is outside the catalogue. The caller still gets the transparent
    // cabinet and no null pointer.
    EXPECT_EQ(manager.getCabinet(0), manager.getTransparentCabinet());
    // Stepping through an empty catalogue has to end with -1 whether or not candidates may be
    // loaded.
    EXPECT_EQ(manager.getNextValidCabinetIndex(-1, true), -1);
    EXPECT_EQ(manager.getPreviousValidCabinetIndex(0, false), -1);
    EXPECT_FALSE(manager.loadCabinet(0).success);

    // The singleton without folders has no catalogue either.
    SarvikCabinetManager unconfigured;
    // This relies on no default folders being set at this point. The tests that set them put the
    // setting back to nullptr once their manager is built, which keeps the result independent of
    // test order.
    EXPECT_EQ(unconfigured.getCabinetReferences().size(), 0);
}

TEST(CabinetManager, LoadsOnceAndHandsOutTheSameCabinet)
{
    TemporaryFolder folder;
    ASSERT_TRUE(folder.writeArchive("~home.vqc", completeEntries()));
    SarvikCabinetManager manager(Tavrel::File(Tavrel::String(folder.getPath())), Tavrel::String("vqc"));
    ASSERT_EQ(manager.getCabinetReferences().size(), 1);

    Tavrel::Result const first = manager.loadCabinet(0);
    EXPECT_TRUE(first.success) << first.message.toStdString();
    EXPECT_EQ(stateOf(manager, 0), Reference::loaded);
    // The pointer is kept so that the later requests can be compared by identity, which a reloaded
    // copy at another address would fail.
    SarvikCabinet const* cabinet = manager.getCabinet(0);
    ASSERT_NE(cabinet, manager.getTransparentCabinet());
    EXPECT_TRUE(cabinet->grid->isComplete());

    // The file is not read again: it may even be gone.
    ::unlink(folder.file("~home.vqc").c_str());
    // With the archive unlinked, success can only come from the cabinet already held in memory.
    Tavrel::Result const again = manager.loadCabinet(0);
    EXPECT_TRUE(again.success);
    EXPECT_EQ(again.message.toStdString(), "OK");
    EXPECT_EQ(manager.getCabinet(0), cabinet);
    // A reset concerns failed entries only. A loaded one keeps its state and its address, so
    // pointers handed out earlier still match.
    manager.resetFailedCabinetsState();
    EXPECT_EQ(stateOf(manager, 0), Reference::loaded);
    EXPECT_EQ(manager.getCabinet(0), cabinet);
}

TEST(CabinetManager, GetCabinetOutsideTheCatalogueIsTransparent)
{
    TemporaryFolder folder;
    writeThree(folder);
    SarvikCabinetManager manager(Tavrel::File(Tavrel::String(folder.getPath())), Tavrel::String("vqc"));
    EXPECT_EQ(manager.getCabinet(-1), &SarvikCabinet::getTransparentCabinet());
    // The valid indices are 0 to 2, so 3 is the first one past the end.
    EXPECT_EQ(manager.getCabinet(3), &SarvikCabinet::getTransparentCabinet());
    EXPECT_FALSE(manager.loadCabinet(-1).success);
    EXPECT_FALSE(manager.loadCabinet(3).success);
    // An invalid archive is never handed out either.
    EXPECT_EQ(manager.getCabinet(1), &SarvikCabinet::getTransparentCabinet());
    // No loadCabinet(1) came before this: getCabinet itself tried the archive and recorded the
    // failure.
    EXPECT_EQ(stateOf(manager, 1), Reference::invalid);
}

TEST(CabinetManager, UnreadableFileStaysFailedUntilReset)
{
    TemporaryFolder folder;
    folder.write("A.vqc", ""); // nothing to read
    SarvikCabinetManager manager(Tavrel::File(Tavrel::String(folder.getPath())), Tavrel::String("vqc"));
    ASSERT_EQ(manager.getCabinetReferences().size(), 1);

    Tavrel::Result const failed = manager.loadCabinet(0);
    EXPECT_FALSE(failed.success);
    EXPECT_EQ(failed.message.toStdString(), "KO");
    // An empty file ends as unreadable, whereas a file with content that is no usable cabinet ends
    // as invalid. Both count as failed and both are cleared by a reset.
    EXPECT_EQ(stateOf(manager, 0), Reference::unreadable);

    // Mended on disk, it is still not read until the failed state is reset.
    ASSERT_TRUE(folder.writeArchive("A.vqc", completeEntries()));
    // The remembered failure answers here, not the disk. Without it each request for a broken
    // cabinet would read the file again.
    EXPECT_EQ(manager.loadCabinet(0).message.toStdString(), "KO");
    EXPECT_EQ(manager.getCabinet(0), manager.getTransparentCabinet());
    EXPECT_EQ(stateOf(manager, 0), Reference::unreadable);

    manager.resetFailedCabinetsState();
    // The reset only puts the entry back to notLoaded. The reading happens in the next loadCabinet
    // call.
    EXPECT_EQ(stateOf(manager, 0), Reference::notLoaded);
    EXPECT_TRUE(manager.loadCabinet(0).success);
    EXPECT_EQ(stateOf(manager, 0), Reference::loaded);
    EXPECT_NE(manager.getCabinet(0), manager.getTransparentCabinet());
}

TEST(CabinetManager, InvalidArchiveReportsItsMessageOnceThenFailsAtOnce)
{
    TemporaryFolder folder;
    // Just one grid entry is taken out of an otherwise complete set, so the missing grid position
    // is the only thing left to complain about.
    ASSERT_TRUE(
        folder.writeArchive("A.vqc", without(completeEntries(), CabinetArchiveWriter::gridEntryName(1, 0, 0, 0))));
    SarvikCabinetManager manager(Tavrel::File(Tavrel::String(folder.getPath())), Tavrel::String("vqc"));

    Tavrel::Result const first = manager.loadCabinet(0);
    EXPECT_FALSE(first.success);
    EXPECT_EQ(first.message.toStdString(), SarvikCabinet::gridIncompleteMessage);
    EXPECT_EQ(stateOf(manager, 0), Reference::invalid);
    // The detailed message comes with the attempt that read the archive. Later calls return the
    // plain "KO", so a caller who wants to show the reason has to keep the first result.
    EXPECT_EQ(manager.loadCabinet(0).message.toStdString(), "KO");

    ASSERT_TRUE(folder.writeArchive("A.vqc", completeEntries()));
    manager.resetFailedCabinetsState();
    EXPECT_TRUE(manager.loadCabinet(0).success);
}

TEST(CabinetManager, FileThatIsNotAnArchiveIsInvalid)
{
    TemporaryFolder folder;
    folder.write("A.vqc", "this is not a zip archive");
    SarvikCabinetManager manager(Tavrel::File(Tavrel::String(folder.getPath())), Tavrel::String("vqc"));
    // The text can be read, so the state is not unreadable. No configuration is found in it, and
    // that is the message reported.
    EXPECT_EQ(manager.loadCabinet(0).message.toStdString(), SarvikCabinet::configMissingMessage);
    EXPECT_EQ(stateOf(manager, 0), Reference::invalid);
}

TEST(CabinetManager, SteppingSkipsFailedCabinetsAndWraps)
{
    TemporaryFolder folder;
    writeThree(folder);
    SarvikCabinetManager manager(Tavrel::File(Tavrel::String(folder.getPath())), Tavrel::String("vqc"));

    // Untried cabinets count as usable without loading.
    EXPECT_EQ(manager.getNextValidCabinetIndex(-1, false), 0);
    // B is broken, but nothing has read it yet, so index 1 is still offered.
    EXPECT_EQ(manager.getNextValidCabinetIndex(0, false), 1);
    EXPECT_EQ(manager.getPreviousValidCabinetIndex(0, false), 2);
    // -1 stands for no current cabinet: stepping forward from it starts at the first entry,
    // stepping back at the last.
    EXPECT_EQ(manager.getPreviousValidCabinetIndex(-1, false), 2);

    // Loading judges each candidate: B is skipped.
    EXPECT_EQ(manager.getNextValidCabinetIndex(0, true), 2);
    // The step from 0 tried index 1, marked it invalid and went on to 2. The later calls depend on
    // this recorded state.
    EXPECT_EQ(stateOf(manager, 1), Reference::invalid);
    EXPECT_EQ(manager.getNextValidCabinetIndex(2, true), 0);
    EXPECT_EQ(manager.getPreviousValidCabinetIndex(2, true), 0);
    EXPECT_EQ(manager.getPreviousValidCabinetIndex(0, false), 2);
    // The same call returned 1 before B was tried. Now the recorded failure is enough to skip it
    // without loading.
    EXPECT_EQ(manager.getNextValidCabinetIndex(0, false), 2);
    EXPECT_EQ(stateOf(manager, 0), Reference::loaded);
    EXPECT_EQ(stateOf(manager, 2), Reference::loaded);
}

TEST(CabinetManager, SteppingWithEveryCabinetFailedFindsNothing)
{
    TemporaryFolder folder;
    for (char const* name : {"A.vqc", "B.vqc", "C.vqc"})
        folder.write(name, "broken");
    SarvikCabinetManager manager(Tavrel::File(Tavrel::String(folder.getPath())), Tavrel::String("vqc"));
    // Each of the three candidates is loaded and fails, and the search has to stop after one round
    // instead of wrapping for ever.
    EXPECT_EQ(manager.getNextValidCabinetIndex(-1, true), -1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(stateOf(manager, i), Reference::invalid);
    EXPECT_EQ(manager.getNextValidCabinetIndex(1, false), -1);
    EXPECT_EQ(manager.getPreviousValidCabinetIndex(1, false), -1);
    EXPECT_EQ(manager.getPreviousValidCabinetIndex(1, true), -1);
    manager.resetFailedCabinetsState();
    // After the reset all three are untried again and count as usable, so the step from 1 gives 2
    // although the files are still broken.
    EXPECT_EQ(manager.getNextValidCabinetIndex(1, false), 2);
}

TEST(CabinetManager, LoadTaskLoadsItsCabinet)
{
    TemporaryFolder folder;
    writeThree(folder);
    SarvikCabinetManager manager(Tavrel::File(Tavrel::String(folder.getPath())), Tavrel::String("vqc"));
    SarvikCabinetManager::CabinetLoadTask task(manager, 2);
    // Run directly on the test's own thread, so the load has finished when the call returns and
    // the state can be checked without waiting.
    task.run();
    EXPECT_EQ(stateOf(manager, 2), Reference::loaded);
    EXPECT_EQ(stateOf(manager, 0), Reference::notLoaded);
}

TEST(CabinetManager, CabinetNameWithoutMicrophone)
{
    Reference reference;
    reference.name = Tavrel::String("4X12 LUMO 69V G12M - DYN 57");
    EXPECT_EQ(Reference::getCabinetNameWithoutMicrophone(reference, Tavrel::String("-")).toStdString(),
              "4X12 LUMO 69V G12M");
    // The name has two separators and the cut falls at the last one, with the space before it
    // dropped: "A-B - RIB 122" becomes "A-B". Cutting at the first would leave "A".
    reference.name = Tavrel::String("A-B - RIB 122");
    EXPECT_EQ(Reference::getCabinetNameWithoutMicrophone(reference, Tavrel::String("-")).toStdString(), "A-B");
    reference.name = Tavrel::String("No microphone");
    // Without a separator the result is empty and not the whole name, so callers can tell that no
    // microphone part was found.
    EXPECT_EQ(Reference::getCabinetNameWithoutMicrophone(reference, Tavrel::String("-")).toStdString(), "");
}

namespace
{

// Supplies a folder and extension chosen by the test. The folder is returned by reference to a
// member, so the object has to outlive any use of that reference.
class FixedFolders : public SarvikCabinetFolders
{
public:
    explicit FixedFolders(std::string const& path) : folder(Tavrel::String(path)) {}
    Tavrel::File const& getCabinetFolder() const override { return folder; }
    Tavrel::String getCabinetExtension() const override { return Tavrel::String("vqc"); }

private:
    Tavrel::File folder;
};

} // namespace

TEST(CabinetManager, DefaultConstructionTakesTheConfiguredFolders)
{
    TemporaryFolder folder;
    writeThree(folder);
    FixedFolders const folders(folder.getPath());
    SarvikCabinetManager::setDefaultFolders(&folders);
    SarvikCabinetManager const manager;
    // The setting is static and would outlast the local folders object it points to, so it is
    // cleared before the test ends. The manager was built before this and keeps its catalogue.
    SarvikCabinetManager::setDefaultFolders(nullptr);
    EXPECT_EQ(names(manager), (std::vector<std::string>{"A", "B", "C"}));
}

TEST(CabinetManager, SingletonIsOneInstanceBuiltOnFirstUse)
{
    TemporaryFolder folder;
    writeThree(folder);
    FixedFolders const folders(folder.getPath());
    SarvikCabinetManager::setDefaultFolders(&folders);
    // The folders have to be set before the first getInstance call in the process, because that
    // call builds the catalogue. A test that fetched the singleton earlier would leave it with
    // another list.
    SarvikCabinetManager& first = Tavrel::Singleton<SarvikCabinetManager>::getInstance();
    SarvikCabinetManager::setDefaultFolders(nullptr);
    EXPECT_EQ(&first, &SarvikCabinetManager::getInstance());
    // Listed once, when it was built: later folder settings change nothing.
    EXPECT_EQ(names(first), (std::vector<std::string>{"A", "B", "C"}));
    // Loading reads the archive from disk, so this has to happen while the temporary folder still
    // exists.
    EXPECT_TRUE(first.loadCabinet(0).success);
}

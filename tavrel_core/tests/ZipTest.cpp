// Under test: ZipFile.
// The zip reader over archives made in the test: listing, exact lookup, extraction with size
// and CRC checks, damaged and foreign files, archives in memory read in place.

#include "AllocationCounter.h"
#include "FileTestSupport.h"
#include "ZipTestArchives.h"
#include "tavrel_core/files/ReplacingFileOutputStream.h"
#include "tavrel_core/zip/ZipFile.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

using Tavrel::File;
using Tavrel::MemoryOutputStream;
using Tavrel::Result;
using Tavrel::String;
using Tavrel::ZipFile;
using TavrelTest::FixtureEntry;
using TavrelTest::ScratchFolder;
using Block = Tavrel::HeapBlock<unsigned char, Tavrel::StandardAllocator>;

namespace
{
File fileAt(std::string const& path)
{
    return File(String(path.c_str()));
}

std::string messageOf(Result const& r)
{
    // Gives a null message a visible text, so that a failed comparison tells it from an empty one.
    return r.message.isNull() ? std::string("<null>") : r.message.toStdString();
}

/** A block holding exactly these bytes. */
struct BytesBlock : Block
{
    explicit BytesBlock(std::string const& bytes) : Block(static_cast<std::int64_t>(bytes.size()))
    {
        // An empty string skips the copy, because memcpy must not be given a null pointer even for
        // zero bytes.
        if (!bytes.empty())
            std::memcpy(data, bytes.data(), bytes.size());
    }
};

/** Counts the writes it receives and keeps their bytes. */
class RecordingStream : public Tavrel::OutputStream
{
public:
    bool write(void const* data, long long count) override
    {
        // Calls of zero length are counted too, which lets a test tell an empty entry that was
        // delivered from one that was refused.
        ++writes;
        lastCount = count;
        bytes.append(static_cast<char const*>(data), static_cast<std::size_t>(count));
        return true;
    }
    using Tavrel::OutputStream::write;
    void flush() override {}
    long long getPosition() const override { return static_cast<long long>(bytes.size()); }
    bool setPosition(long long) override { return false; }

    int writes = 0;
    // Starts at -1, so that a recorded zero means a write of no bytes really arrived.
    long long lastCount = -1;
    std::string bytes;
};

// Returns whatever reached the stream, also after a failure, so a caller that cares about success
// must pass a result. The length is taken from the stream position.
std::string extracted(ZipFile const& zip, String const& name, Result* result = nullptr)
{
    Block block;
    MemoryOutputStream out(block);
    Result const r = zip.extractEntryTo(name, out);
    if (result != nullptr)
        *result = r;
    return std::string(reinterpret_cast<char const*>(block.data), static_cast<std::size_t>(out.getPosition()));
}

std::time_t localTime(int year, int month, int day, int hour, int minute, int second)
{
    std::tm parts{};
    // std::tm counts years from 1900 and months from 0, so March 2021 becomes 121 and 2.
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    // A negative value lets mktime work out whether daylight saving time applies on that date.
    parts.tm_isdst = -1;
    return std::mktime(&parts);
}

std::string compressibleText(std::size_t bytes)
{
    std::string text;
    // The two counters have periods 97 and 13, so the lines repeat after 1261 of them and deflate
    // well. The loop may overshoot, and resize then cuts the text to the exact length, possibly in
    // the middle of a line.
    for (std::size_t i = 0; text.size() < bytes; ++i)
        text += "impulse response " + std::to_string(i % 97) + " at angle " + std::to_string(i % 13) + "\n";
    text.resize(bytes);
    return text;
}

/** The archive most tests use: stored, deflated, a folder with a file, a zero-length file. */
class Zip : public ::testing::Test
{
protected:
    // Members are initialised in the order they are declared: the path needs the folder, and the
    // entry table needs both the time and the deflated text, so these must stay above their users.
    ScratchFolder scratch;
    std::string path = scratch / "fixture.zip";
    // The second is even on purpose: the DOS time in zip headers counts in steps of two seconds,
    // so an odd one could not be read back unchanged from it.
    std::time_t modified = localTime(2021, 3, 4, 5, 6, 8);
    std::string deflatedData = compressibleText(100000);
    // The order matters, because tests address these entries by index: 0 is the stored
    // configuration, 1 the large deflated file, 2 the folder, 3 the 12-byte deflated file and 4
    // the zero-length file.
    std::vector<FixtureEntry> fixtureEntries{
        {"Config.json", "{\"Name\":\"Cab\"}", ZIP_CM_STORE, false, "the configuration", modified},
        {"Filter.wav", deflatedData, ZIP_CM_DEFLATE, false, "", modified},
        {"IR/", "", ZIP_CM_STORE, true, "", modified},
        {"IR/0_0.wav", "RIFF....WAVE", ZIP_CM_DEFLATE, false, "", modified},
        {"empty.txt", "", ZIP_CM_STORE, false, "", modified},
    };
    std::string bytes;

    void SetUp() override
    {
        ASSERT_TRUE(TavrelTest::writeZipArchive(path, fixtureEntries));
        // Keeps the whole archive as bytes, so that tests can open it from memory or damage a
        // private copy without touching the file.
        bytes = TavrelTest::readBytes(path);
        ASSERT_FALSE(bytes.empty());
    }
};
} // namespace

TEST_F(Zip, ListsEntriesInCentralDirectoryOrderWithTheirFacts)
{
    ZipFile const zip(fileAt(path));
    ASSERT_EQ(zip.getNumEntries(), 5);
    EXPECT_EQ(zip.getFile().getFullPath().toStdString(), path);
    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        ZipFile::Entry const* entry = zip.getEntry(i);
        ASSERT_NE(entry, nullptr);
        // The owner is compared by address, which ties each entry to the archive object that lists
        // it.
        EXPECT_EQ(entry->owner, &zip);
        EXPECT_EQ(entry->index, i);
        EXPECT_EQ(entry->name.toStdString(), fixtureEntries[static_cast<std::size_t>(i)].name);
        EXPECT_EQ(entry->comment.toStdString(), fixtureEntries[static_cast<std::size_t>(i)].comment);
        EXPECT_EQ(entry->uncompressedSize, fixtureEntries[static_cast<std::size_t>(i)].data.size());
        EXPECT_EQ(entry->time, static_cast<std::int64_t>(modified)) << entry->name.toStdString();
    }
    ZipFile::Entry const* stored = zip.getEntry(0);
    // In the zip format, method 0 means stored and 8 means deflated. Stored data has equal sizes,
    // while the repetitive text must come out smaller.
    EXPECT_EQ(stored->method, 0u);
    EXPECT_EQ(stored->compressedSize, stored->uncompressedSize);
    EXPECT_NE(stored->crc32, 0u);
    // The CRC has 32 bits whatever the width of the field, so no higher bit may be set.
    EXPECT_LE(stored->crc32, 0xFFFFFFFFull);
    ZipFile::Entry const* deflated = zip.getEntry(1);
    EXPECT_EQ(deflated->method, 8u);
    EXPECT_LT(deflated->compressedSize, deflated->uncompressedSize);
    EXPECT_EQ(zip.getEntry(2)->uncompressedSize, 0u) << "a directory is listed like a file";

    EXPECT_EQ(zip.getEntry(-1), nullptr);
    // With five entries the last index is 4, so 5 is the first one past the end; both sides of the
    // range give null.
    EXPECT_EQ(zip.getEntry(5), nullptr);
}

TEST_F(Zip, LookupIsExact)
{
    ZipFile const zip(fileAt(path));
    struct Case
    {
        char const* name;
        int position;
    };
    // A position of -1 means no match. Case, a leading slash, a "./" prefix, a missing folder part
    // and the missing slash of "IR" each prevent one.
    Case const cases[] = {
        {"Config.json", 0},  {"IR/0_0.wav", 3},    {"IR/", 2}, {"0_0.wav", -1}, {"config.json", -1},
        {"CONFIG.JSON", -1}, {"/Config.json", -1}, {"IR", -1}, {"", -1},        {"./Config.json", -1},
    };
    for (Case const& c : cases)
    {
        ZipFile::Entry const* found = zip.getEntry(String(c.name));
        // A failed lookup by name is compared with the shared empty pointer value, a successful
        // one with the very entry that the index lookup returns.
        if (c.position < 0)
            EXPECT_EQ(found, Tavrel::OptionalPointer<ZipFile::Entry>::empty.get()) << c.name;
        else
            EXPECT_EQ(found, zip.getEntry(c.position)) << c.name;
    }
    EXPECT_EQ(zip.getEntry(String()), nullptr);
}

TEST_F(Zip, ExtractsStoredDeflatedAndEmptyEntries)
{
    ZipFile const zip(fileAt(path));
    Result result = Result::ok();
    EXPECT_EQ(extracted(zip, String("Config.json"), &result), fixtureEntries[0].data);
    EXPECT_TRUE(result.success);
    EXPECT_EQ(messageOf(result), "OK");
    EXPECT_EQ(extracted(zip, String("Filter.wav"), &result), deflatedData);
    EXPECT_EQ(messageOf(result), "OK");
    EXPECT_EQ(extracted(zip, String("IR/0_0.wav"), &result), "RIFF....WAVE");

    // The folder and the zero-length file take the same path. The count of 0 can be told from the
    // recorder's initial -1, so it proves that a write was made.
    for (char const* empty : {"IR/", "empty.txt"})
    {
        RecordingStream out;
        Result const r = zip.extractEntryTo(String(empty), out);
        EXPECT_TRUE(r.success) << empty;
        EXPECT_EQ(out.writes, 1) << "an empty entry still gets its one write";
        EXPECT_EQ(out.lastCount, 0);
    }

    RecordingStream whole;
    EXPECT_TRUE(zip.extractEntryTo(1, whole).success);
    EXPECT_EQ(whole.writes, 1) << "the entry arrives in one write";
    EXPECT_EQ(whole.bytes, deflatedData);
}

TEST_F(Zip, ExtractionFailures)
{
    ZipFile const zip(fileAt(path));
    Block block;
    MemoryOutputStream out(block);
    // 5 is just past the last entry, -1 just before the first and 1000 far outside. A bad index
    // fails with "KO", whereas a name that is not found has its own message below.
    for (int index : {5, -1, 1000})
    {
        Result const r = zip.extractEntryTo(index, out);
        EXPECT_FALSE(r.success) << index;
        EXPECT_EQ(messageOf(r), "KO") << index;
        EXPECT_EQ(r.code, 0);
    }
    Result const missing = zip.extractEntryTo(String("Missing.json"), out);
    EXPECT_FALSE(missing.success);
    EXPECT_EQ(messageOf(missing), "File not found");
    EXPECT_EQ(out.getPosition(), 0) << "nothing was written";

    // A failed write shows in the stream's result, which extraction hands back.
    Tavrel::FileOutputStream broken(fileAt(scratch / "absent/out.bin"), 16384);
    // The folder "absent" was not created, so the stream cannot open its file. The message is
    // compared with the stream's own result instead of a literal, so the test does not depend on
    // its wording.
    Result const written = zip.extractEntryTo(String("Config.json"), broken);
    EXPECT_FALSE(written.success);
    EXPECT_EQ(messageOf(written), messageOf(broken.getResult()));
}

TEST_F(Zip, RefusedWriteIsAFailureEvenWhenTheStreamKeepsNoError)
{
    ZipFile const zip(fileAt(path));

    // A memory stream refuses a write that would run past the largest position, and its result
    // stays "OK": extraction must still fail.
    Block block;
    MemoryOutputStream out(block);
    // Leaves room for two more bytes before the largest position, while the configuration entry
    // has 14, so its single write cannot fit.
    ASSERT_TRUE(out.setPosition(LLONG_MAX - 2));
    Result const refused = zip.extractEntryTo(String("Config.json"), out);
    // The stream itself reports no error, so the failure can be learned only from what the write
    // returned. Extraction that looked at the stream's result alone would report success here.
    EXPECT_TRUE(out.getResult().success);
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(messageOf(refused), "KO");

    // So does a file replacement that was already committed.
    Tavrel::ReplacingFileOutputStream replacement(fileAt(scratch / "config.json"), 16384);
    // Committing at once puts an empty file in place and ends the replacement; the empty content
    // checked below shows that the late write did not reach it.
    ASSERT_TRUE(replacement.commit().success);
    Result const late = zip.extractEntryTo(String("Config.json"), replacement);
    EXPECT_FALSE(late.success);
    EXPECT_EQ(TavrelTest::readBytes(scratch / "config.json"), "");
}

TEST_F(Zip, FromMemoryListsTheSameEntriesAndReadsInPlace)
{
    ZipFile const onDisk(fileAt(path));
    // The archive reads from this block without copying it, so the block has to outlive the
    // archive. Declaring it first ensures that, since locals are destroyed in reverse order.
    BytesBlock const block(bytes);
    ZipFile const inMemory(block);
    EXPECT_EQ(inMemory.getFile().getFullPath().toStdString(), "IN_MEMORY_FILE");
    ASSERT_EQ(inMemory.getNumEntries(), onDisk.getNumEntries());
    for (int i = 0; i < onDisk.getNumEntries(); ++i)
    {
        ZipFile::Entry const* a = onDisk.getEntry(i);
        ZipFile::Entry const* b = inMemory.getEntry(i);
        // The owner is the one field that must differ between the two listings; the remaining ones
        // are compared pair by pair.
        EXPECT_EQ(b->owner, &inMemory);
        EXPECT_EQ(a->index, b->index);
        EXPECT_EQ(a->name.toStdString(), b->name.toStdString());
        EXPECT_EQ(a->comment.toStdString(), b->comment.toStdString());
        EXPECT_EQ(a->uncompressedSize, b->uncompressedSize);
        EXPECT_EQ(a->compressedSize, b->compressedSize);
        EXPECT_EQ(a->crc32, b->crc32);
        EXPECT_EQ(a->method, b->method);
        EXPECT_EQ(a->time, b->time);
    }
    EXPECT_EQ(extracted(inMemory, String("Filter.wav")), deflatedData);
    EXPECT_EQ(extracted(inMemory, String("Config.json")), fixtureEntries[0].data);
}

TEST_F(Zip, ArchiveInMemoryIsNotCopied)
{
    BytesBlock block(bytes);
    ZipFile const zip(block);
    ASSERT_EQ(zip.getNumEntries(), 5);
    ASSERT_EQ(extracted(zip, String("Config.json")), fixtureEntries[0].data);

    // Change a byte of the stored entry's data in the caller's block: the archive reads those
    // bytes, so the CRC check now fails.
    std::size_t const at = bytes.find(fixtureEntries[0].data);
    ASSERT_NE(at, std::string::npos);
    // Flips one bit of the first byte, turning the opening brace 0x7B into 0x5B. The archive was
    // already open and had extracted this entry correctly, so a private copy would still pass the
    // check.
    block.data[at] ^= 0x20;
    Result result = Result::ok();
    extracted(zip, String("Config.json"), &result);
    EXPECT_EQ(messageOf(result), "KO");
}

TEST_F(Zip, CrcDamageIsRefused)
{
    std::string stored = bytes;
    std::size_t const at = stored.find(fixtureEntries[0].data);
    ASSERT_NE(at, std::string::npos);
    // Changes the "a" of "Name" from 0x61 to 0x60. The length stays the same, so the sizes still
    // agree and just the CRC reveals the damage.
    stored[at + 3] = static_cast<char>(stored[at + 3] ^ 0x01);
    BytesBlock const storedBlock(stored);
    ZipFile const storedZip(storedBlock);
    ASSERT_EQ(storedZip.getNumEntries(), 5) << "the listing does not read the data";
    Result result = Result::ok();
    extracted(storedZip, String("Config.json"), &result);
    EXPECT_EQ(messageOf(result), "KO");
    EXPECT_EQ(extracted(storedZip, String("Filter.wav")), deflatedData) << "other entries are unaffected";

    // The recorded CRC of the deflated entry is wrong.
    std::string crc = bytes;
    // Index 1 is the second record, Filter.wav. The CRC lies at offset 16 in a central directory
    // record and at offset 14 in a local header. Both get the same flipped bit, so the headers
    // still agree with each other and the refusal must come from checking the inflated data.
    std::size_t const central = TavrelTest::findRecords(crc, "PK\x01\x02").at(1);
    TavrelTest::writeLittle32(crc, central + 16, TavrelTest::readLittle32(crc, central + 16) ^ 0x8000u);
    std::size_t const local = TavrelTest::findRecords(crc, "PK\x03\x04").at(1);
    TavrelTest::writeLittle32(crc, local + 14, TavrelTest::readLittle32(crc, local + 14) ^ 0x8000u);
    BytesBlock const crcBlock(crc);
    ZipFile const crcZip(crcBlock);
    extracted(crcZip, String("Filter.wav"), &result);
    EXPECT_EQ(messageOf(result), "KO");
}

TEST_F(Zip, DeclaredSizesThatCannotBeTrueAreRefusedBeforeAllocation)
{
    struct Case
    {
        char const* what;
        std::size_t entry;
        // Zero in this field or the next leaves that size as the archive recorded it, so each case
        // alters a single size.
        std::uint32_t uncompressed;
        std::uint32_t compressed;
    };
    // The true sizes make these impossible: entry 0 stores 14 bytes, so 1000000 and 3 are both
    // wrong, and entry 3 inflates to 12 bytes, so 13 is one too many. The large values test limits
    // that must hold without wrapping around.
    Case const cases[] = {
        {"deflated entry claiming nearly 4 GiB", 1, 0xFFFFFFF0u, 0},
        {"stored entry larger than its data", 0, 1000000u, 0},
        {"stored entry shorter than its data", 0, 3u, 0},
        {"compressed data longer than the archive", 1, 0, 0x7FFFFFFFu},
        {"deflated entry one byte too long", 3, 13u, 0},
    };
    for (Case const& c : cases)
    {
        std::string patched = bytes;
        if (c.uncompressed != 0)
            TavrelTest::patchUncompressedSize(patched, c.entry, c.uncompressed);
        if (c.compressed != 0)
            TavrelTest::patchCompressedSize(patched, c.entry, c.compressed);
        BytesBlock const block(patched);
        ZipFile const zip(block);
        // Wrong sizes do not spoil the listing: all five entries stay visible, and the refusal
        // comes at extraction.
        ASSERT_EQ(zip.getNumEntries(), 5) << c.what;
        if (c.uncompressed != 0)
        {
            EXPECT_EQ(zip.getEntry(static_cast<int>(c.entry))->uncompressedSize, c.uncompressed)
                << "listed as declared";
        }
        RecordingStream out;
        Result const r = zip.extractEntryTo(static_cast<int>(c.entry), out);
        EXPECT_EQ(messageOf(r), "KO") << c.what;
        // No write at all, not even a partial one: the mismatch must be noticed before the stream
        // is touched.
        EXPECT_EQ(out.writes, 0) << c.what;
    }
}

namespace
{
// 1 MiB, or 1048576 bytes: a quarter of what the test entry below inflates to.
constexpr std::uint64_t testEntryLimit = 1 << 20;

/** An archive whose one deflated entry, "bomb.bin", holds `inflated` zero bytes. */
std::string zeroBombArchive(ScratchFolder const& scratch, std::size_t inflated)
{
    std::string const archivePath = scratch / "bomb.zip";
    // A failure is handed back as an empty string for the caller to assert on, since the fatal
    // assertions of GoogleTest work only in functions that return void.
    if (!TavrelTest::writeZipArchive(archivePath,
                                     {{"bomb.bin", std::string(inflated, '\0'), ZIP_CM_DEFLATE, false, "", 0}}))
        return std::string();
    return TavrelTest::readBytes(archivePath);
}
} // namespace

TEST(ZipLimits, EntriesPastTheEntryLimitAreRefusedWithoutHoldingMoreThanTheLimit)
{
    ScratchFolder scratch;
    std::string const bomb = zeroBombArchive(scratch, 4 << 20);
    ASSERT_FALSE(bomb.empty());
    ASSERT_LT(bomb.size(), std::size_t(64 * 1024)) << "a small archive that inflates to 4 MiB";

    struct Case
    {
        char const* what;
        /** The uncompressed size written into the headers; 0 keeps the true one. */
        std::uint32_t declared;
        char const* message;
    };
    // The first case can be refused from the header alone, as 4 MiB is above the limit. The second
    // declares exactly 1048576, which is allowed, so the excess shows up only while inflating. The
    // third breaks its own declared 1000 bytes, and therefore reports the plain "KO" and not the
    // message about the limit.
    Case const cases[] = {
        {"declares its true size, four times the limit", 0, ZipFile::entryTooLargeMessage},
        {"declares the limit and inflates on past it", static_cast<std::uint32_t>(testEntryLimit),
         ZipFile::entryTooLargeMessage},
        {"declares a little and inflates on past the limit", 1000, "KO"},
    };
    for (Case const& c : cases)
    {
        std::string patched = bomb;
        if (c.declared != 0)
            TavrelTest::patchUncompressedSize(patched, 0, c.declared);
        BytesBlock const block(patched);
        ZipFile::Limits limits;
        limits.maximumEntryBytes = testEntryLimit;
        ZipFile const zip(block, limits);
        ASSERT_EQ(zip.getNumEntries(), 1) << c.what;

        RecordingStream out;
        Result r = Result::ok();
        std::size_t largest = 0;
        {
            // The scope encloses the extraction alone, so the 4 MiB strings built by the test are
            // not measured. The largest request is copied out before the scope ends.
            TestAllocations::Scope allocations;
            r = zip.extractEntryTo(0, out);
            largest = allocations.largestRequest();
        }
        EXPECT_FALSE(r.success) << c.what;
        EXPECT_EQ(messageOf(r), c.message) << c.what;
        EXPECT_EQ(out.writes, 0) << c.what;
        // The count of inflated bytes bounds the work done, even for an entry whose header
        // understates its size.
        EXPECT_LE(zip.getInflatedBytes(), testEntryLimit) << c.what << ": inflation stopped at the limit";
        // The bound on buffers is checked only where the counter can see malloc; elsewhere the
        // measured figure would prove nothing.
        if (TestAllocations::countsMalloc)
        {
            EXPECT_LE(largest, testEntryLimit) << c.what << ": no buffer past the limit";
        }
    }

    // Within the limits the same archive extracts, in chunks, to one write.
    BytesBlock const block(bomb);
    // Opened without explicit limits: the defaults admit the 4 MiB entry that the lower test limit
    // refused.
    ZipFile const zip(block);
    RecordingStream out;
    EXPECT_TRUE(zip.extractEntryTo(String("bomb.bin"), out).success);
    EXPECT_EQ(out.writes, 1);
    EXPECT_EQ(out.bytes, std::string(4 << 20, '\0'));
}

TEST(ZipLimits, ArchiveLimitCountsEveryExtraction)
{
    ScratchFolder scratch;
    std::string const archivePath = scratch / "two.zip";
    std::string const first = compressibleText(40000);
    std::string const second = compressibleText(30000);
    ASSERT_TRUE(TavrelTest::writeZipArchive(archivePath, {{"first.txt", first, ZIP_CM_DEFLATE, false, "", 0},
                                                          {"second.txt", second, ZIP_CM_STORE, false, "", 0}}));
    ZipFile::Limits limits;
    // 65536 bytes hold either text alone but not both: 40000 and 30000 add up to 70000.
    limits.maximumArchiveBytes = 64 * 1024;
    ZipFile const zip(fileAt(archivePath), limits);

    RecordingStream out;
    EXPECT_TRUE(zip.extractEntryTo(String("first.txt"), out).success);
    EXPECT_EQ(zip.getInflatedBytes(), first.size());
    RecordingStream refused;
    // The second entry is stored, not deflated, and still counts against the archive limit. It
    // would fit by itself; the 40000 bytes already extracted are what rule it out.
    Result const r = zip.extractEntryTo(String("second.txt"), refused);
    EXPECT_FALSE(r.success);
    EXPECT_EQ(messageOf(r), ZipFile::archiveTooLargeMessage);
    EXPECT_EQ(refused.writes, 0);
    EXPECT_EQ(zip.getInflatedBytes(), first.size()) << "the refused entry was not inflated";

    // Another archive opened on the same file has its own count.
    ZipFile const fresh(fileAt(archivePath), limits);
    RecordingStream again;
    // The count belongs to the archive object, so this one starts at zero and its 30000 bytes fit.
    EXPECT_TRUE(fresh.extractEntryTo(String("second.txt"), again).success);
    EXPECT_EQ(again.bytes, second);
}

TEST_F(Zip, NameAndCommentLimits)
{
    // 304 characters, well over the 259 that are kept of a name; the comment below exceeds its own
    // limit of 255.
    std::string const longName = std::string(300, 'n') + ".wav";
    std::string const longComment(300, 'c');
    std::string const limitPath = scratch / "limits.zip";
    ASSERT_TRUE(
        TavrelTest::writeZipArchive(limitPath, {{longName, "data", ZIP_CM_STORE, false, longComment, modified},
                                                {std::string(259, 'x'), "exact", ZIP_CM_STORE, false, "", modified}}));
    ZipFile const zip(fileAt(limitPath));
    ASSERT_EQ(zip.getNumEntries(), 2);
    EXPECT_EQ(zip.getEntry(0)->name.toStdString(), longName.substr(0, 259));
    EXPECT_EQ(zip.getEntry(0)->comment.toStdString(), longComment.substr(0, 255));
    EXPECT_EQ(zip.getEntry(String(longName.c_str())), nullptr) << "a name beyond the limit is not found whole";
    // The entry is known by its cut name, so looking up the first 259 characters finds it although
    // the full name does not.
    EXPECT_EQ(zip.getEntry(String(longName.substr(0, 259).c_str())), zip.getEntry(0));
    // A name of exactly 259 characters sits on the boundary and must come through whole. It uses
    // another letter so that it cannot collide with the cut name of the first entry.
    EXPECT_EQ(zip.getEntry(1)->name.toStdString(), std::string(259, 'x'));
    EXPECT_EQ(extracted(zip, String(std::string(259, 'x').c_str())), "exact");
}

TEST_F(Zip, EntryNamesThatLookLikePathsAreOnlyNames)
{
    std::string const oddPath = scratch / "odd.zip";
    ASSERT_TRUE(TavrelTest::writeZipArchive(oddPath, {{"../../escape.txt", "up", ZIP_CM_STORE, false, "", modified},
                                                      {"/absolute.txt", "root", ZIP_CM_STORE, false, "", modified},
                                                      {"${home}/x", "home", ZIP_CM_STORE, false, "", modified}}));
    ZipFile const zip(fileAt(oddPath));
    ASSERT_EQ(zip.getNumEntries(), 3);
    // Each odd name is used purely as a lookup key: "..", a leading slash and "${home}" are
    // neither resolved nor expanded, and the data goes to the stream the caller supplied.
    EXPECT_EQ(extracted(zip, String("../../escape.txt")), "up");
    EXPECT_EQ(extracted(zip, String("/absolute.txt")), "root");
    EXPECT_EQ(extracted(zip, String("${home}/x")), "home");
    EXPECT_FALSE(TavrelTest::pathExists(scratch / "../escape.txt"));
    Tavrel::FileIterator it(fileAt(scratch.path()));
    int entries = 0;
    while (it.hasNext())
        entries += it.next().isReferenceToFolder() ? 0 : 1;
    EXPECT_EQ(entries, 2) << "extraction created no file: the folder holds fixture.zip and odd.zip only";
}

TEST(ZipOpening, ArchivesWithoutEntries)
{
    ScratchFolder scratch;
    std::string const emptyPath = scratch / "empty.zip";
    ASSERT_TRUE(TavrelTest::writeZipArchive(emptyPath, {}));
    TavrelTest::writeBytes(scratch / "text.zip", "This is not a zip archive, only some text.\n");
    TavrelTest::writeBytes(scratch / "zero.zip", "");
    ASSERT_TRUE(TavrelTest::writeZipArchive(scratch / "whole.zip",
                                            {{"a.txt", compressibleText(5000), ZIP_CM_DEFLATE, false, "", 0},
                                             {"b.txt", "bbbb", ZIP_CM_STORE, false, "", 0}}));
    std::string const whole = TavrelTest::readBytes(scratch / "whole.zip");
    // The end record takes 22 bytes when the archive has no comment, so dropping 10 leaves it
    // incomplete, although its signature is still there.
    TavrelTest::writeBytes(scratch / "cut-end.zip", whole.substr(0, whole.size() - 10));
    TavrelTest::writeBytes(scratch / "half.zip", whole.substr(0, whole.size() / 2));
    std::string badOffset = whole;
    // Searches from the back, because the end record is the last one in the archive.
    std::size_t const end = badOffset.rfind(std::string("PK\x05\x06", 4));
    ASSERT_NE(end, std::string::npos);
    // Offset 16 of the end record holds the position where the central directory starts; the new
    // value points far past the end of this small file.
    TavrelTest::writeLittle32(badOffset, end + 16, 0x7FFFFFF0u);
    TavrelTest::writeBytes(scratch / "bad-offset.zip", badOffset);
    // Opening a pipe for reading normally blocks until a writer appears, and none does here. The
    // reader has to notice that this is no regular file, or the test would hang.
    ASSERT_EQ(::mkfifo((scratch / "pipe.zip").c_str(), 0600), 0);

    struct Case
    {
        char const* what;
        std::string path;
        int entries;
    };
    Case const cases[] = {
        {"empty archive", emptyPath, 0},
        {"text file", scratch / "text.zip", 0},
        {"zero-length file", scratch / "zero.zip", 0},
        {"missing file", scratch / "missing.zip", 0},
        {"directory", scratch.path(), 0},
        {"pipe", scratch / "pipe.zip", 0},
        {"device", "/dev/zero", 0},
        {"end record cut", scratch / "cut-end.zip", 0},
        {"truncated to half", scratch / "half.zip", 0},
        {"central directory beyond the end", scratch / "bad-offset.zip", 0},
        {"intact", scratch / "whole.zip", 2},
    };
    for (Case const& c : cases)
    {
        for (bool fromMemory : {false, true})
        {
            // A missing file has no content to put in a block, so that case runs from disk only.
            if (fromMemory && !TavrelTest::pathExists(c.path))
                continue;
            // Only regular files have bytes to hand over as a block.
            if (fromMemory
                && (TavrelTest::isDirectory(c.path) || c.path == "/dev/zero" || c.path == scratch / "pipe.zip"))
                continue;
            std::string const content = fromMemory ? TavrelTest::readBytes(c.path) : std::string();
            // Declared before the archive that reads from it, so it is destroyed after it. When
            // the case runs from disk the block is merely empty.
            BytesBlock const block(content);
            // Which constructor to use is known only at run time, so the archive is created on the
            // heap and then used through one reference.
            std::unique_ptr<ZipFile> const opened(fromMemory ? new ZipFile(block) : new ZipFile(fileAt(c.path)));
            ZipFile const& zip = *opened;
            EXPECT_EQ(zip.getNumEntries(), c.entries) << c.what << (fromMemory ? " (memory)" : " (file)");
            if (c.entries == 0)
            {
                Block out;
                MemoryOutputStream stream(out);
                // An archive that could not be read acts like an empty one: index 0 is out of
                // range and gives "KO", while a lookup by name gives "File not found".
                EXPECT_EQ(messageOf(zip.extractEntryTo(0, stream)), "KO") << c.what;
                EXPECT_EQ(messageOf(zip.extractEntryTo(String("Config.json"), stream)), "File not found") << c.what;
            }
        }
    }
}

TEST(ZipOpening, EmptyBlockAndNullFile)
{
    Block const empty;
    ZipFile const fromEmpty(empty);
    EXPECT_EQ(fromEmpty.getNumEntries(), 0);
    // The braces matter: with parentheses this line would declare a function that returns a
    // ZipFile.
    ZipFile const fromNull{File()};
    EXPECT_EQ(fromNull.getNumEntries(), 0);
    Block out;
    MemoryOutputStream stream(out);
    EXPECT_EQ(messageOf(fromNull.extractEntryTo(0, stream)), "KO");
}

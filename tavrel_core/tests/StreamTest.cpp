// Under test: FileInputStream, FileOutputStream and MemoryOutputStream.
// Byte streams: file input and buffered file output over descriptors, the memory output
// stream, text writes with line-feed conversion, line reading, and the in-memory C stream.

#include "FileTestSupport.h"
#include "tavrel_core/files/CFileUtils.h"
#include "tavrel_core/files/Streams.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using Tavrel::File;
using Tavrel::FileInputStream;
using Tavrel::FileOutputStream;
using Tavrel::MemoryOutputStream;
using Tavrel::Result;
using Tavrel::String;
using TavrelTest::ScratchFolder;
using Block = Tavrel::HeapBlock<unsigned char, Tavrel::StandardAllocator>;

namespace
{
File fileAt(std::string const& path)
{
    return File(String(path.c_str()));
}

// The count has to be given because the block holds raw bytes without a terminator, and the bytes
// may include zeros.
std::string blockText(Block const& block, long long count)
{
    return std::string(reinterpret_cast<char const*>(block.data), static_cast<std::size_t>(count));
}

// Reads the file by its path and not through the stream, so bytes still waiting in the stream's
// buffer are not counted. That is how the tests tell buffered from written.
std::string fileSize(std::string const& path)
{
    return std::to_string(TavrelTest::readBytes(path).size());
}
} // namespace

TEST(StreamFileOutput, AppendsToAnExistingFileUnlessTruncated)
{
    ScratchFolder scratch;
    std::string const path = scratch / "ten";
    TavrelTest::writeBytes(path, "0123456789");
    {
        FileOutputStream out(fileAt(path), 16384);
        // Opening an existing file places the stream at its end, so the position starts at 10 and
        // not at 0.
        EXPECT_EQ(out.getPosition(), 10);
        EXPECT_TRUE(out.write(static_cast<void const*>("ab"), 2));
        // The position includes the two bytes that are still in the buffer; they reach the file
        // when the stream is destroyed at the end of the block.
        EXPECT_EQ(out.getPosition(), 12);
    }
    EXPECT_EQ(TavrelTest::readBytes(path), "0123456789ab");

    TavrelTest::writeBytes(path, "0123456789");
    {
        FileOutputStream out(fileAt(path), 16384);
        // Emptying the file also takes the stream back to its start: the next two bytes are the
        // whole file afterwards, with no gap of ten before them.
        Result const truncated = out.truncateEntireFileContent();
        EXPECT_TRUE(truncated.success);
        EXPECT_EQ(truncated.message.toStdString(), "OK");
        EXPECT_TRUE(out.write(static_cast<void const*>("ab"), 2));
    }
    EXPECT_EQ(TavrelTest::readBytes(path), "ab");
}

TEST(StreamFileOutput, BufferBoundaries)
{
    ScratchFolder scratch;
    std::string const path = scratch / "buffered";
    std::string const big(16384, 'x');
    {
        FileOutputStream out(fileAt(path), 16384);
        // One byte less than the buffer holds, the largest write that is sure to wait here.
        ASSERT_TRUE(out.write(static_cast<void const*>(big.data()), 16383));
        EXPECT_EQ(fileSize(path), "0") << "16383 bytes stay in the buffer";
        EXPECT_EQ(out.getPosition(), 16383);

        // The new bytes do not fit beside the 16383 waiting ones. Those must go out first to keep
        // the order, and 16383 + 16384 gives the 32767 bytes in the file.
        ASSERT_TRUE(out.write(static_cast<void const*>(big.data()), 16384));
        EXPECT_EQ(fileSize(path), "32767") << "the buffered bytes, then the full-buffer write, reach the file";
        EXPECT_EQ(out.getPosition(), 32767);

        ASSERT_TRUE(out.write(static_cast<void const*>("y"), 1));
        EXPECT_EQ(fileSize(path), "32767");
        out.flush();
        EXPECT_EQ(fileSize(path), "32768");
    }

    std::string const direct = scratch / "direct";
    {
        FileOutputStream out(fileAt(direct), 0);
        ASSERT_TRUE(out.write(static_cast<void const*>("a"), 1));
        EXPECT_EQ(fileSize(direct), "1") << "without a buffer every write goes straight to the file";
        ASSERT_TRUE(out.write(static_cast<void const*>("bc"), 2));
        EXPECT_EQ(TavrelTest::readBytes(direct), "abc");
    }

    std::string const small = scratch / "small";
    {
        // The same rule with small numbers: 3 bytes wait, 2 more would make 5 in a buffer of 4, so
        // "abc" is written and "de" takes its place in the buffer.
        FileOutputStream out(fileAt(small), 4);
        ASSERT_TRUE(out.write(static_cast<void const*>("abc"), 3));
        EXPECT_EQ(fileSize(small), "0");
        ASSERT_TRUE(out.write(static_cast<void const*>("de"), 2));
        EXPECT_EQ(TavrelTest::readBytes(small), "abc") << "the buffer is written out, the new bytes wait";
    }
    EXPECT_EQ(TavrelTest::readBytes(small), "abcde") << "destruction writes the rest";
}

TEST(StreamFileOutput, TextWritesConvertLoneLineFeeds)
{
    ScratchFolder scratch;
    struct Case
    {
        std::string text;
        std::string stored;
    };
    // Only a line feed without a carriage return before it gains one. In the first text the break
    // after a is completed, the one after b is already whole and stays, and the lone carriage
    // return at the end is kept as it is.
    Case const cases[] = {
        {"a\nb\r\nc\r", "a\r\nb\r\nc\r"}, {"\n", "\r\n"}, {"\n\n", "\r\n\r\n"}, {"\r\n\r", "\r\n\r"},
        {"no breaks", "no breaks"},       {"", ""},
    };
    // Gives each case a file of its own, as the stream would append to the file of the previous
    // one.
    int n = 0;
    for (Case const& c : cases)
    {
        std::string const path = scratch / ("text" + std::to_string(n++));
        {
            FileOutputStream out(fileAt(path), 16384);
            EXPECT_TRUE(out.write(String(c.text.c_str())));
        }
        EXPECT_EQ(TavrelTest::readBytes(path), c.stored);
    }

    // The C-text overload of the file stream converts too; the base's writes raw bytes.
    std::string const path = scratch / "ctext";
    {
        FileOutputStream out(fileAt(path), 16384);
        EXPECT_TRUE(out.write("x\ny"));
    }
    EXPECT_EQ(TavrelTest::readBytes(path), "x\r\ny");
    Block block;
    MemoryOutputStream memory(block);
    EXPECT_TRUE(memory.write("x\ny"));
    EXPECT_EQ(blockText(block, memory.getPosition()), "x\ny");
}

TEST(StreamFileOutput, TypedWritesAndFormattedText)
{
    Block block;
    MemoryOutputStream out(block);
    // The overload is chosen by the argument's type, which fixes the number of bytes: 2 for short,
    // 1 for bool, 4 for int and 8 for double, 15 in all.
    EXPECT_TRUE(out.write(static_cast<short>(1)));
    EXPECT_TRUE(out.write(true));
    EXPECT_TRUE(out.write(0x01020304));
    EXPECT_TRUE(out.write(1.0));
    ASSERT_EQ(out.getPosition(), 2 + 1 + 4 + 8);
    // Numbers are stored with the low byte first: 0x01020304 gives 04 03 02 01, and 1.0, whose
    // bits are 0x3FF0000000000000, ends in F0 3F.
    unsigned char const expected[] = {0x01, 0x00, 0x01, 0x04, 0x03, 0x02, 0x01, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
    EXPECT_EQ(std::memcmp(block.data, expected, sizeof(expected)), 0);

    Block textBlock;
    MemoryOutputStream text(textBlock);
    // The operators write text, not bytes. A wchar_t appears as its number 65, while the unsigned
    // char 0xE9 is taken as a character and becomes the two UTF-8 bytes C3 A9. Floating-point
    // values get six decimals. Line feeds are converted for both kinds of text, although write()
    // with a C text on this same stream leaves them alone.
    text << static_cast<wchar_t>(65) << ' ' << true << ' ' << -3 << ' ' << 7u << ' ' << -9000000000LL << ' '
         << 18000000000ULL << ' ' << 2.5 << ' ' << 0.25f << ' ' << static_cast<unsigned char>(0xE9) << ' '
         << String("s\n") << "c\n";
    EXPECT_EQ(blockText(textBlock, text.getPosition()),
              "65 true -3 7 -9000000000 18000000000 2.500000 0.250000 \xC3\xA9 s\r\nc\r\n");
}

TEST(StreamFileOutput, NumberTextIgnoresTheLocale)
{
    // Called with null, setlocale() just reports the current locale. The text it returns may be
    // overwritten by the next call, so it is copied before the locale is changed.
    char const* const previous = std::setlocale(LC_NUMERIC, nullptr);
    std::string const saved = previous != nullptr ? previous : "C";
    // A null answer means that the locale was not changed, so skipping here leaves nothing to
    // restore.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr)
        GTEST_SKIP() << "no decimal-comma locale installed";
    Block block;
    MemoryOutputStream out(block);
    out << 2.5;
    // The locale belongs to the whole process, so it is put back before the result is compared;
    // otherwise later tests would run under it.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(blockText(block, out.getPosition()), "2.500000");
}

TEST(StreamFileOutput, Utf16Writes)
{
    Block block;
    MemoryOutputStream out(block);
    EXPECT_TRUE(out.write(String("A\n\xC3\xA9\r\n\xF0\x9D\x84\x9E"), true, true));
    // FF FE is the byte order mark for low byte first. The lone line feed after A gains a carriage
    // return and the existing pair stays one pair. The last character, U+1D11E, lies beyond 16
    // bits and becomes the two units D834 and DD1E, stored as 34 D8 1E DD.
    unsigned char const expected[] = {0xFF, 0xFE, 'A', 0,    '\r', 0,    '\n', 0,    0xE9,
                                      0,    '\r', 0,   '\n', 0,    0x34, 0xD8, 0x1E, 0xDD};
    ASSERT_EQ(out.getPosition(), static_cast<long long>(sizeof(expected)));
    EXPECT_EQ(std::memcmp(block.data, expected, sizeof(expected)), 0);
}

TEST(StreamFileOutput, FailuresAreReported)
{
    ScratchFolder scratch;
    FileOutputStream missing(fileAt(scratch / "absent/file"), 16384);
    EXPECT_FALSE(missing.getResult().success);
    EXPECT_EQ(missing.getResult().message.toStdString(), std::strerror(ENOENT));
    // The code stays 0 on this failure too, so callers have to look at success and message.
    EXPECT_EQ(missing.getResult().code, 0);
    Result const truncated = missing.truncate();
    EXPECT_FALSE(truncated.success) << "truncate() returns the opening error, not OK";
    EXPECT_EQ(truncated.message.toStdString(), std::strerror(ENOENT));
    EXPECT_FALSE(missing.truncateEntireFileContent().success);
    // 20000 bytes are more than the buffer holds, so this covers the direct way to the file, not
    // just the buffered one.
    EXPECT_FALSE(missing.write(static_cast<void const*>(std::string(20000, 'x').data()), 20000));

    // A folder cannot be opened for writing, and the system's own error text is passed on.
    FileOutputStream onFolder(fileAt(scratch.path()), 16384);
    EXPECT_EQ(onFolder.getResult().message.toStdString(), std::strerror(EISDIR));

    std::string const fifo = scratch / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    FileOutputStream onPipe(fileAt(fifo), 16384);
    EXPECT_FALSE(onPipe.getResult().success) << "a pipe cannot be positioned at its end";

    // /dev/full accepts the open and refuses the bytes.
    if (TavrelTest::pathExists("/dev/full"))
    {
        // Without a buffer the refusal shows in write() itself and does not wait for a flush.
        FileOutputStream full(fileAt("/dev/full"), 0);
        EXPECT_FALSE(full.write(static_cast<void const*>("abc"), 3));
        EXPECT_EQ(full.getResult().message.toStdString(), std::strerror(ENOSPC));
    }
}

TEST(StreamFileOutput, SetPosition)
{
    ScratchFolder scratch;
    std::string const path = scratch / "positions";
    {
        FileOutputStream out(fileAt(path), 16384);
        ASSERT_TRUE(out.write(static_cast<void const*>("abcdef"), 6));
        // Moving writes out the buffered bytes first, so XY then replaces c and d in the file:
        // abcdef becomes abXYef.
        EXPECT_TRUE(out.setPosition(2));
        EXPECT_EQ(out.getPosition(), 2);
        ASSERT_TRUE(out.write(static_cast<void const*>("XY"), 2));
        EXPECT_TRUE(out.setPosition(4));
        EXPECT_FALSE(out.setPosition(-1)) << "a refused seek is a failure";
        // After a refused move the position is unknown and reads as -1; the next valid
        // setPosition() makes the stream usable again.
        EXPECT_EQ(out.getPosition(), -1);
        // Moved to the end of the six bytes before the cut, so that truncate() has nothing to take
        // away and "ef" stays.
        EXPECT_TRUE(out.setPosition(6));
        Result const cut = out.truncate();
        EXPECT_TRUE(cut.success);
    }
    EXPECT_EQ(TavrelTest::readBytes(path), "abXYef");
}

TEST(StreamFileInput, ReadsWholeFilesAndPositions)
{
    ScratchFolder scratch;
    std::string const path = scratch / "input";
    TavrelTest::writeBytes(path, "hello, world");
    FileInputStream in(fileAt(path));
    EXPECT_TRUE(in.getResult().success);
    EXPECT_EQ(in.getTotalLength(), 12);
    EXPECT_FALSE(in.isExhausted());
    EXPECT_EQ(in.readEntireStreamAsString().toStdString(), "hello, world");
    EXPECT_TRUE(in.isExhausted());
    // The first call left the stream at its end, so there is nothing more to read until the
    // position is moved back.
    EXPECT_EQ(in.readEntireStreamAsString().toStdString(), "");

    // An input stream limits the position to the file instead of refusing it: -5 becomes 0 and 100
    // becomes 12, both with success. The file output stream answers false to a negative position.
    EXPECT_TRUE(in.setPosition(-5));
    EXPECT_EQ(in.getPosition(), 0);
    EXPECT_TRUE(in.setPosition(100));
    EXPECT_EQ(in.getPosition(), 12);
    EXPECT_TRUE(in.setPosition(7));
    // Position 7 is the w of "world"; three bytes lead to position 10, where "ld" is left. A
    // negative count reads nothing, and a count past the end gives what is there.
    EXPECT_EQ(in.readAsString(3).toStdString(), "wor");
    EXPECT_EQ(in.getPosition(), 10);
    EXPECT_EQ(in.readAsString(-1).toStdString(), "");
    EXPECT_EQ(in.readAsString(100).toStdString(), "ld");

    // The length is asked for anew: a file that grows is read to its new end.
    TavrelTest::writeBytes(path, "hello, world and more");
    EXPECT_EQ(in.getTotalLength(), 21);
}

TEST(StreamFileInput, MissingFileReadsAsEmpty)
{
    ScratchFolder scratch;
    FileInputStream in(fileAt(scratch / "missing"));
    EXPECT_FALSE(in.getResult().success);
    EXPECT_EQ(in.getResult().message.toStdString(), std::strerror(ENOENT));
    // A stream without a file still answers the reading calls, with nothing and zero, so a caller
    // that skips getResult() sees an empty file rather than an error.
    EXPECT_EQ(in.readEntireStreamAsString().toStdString(), "");
    EXPECT_EQ(in.getTotalLength(), 0);
    EXPECT_TRUE(in.isExhausted());
    char byte;
    EXPECT_EQ(in.read(&byte, 1), 0);
}

TEST(StreamFileInput, LineReading)
{
    ScratchFolder scratch;
    struct Case
    {
        std::string content;
        // The empty text that closes each list is the call made at the end of the content; one
        // more call after it must give an empty text too.
        std::vector<std::string> lines;
    };
    std::string longLine(5000, 'L');
    // A line ends at a carriage return, a line feed, the pair of both, or a zero byte. The pair
    // counts once, so "\n\r\n\r" splits into three empty lines. The line of 5000 characters must
    // come back in one piece.
    Case const cases[] = {
        {"one\r\ntwo\rthree\n", {"one", "two", "three", ""}},
        {"no terminator", {"no terminator", ""}},
        {"\n\r\n\r", {"", "", "", ""}},
        {"a\rb", {"a", "b", ""}},
        {"stop" + std::string(1, '\0') + "after", {"stop", "after", ""}},
        {longLine + "\nx", {longLine, "x", ""}},
        {"", {""}},
    };
    int n = 0;
    for (Case const& c : cases)
    {
        std::string const path = scratch / ("lines" + std::to_string(n++));
        TavrelTest::writeBytes(path, c.content);
        FileInputStream in(fileAt(path));
        // The counter has already moved on, so the case numbers in messages start from 1.
        for (std::string const& expected : c.lines)
            EXPECT_EQ(in.readNextLineAsString().toStdString(), expected) << "case " << n;
        EXPECT_EQ(in.readNextLineAsString().toStdString(), "") << "after the end";
    }
}

TEST(StreamFileInput, WholeStreamIntoABufferAndValidity)
{
    ScratchFolder scratch;
    std::string const path = scratch / "bytes";
    std::string content;
    // The letters repeat every 26 bytes and 1024 is not a multiple of 26, so a chunk put in the
    // wrong place or read twice changes the content.
    for (int i = 0; i < 3000; ++i)
        content += static_cast<char>('a' + i % 26);
    TavrelTest::writeBytes(path, content);
    FileInputStream in(fileAt(path));
    Block block;
    // 3000 bytes in steps of 1024 take two full chunks and one of 952; the block must end up at
    // exactly 3000 and not at a multiple of the step.
    EXPECT_TRUE(in.readEntireStreamIntoBuffer(block, 1024));
    EXPECT_EQ(block.capacity, 3000);
    EXPECT_EQ(blockText(block, 3000), content);
    EXPECT_FALSE(in.readEntireStreamIntoBuffer(block, 0)) << "no progress is refused, not looped on";

    EXPECT_TRUE(in.setPosition(0));
    // The check has to read the content but puts the position back where it was: 0 here, and 1
    // below, where the answer is false.
    EXPECT_TRUE(in.isEntireStreamAValidString());
    EXPECT_EQ(in.getPosition(), 0);

    std::string const invalid = scratch / "invalid";
    // C3 opens a two-byte UTF-8 sequence and the file ends before the second byte.
    TavrelTest::writeBytes(invalid, "ok \xC3");
    FileInputStream bad(fileAt(invalid));
    EXPECT_TRUE(bad.setPosition(1));
    EXPECT_FALSE(bad.isEntireStreamAValidString());
    EXPECT_EQ(bad.getPosition(), 1);
}

TEST(StreamFileInput, NonRegularAndUnreadablePathsFailWithoutLooping)
{
    ScratchFolder scratch;
    std::string const fifo = scratch / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    TavrelTest::writeBytes(scratch / "plain", "x");
    struct Case
    {
        std::string path;
        std::string message;
    };
    // A pipe without a writer can block a reader and /dev/zero has no end, so such paths must be
    // refused when opened, not read. "plain" is a file, so a path below it fails with ENOTDIR and
    // not with ENOENT.
    std::vector<Case> cases = {
        {scratch.path(), std::strerror(EISDIR)},
        {fifo, "Not a regular file"},
        {"/dev/zero", "Not a regular file"},
        {"/dev/null", "Not a regular file"},
        {scratch / "plain/below", std::strerror(ENOTDIR)},
        {scratch / "missing", std::strerror(ENOENT)},
    };
    // Root may read a file whatever its mode, so the locked file would open and the case would not
    // hold.
    if (::geteuid() != 0)
    {
        TavrelTest::writeBytes(scratch / "locked", "secret");
        ::chmod((scratch / "locked").c_str(), 0);
        cases.push_back({scratch / "locked", std::strerror(EACCES)});
    }
    for (Case const& c : cases)
    {
        FileInputStream in(fileAt(c.path));
        EXPECT_FALSE(in.getResult().success) << c.path;
        EXPECT_EQ(in.getResult().message.toStdString(), c.message) << c.path;
        EXPECT_EQ(in.readEntireStreamAsString().toStdString(), "") << c.path;
        EXPECT_EQ(in.readNextLineAsString().toStdString(), "") << c.path;
        Block block;
        // The answer is not checked; what counts is that the call returns and leaves the block
        // without memory.
        in.readEntireStreamIntoBuffer(block, 1024);
        EXPECT_EQ(block.capacity, 0) << c.path;
        EXPECT_TRUE(in.isExhausted()) << c.path;
    }
}

TEST(StreamMemoryOutput, GrowsExactlyAndKeepsEarlierBytes)
{
    Block block;
    // The stream writes into the caller's block, which is declared first and so outlives it; the
    // tests read the bytes directly from there.
    MemoryOutputStream out(block);
    EXPECT_TRUE(out.getResult().success);
    EXPECT_TRUE(out.write(static_cast<void const*>("abc"), 3));
    EXPECT_TRUE(out.write(static_cast<void const*>("de"), 2));
    // The block grows to just what is needed, 3 + 2 bytes, with no spare room.
    EXPECT_EQ(block.capacity, 5);
    EXPECT_EQ(out.getPosition(), 5);
    EXPECT_EQ(blockText(block, 5), "abcde");

    EXPECT_TRUE(out.setPosition(1));
    // A write inside the existing bytes replaces them in place and leaves the position at 2,
    // behind the X.
    EXPECT_TRUE(out.write(static_cast<void const*>("X"), 1));
    EXPECT_EQ(blockText(block, 5), "aXcde") << "the block never shrinks";
    EXPECT_EQ(block.capacity, 5);

    // Refused as in the file output stream, but here the position stays at 2 instead of becoming
    // -1.
    EXPECT_FALSE(out.setPosition(-1));
    EXPECT_EQ(out.getPosition(), 2);
    // A position past the end is allowed and allocates nothing by itself. The next write does, up
    // to 8 + 1 = 9 bytes; the content of the three bytes skipped is not checked.
    EXPECT_TRUE(out.setPosition(8));
    EXPECT_TRUE(out.write(static_cast<void const*>("Z"), 1));
    EXPECT_EQ(block.capacity, 9);
    EXPECT_EQ(block.data[8], 'Z');
    // Writing no bytes is a success without effect, while a negative count is refused.
    EXPECT_TRUE(out.write(static_cast<void const*>(""), 0));
    EXPECT_EQ(block.capacity, 9);
    EXPECT_FALSE(out.write(static_cast<void const*>("x"), -1));
}

TEST(StreamInMemoryCFile, CallbacksOverATenByteBlock)
{
    char data[10];
    std::memcpy(data, "0123456789", 10);
    // The state comes from malloc() and is given up with closefn() at the end; the test does not
    // touch it after that. The bytes themselves are an array of the test, so they can still be
    // checked once the file is closed.
    Tavrel::LegacyPortings::MemoryFile* state =
        static_cast<Tavrel::LegacyPortings::MemoryFile*>(std::malloc(sizeof(Tavrel::LegacyPortings::MemoryFile)));
    *state = {0, 10, data};
    using namespace Tavrel::LegacyPortings;

    struct SeekCase
    {
        long long start;
        long long offset;
        int whence;
        long long result;
        long long positionAfter;
    };
    // From the start or the current position, a target before the block becomes 0: 2 - 3 gives 0.
    // A target past the end is refused with -1 and the position stays: 2 + 9 exceeds 10. Counted
    // from the end, a target before the block is refused as well: 10 - 11 gives -1, while 10 - 4
    // gives 6. An unknown whence, here 7, is refused.
    SeekCase const seeks[] = {
        {0, 11, SEEK_SET, -1, 0}, {0, 10, SEEK_SET, 10, 10}, {5, -3, SEEK_SET, 0, 0}, {2, -3, SEEK_CUR, 0, 0},
        {2, 3, SEEK_CUR, 5, 5},   {2, 9, SEEK_CUR, -1, 2},   {2, -4, SEEK_END, 6, 6}, {2, -11, SEEK_END, -1, 2},
        {2, 1, SEEK_END, -1, 2},  {2, 0, SEEK_END, 10, 10},  {2, 0, 7, -1, 2},
    };
    for (SeekCase const& c : seeks)
    {
        // Set directly, so that each case starts from its own position and not from where the
        // previous one ended.
        state->position = static_cast<std::uint64_t>(c.start);
        EXPECT_EQ(seekfn(state, c.offset, c.whence), c.result) << c.start << " " << c.offset << " " << c.whence;
        EXPECT_EQ(static_cast<long long>(state->position), c.positionAfter);
    }

    char buffer[32] = {};
    // Six bytes are left from position 4, so 20 are asked for and 6 delivered; the next call
    // returns 0, which means the end.
    state->position = 4;
    EXPECT_EQ(readfn(state, buffer, 20), 6);
    EXPECT_EQ(std::string(buffer, 6), "456789");
    EXPECT_EQ(readfn(state, buffer, 20), 0);

    // Two bytes of room remain from position 8, so A and B are stored and the count tells the
    // caller that C and D were not.
    state->position = 8;
    EXPECT_EQ(writefn(state, "ABCD", 4), 2) << "writes past the end are cut short";
    EXPECT_EQ(std::string(data, 10), "01234567AB");
    EXPECT_EQ(closefn(state), 0);
    EXPECT_EQ(std::string(data, 10), "01234567AB") << "closing never touches the block";
}

TEST(StreamInMemoryCFile, StandardCallsOverTheBlock)
{
    char data[10];
    std::memcpy(data, "0123456789", 10);
    // The same block behind a real FILE, where the C library adds its own buffering between these
    // calls and the callbacks.
    FILE* f = Tavrel::CFileUtils::openFileInMemory(data, sizeof(data));
    ASSERT_NE(f, nullptr);
    EXPECT_NE(std::fseek(f, 11, SEEK_SET), 0);
    EXPECT_EQ(std::fseek(f, 2, SEEK_SET), 0);
    // Going back 3 from position 2 stops at 0 and counts as success, as the callback decides;
    // fseek() itself answers 0 for success and not the position.
    EXPECT_EQ(std::fseek(f, -3, SEEK_CUR), 0);
    EXPECT_EQ(std::ftell(f), 0);
    EXPECT_EQ(std::fseek(f, 4, SEEK_SET), 0);
    char buffer[32] = {};
    EXPECT_EQ(std::fread(buffer, 1, 20, f), 6u);
    EXPECT_EQ(std::string(buffer, 6), "456789");
    EXPECT_EQ(std::fseek(f, 0, SEEK_END), 0);
    EXPECT_EQ(std::ftell(f), 10);

    // C requires a positioning call when a stream changes from reading to writing, so this fseek()
    // is needed for more than the place.
    EXPECT_EQ(std::fseek(f, 1, SEEK_SET), 0);
    EXPECT_EQ(std::fwrite("xy", 1, 2, f), 2u);
    // The two bytes may still be in the C library's buffer; the flush passes them to the block,
    // which is read directly on the next line.
    EXPECT_EQ(std::fflush(f), 0);
    EXPECT_EQ(std::string(data, 10), "0xy3456789");
    EXPECT_EQ(std::fclose(f), 0);

    // A null block of size 0 still gives an open file, one whose first read finds the end.
    FILE* empty = Tavrel::CFileUtils::openFileInMemory(nullptr, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(std::fread(buffer, 1, 4, empty), 0u);
    EXPECT_EQ(std::fclose(empty), 0);
}

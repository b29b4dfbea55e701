#pragma once

#include "tavrel_core/containers/HeapBlock.h"
#include "tavrel_core/containers/Uncopyable.h"
#include "tavrel_core/files/File.h"
#include "tavrel_core/runtime/Result.h"
#include "tavrel_core/text/String.h"

namespace Tavrel
{

/** A source of bytes. Subclasses provide read, position, exhaustion, length and close; the
    text and whole-stream readers are built on them. Streams never throw. */
class InputStream
{
public:
    virtual ~InputStream() = default;

    /** Up to `count` bytes into the buffer; the number read (0 at the end or on failure). */
    virtual long long read(void* buffer, long long count) = 0;
    virtual long long getPosition() const = 0;
    virtual bool setPosition(long long position) = 0;
    virtual bool isExhausted() const = 0;
    virtual long long getTotalLength() const = 0;

    /** `count` bytes as text, up to the first zero byte. A negative count gives the empty
        string. */
    virtual String readAsString(long long count);

    /** One line without its terminator (LF, CR LF, a lone CR, or a zero byte); the empty string
        at the end. */
    virtual String readNextLineAsString();

    /** The bytes from the position to the end as text; the empty string for a stream that
        cannot be read. */
    virtual String readEntireStreamAsString();

    /** Appends the bytes from the position to the end to the block's capacity, `chunkSize`
        bytes at a time. False, with the block holding what was read, when a read yields nothing
        before the end (an unreadable or shrinking source) or `chunkSize` is not positive. */
    virtual bool readEntireStreamIntoBuffer(HeapBlock<unsigned char, StandardAllocator>& block, int chunkSize);

    /** Whether the rest of the stream is valid UTF-8; the position is kept. */
    virtual bool isEntireStreamAValidString();

    virtual void close() = 0;
};

/** A sink of bytes with a result that records the latest operating-system failure. */
class OutputStream
{
public:
    OutputStream();
    virtual ~OutputStream() = default;

    virtual bool write(void const* data, long long count) = 0;
    virtual void flush() = 0;
    virtual long long getPosition() const = 0;
    virtual bool setPosition(long long position) = 0;

    /** flush(). */
    virtual void close();

    /** UTF-8 (every LF not preceded by CR written as CR LF), or UTF-16 little-endian with the
        same rule and an optional byte-order mark. No terminating zero. */
    virtual bool write(String const& text, bool asUTF16, bool writeByteOrderMark);
    virtual bool write(String const& text);

    /** The value's bytes in the processor's byte order. */
    virtual bool write(bool value);
    virtual bool write(short value);
    virtual bool write(unsigned short value);
    virtual bool write(int value);
    virtual bool write(unsigned int value);
    virtual bool write(long long value);
    virtual bool write(unsigned long long value);
    virtual bool write(float value);
    virtual bool write(double value);
    virtual bool write(char value);
    virtual bool write(unsigned char value);
    virtual bool write(wchar_t value);

    /** The C text's bytes without the terminating zero, unconverted. */
    virtual bool write(char const* text);

    /** Numbers as text (C locale), bool as "true"/"false", characters as the character of the
        byte's value, all through write(String const&). */
    virtual OutputStream& operator<<(bool value);
    virtual OutputStream& operator<<(short value);
    virtual OutputStream& operator<<(unsigned short value);
    virtual OutputStream& operator<<(int value);
    virtual OutputStream& operator<<(unsigned int value);
    virtual OutputStream& operator<<(long long value);
    virtual OutputStream& operator<<(unsigned long long value);
    virtual OutputStream& operator<<(float value);
    virtual OutputStream& operator<<(double value);
    virtual OutputStream& operator<<(char value);
    virtual OutputStream& operator<<(unsigned char value);
    virtual OutputStream& operator<<(wchar_t value);
    virtual OutputStream& operator<<(char const* text);
    virtual OutputStream& operator<<(String const& text);

    Result const& getResult() const noexcept { return result; }

protected:
    /** Records the platform's error text for the current error number. */
    void setResultFromErrno();

    Result result;
};

/** Reads a regular file through a POSIX descriptor. A directory, a pipe, a device or a path that
    cannot be opened gives a stream with a failed result from which nothing is read. */
class FileInputStream : public InputStream, private Uncopyable
{
public:
    explicit FileInputStream(File const& file);
    ~FileInputStream() override;

    long long read(void* buffer, long long count) override;
    long long getPosition() const override { return position; }
    /** Clamped to 0 … the total length; true. */
    bool setPosition(long long newPosition) override;
    bool isExhausted() const override;
    /** The file's current size; 0 when it cannot be examined. */
    long long getTotalLength() const override;
    void close() override;

    Result const& getResult() const noexcept { return result; }
    File const& getFile() const noexcept { return file; }

private:
    File file;
    int fd = -1;
    long long position = 0;
    bool needToSeek = true;
    Result result;
};

/** Writes a file through a POSIX descriptor with a write buffer. An existing file is opened at
    its end (writes append unless the caller truncates or moves); a missing one is created.
    flush(), close() and destruction write the buffer out and sync the file to storage.

    Every failure stays in the result, the first one winning: a write the system refuses, a
    short write that ends with the system taking no more bytes ("Incomplete write"), a failed
    write of the buffer by flush(), close() or setPosition(), a failed sync or close, and any
    write after close() or after a failed opening. */
class FileOutputStream : public OutputStream, private Uncopyable
{
public:
    /** A buffer size below 1 writes every call straight to the file. */
    FileOutputStream(File const& file, long long bufferSize);
    ~FileOutputStream() override;

    using OutputStream::write;
    bool write(void const* data, long long count) override;
    /** As write(String const&): line feeds are converted. */
    bool write(char const* text) override;
    void flush() override;
    long long getPosition() const override { return position; }
    bool setPosition(long long newPosition) override;
    void close() override;

    /** Cuts the file at the current position; without a descriptor, the opening failure. */
    Result truncate();
    /** setPosition(0), then truncate(). */
    Result truncateEntireFileContent();

    File const& getFile() const noexcept { return file; }

private:
    friend class ReplacingFileOutputStream;
    /** Takes over a descriptor that is already open, at offset 0. */
    FileOutputStream(File const& file, int openDescriptor, long long bufferSize);

    static constexpr char const* incompleteWriteText = "Incomplete write";
    static constexpr char const* closedText = "The file is not open";

    /** Keeps the failure unless an earlier one is already in the result. */
    void noteFailure(Result const& failure);
    /** Writes all bytes to the descriptor: the count, or -1 after any failure (recorded). */
    long long writeToDescriptor(void const* data, long long count);
    /** Writes out the buffered bytes; whether all of them were written. */
    bool writeOutBuffer();

    File file;
    int fd = -1;
    HeapBlock<char> buffer;
    long long bufferSize = 0;
    long long position = 0;
    long long bytesInBuffer = 0;
};

/** Writes into a caller-owned byte block, growing it as needed (never shrinking it). */
class MemoryOutputStream : public OutputStream
{
public:
    explicit MemoryOutputStream(HeapBlock<unsigned char, StandardAllocator>& destination);

    using OutputStream::write;
    bool write(void const* data, long long count) override;
    void flush() override {}
    long long getPosition() const override { return position; }
    /** Any position ≥ 0, even beyond the block's end. */
    bool setPosition(long long newPosition) override;

private:
    long long position = 0;
    HeapBlock<unsigned char, StandardAllocator>& block;
};

} // namespace Tavrel

#pragma once

#include "tavrel_core/files/File.h"
#include "tavrel_core/files/Streams.h"
#include "tavrel_core/runtime/Result.h"

#include <memory>

namespace Tavrel
{

/** Writes a whole file safely: the bytes go to a new temporary file in the target's folder,
    and commit() renames it over the target only after every write, the flush and the sync have
    succeeded. A failed or abandoned write leaves the old file as it was and removes the
    temporary file.

    The temporary file is named "." + the target's name + "." + process id + "." + counter + "."
    + hex + ".tmp" and locked while it is written. Each new stream first removes the temporaries
    of that form in the folder that writers killed before their commit left behind: only files
    of this user whose process is gone and which nobody holds locked.

    Writing behaves as FileOutputStream (buffered, line feeds converted by the text writes). An
    existing target's permission bits are kept. */
class ReplacingFileOutputStream : public OutputStream, private Uncopyable
{
public:
    ReplacingFileOutputStream(File const& target, long long bufferSize);
    /** Without a successful commit(), the temporary file is removed. */
    ~ReplacingFileOutputStream() override;

    using OutputStream::write;
    bool write(void const* data, long long count) override;
    bool write(char const* text) override;
    void flush() override;
    long long getPosition() const override;
    bool setPosition(long long position) override;

    /** Ends the write: "OK" once the target holds the new content; otherwise the failure (the
        opening error, the first failed write, the sync or the rename) with the old file kept.
        Later writes are refused. */
    Result commit();

    File const& getTarget() const noexcept { return target; }

private:
    void discard();

    File target;
    File temporary;
    std::unique_ptr<FileOutputStream> stream;
    bool writeFailed = false;
    bool finished = false;
};

} // namespace Tavrel

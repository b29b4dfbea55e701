// The block program reader over arbitrary file contents: reading, listing and the model names
// must never crash or read outside the file, and what the reader accepts must have the promised
// shape (an object whose slot members are each an object or null).

#include "Source/core/SarvikModuleSettingsStore.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{
[[noreturn]] void mismatch(char const* what)
{
    std::fprintf(stderr, "block program reader: %s\n", what);
    std::abort();
}

/** A private folder for the one file each input becomes, removed when the program ends (kept in
    a plain array, which outlives the exit handler). */
char folderPath[64] = "/tmp/velmora-block-fuzz-XXXXXX";

void removeFolder()
{
    std::error_code e;
    std::filesystem::remove_all(folderPath, e);
}

std::string folder()
{
    static bool const made = [] {
        if (::mkdtemp(folderPath) == nullptr)
            std::abort();
        std::atexit(removeFolder);
        return true;
    }();
    (void)made;
    return folderPath;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    using Type = Sarvik::Slot::Type;
    static bool const made = [] {
        std::error_code e;
        std::filesystem::create_directories(folder() + "/Blocks/Effect", e);
        return !e;
    }();
    if (!made)
        std::abort();
    {
        std::ofstream out(folder() + "/Blocks/Effect/Input.block", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<char const*>(data), static_cast<std::streamsize>(size));
    }
    SarvikModuleSettingsStore const store(Tavrel::File(Tavrel::String((folder() + "/Models").c_str())),
                                          Tavrel::File(Tavrel::String((folder() + "/Blocks").c_str())));
    Tavrel::Variant block;
    Tavrel::Result const read = store.loadBlock(Type::Effect, Tavrel::String("Input"), block);
    Tavrel::Array<Tavrel::String> const models = store.getModelNamesInBlock(Type::Effect, Tavrel::String("Input"));
    if (read.wasOk())
    {
        if (!block.isObject())
            mismatch("an accepted block is not an object");
        for (int slot : SarvikModuleSettingsStore::getBlockSlots(Type::Effect))
        {
            Tavrel::Variant const& member = block.objectValue().get(Tavrel::String(Sarvik::Slot::getName(slot)));
            if (!member.isNull() && !member.isObject())
                mismatch("an accepted block holds a slot that is neither an object nor null");
        }
        if (models.size() > block.objectValue().size())
            mismatch("more model names than members");
    }
    else if (models.size() != 0)
    {
        mismatch("model names from a refused block");
    }
    if (store.listBlocks(Type::Effect).size() != 1)
        mismatch("the one program is not listed once");
    return 0;
}

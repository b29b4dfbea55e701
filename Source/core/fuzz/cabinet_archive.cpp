// Cabinet archives from outside. The first byte chooses the form of the rest:
//  - even: the bytes are an archive image, opened as it is;
//  - odd: an archive is built from them: "Config.json" text up to the first 0x01, then records
//    separated by 0x01, each an entry name, 0x02 and the entry's data; data that starts with "W"
//    and is at most 8 bytes long stands for a float WAV of (byte 1 + 256 × byte 2) samples whose
//    first sample is byte 3, so that the grid checks are reached as well as the parsers.
// Reading must neither crash, hang, read outside a buffer nor accept an archive whose grid the
// positional cabinet could not read in full.

#include "Source/core/cabinet/SarvikCabinet.h"
#include "tools/cabinet_generator/CabinetArchiveWriter.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{

std::string buildArchive(std::uint8_t const* data, std::size_t size)
{
    std::string const text(reinterpret_cast<char const*>(data), size);
    std::vector<CabinetArchiveWriter::Entry> entries;
    std::size_t at = text.find('\x01');
    entries.push_back({"Config.json", text.substr(0, at)});
    while (at != std::string::npos && entries.size() < 300)
    {
        std::size_t const next = text.find('\x01', at + 1);
        std::string const record = text.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
        std::size_t const split = record.find('\x02');
        std::string name = record.substr(0, split);
        std::string payload = split == std::string::npos ? std::string() : record.substr(split + 1);
        if (!payload.empty() && payload[0] == 'W' && payload.size() <= 8)
        {
            unsigned char const* p = reinterpret_cast<unsigned char const*>(payload.data());
            std::size_t const samples = (payload.size() > 1 ? p[1] : 0) + 256u * (payload.size() > 2 ? p[2] : 0);
            std::vector<float> ir(samples % 5000, 0.01f);
            if (!ir.empty())
                ir[0] = payload.size() > 3 ? p[3] : 1;
            payload = CabinetArchiveWriter::floatWav(ir, 1, 48000);
        }
        if (name.empty() || name.find('\0') != std::string::npos)
            name = "P";
        entries.push_back({name, payload});
        at = next;
    }
    return CabinetArchiveWriter::zipImage(entries);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size == 0)
        return 0;
    std::string const image = (data[0] & 1) != 0 ? buildArchive(data + 1, size - 1)
                                                 : std::string(reinterpret_cast<char const*>(data + 1), size - 1);
    Tavrel::HeapBlock<unsigned char, Tavrel::StandardAllocator> block(static_cast<std::int64_t>(image.size()));
    if (!image.empty())
        std::memcpy(block.data, image.data(), image.size());
    Tavrel::ZipFile::Limits limits = SarvikCabinet::archiveLimits();
    limits.maximumArchiveBytes = std::uint64_t(64) << 20;
    Tavrel::ZipFile const zip(block, limits);
    SarvikCabinet const cabinet(zip);
    if (!cabinet.result.success)
        return 0;

    // An accepted cabinet: a complete grid whose every response (and filter) holds the declared
    // length. Reading them all lets the address checks see any short buffer.
    SarvikCabinet::IRHandler const& grid = *cabinet.grid;
    if (!grid.isComplete() || grid.irLength < 1 || !(grid.irSampleRate > 0))
        __builtin_trap();
    volatile float sum = 0;
    for (int cell = 0; cell < grid.cellCount(); ++cell)
    {
        int length = 0;
        float const* ir = grid.getIR(cell, length);
        if (ir == nullptr || length != grid.irLength)
            __builtin_trap();
        for (int i = 0; i < length; ++i)
            sum = sum + ir[i];
    }
    if (grid.filterIR != nullptr)
        for (int i = 0; i < grid.irLength; ++i)
            sum = sum + grid.filterIR[i];
    return 0;
}

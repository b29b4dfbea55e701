#pragma once

// Builders for small WAV and AIFF byte images made inside tests: chunk lists with real or stated
// sizes, the common header chunks, sample encoders and the 80-bit extended float.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace AudioFileImages
{

using Bytes = std::vector<std::uint8_t>;

inline void putLE16(Bytes& b, unsigned v)
{
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void putLE32(Bytes& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline void putBE16(Bytes& b, unsigned v)
{
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}

inline void putBE32(Bytes& b, std::uint32_t v)
{
    for (int i = 3; i >= 0; --i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline void putId(Bytes& b, char const* id)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(id[i]));
}

inline void append(Bytes& b, Bytes const& more)
{
    b.insert(b.end(), more.begin(), more.end());
}

/** The ten bytes of an 80-bit extended float (sign, 15-bit exponent, 64-bit mantissa with its
    explicit leading bit), big-endian. Infinity gets exponent 0x7FFF. */
inline Bytes extended(double value)
{
    Bytes b;
    unsigned sign = std::signbit(value) ? 0x8000u : 0u;
    double magnitude = std::fabs(value);
    unsigned exponent = 0;
    std::uint64_t mantissa = 0;
    if (std::isinf(magnitude) || std::isnan(magnitude))
    {
        exponent = 0x7FFF;
        mantissa = std::isnan(magnitude) ? 0xC000000000000000ull : 0x8000000000000000ull;
    }
    else if (magnitude != 0.0)
    {
        int e = 0;
        double const fraction = std::frexp(magnitude, &e); // magnitude = fraction * 2^e, fraction in [0.5, 1)
        exponent = static_cast<unsigned>(e - 1 + 16383);
        mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 64));
    }
    putBE16(b, sign | exponent);
    putBE32(b, static_cast<std::uint32_t>(mantissa >> 32));
    putBE32(b, static_cast<std::uint32_t>(mantissa));
    return b;
}

struct Chunk
{
    std::string id;
    Bytes body;
    /** The size written into the chunk header instead of the body's length. */
    std::optional<std::uint32_t> statedSize = std::nullopt;
    /** Whether an odd body is followed by its pad byte. */
    bool pad = true;
};

/** "RIFF"/"FORM" + size + form type + the chunks; little-endian sizes for RIFF, big-endian otherwise. */
inline Bytes container(char const* magic, char const* formType, std::vector<Chunk> const& chunks)
{
    bool const big = std::string(magic) != "RIFF";
    Bytes body;
    putId(body, formType);
    for (Chunk const& c : chunks)
    {
        putId(body, c.id.c_str());
        std::uint32_t const size = c.statedSize ? *c.statedSize : static_cast<std::uint32_t>(c.body.size());
        big ? putBE32(body, size) : putLE32(body, size);
        append(body, c.body);
        if (c.pad && (c.body.size() & 1u) != 0)
            body.push_back(0);
    }
    Bytes out;
    putId(out, magic);
    big ? putBE32(out, static_cast<std::uint32_t>(body.size())) : putLE32(out, static_cast<std::uint32_t>(body.size()));
    append(out, body);
    return out;
}

/** A plain (16-byte) "fmt " body. */
inline Bytes fmtBody(unsigned format, unsigned channels, std::uint32_t rate, unsigned bits,
                     std::optional<unsigned> blockAlign = std::nullopt)
{
    unsigned const bytesPerSample = (bits + 7) / 8;
    unsigned const align = blockAlign ? *blockAlign : channels * bytesPerSample;
    Bytes b;
    putLE16(b, format);
    putLE16(b, channels);
    putLE32(b, rate);
    putLE32(b, rate * align);
    putLE16(b, align);
    putLE16(b, bits);
    return b;
}

/** An extensible "fmt " body (format 0xFFFE) with a sub-format whose first 16 bits are `subFormat`. */
inline Bytes fmtExtensibleBody(unsigned subFormat, unsigned channels, std::uint32_t rate, unsigned bits,
                               std::uint32_t channelMask)
{
    Bytes b = fmtBody(0xFFFE, channels, rate, bits);
    putLE16(b, 22);   // extension size
    putLE16(b, bits); // valid bits
    putLE32(b, channelMask);
    putLE16(b, subFormat);
    static std::uint8_t const guidRest[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                              0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    b.insert(b.end(), guidRest, guidRest + 14);
    return b;
}

inline Bytes wav(Bytes const& fmt, Bytes const& data)
{
    return container("RIFF", "WAVE", {{"fmt ", fmt}, {"data", data}});
}

/** A "COMM" body; AIFC adds the compression type (and an empty name). */
inline Bytes commBody(unsigned channels, std::uint32_t frames, unsigned bits, double rate,
                      char const* compression = nullptr)
{
    Bytes b;
    putBE16(b, channels);
    putBE32(b, frames);
    putBE16(b, bits);
    append(b, extended(rate));
    if (compression != nullptr)
    {
        putId(b, compression);
        b.push_back(0); // empty Pascal string
        b.push_back(0);
    }
    return b;
}

inline Bytes ssndBody(Bytes const& data, std::uint32_t offset = 0)
{
    Bytes b;
    putBE32(b, offset);
    putBE32(b, 0); // block size
    b.insert(b.end(), offset, 0xEE);
    append(b, data);
    return b;
}

inline Bytes aiff(Bytes const& comm, Bytes const& ssnd, bool aifc = false)
{
    return container("FORM", aifc ? "AIFC" : "AIFF", {{"COMM", comm}, {"SSND", ssnd}});
}

// Sample encoders.
inline Bytes le16(std::vector<int> const& v)
{
    Bytes b;
    for (int x : v)
        putLE16(b, static_cast<unsigned>(x) & 0xFFFFu);
    return b;
}

inline Bytes be16(std::vector<int> const& v)
{
    Bytes b;
    for (int x : v)
        putBE16(b, static_cast<unsigned>(x) & 0xFFFFu);
    return b;
}

inline Bytes le32(std::vector<std::uint32_t> const& v)
{
    Bytes b;
    for (std::uint32_t x : v)
        putLE32(b, x);
    return b;
}

inline Bytes be32(std::vector<std::uint32_t> const& v)
{
    Bytes b;
    for (std::uint32_t x : v)
        putBE32(b, x);
    return b;
}

inline std::uint32_t floatBits(float f)
{
    std::uint32_t u;
    static_assert(sizeof u == sizeof f, "float is 32 bits");
    std::memcpy(&u, &f, sizeof u);
    return u;
}

/** A mono 16-bit WAV of the given samples (in [-1, 1)). */
inline Bytes wav16(std::vector<float> const& samples, std::uint32_t rate, unsigned channels = 1)
{
    std::vector<int> ints;
    for (float s : samples)
    {
        long v = std::lround(static_cast<double>(s) * 32768.0);
        ints.push_back(static_cast<int>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v)));
    }
    return wav(fmtBody(1, channels, rate, 16), le16(ints));
}

/** A float WAV of interleaved samples. */
inline Bytes wavFloat(std::vector<float> const& interleaved, std::uint32_t rate, unsigned channels = 1)
{
    std::vector<std::uint32_t> words;
    for (float s : interleaved)
        words.push_back(floatBits(s));
    return wav(fmtBody(3, channels, rate, 32), le32(words));
}

/** Writes the bytes to a file; true on success. */
inline bool writeFile(std::string const& path, Bytes const& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    bool const ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

} // namespace AudioFileImages

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace AudioFileImages
{

/** A fresh folder below the temporary folder, removed with its contents afterwards. */
class TemporaryFolder
{
public:
    TemporaryFolder()
    {
        char const* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && base[0] == '/' ? base : "/tmp") + "/tavrel-audio-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back(0);
        char const* made = ::mkdtemp(buffer.data());
        folder = made != nullptr ? made : "";
    }

    ~TemporaryFolder()
    {
        if (!folder.empty())
            ::nftw(folder.c_str(), &removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    }

    TemporaryFolder(TemporaryFolder const&) = delete;
    TemporaryFolder& operator=(TemporaryFolder const&) = delete;

    std::string const& path() const { return folder; }
    std::string operator/(std::string const& relative) const { return folder + "/" + relative; }

private:
    static int removeEntry(char const* path, struct stat const*, int, FTW*)
    {
        std::remove(path);
        return 0;
    }

    std::string folder;
};

} // namespace AudioFileImages

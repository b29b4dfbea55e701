/*
 * Builds a cabinet from a zip archive: it validates the JSON configuration, creates the grid of
 * impulse responses from it, then decodes the audio entries and hands their sample pointers to the
 * grid. The decoded files stay in the cabinet because the grid refers to their samples. The first
 * error ends the loading and is kept in the result, so a cabinet can exist in a failed state and
 * its result must be looked at before its grid is used. A second constructor makes the transparent
 * cabinet without any archive.
 */
#include "Source/core/cabinet/SarvikCabinet.h"

#include "tavrel_core/files/Streams.h"
#include "tavrel_core/json/JSONParser.h"
#include "tavrel_core/json/Variant.h"
#include "tavrel_core/text/NumberText.h"
#include "tavrel_dsp/convolution/FFTConvolver.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

using Tavrel::Result;
using Tavrel::String;
using Tavrel::Variant;

namespace
{

constexpr char const* configName = "Config.json";
constexpr char const* filterName = "Filter.wav";

/** The characters the name rule reads: up to and including the W index. */
constexpr int nameRuleLength = 14;

/** A "Load" or "Render" value: integers and reals as reals, anything else 0. */
double numberOf(Tavrel::NamedVariantSet const& object, char const* key)
{
    Variant const& value = object.get(String(key));
    if (value.isInteger())
        return static_cast<double>(value.intValue());
    if (value.isDouble())
        return value.doubleValue();
    return 0.0;
}

/** A render setting as the float the positional cabinet keeps; false when it cannot be one. */
bool renderValue(Tavrel::NamedVariantSet const& object, char const* key, float& out)
{
    double const value = numberOf(object, key);
    // Rejecting values beyond the float range first matters, since converting them would be
    // undefined behaviour. The output is left untouched on failure.
    if (!std::isfinite(value) || std::fabs(value) > static_cast<double>(FLT_MAX))
        return false;
    out = static_cast<float>(value);
    return true;
}

/** Whether the render gains (dB) stay within the bound, each of them and the gain of every
    position: ggv − (rgl·radius + zgl·z + wgl·w) with radius, z and w from 0 to 1, whose extremes
    lie at the corners. */
bool renderGainsWithinBound(float ringGainDb, float zGainDb, float wGainDb, float globalGainDb)
{
    double const bound = SarvikCabinet::maximumRenderGainDb;
    double const perUnit[3] = {ringGainDb, zGainDb, wGainDb};
    // Each gain is subtracted times a position from 0 to 1, so a negative one can only raise the
    // total and a positive one only lower it. With 6, -3 and 0 dB per axis and a global gain of 2
    // dB, the highest is 2 + 3 = 5 dB and the lowest 2 - 6 = -4 dB.
    double highest = globalGainDb, lowest = globalGainDb;
    for (double g : perUnit)
    {
        // Written as a negated comparison so that NaN fails too.
        if (!(std::fabs(g) <= bound))
            return false;
        highest -= std::min(0.0, g);
        lowest -= std::max(0.0, g);
    }
    return std::fabs(static_cast<double>(globalGainDb)) <= bound && highest <= bound && lowest >= -bound;
}

bool isGridEntryName(String const& name)
{
    return name.startsWith(String("P")) && name.endsWith(String(".wav"));
}

} // namespace

//======================================================================================================
Tavrel::ZipFile::Limits SarvikCabinet::archiveLimits()
{
    // 16 MiB for one entry and 256 MiB for the whole archive. The first factor is made 64-bit
    // before the shift.
    Tavrel::ZipFile::Limits limits;
    limits.maximumEntryBytes = std::uint64_t(16) << 20;
    limits.maximumArchiveBytes = std::uint64_t(256) << 20;
    return limits;
}

// These load values hold until the configuration has passed its checks, so a cabinet refused
// before then keeps them. The result starts as a success and only a failure replaces it.
SarvikCabinet::SarvikCabinet(Tavrel::ZipFile const& archive)
    : load{32, 4.1, 117.5, 117.5, 1e-12, 14382, 0.0105, 0.0002, 0.000135, 0.0135, 1.0},
      result(true, String("Not initialized"))
{
    initialize(archive);
}

SarvikCabinet::SarvikCabinet(TransparentTag)
    : load{0, 4, 0.001, 0.001, 0.001, 14382, 0.0105, 1e-12, 1e-12, 1e-12, 1e-12},
      result(true, String("Transparent Cabinet"))
{
    // All 16 cells get the same unit impulse, so the position chosen makes no difference. The
    // impulse belongs to the convolver class, so no decoded file has to be kept for it.
    grid.reset(new IRHandler(2, 2, 2, 2, Tavrel::FFTConvolver<float>::diracLength, 44100.0f));
    for (int ring = 0; ring < 2; ++ring)
        for (int sector = 0; sector < 2; ++sector)
            for (int z = 0; z < 2; ++z)
                for (int w = 0; w < 2; ++w)
                    grid->setIR(Tavrel::FFTConvolver<float>::dirac, ring, sector, z, w);
}

SarvikCabinet::~SarvikCabinet()
{
    // The grid points into the files: it goes first.
    grid.reset();
}

SarvikCabinet const& SarvikCabinet::getTransparentCabinet()
{
    // Built on the first call and shared from then on; the language makes this initialisation
    // happen once even with several threads.
    static SarvikCabinet const transparent{TransparentTag()};
    return transparent;
}

// Records the failure and returns it, so an error exit in the loading is a single return
// statement.
Result SarvikCabinet::fail(String const& message)
{
    result = Result(false, message);
    return result;
}

// Reads fixed columns: z at 3 and 4, the sector letter at 7, ring at 8 and 9, w at 12 and 13.
// "Pxx05xxR02xx03.wav" gives z 5, sector 0, ring 2, w 3. The length test covers the last column
// read, 13. The ranges are not checked here, as they depend on the grid; the caller does that.
bool SarvikCabinet::resolveIndexes(String const& name, int& ring, int& sector, int& z, int& w)
{
    char const* text = name.getCharPointer();
    if (text == nullptr || name.getSizeInBytes(false) < nameRuleLength)
        return false;
    using Tavrel::Characters::Conversion;
    z = Conversion::toNumber<int>(text + 3, 2);
    // R and C select sector 0 and every other character sector 1, so a name can address two
    // sectors at most.
    sector = (text[7] == 'R' || text[7] == 'C') ? 0 : 1;
    ring = Conversion::toNumber<int>(text + 8, 2);
    w = Conversion::toNumber<int>(text + 12, 2);
    return true;
}

// Extracts one entry into memory and decodes it. Null means failure, with the reason in the
// outcome; otherwise the returned file is owned by the cabinet and must not be deleted by the
// caller.
Tavrel::AudioFile* SarvikCabinet::decode(Tavrel::ZipFile const& archive, int index, char const* extractMessage,
                                         char const* loadMessage, Result& outcome)
{
    Tavrel::HeapBlock<unsigned char, Tavrel::StandardAllocator> bytes;
    Tavrel::MemoryOutputStream stream(bytes);
    if (archive.extractEntryTo(index, stream).failed())
    {
        outcome = Result(false, String(extractMessage));
        return nullptr;
    }
    auto* file = new Tavrel::AudioFile();
    // Handed over before decoding, so the file has an owner even when loading it fails.
    files.insertLast(file);
    long long const size = stream.getPosition();
    // Only the first "ns" frames are ever read: decoding stops there.
    unsigned int const frames = !grid.isNull() ? static_cast<unsigned int>(grid->irLength) : 0u;
    // The size is tested before it is narrowed to 32 bits; a larger one would wrap and pass a
    // wrong length to the decoder.
    if (size <= 0 || size > 0xFFFFFFFFll
        || file->LoadFromMemory(bytes.data, static_cast<unsigned int>(size), 0, frames, false) != 0)
    {
        outcome = Result(false, String(loadMessage));
        return nullptr;
    }
    outcome = Result::ok();
    return file;
}

// The order matters: every configuration check comes before the grid is allocated, and the grid
// exists before any response is decoded. A failure during decoding leaves a partly filled grid
// behind.
Result SarvikCabinet::initialize(Tavrel::ZipFile const& archive)
{
    // 1 to 3: the configuration.
    Tavrel::ZipFile::Entry const* configEntry = archive.getEntry(String(configName));
    if (configEntry == nullptr)
        return fail(String(configMissingMessage));
    Tavrel::HeapBlock<unsigned char, Tavrel::StandardAllocator> configBytes;
    Tavrel::MemoryOutputStream configStream(configBytes);
    if (archive.extractEntryTo(configEntry->index, configStream).failed())
        return fail(String(configReadMessage));
    Variant config;
    Result const parsed = Tavrel::JSONParser::parse(reinterpret_cast<char const*>(configBytes.data),
                                                    static_cast<std::size_t>(configStream.getPosition()), config);
    if (parsed.failed() || !config.isObject())
        return fail(String(configParseMessage));

    // 4: the three mandatory objects.
    Tavrel::NamedVariantSet const& root = config.objectValue();
    String const irsKey("IRs"), loadKey("Load"), renderKey("Render");
    if (!root.contains(irsKey) || !root.contains(loadKey) || !root.contains(renderKey))
        return fail(String(configIncompleteMessage));
    // These references point into the parsed configuration, which lives until the end of the
    // function.
    Variant const& irsValue = root.get(irsKey);
    Variant const& loadValue = root.get(loadKey);
    Variant const& renderValueObject = root.get(renderKey);
    if (!irsValue.isObject() || !loadValue.isObject() || !renderValueObject.isObject())
        return fail(String(sectionNotObjectMessage));
    Tavrel::NamedVariantSet const& irs = irsValue.objectValue();
    Tavrel::NamedVariantSet const& loadObject = loadValue.objectValue();
    Tavrel::NamedVariantSet const& render = renderValueObject.objectValue();

    // 5: the grid, checked before anything is allocated for it.
    char const* const countKeys[5] = {"nc", "na", "nd", "nr", "ns"};
    int counts[5] = {};
    for (int i = 0; i < 5; ++i)
    {
        Variant const& value = irs.get(String(countKeys[i]));
        // Only JSON integers pass: a count written as 2.0 is refused, while the sample rate below
        // may be either kind of number.
        if (!value.isInteger())
            return fail(String(countTypeMessage));
        counts[i] = value.intValue();
    }
    int const rings = counts[0], sectors = counts[1], zCount = counts[2], wCount = counts[3], length = counts[4];
    for (int i = 0; i < 4; ++i)
        if (counts[i] < 1 || counts[i] > maximumAxisCount)
            return fail(String(countRangeMessage));
    // The product is widened to 64 bits before multiplying, so large counts cannot wrap round to a
    // small cell total.
    if (sectors > maximumSectorCount || length < 1 || length > maximumIRLength
        || static_cast<long long>(rings) * sectors * zCount * wCount > maximumCellCount)
        return fail(String(countRangeMessage));
    double const rate = numberOf(irs, "sr");
    // The negated form refuses NaN as well as rates outside the limits.
    if (!(rate >= minimumIRSampleRate && rate <= maximumIRSampleRate))
        return fail(String(rateRangeMessage));

    static char const* const loadKeys[Tavrel::SpeakerReactiveLoad::numValues] = {"R0", "R1", "R2", "R3", "R4", "RP",
                                                                                 "RX", "C1", "L1", "L2", "L3"};
    Variant const& sdd = render.get(String("sdd"));
    // Needs a real boolean: the number 1 leaves the distance delay off.
    bool const distanceDelay = sdd.isBoolean() && sdd.boolValue();
    float settings[6] = {};
    // This order fixes the meaning of the indexes used in the gain check and in the final
    // assignments: 0 and 1 are distances, 2 to 5 gains.
    char const* const renderKeys[6] = {"zmin", "zmax", "rgl", "zgl", "wgl", "ggv"};
    for (int i = 0; i < 6; ++i)
        if (!renderValue(render, renderKeys[i], settings[i]))
            return fail(String(renderRangeMessage));
    if (!renderGainsWithinBound(settings[2], settings[3], settings[4], settings[5]))
        return fail(String(renderGainRangeMessage));

    // Must precede the loop below, because decoding takes the number of frames to read from the
    // grid.
    grid.reset(new IRHandler(rings, sectors, zCount, wCount, length, static_cast<float>(rate)));
    // The key table follows the index order of the load. A value that is not a number becomes 0;
    // it does not keep the constructor's default.
    for (int i = 0; i < Tavrel::SpeakerReactiveLoad::numValues; ++i)
        load[i] = numberOf(loadObject, loadKeys[i]);

    // 6: the responses, in archive order.
    for (int i = 0; i < archive.getNumEntries(); ++i)
    {
        Tavrel::ZipFile::Entry const* entry = archive.getEntry(i);
        if (entry == nullptr)
            continue;
        Result outcome = Result::ok();
        // Entries that match neither this name nor the grid pattern, the configuration among them,
        // are passed over without an error.
        if (entry->name.equals(String(filterName)))
        {
            Tavrel::AudioFile* file = decode(archive, entry->index, filterExtractMessage, filterLoadMessage, outcome);
            if (file == nullptr)
                return fail(outcome.message);
            float const* samples = file->GetSafePt(0, false);
            // A file can hold fewer frames than were asked for; the grid would then refer to
            // samples past its end.
            if (samples == nullptr || file->GetSize() < static_cast<unsigned int>(length))
                return fail(String(filterShortMessage));
            // Stored as a bare pointer into the decoded file, which the cabinet keeps for as long
            // as the grid needs it.
            grid->filterIR = samples;
        }
        else if (isGridEntryName(entry->name))
        {
            int ring = 0, sector = 0, z = 0, w = 0;
            if (!resolveIndexes(entry->name, ring, sector, z, w))
                return fail(String(irNameMessage) + entry->name);
            // The sector is checked only away from ring 0. With one sector, a letter that gives
            // sector 1 is accepted on ring 0 but refused on ring 1.
            if (ring < 0 || ring >= rings || (ring != 0 && sector >= sectors) || z < 0 || z >= zCount || w < 0
                || w >= wCount)
                return fail(String(irPositionMessage) + entry->name);
            Tavrel::AudioFile* file = decode(archive, entry->index, irExtractMessage, irLoadMessage, outcome);
            if (file == nullptr)
                return fail(outcome.message);
            float const* samples = file->GetSafePt(0, false);
            if (samples == nullptr || file->GetSize() < static_cast<unsigned int>(length))
                return fail(String(irShortMessage) + entry->name);
            grid->setIR(samples, length, ring, sector, z, w);
        }
    }
    // Entries come in any order and some may be absent, so a missing cell shows only after the
    // whole archive has been read.
    if (!grid->isComplete())
        return fail(String(gridIncompleteMessage));

    // 7: the render settings.
    grid->distanceDelayEnabled = distanceDelay;
    grid->distanceMin = settings[0];
    grid->distanceMax = settings[1];
    grid->ringGainDb = settings[2];
    grid->zGainDb = settings[3];
    grid->wGainDb = settings[4];
    grid->globalGainDb = settings[5];
    // Still the success set by the constructor, since every failure has returned earlier.
    return result;
}

// Under test: SarvikCabinet.

#include "Source/core/cabinet/SarvikCabinet.h"
#include "Source/core/tests/CabinetTestArchives.h"

#include "tavrel_dsp/convolution/FFTConvolver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace CabinetTest;

namespace
{

// An archive image with the zip reader and the cabinet built on it. Members are destroyed in
// reverse order, so the cabinet goes before the zip and the zip before its bytes; keep the
// declarations in this order.
struct Loaded
{
    Tavrel::HeapBlock<unsigned char, Tavrel::StandardAllocator> image;
    std::unique_ptr<Tavrel::ZipFile> zip;
    std::unique_ptr<SarvikCabinet> cabinet;
};

// Copies the bytes into a heap block and opens them in two steps. Nothing is checked here: bad
// input still yields a Loaded, and the caller finds the outcome in cabinet->result.
std::unique_ptr<Loaded> loadBytes(std::string const& bytes,
                                  Tavrel::ZipFile::Limits const& limits = SarvikCabinet::archiveLimits())
{
    auto loaded = std::make_unique<Loaded>();
    loaded->image.allocate(static_cast<std::int64_t>(bytes.size()));
    if (!bytes.empty())
        std::memcpy(loaded->image.data, bytes.data(), bytes.size());
    loaded->zip = std::make_unique<Tavrel::ZipFile>(loaded->image, limits);
    loaded->cabinet = std::make_unique<SarvikCabinet>(*loaded->zip);
    return loaded;
}

// Packs the entries into an archive through a temporary folder and opens the resulting bytes. The
// limits apply to the reading only, so a test can build an entry that the reader must then refuse.
std::unique_ptr<Loaded> load(std::vector<Entry> const& entries,
                             Tavrel::ZipFile::Limits const& limits = SarvikCabinet::archiveLimits())
{
    TemporaryFolder folder;
    return loadBytes(folder.archiveBytes(entries), limits);
}

// Each test WAV carries its marker in the first sample, so this one value tells which entry landed
// in a cell. The grid must exist, so success is asserted before calling; a cell without a response
// gives −1.
float firstSampleAt(SarvikCabinet const& cabinet, int ring, int sector, int z, int w)
{
    int length = 0;
    float const* ir = cabinet.grid->getIR(cabinet.grid->cellIndex(ring, sector, z, w), length);
    return ir != nullptr ? ir[0] : -1.0f;
}

} // namespace

TEST(CabinetArchive, CompleteArchiveFillsGridLoadAndRenderSettings)
{
    auto const loaded = load(with(completeEntries(), {"Filter.wav", wav(7.0f)}));
    SarvikCabinet const& cabinet = *loaded->cabinet;
    ASSERT_TRUE(cabinet.result.success) << cabinet.result.message.toStdString();
    // Success leaves the initial message in place, so the flag decides and the text means
    // something only after a failure.
    EXPECT_EQ(cabinet.result.message.toStdString(), "Not initialized");

    ASSERT_FALSE(cabinet.grid.isNull());
    // Two rings, two sectors, two Z and two W steps make 16 cells.
    EXPECT_EQ(cabinet.grid->ringCount, 2);
    EXPECT_EQ(cabinet.grid->sectorCount, 2);
    EXPECT_EQ(cabinet.grid->zCount, 2);
    EXPECT_EQ(cabinet.grid->wCount, 2);
    EXPECT_EQ(cabinet.grid->irLength, 64);
    EXPECT_EQ(cabinet.grid->irSampleRate, 48000.0f);
    EXPECT_TRUE(cabinet.grid->isComplete());
    for (int z = 0; z < 2; ++z)
        for (int w = 0; w < 2; ++w)
        {
            // The centre is stored once and serves both sectors.
            EXPECT_EQ(firstSampleAt(cabinet, 0, 0, z, w), marker(0, 0, z, w));
            // Sector 1 of ring 0 must return the marker written for sector 0, since a centre
            // position has no side.
            EXPECT_EQ(firstSampleAt(cabinet, 0, 1, z, w), marker(0, 0, z, w));
            EXPECT_EQ(firstSampleAt(cabinet, 1, 0, z, w), marker(1, 0, z, w));
            EXPECT_EQ(firstSampleAt(cabinet, 1, 1, z, w), marker(1, 1, z, w));
        }
    ASSERT_NE(cabinet.grid->filterIR, nullptr);
    EXPECT_EQ(cabinet.grid->filterIR[0], 7.0f);

    // The eleven values all differ, so two swapped fields would show. The 7.5 and 0.25 show that
    // reals are taken as well as integers.
    double const expectedLoad[11] = {1, 2, 3, 4, 5, 6, 7.5, 0.25, 9, 10, 11};
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(cabinet.load[i], expectedLoad[i]) << i;

    EXPECT_TRUE(cabinet.grid->distanceDelayEnabled);
    EXPECT_FLOAT_EQ(cabinet.grid->distanceMin, 0.05f);
    EXPECT_FLOAT_EQ(cabinet.grid->distanceMax, 0.5f);
    EXPECT_FLOAT_EQ(cabinet.grid->ringGainDb, 1.5f);
    EXPECT_FLOAT_EQ(cabinet.grid->zGainDb, 2.0f);
    EXPECT_FLOAT_EQ(cabinet.grid->wGainDb, 3.0f);
    EXPECT_FLOAT_EQ(cabinet.grid->globalGainDb, -4.0f);
    // Every decoded WAV stays with the cabinet: 12 grid entries and the filter.
    EXPECT_EQ(cabinet.files.size(), 13);
}

TEST(CabinetArchive, LoadAndRenderValuesOfOtherTypesReadAsZero)
{
    // R0 to R4 hold a string, a boolean, a null, an array and an object, one of each wrong type,
    // and L3 is left out. None of these makes the cabinet fail.
    std::string const loadText =
        R"("Load":{"R0":"32","R1":true,"R2":null,"R3":[1],"R4":{},"RP":6,"RX":7,"C1":8,"L1":9,"L2":10})";
    // The number 1 does not count as true for sdd, and the string "0.1" is not parsed for zmin;
    // zmax is a proper number and is kept.
    std::string const render = R"("Render":{"sdd":1,"zmin":"0.1","zmax":0.5})";
    auto const loaded = load(completeEntries(config(defaultIRs, loadText, render)));
    SarvikCabinet const& cabinet = *loaded->cabinet;
    ASSERT_TRUE(cabinet.result.success) << cabinet.result.message.toStdString();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(cabinet.load[i], 0.0) << i;
    EXPECT_EQ(cabinet.load.RP, 6.0);
    EXPECT_EQ(cabinet.load.L3, 0.0); // missing
    EXPECT_FALSE(cabinet.grid->distanceDelayEnabled);
    EXPECT_EQ(cabinet.grid->distanceMin, 0.0f);
    EXPECT_EQ(cabinet.grid->distanceMax, 0.5f);
    // Gains missing from Render read as 0 dB, which leaves the level unchanged.
    EXPECT_EQ(cabinet.grid->globalGainDb, 0.0f);
}

TEST(CabinetArchive, RenderGainsUpTo48DecibelsAnywhereAreAccepted)
{
    // Each gain, and the gain they give at any position (the extremes at the corners of radius, Z
    // and W), may reach the bound; the refusals are in the table of bad archives.
    struct Case
    {
        char const* render;
        float ring, z, w, global;
    };
    // The ring, Z and W gains are taken off the global gain, as the accepted and refused rows
    // together show. With rgl 48 and ggv 24 the level runs from 24 down to −24 and passes, though
    // the two sum to 72. With −24, 24 and −24 the highest corner is exactly +48. Three gains of
    // −20 would reach +60 and are in the refused table.
    Case const cases[] = {
        {R"("Render":{"ggv":48})", 0, 0, 0, 48},
        {R"("Render":{"ggv":-48})", 0, 0, 0, -48},
        {R"("Render":{"rgl":16,"zgl":16,"wgl":16,"ggv":0})", 16, 16, 16, 0},
        {R"("Render":{"rgl":-24,"zgl":24,"wgl":-24,"ggv":0})", -24, 24, -24, 0},
        {R"("Render":{"rgl":48,"ggv":24})", 48, 0, 0, 24},
        {R"("Render":{"rgl":2,"zgl":6,"wgl":1.5,"ggv":0})", 2, 6, 1.5f, 0}, // the generated cabinets' values
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.render);
        auto const loaded = load(completeEntries(config(defaultIRs, defaultLoad, c.render)));
        SarvikCabinet const& cabinet = *loaded->cabinet;
        ASSERT_TRUE(cabinet.result.success) << cabinet.result.message.toStdString();
        // Exact comparison works because all these gains, 1.5 included, have exact float values.
        EXPECT_EQ(cabinet.grid->ringGainDb, c.ring);
        EXPECT_EQ(cabinet.grid->zGainDb, c.z);
        EXPECT_EQ(cabinet.grid->wGainDb, c.w);
        EXPECT_EQ(cabinet.grid->globalGainDb, c.global);
    }
}

TEST(CabinetArchive, EntryNamesAreMatchedExactlyWithCase)
{
    // A lower-case "p", a ".WAV" extension and a "filter.wav" are skipped; so is anything else.
    auto const loaded = load(
        with(with(with(with(completeEntries(), {"pZ_00__C00_W00.wav", wav(-5.0f)}), {"PZ_00__C00_W00.WAV", wav(-6.0f)}),
                  {"filter.wav", "not audio"}),
             {"sub/PZ_00__C00_W00.txt", "text"}));
    // The extra entries would show if they were read: −5 and −6 would replace the marker of the
    // first cell, and the text in "filter.wav" would fail to load as audio. Success with the old
    // marker means all were skipped.
    SarvikCabinet const& cabinet = *loaded->cabinet;
    ASSERT_TRUE(cabinet.result.success) << cabinet.result.message.toStdString();
    EXPECT_EQ(firstSampleAt(cabinet, 0, 0, 0, 0), marker(0, 0, 0, 0));
    // No entry is named exactly "Filter.wav", and a cabinet without a filter is still valid.
    EXPECT_EQ(cabinet.grid->filterIR, nullptr);
}

TEST(CabinetArchive, LaterEntryOfTheSamePositionWins)
{
    // The same ring-1 position twice; and at the centre a side letter other than R or C lands on the
    // centre of every sector too, the later entry winning.
    auto entries = completeEntries();
    entries.push_back({"PQ_01__R01_W00.wav", wav(-1.0f)}); // differs only in a character not read
    // X is neither R nor C and would pick sector 1 on an outer ring. At ring 0 the side is ignored
    // and both sectors take this response.
    entries.push_back({"PZ_01__X00_W01.wav", wav(-2.0f)});
    auto const loaded = load(entries);
    SarvikCabinet const& cabinet = *loaded->cabinet;
    ASSERT_TRUE(cabinet.result.success) << cabinet.result.message.toStdString();
    EXPECT_EQ(firstSampleAt(cabinet, 1, 0, 1, 0), -1.0f);
    // The replacement reaches one sector only; the other side of the same ring, Z and W keeps its
    // own response.
    EXPECT_EQ(firstSampleAt(cabinet, 1, 1, 1, 0), marker(1, 1, 1, 0));
    EXPECT_EQ(firstSampleAt(cabinet, 0, 0, 1, 1), -2.0f);
    EXPECT_EQ(firstSampleAt(cabinet, 0, 1, 1, 1), -2.0f);
}

TEST(CabinetArchive, SideLettersSelectSectorsOfARing)
{
    // R and C give sector 0, any other character sector 1; unread characters may be anything.
    std::vector<Entry> entries{{"Config.json", config()}};
    for (int z = 0; z < 2; ++z)
        for (int w = 0; w < 2; ++w)
        {
            // The index needs two digits, because the name is read by position: Z at characters 3
            // and 4 counted from 0, the side at 7, the ring at 8 and 9, W at 12 and 13.
            std::string const zz = "0" + std::to_string(z), ww = "0" + std::to_string(w);
            // The three name patterns differ in every character that is not read, and the second
            // has more text after the W digits, yet all fill the grid. The lower-case q stands for
            // sector 1.
            entries.push_back({"P##" + zz + "##C00##" + ww + ".wav", wav(marker(0, 0, z, w))});
            entries.push_back({"Pab" + zz + "cdC01ef" + ww + "-anything.wav", wav(marker(1, 0, z, w))});
            entries.push_back({"P  " + zz + "  q01  " + ww + ".wav", wav(marker(1, 1, z, w))});
        }
    auto const loaded = load(entries);
    SarvikCabinet const& cabinet = *loaded->cabinet;
    ASSERT_TRUE(cabinet.result.success) << cabinet.result.message.toStdString();
    EXPECT_EQ(firstSampleAt(cabinet, 1, 0, 1, 1), marker(1, 0, 1, 1));
    EXPECT_EQ(firstSampleAt(cabinet, 1, 1, 0, 1), marker(1, 1, 0, 1));
}

TEST(CabinetArchive, ResolveIndexesReadsFixedPositions)
{
    // The start value of −9 is none of the expected results, so an output left unwritten would be
    // noticed.
    int ring = -9, sector = -9, z = -9, w = -9;
    ASSERT_TRUE(SarvikCabinet::resolveIndexes(Tavrel::String("P__03__R02__01.wav"), ring, sector, z, w));
    EXPECT_EQ(ring, 2);
    EXPECT_EQ(sector, 0);
    EXPECT_EQ(z, 3);
    EXPECT_EQ(w, 1);
    // A leading space and a plus sign are accepted inside the two-character fields, and letters
    // where a number belongs give 0 rather than a failure.
    ASSERT_TRUE(SarvikCabinet::resolveIndexes(Tavrel::String("P__ 7__L+5__ab.wav"), ring, sector, z, w));
    EXPECT_EQ(ring, 5);
    EXPECT_EQ(sector, 1);
    EXPECT_EQ(z, 7);
    EXPECT_EQ(w, 0); // no number
    // Negative numbers come back as they are. The resolver only reads the name; the cabinet
    // compares the indexes with its counts and refuses these, as the bad archives show.
    ASSERT_TRUE(SarvikCabinet::resolveIndexes(Tavrel::String("P__-1__C-2__-3.wav"), ring, sector, z, w));
    EXPECT_EQ(ring, -2);
    EXPECT_EQ(z, -1);
    EXPECT_EQ(w, -3);
    // A name that ends before the W field is refused and the caller's variables keep their values,
    // here 42.
    ring = 42;
    EXPECT_FALSE(SarvikCabinet::resolveIndexes(Tavrel::String("P__03__R.wav"), ring, sector, z, w));
    EXPECT_EQ(ring, 42);
}

TEST(CabinetArchive, TransparentCabinetIsUnitImpulsesEverywhere)
{
    SarvikCabinet const& transparent = SarvikCabinet::getTransparentCabinet();
    // Each call returns the same shared object, so its address can be compared and nobody should
    // change it.
    EXPECT_EQ(&transparent, &SarvikCabinet::getTransparentCabinet());
    EXPECT_TRUE(transparent.result.success);
    EXPECT_EQ(transparent.result.message.toStdString(), "Transparent Cabinet");
    ASSERT_FALSE(transparent.grid.isNull());
    EXPECT_EQ(transparent.grid->cellCount(), 16);
    EXPECT_EQ(transparent.grid->irLength, 64);
    EXPECT_EQ(transparent.grid->irSampleRate, 44100.0f);
    for (int cell = 0; cell < 16; ++cell)
    {
        int length = 0;
        // The pointer itself is compared: all 16 cells refer to the convolver's one impulse array,
        // so the grid holds no copies of it.
        EXPECT_EQ(transparent.grid->getIR(cell, length), Tavrel::FFTConvolver<float>::dirac);
        EXPECT_EQ(length, 64);
    }
    // With no filter, no distance delay and 0 dB of gain, nothing besides the impulses shapes the
    // sound.
    EXPECT_EQ(transparent.grid->filterIR, nullptr);
    EXPECT_FALSE(transparent.grid->distanceDelayEnabled);
    EXPECT_EQ(transparent.grid->globalGainDb, 0.0f);
    double const expected[11] = {0, 4, 0.001, 0.001, 0.001, 14382, 0.0105, 1e-12, 1e-12, 1e-12, 1e-12};
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(transparent.load[i], expected[i]) << i;
}

TEST(CabinetArchive, FailedReadingKeepsTheDefaultLoadRecordUntilLoadIsRead)
{
    // "[]" is valid JSON but not an object, so reading stops before the Load section is reached.
    auto const loaded = load({{"Config.json", "[]"}});
    EXPECT_FALSE(loaded->cabinet->result.success);
    // These are the defaults of a fresh record. They differ from the transparent cabinet's, whose
    // first and last values are 0 and 1e-12.
    EXPECT_EQ(loaded->cabinet->load.R0, 32.0);
    EXPECT_EQ(loaded->cabinet->load.L3, 1.0);
    // A refused cabinet has no grid at all, so callers must look at the result before using it.
    EXPECT_TRUE(loaded->cabinet->grid.isNull());
}

//======================================================================================================
// Bad and hostile archives: every one is refused with its message.

namespace
{

// One archive that must be refused, with the exact message expected. The limits default to the
// normal ones, so a row names them only when the refusal depends on an entry's size.
struct BadArchive
{
    char const* what;
    std::vector<Entry> entries;
    // Compared in full. Messages about a single entry end with its name, which also checks that
    // the right entry is blamed.
    std::string message;
    Tavrel::ZipFile::Limits limits = SarvikCabinet::archiveLimits();
};

// Wraps the members as a whole "IRs" section, the form that config() takes for its first argument.
std::string irs(std::string const& members)
{
    return "\"IRs\":{" + members + "}";
}

// Starts from the reader's own default limits, not the cabinet's, and changes only the size
// allowed for one entry.
Tavrel::ZipFile::Limits tinyEntries(std::uint64_t bytes)
{
    Tavrel::ZipFile::Limits limits;
    limits.maximumEntryBytes = bytes;
    return limits;
}

// Builds the table of refusals, roughly in the order in which a cabinet is read: the configuration
// entry, its sections, the counts, the rate, the render values, then the responses and the filter.
// Each row spoils one thing in an archive that is otherwise good enough to reach the check in
// question.
std::vector<BadArchive> badArchives()
{
    // Valid counts without "sr", so that each rate row can add its own value or leave the rate
    // out.
    std::string const counts = R"("nc":2,"na":2,"nd":2,"nr":2,"ns":64)";
    // The last grid position, taken out or replaced by the rows below. Losing this single entry is
    // enough to make the grid incomplete.
    std::string const gridName = CabinetArchiveWriter::gridEntryName(1, 1, 1, 1);
    // The size limits are picked to stop one entry and let Config.json through: 299 bytes is too
    // little for a WAV of 64 floats, whose samples alone take 256, and 1000 is too little for a
    // filter of 2000 samples. The filter row has no responses, yet the filter's message is
    // expected, so extraction fails before completeness is judged. A count of 2.0 is refused by
    // type although its value is whole, and 100 × 2 × 100 × 100 would ask for 2,000,000 cells.
    std::vector<BadArchive> cases{
        {"no Config.json", without(completeEntries(), "Config.json"), SarvikCabinet::configMissingMessage},
        {"Config.json in a folder", {{"cab/Config.json", config()}}, SarvikCabinet::configMissingMessage},
        {"Config.json too large to extract", completeEntries(), SarvikCabinet::configReadMessage, tinyEntries(100)},
        {"Config.json is an array", {{"Config.json", "[1, 2]"}}, SarvikCabinet::configParseMessage},
        {"Config.json is not JSON", {{"Config.json", "IRs: 2"}}, SarvikCabinet::configParseMessage},
        {"Config.json is empty", {{"Config.json", ""}}, SarvikCabinet::configParseMessage},
        {"Config.json is cut short", {{"Config.json", "{\"IRs\":{\"nc\":2"}}, SarvikCabinet::configParseMessage},
        {"no Render", completeEntries(config(defaultIRs, defaultLoad, "")), SarvikCabinet::configIncompleteMessage},
        {"no IRs", completeEntries(config("", defaultLoad, defaultRender)), SarvikCabinet::configIncompleteMessage},
        {"no Load", completeEntries(config(defaultIRs, "", defaultRender)), SarvikCabinet::configIncompleteMessage},
        {"IRs is a number", completeEntries(config("\"IRs\":5")), SarvikCabinet::sectionNotObjectMessage},
        {"IRs is null", completeEntries(config("\"IRs\":null")), SarvikCabinet::sectionNotObjectMessage},
        {"Load is an array", completeEntries(config(defaultIRs, "\"Load\":[1,2,3]")),
         SarvikCabinet::sectionNotObjectMessage},
        {"Render is a string", completeEntries(config(defaultIRs, defaultLoad, "\"Render\":\"x\"")),
         SarvikCabinet::sectionNotObjectMessage},
        {"count as a real", completeEntries(config(irs(R"("nc":2.0,"na":2,"nd":2,"nr":2,"ns":64,"sr":48000)"))),
         SarvikCabinet::countTypeMessage},
        {"count as a string", completeEntries(config(irs(R"("nc":2,"na":2,"nd":2,"nr":2,"ns":"64","sr":48000)"))),
         SarvikCabinet::countTypeMessage},
        {"count as a boolean", completeEntries(config(irs(R"("nc":2,"na":true,"nd":2,"nr":2,"ns":64,"sr":48000)"))),
         SarvikCabinet::countTypeMessage},
        {"count missing", completeEntries(config(irs(R"("nc":2,"na":2,"nd":2,"ns":64,"sr":48000)"))),
         SarvikCabinet::countTypeMessage},
        {"zero rings", completeEntries(config(irs(R"("nc":0,"na":2,"nd":2,"nr":2,"ns":64,"sr":48000)"))),
         SarvikCabinet::countRangeMessage},
        {"negative W count", completeEntries(config(irs(R"("nc":2,"na":2,"nd":2,"nr":-2,"ns":64,"sr":48000)"))),
         SarvikCabinet::countRangeMessage},
        {"three sectors", completeEntries(config(irs(R"("nc":2,"na":3,"nd":2,"nr":2,"ns":64,"sr":48000)"))),
         SarvikCabinet::countRangeMessage},
        {"huge ring count", completeEntries(config(irs(R"("nc":2147483647,"na":2,"nd":2,"nr":2,"ns":64,"sr":48000)"))),
         SarvikCabinet::countRangeMessage},
        {"saturated count", completeEntries(config(irs(R"("nc":99999999999,"na":2,"nd":2,"nr":2,"ns":64,"sr":48000)"))),
         SarvikCabinet::countRangeMessage},
        {"too many cells", completeEntries(config(irs(R"("nc":100,"na":2,"nd":100,"nr":100,"ns":64,"sr":48000)"))),
         SarvikCabinet::countRangeMessage},
        {"zero length", completeEntries(config(irs(R"("nc":2,"na":2,"nd":2,"nr":2,"ns":0,"sr":48000)"))),
         SarvikCabinet::countRangeMessage},
        {"huge length", completeEntries(config(irs(R"("nc":2,"na":2,"nd":2,"nr":2,"ns":1000000000,"sr":48000)"))),
         SarvikCabinet::countRangeMessage},
        {"rate 0", completeEntries(config(irs(counts + R"(,"sr":0)"))), SarvikCabinet::rateRangeMessage},
        {"rate missing", completeEntries(config(irs(counts))), SarvikCabinet::rateRangeMessage},
        {"negative rate", completeEntries(config(irs(counts + R"(,"sr":-48000)"))), SarvikCabinet::rateRangeMessage},
        {"rate as a string", completeEntries(config(irs(counts + R"(,"sr":"48000")"))),
         SarvikCabinet::rateRangeMessage},
        {"huge rate", completeEntries(config(irs(counts + R"(,"sr":1e300)"))), SarvikCabinet::rateRangeMessage},
        {"render value beyond a float", completeEntries(config(defaultIRs, defaultLoad, R"("Render":{"zmax":1e300})")),
         SarvikCabinet::renderRangeMessage},
        {"huge global gain", completeEntries(config(defaultIRs, defaultLoad, R"("Render":{"ggv":1e30})")),
         SarvikCabinet::renderGainRangeMessage},
        {"global gain just beyond 48 dB", completeEntries(config(defaultIRs, defaultLoad, R"("Render":{"ggv":48.01})")),
         SarvikCabinet::renderGainRangeMessage},
        {"global attenuation beyond 48 dB", completeEntries(config(defaultIRs, defaultLoad, R"("Render":{"ggv":-60})")),
         SarvikCabinet::renderGainRangeMessage},
        {"huge ring gain", completeEntries(config(defaultIRs, defaultLoad, R"("Render":{"rgl":-3e38})")),
         SarvikCabinet::renderGainRangeMessage},
        {"Z gain beyond 48 dB", completeEntries(config(defaultIRs, defaultLoad, R"("Render":{"zgl":50})")),
         SarvikCabinet::renderGainRangeMessage},
        {"W gain beyond 48 dB", completeEntries(config(defaultIRs, defaultLoad, R"("Render":{"wgl":-49})")),
         SarvikCabinet::renderGainRangeMessage},
        {"gains that add up beyond 48 dB at the edge",
         completeEntries(config(defaultIRs, defaultLoad, R"("Render":{"rgl":-20,"zgl":-20,"wgl":-20,"ggv":0})")),
         SarvikCabinet::renderGainRangeMessage},
        {"attenuations that add up beyond 48 dB",
         completeEntries(config(defaultIRs, defaultLoad, R"("Render":{"rgl":30,"zgl":30,"ggv":10})")),
         SarvikCabinet::renderGainRangeMessage},
        {"negative ring index", with(completeEntries(), {"PZ_00__R-1_W00.wav", wav(1)}),
         std::string(SarvikCabinet::irPositionMessage) + "PZ_00__R-1_W00.wav"},
        {"negative Z index", with(completeEntries(), {"PZ_-1__R01_W00.wav", wav(1)}),
         std::string(SarvikCabinet::irPositionMessage) + "PZ_-1__R01_W00.wav"},
        {"negative W index", with(completeEntries(), {"PZ_00__R01_W-1.wav", wav(1)}),
         std::string(SarvikCabinet::irPositionMessage) + "PZ_00__R01_W-1.wav"},
        {"ring beyond the count", with(completeEntries(), {"PZ_00__R02_W00.wav", wav(1)}),
         std::string(SarvikCabinet::irPositionMessage) + "PZ_00__R02_W00.wav"},
        {"Z beyond the count", with(completeEntries(), {"PZ_99__R01_W00.wav", wav(1)}),
         std::string(SarvikCabinet::irPositionMessage) + "PZ_99__R01_W00.wav"},
        {"W beyond the count", with(completeEntries(), {"PZ_00__R01_W02.wav", wav(1)}),
         std::string(SarvikCabinet::irPositionMessage) + "PZ_00__R01_W02.wav"},
        {"second sector of a one-sector grid",
         completeEntries(config(irs(R"("nc":2,"na":1,"nd":2,"nr":2,"ns":64,"sr":48000)"))),
         std::string(SarvikCabinet::irPositionMessage) + CabinetArchiveWriter::gridEntryName(1, 1, 0, 0)},
        {"name too short for the rule", with(completeEntries(), {"P03R.wav", wav(1)}),
         std::string(SarvikCabinet::irNameMessage) + "P03R.wav"},
        {"missing grid position", without(completeEntries(), gridName), SarvikCabinet::gridIncompleteMessage},
        {"only the configuration", {{"Config.json", config()}}, SarvikCabinet::gridIncompleteMessage},
        {"IR shorter than declared", replaced(completeEntries(), gridName, wav(1, 63)),
         std::string(SarvikCabinet::irShortMessage) + gridName},
        {"IR is not audio", replaced(completeEntries(), gridName, "RIFF....WAVEjunk"), SarvikCabinet::irLoadMessage},
        {"IR is empty", replaced(completeEntries(), gridName, ""), SarvikCabinet::irLoadMessage},
        {"IR too large to extract", completeEntries(), SarvikCabinet::irExtractMessage, tinyEntries(299)},
        {"filter shorter than declared", with(completeEntries(), {"Filter.wav", wav(1, 10)}),
         SarvikCabinet::filterShortMessage},
        {"filter is not audio", with(completeEntries(), {"Filter.wav", "FORM"}), SarvikCabinet::filterLoadMessage},
        {"filter too large to extract", with({{"Config.json", config()}}, {"Filter.wav", wav(1, 2000)}),
         SarvikCabinet::filterExtractMessage, tinyEntries(1000)},
    };
    return cases;
}

} // namespace

TEST(CabinetArchive, BadAndHostileArchivesAreRefusedWithTheirMessage)
{
    for (BadArchive const& bad : badArchives())
    {
        // Each row gets a fresh archive and its own limits, so no row depends on the one before.
        auto const loaded = load(bad.entries, bad.limits);
        // These checks do not stop the loop; every row is tried and a failure prints the row's
        // description.
        EXPECT_FALSE(loaded->cabinet->result.success) << bad.what;
        EXPECT_EQ(loaded->cabinet->result.message.toStdString(), bad.message) << bad.what;
    }
}

TEST(CabinetArchive, BytesThatAreNotAZipArchiveHaveNoConfiguration)
{
    // Empty input, plain text and zero bytes are all opened without a separate zip error. An
    // unreadable archive simply has no entries to find, so it gives the same message as a real
    // archive that lacks Config.json.
    for (std::string const& bytes : {std::string(), std::string("not a zip archive at all"), std::string(22, '\0')})
    {
        auto const loaded = loadBytes(bytes);
        EXPECT_FALSE(loaded->cabinet->result.success);
        EXPECT_EQ(loaded->cabinet->result.message.toStdString(), SarvikCabinet::configMissingMessage);
    }
}

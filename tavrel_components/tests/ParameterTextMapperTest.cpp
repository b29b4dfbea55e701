/*
 * Checks the conversion between a normalized position in 0..1 and the text shown to a user, in
 * both directions. A mapper holds slices, each covering part of the position axis and showing
 * either a formatted number from its own physical range or a fixed label. Showing a value picks
 * the slice by position; parsing goes from typed text, a number with or without its unit or a
 * label, back to a position. The tests go from a single numeric slice over labels to a mix of
 * both, and end with copies and the GenericParameter constructors.
 */
#include "tavrel_components/parameters/ParameterTextMapper.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

using Tavrel::Array;
using Tavrel::LabeledParameterRangeSlice;
using Tavrel::NumericParameterRangeSlice;
using Tavrel::ParameterRangeSlice;
using Tavrel::ParameterTextToValueMapper;
using Tavrel::PointersArray;
using Tavrel::Range;
using Tavrel::ScaleType;
using Tavrel::String;

using Mapper = ParameterTextToValueMapper<double>;

// Null and empty strings come out as different texts here, so a comparison with "" fails if a
// method returns null.
std::string text(String const& s)
{
    return s.isNull() ? std::string("<null>") : s.toStdString();
}

Array<String> threeLabels()
{
    Array<String> labels;
    labels.add("L0");
    labels.add("L1");
    labels.add("L2");
    return labels;
}

TEST(ParameterTextMapper, NumericMapperShowsTheValueWithItsUnit)
{
    // No position is given, so the mapper starts at 0.5 and has 0.5 as its default. The value
    // shown is then 20 + 0.5 · 19980 = 10010.
    Mapper mapper(20.0, 20000.0, ScaleType::Linear, 1, "Hz");
    EXPECT_EQ("ParameterTextToValueMapper", text(mapper.getName()));
    EXPECT_EQ(0.5, mapper.getNormalizedValue());
    EXPECT_EQ(0.5, mapper.getDefaultNormalizedValue());
    EXPECT_FALSE(mapper.isLabelled());
    EXPECT_EQ(10010.0, mapper.getValue());
    EXPECT_EQ("10010.0", text(mapper.getValueAsString()));
    EXPECT_EQ("10010.0 Hz", text(mapper.getFullTextValue()));
    // With one slice, index 0 gives the same text as the full value.
    EXPECT_EQ("10010.0 Hz", text(mapper.getIndexedTextValue(0)));

    struct Case
    {
        double position;
        char const* shown;
    };
    // A quarter of the way is 20 + 0.25 · 19980 = 5015.
    Case const cases[] = {{0.0, "20.0 Hz"}, {1.0, "20000.0 Hz"}, {0.25, "5015.0 Hz"}};
    for (Case const& c : cases)
    {
        // The variant that takes a position answers without the mapper being moved. The same text
        // has to appear once that position is really set.
        EXPECT_EQ(c.shown, text(mapper.getFullTextValueFor(c.position))) << c.position;
        mapper.setNormalizedValue(c.position);
        EXPECT_EQ(c.shown, text(mapper.getFullTextValue())) << c.position;
    }
}

TEST(ParameterTextMapper, NumericMapperParsesTypedText)
{
    Mapper const mapper(20.0, 20000.0, ScaleType::Linear, 1, "Hz");
    struct Case
    {
        char const* typed;
        bool accepted;
        double position; // for accepted texts
    };
    // The unit is optional and its case and surrounding blanks do not matter. Numbers beyond the
    // range are accepted and end at 0 or 1. Text without a number, a blank inside the number and
    // an unknown ending such as "12x" are refused.
    Case const cases[] = {
        {"10010hz", true, 0.5}, {"10010 Hz", true, 0.5}, {"  10010   HZ ", true, 0.5},
        {"10010", true, 0.5},   {"30000", true, 1.0},    {"5", true, 0.0},
        {"20", true, 0.0},      {"20000", true, 1.0},    {"-1e9", true, 0.0},
        {"loud", false, 0.0},   {"", false, 0.0},        {"Hz", false, 0.0},
        {"10 010", false, 0.0}, {"12x", false, 0.0},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.typed);
        // −7 cannot be a parsed position, so finding it afterwards proves that a refused text left
        // the output alone.
        double position = -7.0;
        EXPECT_EQ(c.accepted, mapper.getNormalizedValueFromString(c.typed, position));
        EXPECT_DOUBLE_EQ(c.accepted ? c.position : -7.0, position) << "a refused text leaves the output";
    }
}

TEST(ParameterTextMapper, PhysicalParseAcceptsOnlyValuesInsideTheRange)
{
    Mapper const mapper(20.0, 20000.0, ScaleType::Linear, 1, "Hz");
    struct Case
    {
        char const* typed;
        bool accepted;
        double value;
    };
    // Unlike the position parser, this one does not pull a number to the nearest end: 25000 and
    // 19.9 are refused. Both bounds themselves are accepted.
    Case const cases[] = {{"25000", false, 0.0},       {"19.9", false, 0.0}, {"20", true, 20.0},
                          {"20000 hz", true, 20000.0}, {"440", true, 440.0}, {"abc", false, 0.0}};
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.typed);
        double physical = -1.0;
        EXPECT_EQ(c.accepted, mapper.getValueFromString(c.typed, physical));
        EXPECT_EQ(c.accepted ? c.value : -1.0, physical);
    }
    // Beyond the range the position parser still answers, with an end.
    double position = 0.0;
    EXPECT_TRUE(mapper.getNormalizedValueFromString("25000", position));
    EXPECT_EQ(1.0, position);
}

TEST(ParameterTextMapper, CurveDefaultsFollowTheType)
{
    struct Case
    {
        ScaleType type;
        float p;
        float q;
        char const* shownAtHalf; // 0..10, 2 decimals
    };
    // Each row names a curve type, the two curve parameters the mapper should choose for it and
    // the text at position 0.5. FastStart gives 9.00 where SlowStart gives 1.00, and the two
    // middle curves cross the centre at 5.00. Knee turns at position 0.5 to the level 0.1, hence
    // 1.00; InverseKnee swaps the two, so its corner lies at position 0.1 and level 0.5.
    Case const cases[] = {
        {ScaleType::Linear, 0.0f, 0.0f, "5.00"},      {ScaleType::SlowStart, 9.0f, 0.0f, "1.00"}, // 0.5 / (9 − 8·0.5)
        {ScaleType::FastStart, 9.0f, 0.0f, "9.00"},   {ScaleType::FlatMiddle, 9.0f, 0.0f, "5.00"},
        {ScaleType::SteepMiddle, 9.0f, 0.0f, "5.00"}, {ScaleType::Knee, 0.5f, 0.1f, "1.00"},
        {ScaleType::InverseKnee, 0.5f, 0.1f, "7.22"}, // (0.1, 0.5) to (1, 1): 0.5 + 0.5·0.4/0.9
        {ScaleType::Steps, 0.0f, 0.0f, nullptr},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.type));
        Mapper const mapper(0.0, 10.0, c.type, 2, "");
        Range<double> const& range = mapper.getSlice(0)->getRange();
        EXPECT_EQ(c.p, range.curveParameter1);
        EXPECT_EQ(c.q, range.curveParameter2);
        EXPECT_TRUE(range.includesMin);
        EXPECT_TRUE(range.includesMax);
        // The row for Steps has no expected text, so just its curve parameters and bounds are
        // checked.
        if (c.shownAtHalf != nullptr)
        {
            EXPECT_EQ(c.shownAtHalf, text(mapper.getValueAsString()));
        }
        // An empty unit leaves no trailing blank.
        EXPECT_EQ(text(mapper.getValueAsString()), text(mapper.getFullTextValue()));
    }

    // Typed text of a curved mapper goes through the reverse curve.
    Mapper const slow(0.0, 10.0, ScaleType::SlowStart, 2, "");
    double position = 0.0;
    // 1 is 0.1 of 0..10, and the reverse of the slow curve gives 9 · 0.1 / (1 + 8 · 0.1) = 0.5.
    // Without that step the result would be 0.1.
    ASSERT_TRUE(slow.getNormalizedValueFromString("1", position));
    EXPECT_NEAR(0.5, position, 1e-12);
}

TEST(ParameterTextMapper, DecimalsSetTheFormat)
{
    struct Case
    {
        int decimals;
        char const* format;
        char const* shown; // 0..1 at 0.5
    };
    // With no decimals 0.5 lies exactly between two results, and the expected text is the even
    // one, "0", not "1".
    Case const cases[] = {{0, "%.0f", "0"}, {1, "%.1f", "0.5"}, {3, "%.3f", "0.500"}};
    for (Case const& c : cases)
    {
        EXPECT_EQ(c.format, text(Mapper::formatFor(c.decimals)));
        Mapper const mapper(0.0, 1.0, ScaleType::Linear, c.decimals, "");
        EXPECT_EQ(c.shown, text(mapper.getValueAsString())) << c.decimals;
    }
}

TEST(ParameterTextMapper, LabelledMapperShowsAndParsesLabels)
{
    // Three labels divide 0..1 into equal thirds, one slice each, with no unit.
    Mapper mapper(threeLabels());
    EXPECT_TRUE(mapper.isLabelled());
    ASSERT_EQ(3, mapper.getNumSlices());
    EXPECT_TRUE(mapper.getUnit().isEmpty());
    struct Shown
    {
        double position;
        char const* label;
    };
    // A slice owns its start but not its end, so 1/3 already shows L1 and 2/3 shows L2. The last
    // slice includes its end, without which 1.0 would belong to no slice.
    Shown const shown[] = {{0.0, "L0"},       {0.2, "L0"}, {1.0 / 3.0, "L1"}, {0.4, "L1"},
                           {2.0 / 3.0, "L2"}, {0.9, "L2"}, {1.0, "L2"}};
    for (Shown const& s : shown)
    {
        EXPECT_EQ(s.label, text(mapper.getValueAsStringFor(s.position))) << s.position;
        EXPECT_EQ(s.label, text(mapper.getFullTextValueFor(s.position))) << s.position;
    }
    mapper.setNormalizedValue(0.4);
    EXPECT_EQ("L1", text(mapper.getFullTextValue()));
    // The index picks the slice directly: the position is still 0.4, inside L1, yet index 0 gives
    // L0.
    EXPECT_EQ("L0", text(mapper.getIndexedTextValue(0)));
    EXPECT_EQ("L2", text(mapper.getIndexedTextValue(2)));

    struct Typed
    {
        char const* typed;
        bool accepted;
        double position;
    };
    // A typed label gives the middle of its slice, not its start: L2 covers 2/3..1, so the result
    // is 5/6. Case and outer blanks are ignored. A number is refused, because it matches no label.
    Typed const typed[] = {{"  l2 ", true, 5.0 / 6.0}, {"L0", true, 1.0 / 6.0}, {"l1", true, 0.5},
                           {"L3", false, 0.0},         {"0.5", false, 0.0},     {"", false, 0.0}};
    for (Typed const& t : typed)
    {
        SCOPED_TRACE(t.typed);
        double position = -1.0;
        EXPECT_EQ(t.accepted, mapper.getNormalizedValueFromString(t.typed, position));
        EXPECT_NEAR(t.accepted ? t.position : -1.0, position, 1e-15);
    }
}

TEST(ParameterTextMapper, SlicesMixNumbersAndLabels)
{
    // 0..0.5 labelled "Off", 0.5..1 numeric 1..100 dB; the last slice gets its end included.
    PointersArray<ParameterRangeSlice<double>> slices;
    // The physical range 0..0 makes each position of this slice read as 0, which getValueFor(0.25)
    // confirms below.
    slices.add(new LabeledParameterRangeSlice<double>(0.0, 0.5, false, "Off", Range<double>(0.0, 0.0)));
    // The slice is created with its end excluded. The mapper is expected to change that for the
    // last slice, so that position 1.0 is covered.
    slices.add(new NumericParameterRangeSlice<double>(0.5, 1.0, false, Range<double>(1.0, 100.0), "dB", "%.1f"));
    Mapper mapper(slices);
    EXPECT_FALSE(mapper.isLabelled());
    EXPECT_TRUE(mapper.getSlice(1)->isEndIncluded());
    EXPECT_FALSE(mapper.getSlice(0)->isEndIncluded());

    EXPECT_EQ("Off", text(mapper.getFullTextValueFor(0.25)));
    // 0.5 is the excluded end of "Off" and the start of the next slice, so the number is shown. At
    // 0.75, halfway through that slice, the value is 1 + 0.5 · 99 = 50.5.
    EXPECT_EQ("1.0 dB", text(mapper.getFullTextValueFor(0.5)));
    EXPECT_EQ("50.5 dB", text(mapper.getFullTextValueFor(0.75)));
    EXPECT_EQ("100.0 dB", text(mapper.getFullTextValueFor(1.0)));
    EXPECT_EQ(50.5, mapper.getValueFor(0.75));
    EXPECT_EQ(0.0, mapper.getValueFor(0.25));
    mapper.setNormalizedValue(0.75);
    EXPECT_EQ("Off", text(mapper.getIndexedTextValue(0)));
    EXPECT_EQ("50.5 dB", text(mapper.getIndexedTextValue(1)));
    // An index past the last slice gives an empty text.
    EXPECT_TRUE(mapper.getIndexedTextValue(2).isEmpty());

    // Typed numbers map inside their slice; the unit is the parameter's own (empty here), so a
    // typed unit makes the text no number.
    double position = -1.0;
    // The reverse of the display: 50.5 is halfway through 1..100, and halfway through the slice
    // 0.5..1 is position 0.75.
    ASSERT_TRUE(mapper.getNormalizedValueFromString("50.5", position));
    EXPECT_DOUBLE_EQ(0.75, position);
    ASSERT_TRUE(mapper.getNormalizedValueFromString("0", position)); // the label slice's range 0..0
    EXPECT_EQ(0.5, position) << "0 ≥ max of 0..0 gives that slice's end";
    EXPECT_FALSE(mapper.getNormalizedValueFromString("50 dB", position));
    // −3 lies below the ranges of both slices and 300 above them, so they end at 0 and 1.
    ASSERT_TRUE(mapper.getNormalizedValueFromString("-3", position));
    EXPECT_EQ(0.0, position);
    ASSERT_TRUE(mapper.getNormalizedValueFromString("300", position));
    EXPECT_EQ(1.0, position);

    // A number between the ends that only an excluded bound would hold: success, output unchanged.
    position = 0.3;
    // 0.5 falls between the two physical ranges, 0..0 and 1..100. A result of true therefore does
    // not prove that a position was written, and the caller has to give the output a usable value
    // beforehand.
    ASSERT_TRUE(mapper.getNormalizedValueFromString("0.5", position));
    EXPECT_EQ(0.3, position);
}

TEST(ParameterTextMapper, SliceEqualityComparesBoundsAndRangeOnly)
{
    // The slices a and b differ in their label alone, and the numeric one has a unit and a format
    // instead. The other three each change one compared thing: the end, its inclusion or the
    // curve.
    LabeledParameterRangeSlice<double> const a(0.0, 0.5, false, "A");
    LabeledParameterRangeSlice<double> const b(0.0, 0.5, false, "B");
    NumericParameterRangeSlice<double> const n(0.0, 0.5, false, Range<double>(0.0, 1.0), "u", "%.2f");
    LabeledParameterRangeSlice<double> const wider(0.0, 0.6, false, "A");
    LabeledParameterRangeSlice<double> const closed(0.0, 0.5, true, "A");
    LabeledParameterRangeSlice<double> const curved(0.0, 0.5, false, "A",
                                                    Range<double>(0.0, 1.0, ScaleType::SlowStart, 9.0f));
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a == n) << "the kinds' texts are not compared";
    EXPECT_TRUE(a != wider);
    EXPECT_TRUE(a != closed);
    EXPECT_TRUE(a != curved);
    EXPECT_FALSE(a != b);
}

TEST(ParameterTextMapper, AssignmentResetsToTheSourceDefaultAndCopiesDeeply)
{
    Mapper source(0.0, 10.0, ScaleType::Linear, 2, "ms");
    // Moves the source off its default, so the checks can tell which of the two positions the
    // target takes over.
    source.setNormalizedValue(0.9);
    Mapper target(threeLabels());
    target.setNormalizedValue(0.1);

    target = source;
    EXPECT_EQ(0.5, target.getNormalizedValue()) << "the source's default, not its current position";
    EXPECT_EQ(0.5, target.getDefaultNormalizedValue());
    EXPECT_FALSE(target.isLabelled());
    EXPECT_EQ("ms", text(target.getUnit()));
    ASSERT_EQ(1, target.getNumSlices());
    // The pointers must differ while the contents compare equal. Shared slices would tie the
    // target to the lifetime of the source.
    EXPECT_NE(source.getSlice(0), target.getSlice(0)) << "slices are copied, not shared";
    EXPECT_TRUE(*source.getSlice(0) == *target.getSlice(0));
    EXPECT_EQ("5.00 ms", text(target.getFullTextValue()));
    double position = 0.0;
    EXPECT_TRUE(target.getNormalizedValueFromString("2.5ms", position));
    EXPECT_EQ(0.25, position);

    // The kinds survive the copy; the copy lives on after its source is gone.
    Mapper labelledCopy(threeLabels());
    {
        // The inner scope ends the life of this source before labelledCopy is used, so a slice
        // still shared with it would be gone by then.
        Mapper labelledSource(threeLabels());
        labelledSource.setNormalizedValue(1.0);
        labelledCopy = labelledSource;
        Mapper constructed(labelledSource);
        EXPECT_EQ(0.5, constructed.getNormalizedValue());
        // The constructed copy starts at the default 0.5 too, not at the source's 1.0, and 0.5
        // lies in the middle third, L1.
        EXPECT_EQ("L1", text(constructed.getFullTextValue()));
    }
    EXPECT_TRUE(labelledCopy.isLabelled());
    EXPECT_EQ("L1", text(labelledCopy.getFullTextValue()));
    EXPECT_TRUE(labelledCopy.getNormalizedValueFromString("L2", position));

    // Self-assignment keeps everything but, like any assignment, returns to the default position.
    Mapper& alias = source;
    // The position was 0.9 before this line. The slice survives the self-assignment, but the
    // position goes back to 0.5.
    source = alias;
    EXPECT_EQ(0.5, source.getNormalizedValue());
    EXPECT_EQ(1, source.getNumSlices());
}

TEST(ParameterTextMapper, GenericParameterConstructors)
{
    // The second argument sets both the position and the default, in place of the 0.5 a plain
    // mapper starts with. At 0.25 the value is −12 + 0.25 · 24 = −6.
    Tavrel::GenericParameter<double> numeric("Gain", 0.25, Range<double>(-12.0, 12.0), "dB", "%.1f");
    EXPECT_EQ("Gain", text(numeric.getName()));
    EXPECT_EQ(0.25, numeric.getNormalizedValue());
    EXPECT_EQ(0.25, numeric.getDefaultNormalizedValue());
    EXPECT_EQ(-6.0, numeric.getValue());
    EXPECT_EQ("-6.0 dB", text(numeric.getFullTextValue()));

    Tavrel::GenericParameter<double> labelled("Mode", 0.0, threeLabels());
    EXPECT_EQ("L0", text(labelled.getValueAsString()));
    EXPECT_EQ(0.0, labelled.getValueFor(0.0));
    // 0.1 is three tenths of the way through the first third, 0.1 / (1/3) = 0.3.
    EXPECT_NEAR(0.3, labelled.getValueFor(0.1), 1e-12) << "a labelled slice spans 0..1 physically";

    // No labels: no slices; the parameter answers with nothing rather than failing.
    Tavrel::GenericParameter<double> empty("Empty", 0.5, Array<String>());
    EXPECT_EQ(0, empty.getNumSlices());
    EXPECT_EQ(0.0, empty.getValue());
    EXPECT_TRUE(empty.getFullTextValue().isEmpty());
    double position = 0.0;
    EXPECT_FALSE(empty.getNormalizedValueFromString("x", position));
}

} // namespace

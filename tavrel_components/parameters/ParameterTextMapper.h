#pragma once

// The display side of a parameter: a normalised position 0..1 split into slices, each of which shows
// its share of the range either as a number (a physical range with a curve, a printf format and a
// unit) or as a fixed label. Positions turn into physical values and texts, and typed texts are
// parsed back into positions. Nothing here touches a processor: the widgets set the resulting
// position on their processor themselves. Used on the message thread only.

#include "tavrel_components/parameters/Curves.h"
#include "tavrel_components/parameters/Range.h"
#include "tavrel_core/containers/Allocators.h"
#include "tavrel_core/containers/Array.h"
#include "tavrel_core/containers/OwnedPointersArray.h"
#include "tavrel_core/containers/PointersArray.h"
#include "tavrel_core/text/NumberText.h"
#include "tavrel_core/text/String.h"

namespace Tavrel
{

/** One share [start, end) of the normalised range (end included when includesEnd is set), mapped onto
    a physical range. */
template <typename T>
class ParameterRangeSlice
{
public:
    ParameterRangeSlice(T sliceStart, T sliceEnd, bool endIncluded, Range<T> const& physicalRange)
        : start(sliceStart),
          end(sliceEnd),
          includesEnd(endIncluded),
          range(physicalRange)
    {}

    virtual ~ParameterRangeSlice() = default;

    /** Equal bounds, end flag and range; the texts of the kinds are not compared. */
    virtual bool operator==(ParameterRangeSlice const& other) const
    {
        return start == other.start && end == other.end && includesEnd == other.includesEnd && range == other.range;
    }

    virtual bool operator!=(ParameterRangeSlice const& other) const { return !(*this == other); }

    /** The value at position x as text, without unit. */
    virtual String getValueAsString(T position) const = 0;

    /** The value at position x as shown to the user. */
    virtual String getFullTextValue(T position) const { return getValueAsString(position); }

    /** A copy of the same kind. */
    virtual ParameterRangeSlice* clone() const = 0;

    /** Whether a position belongs to the slice. */
    bool containsPosition(T x) const { return (x == end && includesEnd) || (start <= x && x < end); }

    /** Whether a physical value belongs to the slice's range. */
    bool containsValue(T v) const
    {
        return (v == range.min && range.includesMin) || (v == range.max && range.includesMax)
               || (range.min < v && v < range.max);
    }

    /** The physical value at position x: the slice's share stretched over its range along its curve. */
    T toPhysical(T x) const
    {
        T const span = end - start;
        T const t = span != T(0) ? (x - start) / span : T(0);
        return range.min
               + (range.max - range.min)
                     * Math::Curves::applyCurve<T>(t, range.scaleType, range.curveParameter1, range.curveParameter2);
    }

    /** The position of a physical value inside this slice (ends map to the slice's ends). */
    T toPosition(T v) const { return start + (end - start) * range.toNormalised(v); }

    T getStart() const { return start; }
    T getEnd() const { return end; }
    bool isEndIncluded() const { return includesEnd; }
    void setEndIncluded(bool included) { includesEnd = included; }
    Range<T> const& getRange() const { return range; }

protected:
    ParameterRangeSlice(ParameterRangeSlice const&) = default;
    ParameterRangeSlice& operator=(ParameterRangeSlice const&) = default;

    T start;
    T end;
    bool includesEnd;
    Range<T> range;
};

/** A slice shown as a number in its physical range, formatted with a printf format for one double
    (a fixed number of decimals) and followed by a unit. */
template <typename T>
class NumericParameterRangeSlice : public ParameterRangeSlice<T>
{
public:
    NumericParameterRangeSlice(T sliceStart, T sliceEnd, bool endIncluded, Range<T> const& physicalRange,
                               String const& unitText, String const& numberFormat)
        : ParameterRangeSlice<T>(sliceStart, sliceEnd, endIncluded, physicalRange),
          unit(unitText),
          format(numberFormat)
    {}

    String getValueAsString(T position) const override
    {
        char const* f = format.getCharPointer();
        return String(static_cast<double>(this->toPhysical(position)), f != nullptr ? f : "%f");
    }

    /** The number, a blank and the unit, trimmed (no trailing blank for an empty unit). */
    String getFullTextValue(T position) const override
    {
        return getValueAsString(position).concat(" ").concat(unit).trim(static_cast<wchar_t>(' '));
    }

    ParameterRangeSlice<T>* clone() const override { return new NumericParameterRangeSlice(*this); }

    String const& getUnit() const { return unit; }
    String const& getFormat() const { return format; }

private:
    NumericParameterRangeSlice(NumericParameterRangeSlice const&) = default;

    String unit;
    String format;
};

/** A slice shown as a fixed label, whatever the position inside it. */
template <typename T>
class LabeledParameterRangeSlice : public ParameterRangeSlice<T>
{
public:
    LabeledParameterRangeSlice(T sliceStart, T sliceEnd, bool endIncluded, String const& labelText,
                               Range<T> const& physicalRange = Range<T>(T(0), T(1)))
        : ParameterRangeSlice<T>(sliceStart, sliceEnd, endIncluded, physicalRange),
          label(labelText)
    {}

    String getValueAsString(T) const override { return label; }

    ParameterRangeSlice<T>* clone() const override { return new LabeledParameterRangeSlice(*this); }

    String const& getLabel() const { return label; }

private:
    LabeledParameterRangeSlice(LabeledParameterRangeSlice const&) = default;

    String label;
};

/** One parameter's display: a position, its slices (owned, in ascending order, covering 0..1, the last
    one including its end) and the unit that typed input may carry. */
template <typename T>
class GenericParameter
{
public:
    using Slice = ParameterRangeSlice<T>;

    /** One numeric slice over 0..1 with the range, unit and format given. */
    GenericParameter(String const& parameterName, T position, Range<T> const& range, String const& unitText,
                     char const* format)
        : name(parameterName),
          normalizedValue(position),
          defaultNormalizedValue(position),
          unit(unitText)
    {
        slices.add(new NumericParameterRangeSlice<T>(T(0), T(1), true, range, unitText, String(format)));
    }

    /** One labelled slice per label, of equal width in label order; typed text is matched against the
        labels. */
    GenericParameter(String const& parameterName, T position, Array<String> const& labels)
        : name(parameterName),
          normalizedValue(position),
          defaultNormalizedValue(position),
          unit(String::empty),
          labelled(true)
    {
        int const n = labels.size();
        for (int i = 0; i < n; ++i)
        {
            T const sliceStart = static_cast<T>(i) / static_cast<T>(n);
            T const sliceEnd = i == n - 1 ? T(1) : static_cast<T>(i + 1) / static_cast<T>(n);
            slices.add(new LabeledParameterRangeSlice<T>(sliceStart, sliceEnd, i == n - 1, labels[i]));
        }
    }

    /** Takes ownership of the slices given, in their order; the last one includes its end. */
    GenericParameter(String const& parameterName, T position, PointersArray<Slice> const& given)
        : name(parameterName),
          normalizedValue(position),
          defaultNormalizedValue(position),
          unit(String::empty)
    {
        for (int i = 0; i < given.size(); ++i)
            if (given[i] != nullptr)
                slices.add(given[i]);
        if (slices.size() > 0)
            slices[slices.size() - 1]->setEndIncluded(true);
    }

    /** A copy as assignment makes it: at the source's default position. */
    GenericParameter(GenericParameter const& other)
        : name(other.name),
          normalizedValue(other.defaultNormalizedValue),
          defaultNormalizedValue(other.defaultNormalizedValue),
          unit(other.unit),
          labelled(other.labelled)
    {
        copySlicesFrom(other);
    }

    /** Copies name, unit, kind and (deep) slices; both positions become the source's default. */
    GenericParameter& operator=(GenericParameter const& other)
    {
        if (this == &other)
        {
            normalizedValue = defaultNormalizedValue;
            return *this;
        }
        name = other.name;
        unit = other.unit;
        labelled = other.labelled;
        slices.clear();
        copySlicesFrom(other);
        normalizedValue = other.defaultNormalizedValue;
        defaultNormalizedValue = other.defaultNormalizedValue;
        return *this;
    }

    virtual ~GenericParameter() = default;

    virtual T getValue() const { return getValueFor(normalizedValue); }
    virtual String getValueAsString() const { return getValueAsStringFor(normalizedValue); }

    /** Slice i's text at the current position (for a labelled slice, its label). */
    virtual String getIndexedTextValue(int i) const
    {
        if (i < 0 || i >= slices.size())
            return String::empty;
        return slices[i]->getFullTextValue(normalizedValue);
    }

    /** Reads a typed number (a trailing unit is accepted); true with the value when it belongs to the
        physical range of some slice. Otherwise false, and `physical` is left as it was. */
    virtual bool getValueFromString(String const& text, T& physical) const
    {
        String const cleaned = cleanUp(text);
        if (!isNumber(cleaned))
            return false;
        T const v = static_cast<T>(Characters::Conversion::toNumber<double>(cleaned.getCharPointer()));
        for (int i = 0; i < slices.size(); ++i)
        {
            if (slices[i]->containsValue(v))
            {
                physical = v;
                return true;
            }
        }
        return false;
    }

    /** The position of a typed text: the middle of the slice whose label it names (labelled form),
        or the position of a typed number; numbers beyond the ends give 0 or 1. False, and `position`
        left as it was, for text that is no number (or names no label). */
    virtual bool getNormalizedValueFromString(String const& text, T& position) const
    {
        String const cleaned = cleanUp(text);
        if (labelled)
        {
            for (int i = 0; i < slices.size(); ++i)
            {
                auto const* labelledSlice = dynamic_cast<LabeledParameterRangeSlice<T> const*>(slices[i]);
                if (labelledSlice == nullptr)
                    continue;
                String const label = labelledSlice->getLabel().trim(static_cast<wchar_t>(' ')).toLowerCase();
                if (sameText(label, cleaned))
                {
                    position = slices[i]->getStart() + (slices[i]->getEnd() - slices[i]->getStart()) * T(0.5);
                    return true;
                }
            }
            return false;
        }

        if (!isNumber(cleaned) || slices.size() == 0)
            return false;
        T const v = static_cast<T>(Characters::Conversion::toNumber<double>(cleaned.getCharPointer()));
        for (int i = 0; i < slices.size(); ++i)
        {
            if (slices[i]->containsValue(v))
            {
                position = slices[i]->toPosition(v);
                return true;
            }
        }
        if (v < slices[0]->getRange().min)
            position = T(0);
        else if (v > slices[slices.size() - 1]->getRange().max)
            position = T(1);
        // Between the ends on a bound that its slice excludes: success, position unchanged.
        return true;
    }

    virtual String getFullTextValue() const { return getFullTextValueFor(normalizedValue); }

    virtual void setNormalizedValue(T position) const { normalizedValue = position; }

    /** The physical value at position x, mapped by the slice that holds x. */
    virtual T getValueFor(T x) const
    {
        Slice const* slice = sliceFor(x);
        return slice != nullptr ? slice->toPhysical(x) : T(0);
    }

    virtual String getValueAsStringFor(T x) const
    {
        Slice const* slice = sliceFor(x);
        return slice != nullptr ? slice->getValueAsString(x) : String::empty;
    }

    virtual String getFullTextValueFor(T x) const
    {
        Slice const* slice = sliceFor(x);
        return slice != nullptr ? slice->getFullTextValue(x) : String::empty;
    }

    String const& getName() const { return name; }
    String const& getUnit() const { return unit; }
    T getNormalizedValue() const { return normalizedValue; }
    T getDefaultNormalizedValue() const { return defaultNormalizedValue; }
    bool isLabelled() const { return labelled; }
    int getNumSlices() const { return slices.size(); }
    Slice const* getSlice(int i) const { return i >= 0 && i < slices.size() ? slices[i] : nullptr; }

protected:
    /** The first slice that holds x; a position outside every slice (beyond 0..1) uses the nearer end
        slice. None only for a parameter without slices. */
    Slice const* sliceFor(T x) const
    {
        int const n = slices.size();
        if (n == 0)
            return nullptr;
        for (int i = 0; i < n; ++i)
            if (slices[i]->containsPosition(x))
                return slices[i];
        return x < slices[0]->getStart() ? slices[0] : slices[n - 1];
    }

    /** Trimmed and lower-cased; a trailing unit (any letter case, with or without a blank) removed. */
    String cleanUp(String const& text) const
    {
        wchar_t const blank = static_cast<wchar_t>(' ');
        String cleaned = text.trim(blank).toLowerCase();
        String const lowerUnit = unit.toLowerCase();
        if (!lowerUnit.isNullOrEmpty() && cleaned.endsWith(lowerUnit))
            cleaned = cleaned.substring(0, cleaned.indexOf(lowerUnit)).trim(blank);
        return cleaned;
    }

    static bool isNumber(String const& text)
    {
        char const* bytes = text.getCharPointer();
        return bytes != nullptr && Characters::Conversion::isNumber(bytes);
    }

    /** Equal texts, two empty texts included (String::equals is false for a null side). */
    static bool sameText(String const& a, String const& b)
    {
        if (a.isNullOrEmpty() || b.isNullOrEmpty())
            return a.isNullOrEmpty() && b.isNullOrEmpty();
        return a.equals(b);
    }

    void copySlicesFrom(GenericParameter const& other)
    {
        for (int i = 0; i < other.slices.size(); ++i)
            slices.add(other.slices[i]->clone());
    }

    String name;
    mutable T normalizedValue;
    T defaultNormalizedValue;
    String unit;
    OwnedPointersArray<Slice, ObjectAllocator> slices;
    bool labelled = false;
};

/** The form the widgets build and attach to knobs and value labels: named
    "ParameterTextToValueMapper", starting at position 0.5. */
template <typename T>
class ParameterTextToValueMapper : public GenericParameter<T>
{
public:
    /** One numeric range; the curve parameters are the defaults of its type (tapers and S-curves
        p = 9, knees p = 0.5 and q = 0.1), the format shows `decimals` decimals. */
    ParameterTextToValueMapper(T min, T max, ScaleType scaleType, int decimals, String const& unit)
        : GenericParameter<T>(mapperName(), T(0.5), rangeFor(min, max, scaleType), unit,
                              formatFor(decimals).getCharPointer())
    {}

    explicit ParameterTextToValueMapper(Array<String> const& labels) : GenericParameter<T>(mapperName(), T(0.5), labels)
    {}

    explicit ParameterTextToValueMapper(PointersArray<ParameterRangeSlice<T>> const& slices)
        : GenericParameter<T>(mapperName(), T(0.5), slices)
    {}

    ParameterTextToValueMapper(ParameterTextToValueMapper const&) = default;
    ParameterTextToValueMapper& operator=(ParameterTextToValueMapper const&) = default;

    /** The curve parameters the numeric form gives a curve type. */
    static Range<T> rangeFor(T min, T max, ScaleType scaleType)
    {
        float p = 0.0f, q = 0.0f;
        switch (scaleType)
        {
            case ScaleType::SlowStart:
            case ScaleType::FastStart:
            case ScaleType::FlatMiddle:
            case ScaleType::SteepMiddle:
                p = 9.0f;
                break;
            case ScaleType::Knee:
            case ScaleType::InverseKnee:
                p = 0.5f;
                q = 0.1f;
                break;
            default:
                break;
        }
        return Range<T>(min, max, scaleType, p, q, true, true);
    }

    /** "%." followed by the number of decimals and "f". */
    static String formatFor(int decimals) { return String("%.") + decimals + "f"; }

private:
    static String mapperName() { return String("ParameterTextToValueMapper"); }
};

} // namespace Tavrel

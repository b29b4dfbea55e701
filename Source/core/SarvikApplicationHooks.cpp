/*
 * Stateless rules that turn metadata values into a routing mode, gains and a tempo, and that
 * accept, refuse or repair metadata changes. The two check functions only answer with a Result and
 * leave the value alone; questions about cabinets and the time signature go on to the component
 * passed in. sanitizeSessionValue refuses nothing and returns the value to apply instead. Keys
 * that no rule names are accepted or returned as they are.
 */
#include "Source/core/SarvikApplicationHooks.h"

#include "Source/core/SarvikAudioApplicationDefinitions.h"

#include <algorithm>
#include <cmath>

using Tavrel::Result;
using Tavrel::String;
using Tavrel::Variant;
using Metadata = SarvikAudioApplicationDefinitions::Metadata;

int SarvikApplicationHooks::routingModeFromText(String const& text)
{
    if (text.equals(Metadata::Value::RoutingMonoToStereo))
        return 1;
    if (text.equals(Metadata::Value::RoutingStereo))
        return 2;
    // "MONO" has no test of its own because it shares 0 with unknown text.
    return 0;
}

String SarvikApplicationHooks::textOf(Variant const& value)
{
    return value.isString() ? value.stringValue() : String("");
}

float SarvikApplicationHooks::floatOf(Variant const& value)
{
    if (value.isInteger())
        return static_cast<float>(value.intValue());
    if (value.isDouble())
        return static_cast<float>(value.doubleValue());
    return 0.0f;
}

float SarvikApplicationHooks::outputGainFromValue(float value)
{
    // The factor 0.05 is the 1/20 of the decibel-to-amplitude formula: 0 gives about 0.063, 0.5
    // gives exactly 0 dB or 1.0, and 1 gives about 15.8.
    return std::pow(10.0f, (48.0f * value - 24.0f) * 0.05f);
}

float SarvikApplicationHooks::inputGainFromValue(float value)
{
    // The leading 2 sits outside the decibel range, so the middle position 0.5 yields a gain of 2,
    // not 1; the ends yield about 0.5 and 7.96.
    return 2.0f * std::pow(10.0f, (24.0f * value - 12.0f) * 0.05f);
}

double SarvikApplicationHooks::standaloneTempoFrom(Variant const& value)
{
    double v = 0.0;
    if (value.isInteger())
        v = value.intValue();
    else if (value.isDouble())
        v = value.doubleValue();
    // NaN fails both comparisons inside std::min and std::max and would come out of the clamp
    // below unchanged, so it is caught first.
    if (!(v == v)) // NaN: the lower bound
        return 2.0;
    return std::max(std::min(v, 960.0), 2.0);
}

Result SarvikApplicationHooks::checkPresetMetadata(String const& key, Variant const& value,
                                                   Variant const& routingLocked, Variant const& tempoLocked,
                                                   Tavrel::ProgrammableComponent const& chain)
{
    // A lock is in force as soon as its session value is not null, so even false locks. Both locks
    // are tested before the value is looked at, which refuses a valid value too.
    if (key.equals(Metadata::Routing) && !routingLocked.isNull())
        return Result(false, "Routing locked");
    if (key.equals(Metadata::PresetBPM) && !tempoLocked.isNull())
        return Result(false, "Tempo locked");
    for (char const* model : {Metadata::Cab1Model, Metadata::Cab2Model})
    {
        if (!key.equals(model))
            continue;
        // Other kinds are refused here, so the chain is asked only about a string or null; its
        // answer is then final.
        if (!value.isString() && !value.isNull())
            return Result(false, String(model) + " metadata value must be a string or null");
        return chain.isMetadataValueChangeAllowed(key, value);
    }
    for (char const* cabinetKey : {Metadata::Cab1IRPath, Metadata::Cab2IRPath, Metadata::Cab1Type, Metadata::Cab2Type})
        if (key.equals(cabinetKey))
            return chain.isMetadataValueChangeAllowed(key, value);
    for (char const* link : {Metadata::CabsLinkDistance, Metadata::CabsLinkAngle, Metadata::CabsLinkHPF,
                             Metadata::CabsLinkLPF, Metadata::CabsLinkLevel, Metadata::CabsLinkRoom})
    {
        if (!key.equals(link))
            continue;
        if (value.isBoolean())
            return Result(true, "OK");
        return Result(false, String(link) + " metadata value must be a boolean value");
    }
    // Only the kind is checked, not the range.
    if (key.equals(Metadata::PresetBPM) && !value.isNumeric())
        return Result(false, "PresetBPM metadata value must be a numeric value");
    return Result(true, "OK");
}

Result SarvikApplicationHooks::checkSessionMetadata(String const& key, Variant const& value,
                                                    Tavrel::ProgrammableComponent const& metronome)
{
    // The metronome is asked under its own key "Signature", not under the session key.
    if (key.equals(Metadata::Session::MetronomeSignature) && value.isString())
        return metronome.isMetadataValueChangeAllowed("Signature", value);
    if (key.equals(Metadata::Session::MetronomeLevel) && !value.isNumeric())
        return Result(false, "KO");
    return Result(true, "OK");
}

Variant SarvikApplicationHooks::sanitizeSessionValue(String const& key, Variant const& value)
{
    using Session = Metadata::Session;
    struct Range
    {
        char const* key;
        double minimum;
        double maximum;
        bool nullAllowed;
    };
    static Range const ranges[] = {
        {Session::InputLevel, 0.0, 1.0, false},        {Session::TunerSensitivity, 0.0, 1.0, false},
        {Session::MetronomeLevel, 0.0, 1.0, false},    {Session::TransposerShift, 0.0, 1.0, false},
        {Session::GUIScalingFactor, 0.55, 2.0, false}, {Session::TempoLocked, 2.0, 960.0, true},
    };
    for (Range const& r : ranges)
    {
        if (!key.equals(r.key))
            continue;
        // Null stands for "no tempo lock" in checkPresetMetadata, so it must not be turned into a
        // number.
        if (r.nullAllowed && value.isNull())
            return value;
        double v = 0.0;
        if (value.isInteger())
            v = value.intValue();
        else if (value.isDouble())
            v = value.doubleValue();
        else
            v = std::nan("");
        // Values of a wrong kind were set to NaN above, so both cases end here: a string under
        // "GUIScalingFactor" becomes its default 0.75.
        if (!(v == v))
        {
            auto const* const keys = Session::getKeys();
            for (int i = 0; i < Session::count; ++i)
                if (key.equals(keys[i]))
                    return Session::getDefault(i);
            // Not reached while each key in ranges is also listed by Session::getKeys().
            return Variant();
        }
        // The result is built from a double even if an integer came in: integer 3 for
        // "GUIScalingFactor" becomes 2.0.
        return Variant(std::max(std::min(v, r.maximum), r.minimum));
    }
    return value;
}

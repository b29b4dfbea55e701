#pragma once

#include "tavrel_components/programs/ProgrammableComponent.h"
#include "tavrel_core/json/Variant.h"
#include "tavrel_core/runtime/Result.h"
#include "tavrel_core/text/String.h"

/** The toolkit-free rules behind the application's parameter and metadata hooks: the routing from
    its text, the gains from their normalised values, the stand-alone tempo range, and the vetoes
    of preset-scoped and session metadata. The application object calls these from its hooks. */
struct SarvikApplicationHooks
{
    /** 0 for "MONO", 1 for "MONO/STEREO", 2 for "STEREO", 0 for any other text. */
    static int routingModeFromText(Tavrel::String const& text);
    /** The text of a value: a string's text, else empty. */
    static Tavrel::String textOf(Tavrel::Variant const& value);
    /** An integer or double as a float, 0 for any other kind. */
    static float floatOf(Tavrel::Variant const& value);

    /** Output gain of host parameter "Output Level": −24 to +24 dB over 0 to 1. */
    static float outputGainFromValue(float value);
    /** Input gain of session value "InputLevel": 2 × (−12 to +12 dB) over 0 to 1. */
    static float inputGainFromValue(float value);
    /** The stand-alone tempo: an integer or double (any other kind counts as 0) within 2 to 960. */
    static double standaloneTempoFrom(Tavrel::Variant const& value);

    /** The veto of a preset-scoped metadata change. `routingLocked` and `tempoLocked` are the
        session values of "RoutingLocked" and "TempoLocked"; the cabinet keys are asked of the main
        chain. */
    static Tavrel::Result checkPresetMetadata(Tavrel::String const& key, Tavrel::Variant const& value,
                                              Tavrel::Variant const& routingLocked, Tavrel::Variant const& tempoLocked,
                                              Tavrel::ProgrammableComponent const& chain);

    /** A session value read from outside (a state chunk) made safe to apply: the numeric keys
        within their ranges ("InputLevel", "TunerSensitivity", "MetronomeLevel" and "TransposerShift"
        0 to 1, "GUIScalingFactor" 0.55 to 2, "TempoLocked" 2 to 960 or null), a value of the wrong
        kind or a NaN replaced by the key's default; other keys unchanged. */
    static Tavrel::Variant sanitizeSessionValue(Tavrel::String const& key, Tavrel::Variant const& value);

    /** The veto of a session metadata change; the signature is asked of the metronome. */
    static Tavrel::Result checkSessionMetadata(Tavrel::String const& key, Tavrel::Variant const& value,
                                               Tavrel::ProgrammableComponent const& metronome);
};

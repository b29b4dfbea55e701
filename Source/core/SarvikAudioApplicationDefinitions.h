#pragma once

// The vocabulary through which the host, the editor and the presets address the rig: the 992 host
// parameters with their names, defaults and slot blocks, and the preset-scoped and session metadata
// keys. SarvikAudioApplication takes these as its own nested names (it derives from the struct).

#include "Source/core/SarvikSlot.h"
#include "tavrel_core/json/Variant.h"

#include <string>

struct SarvikAudioApplicationDefinitions
{
    /** Host parameters and the index arithmetic between a slot's module parameters and them. */
    struct Parameter
    {
        static constexpr int count = 992;

        // Fixed host parameters.
        enum Index : int
        {
            Unused = 0,
            NoiseGateThreshold = 1,
            StompsStatus = 2,
            AmplifierStatus = 3,
            CabinetStatus = 4,
            EffectsStatus = 5,
            Cab1MicXPosition = 246,
            Cab2MicXPosition = 254,
            CabsBalance = 262,
            OutputLevel = 263,
            Cab1Room = 952,
            Cab2Room = 953,
            Cab1Panning = 954,
            Cab2Panning = 955,
            Cab1PeakFreq1 = 956,
            Cab2PeakFreq1 = 965,
            CabsProcessingMode = 974,
            Cab1PeakStatus1 = 975,
            Cab2PeakStatus1 = 978,
            GEQStatus = 981,
            GEQGain1 = 982,
            GEQLevel = 991
        };

        /** The host index of module parameter m (0-based) of the module in slot s, or −1. */
        static int from(int slot, int moduleParameter) noexcept;
        /** The slot whose block holds host index i, or −1. */
        static int getSlot(int index) noexcept;
        /** The module parameter index within its slot of host index i, or −1. */
        static int getOffsetInSlot(int index) noexcept;

        /** How many module parameters a slot exposes to the host: 52 for stomp boxes and effects, 96
            for the amplifier, 0 for the cabinet stage and any other value. */
        static int getQuota(int slot) noexcept;

        /** The host name (also its identifier) of host parameter i; empty outside 0 … 991. */
        static std::string getName(int index);
        /** The normalised default of host parameter i; 0 outside 0 … 991. */
        static float getDefaultValue(int index) noexcept;
    };

    struct Metadata
    {
        struct Slot
        {
            static char const* const Stompbox1;
            static char const* const Stompbox2;
            static char const* const Stompbox3;
            static char const* const Stompbox4;
            static char const* const Stompbox5;
            static char const* const Stompbox6;
            static char const* const Stompbox7;
            static char const* const Stompbox8;
            static char const* const Amplifier;
            static char const* const Cabinet;
            static char const* const Effect1;
            static char const* const Effect2;
            static char const* const Effect3;
            static char const* const Effect4;
            static char const* const Effect5;
            static char const* const Effect6;
            static char const* const Effect7;
            static char const* const Effect8;
        };

        static char const* const Cab1Model;
        static char const* const Cab2Model;
        static char const* const Cab1IRPath;
        static char const* const Cab2IRPath;
        static char const* const Cab1Type;
        static char const* const Cab2Type;
        static char const* const CabsLinkDistance;
        static char const* const CabsLinkAngle;
        static char const* const CabsLinkHPF;
        static char const* const CabsLinkLPF;
        static char const* const CabsLinkLevel;
        static char const* const CabsLinkRoom;
        static char const* const Routing;
        static char const* const PresetBPM;
        static char const* const MidiBindings;
        static char const* const Metafields;
        static char const* const ExchangeSourceData;

        struct Value
        {
            static char const* const RoutingMono;
            static char const* const RoutingMonoToStereo;
            static char const* const RoutingStereo;
            static char const* const CabTypeInternal;
            static char const* const CabTypeExternal;
        };

        /** Keys of the preset tags object under "Metafields". */
        struct Metafield
        {
            static char const* const Username;
            static char const* const Genre;
            static char const* const Style;
            static char const* const Instrument;
            static char const* const Pickup;
            static char const* const Notes;
        };

        /** Keys that belong to the plug-in instance and live only in the state chunk. */
        struct Session
        {
            static char const* const InputLevel;
            static char const* const TunerSensitivity;
            static char const* const TunerMiniVisibility;
            static char const* const MetronomeStatus;
            static char const* const MetronomeSignature;
            static char const* const MetronomeLevel;
            static char const* const MetronomeMeterVisibility;
            static char const* const GUIScalingFactor;
            static char const* const RoutingLocked;
            static char const* const TransposerAlgorithm;
            static char const* const TransposerShift;
            static char const* const TransposerSemitoneMode;
            static char const* const TransposerPosition;
            static char const* const LooperProjectFilePath;
            static char const* const TempoLocked;
            static char const* const ActiveView;

            struct Value
            {
                static char const* const ActiveViewStomps;
                static char const* const ActiveViewAmp;
                static char const* const ActiveViewCab;
                static char const* const ActiveViewEffects;
                static char const* const ActiveViewLooper;
            };

            static constexpr int count = 16;
            /** The session keys in their registration order. */
            static char const* const* getKeys() noexcept;
            /** The default of session key i (registration order); null outside 0 … 15. */
            static Tavrel::Variant getDefault(int i);
        };

        static constexpr int presetScopedCount = 35;
        /** The preset-scoped keys in their registration order. */
        static char const* const* getPresetScopedKeys() noexcept;
        /** The default of preset-scoped key i (registration order); null outside 0 … 34. */
        static Tavrel::Variant getPresetScopedDefault(int i);
    };
};

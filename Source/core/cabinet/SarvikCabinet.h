#pragma once

#include "models/amplifier/gen1/SpeakerReactiveLoad.h"
#include "models/cabinet/RadialIR4DCabinetProcessor.h"
#include "tavrel_audio/audiofile/AudioFile.h"
#include "tavrel_core/containers/OwnedPointersArray.h"
#include "tavrel_core/containers/Uncopyable.h"
#include "tavrel_core/runtime/Result.h"
#include "tavrel_core/runtime/ScopedPointer.h"
#include "tavrel_core/text/String.h"
#include "tavrel_core/zip/ZipFile.h"

/** One internal cabinet read from its ".vqc" archive: the impulse-response grid over microphone
    ring, sector, distance (Z) and angle (W), the optional filter response, the render settings of
    the positional cabinet and the speaker's electrical load for the amplifier.

    The archive holds "Config.json" (objects "IRs", "Load" and "Render"), one WAV entry per grid
    position named "P__ZZ__SRR__WW.wav" (fixed character positions: Z index at 3-4, side letter at 7,
    ring at 8-9, W index at 12-13; the other characters are not read) and optionally "Filter.wav".
    Entries are looked up by name, never used as paths.

    Everything in the archive comes from outside and is checked before it is used: the grid counts,
    the rate, every grid position named by an entry, the length of every response and that the grid
    is complete. A cabinet that fails a check keeps the failure in `result` and is never handed to a
    processor.

    The grid points straight into the decoded sample data held in `files`, so the cabinet must
    outlive every processor that uses its grid. A cabinet is read once, when it is built, and never
    changes afterwards. */
class SarvikCabinet : private Tavrel::Uncopyable
{
public:
    using IRHandler = Tavrel::RadialIR4DCabinetProcessor::IRHandler;

    //==================================================================================================
    // Failure messages of reading.
    static constexpr char const* configMissingMessage =
        "Error retrieving Cabinet config file, content may be corrupted";
    static constexpr char const* configReadMessage = "Error reading cabinet file";
    static constexpr char const* configParseMessage = "Error parsing Cabinet config file";
    static constexpr char const* configIncompleteMessage = "Cabinet config file is missing mandatory data";
    static constexpr char const* filterExtractMessage = "Error extracting Filter.wav IR, data may be corrupted";
    static constexpr char const* filterLoadMessage = "Error loading Filter.wav IR, data may be corrupted";
    static constexpr char const* irExtractMessage = "Error extracting IR, data may be corrupted";
    static constexpr char const* irLoadMessage = "Error loading IR, data may be corrupted";

    // Failure messages of the checks on what the archive declares.
    static constexpr char const* sectionNotObjectMessage =
        "Cabinet config file: \"IRs\", \"Load\" and \"Render\" must be objects";
    static constexpr char const* countTypeMessage =
        "Cabinet config file: the IR counts \"nc\", \"na\", \"nd\", \"nr\" and \"ns\" must be integers";
    static constexpr char const* countRangeMessage = "Cabinet config file: IR grid counts out of range";
    static constexpr char const* rateRangeMessage = "Cabinet config file: IR sample rate out of range";
    static constexpr char const* renderRangeMessage = "Cabinet config file: render setting out of range";
    static constexpr char const* renderGainRangeMessage = "Cabinet config file: render gain beyond 48 dB";
    static constexpr char const* irNameMessage = "Cabinet IR name does not give a grid position: ";
    static constexpr char const* irPositionMessage = "Cabinet IR grid position out of range: ";
    static constexpr char const* irShortMessage = "Cabinet IR is shorter than declared: ";
    static constexpr char const* filterShortMessage = "Filter.wav IR is shorter than declared";
    static constexpr char const* gridIncompleteMessage = "Cabinet IR grid is incomplete: no IR for some grid positions";

    //==================================================================================================
    // Limits on what an archive may declare. Grid indices are two decimal digits, so no axis can
    // have more than 100 positions; the sector letter gives at most two sectors off the centre.
    static constexpr int maximumAxisCount = 100;
    static constexpr int maximumSectorCount = 2;
    static constexpr int maximumCellCount = 4096;
    static constexpr int maximumIRLength = 1 << 18;
    static constexpr double minimumIRSampleRate = 1000.0;
    static constexpr double maximumIRSampleRate = 768000.0;
    /** The render gains "rgl", "zgl", "wgl" (per unit of radius, Z and W, each 0 to 1) and "ggv",
        and the gain they give at every microphone position, lie within ± this many dB. */
    static constexpr double maximumRenderGainDb = 48.0;

    /** How much a cabinet archive may inflate when it is read. */
    static Tavrel::ZipFile::Limits archiveLimits();

    //==================================================================================================
    /** Every decoded WAV of the archive, also those that failed to decode; grid and filter point
        into their samples. */
    Tavrel::OwnedPointersArray<Tavrel::AudioFile> files;
    /** The speaker's load, from "Load". */
    Tavrel::SpeakerReactiveLoad load;
    /** Built from "IRs"; none until then. */
    Tavrel::ScopedPointer<IRHandler> grid;
    /** Outcome of reading. */
    Tavrel::Result result;

    /** Reads the archive (see initialize()); the outcome is in `result`. */
    explicit SarvikCabinet(Tavrel::ZipFile const& archive);
    ~SarvikCabinet();

    /** Reads the archive: "Config.json", the grid entries and "Filter.wav", in archive order. The
        first failure ends reading and becomes the result; the cabinet stays as far as it got. */
    Tavrel::Result initialize(Tavrel::ZipFile const& archive);

    /** The shared cabinet that stands in when none is loaded: a 2 × 2 × 2 × 2 grid of unit impulses
        at 44100 Hz, neutral render settings and a neutral load. Lives until the process ends. */
    static SarvikCabinet const& getTransparentCabinet();

    /** Ring, sector, Z index and W index of a grid entry name: two-digit decimal fields at fixed
        positions (leading spaces and a sign allowed, no number reads as 0), the side letter "R" or
        "C" giving sector 0 and any other character sector 1. False, setting nothing, when the name
        is shorter than the 14 characters the rule reads. */
    static bool resolveIndexes(Tavrel::String const& name, int& ring, int& sector, int& z, int& w);

private:
    struct TransparentTag
    {};
    explicit SarvikCabinet(TransparentTag);

    Tavrel::Result fail(Tavrel::String const& message);
    Tavrel::AudioFile* decode(Tavrel::ZipFile const& archive, int index, char const* extractMessage,
                              char const* loadMessage, Tavrel::Result& outcome);
};

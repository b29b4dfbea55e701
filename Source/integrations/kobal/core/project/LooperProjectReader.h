#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

/** The checked contents of a looper project's JSON text: every value the engine takes from a
    project, each of the right type and inside its range. A missing key reads as 0, false or an
    empty text; a value of the wrong type or out of range refuses the whole project with a message
    naming it. The reader works over any JSON value type through an access class (the engine's and
    the core library's); it never reads a file. */
namespace LooperProject
{

/** Tracks read from a project: entries after these are ignored. */
constexpr int maximumTracks = 8;
constexpr int maximumBeatsPerBar = 64;

struct Take
{
    /** The file name of the take's audio, to be looked up in the project's data folder. */
    std::string name;
    bool imported = false;
    int start = 0, end = 0, startOffset = 0, endOffset = 0;
};

struct Track
{
    std::string name;
    bool solo = false, mute = false, rec = false;
    double level = 0.0, pan = 0.0;
    std::vector<Take> takes;
};

struct Description
{
    std::string name;
    double rate = 0.0;
    bool metronome = false, countIn = false, loop = false, snap = false;
    int loopStart = 0, loopEnd = 0;
    double tempo = 0.0;
    int numerator = 0, denominator = 0;
    double viewOffset = 0.0, viewSize = 0.0, headSeconds = 0.0;
    double master = 0.0, metronomeLevel = 0.0;
    std::vector<Track> tracks;
};

/** The last component of a take path (after '/' or '\'), or empty when that is no plain file name
    ("", ".", "..", a leading '~', a NUL). */
std::string confinedTakeName(std::string const& path);

/** Reads a project's text with the core library's JSON reader (the text ends at its first NUL).
    Returns an empty text on success, else the reason; "not JSON" when the text is no JSON object. */
std::string readText(char const* bytes, std::size_t size, Description& out);

/** Checks and copies the values of a parsed project. Access provides, for its Value type:
    member(v, key) (a void value when absent), isVoid, isNumber, number, isBool, boolean, isString,
    string (UTF-8), isObject, isArray, size and element(v, i). Returns the first error, or an empty
    text. */
template <typename Access, typename Value>
std::string read(Value const& root, Description& out);

//==================================================================================================
namespace detail
{

template <typename Access, typename Value>
struct Checker
{
    std::string error;

    void fail(std::string const& message)
    {
        if (error.empty())
            error = message;
    }

    double number(Value const& object, char const* key, double lo, double hi, char const* what)
    {
        auto const& v = Access::member(object, key);
        if (Access::isVoid(v))
        {
            if (lo <= 0.0 && 0.0 <= hi)
                return 0.0;
            fail(std::string(what) + " is missing");
            return lo;
        }
        if (!Access::isNumber(v))
        {
            fail(std::string(what) + " is not a number");
            return lo;
        }
        double const d = Access::number(v);
        if (!std::isfinite(d) || d < lo || d > hi)
        {
            fail(std::string(what) + " is out of range (" + std::to_string(d) + ")");
            return lo;
        }
        return d;
    }

    int integer(Value const& object, char const* key, double lo, double hi, char const* what)
    {
        double const d = number(object, key, lo, hi, what);
        if (d != std::floor(d))
        {
            fail(std::string(what) + " is not a whole number");
            return static_cast<int>(lo);
        }
        return static_cast<int>(d);
    }

    bool flag(Value const& object, char const* key, char const* what)
    {
        auto const& v = Access::member(object, key);
        if (Access::isVoid(v))
            return false;
        if (!Access::isBool(v))
        {
            fail(std::string(what) + " is not true or false");
            return false;
        }
        return Access::boolean(v);
    }

    std::string text(Value const& object, char const* key, char const* what)
    {
        auto const& v = Access::member(object, key);
        if (Access::isVoid(v))
            return {};
        if (!Access::isString(v))
        {
            fail(std::string(what) + " is not a text");
            return {};
        }
        return Access::string(v);
    }
};

} // namespace detail

template <typename Access, typename Value>
std::string read(Value const& json, Description& out)
{
    if (!Access::isObject(json))
        return "not JSON";
    detail::Checker<Access, Value> in;
    constexpr double intMax = double(std::numeric_limits<int>::max());
    Description p;
    p.name = in.text(json, "project_name", "The project name");
    p.rate = in.number(json, "project_sample_rate", 0.0, 1.0e6, "The sample rate");
    if (!(p.rate > 0.0))
        in.fail("The sample rate must be above 0");
    p.metronome = in.flag(json, "project_metronome_state", "The metronome state");
    p.countIn = in.flag(json, "project_count_in_state", "The count-in state");
    p.loop = in.flag(json, "project_loop_state", "The loop state");
    p.loopStart = in.integer(json, "project_loop_start_index", 0.0, intMax, "The loop start");
    p.loopEnd = in.integer(json, "project_loop_end_index", 0.0, intMax, "The loop end");
    if (p.loopEnd < p.loopStart)
        in.fail("The loop ends before it starts");
    p.tempo = in.number(json, "project_tempo_bpm", 0.0, 1.0e9, "The tempo");
    if (!(p.tempo > 0.0))
        in.fail("The tempo must be above 0");
    p.numerator = in.integer(json, "project_tempo_signature_numerator", 0.0, maximumBeatsPerBar, "The time signature");
    p.denominator =
        in.integer(json, "project_tempo_signature_denominator", 0.0, maximumBeatsPerBar, "The time signature");
    if (p.numerator < 1 || p.denominator < 1)
        in.fail("The time signature must count at least 1");
    p.snap = in.flag(json, "project_snap", "The snap state");
    p.viewOffset = in.number(json, "project_waveform_view_offset_seconds", 0.0, 1.0e7, "The view offset");
    p.viewSize = in.number(json, "project_waveform_view_size_seconds", 0.0, 1.0e7, "The view size");
    p.headSeconds = in.number(json, "project_play_head_position_seconds", 0.0, 1.0e7, "The play head position");
    p.master = in.number(json, "project_master_level_norm", 0.0, 1.0, "The master level");
    p.metronomeLevel = in.number(json, "project_metronome_level_norm", 0.0, 1.0, "The metronome level");

    auto const& trackList = Access::member(json, "tracks");
    if (!Access::isVoid(trackList) && !Access::isArray(trackList))
        in.fail("The track list is not a list");
    if (Access::isArray(trackList))
        for (int i = 0; i < Access::size(trackList) && i < maximumTracks && in.error.empty(); ++i)
        {
            auto const& t = Access::element(trackList, i);
            if (!Access::isObject(t))
            {
                in.fail("Track " + std::to_string(i + 1) + " is not an object");
                break;
            }
            Track track;
            track.name = in.text(t, "name", "A track name");
            track.solo = in.flag(t, "solo", "A track's solo state");
            track.mute = in.flag(t, "mute", "A track's mute state");
            track.rec = in.flag(t, "rec", "A track's recording state");
            track.level = in.number(t, "level", 0.0, 1.0, "A track level");
            track.pan = in.number(t, "pan", -1.0, 1.0, "A track pan");
            auto const& takeList = Access::member(t, "takes");
            if (Access::isArray(takeList))
                for (int k = 0; k < Access::size(takeList) && in.error.empty(); ++k)
                {
                    auto const& e = Access::element(takeList, k);
                    if (!Access::isObject(e))
                    {
                        in.fail("A take is not an object");
                        break;
                    }
                    Take take;
                    std::string const path = in.text(e, "file", "A take's file");
                    take.name = confinedTakeName(path);
                    if (take.name.empty())
                        in.fail("The take file \"" + path + "\" is not a file name");
                    take.imported = in.flag(e, "imported", "A take's import state");
                    take.start = in.integer(e, "start_index", 0.0, intMax, "A take start");
                    take.end = in.integer(e, "end_index", 0.0, intMax, "A take end");
                    take.startOffset = in.integer(e, "start_index_offset", 0.0, intMax, "A take's front trim");
                    take.endOffset = in.integer(e, "end_index_offset", -intMax, 0.0, "A take's end trim");
                    if (take.end < take.start)
                        in.fail("A take ends before it starts");
                    track.takes.push_back(std::move(take));
                }
            p.tracks.push_back(std::move(track));
        }
    if (in.error.empty())
        out = std::move(p);
    return in.error;
}

} // namespace LooperProject

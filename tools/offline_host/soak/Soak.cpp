// A soak of a built VST3 bundle under a hostile host: the bundle is loaded through JUCE's VST3
// hosting into this process and driven for a given time with a seeded random schedule, as a busy
// DAW and a careless user treat it:
//   - blocks run on an audio thread of their own while two more threads automate random host
//     parameters, and MIDI in the blocks moves controllers (runs of CC values), selects banks and
//     changes programs;
//   - the message thread changes programs, toggles bypass, saves the state and restores it (or
//     one saved earlier in the run, another rig) into the running instance, changes the sample
//     rate (22.05 to 192 kHz) and the block size (1 to 4096), deactivates and reactivates, and
//     from time to time checks a state round trip: the state saved in the middle of playback,
//     reloaded into a second instance, is what that instance saves back, and the two render the
//     same next block within rounding (both freshly reactivated);
//   - the input switches between silence, full-scale noise, a DC step, denormal-range values, a
//     sine and bursts of NaN and infinities; some blocks are larger than the size announced.
// At most a fifth of the blocks run bypassed (the host ends a bypass once a fifth of the blocks so
// far ran bypassed), so that the rig does the work.
// After every block: no NaN or infinity in the output, no heap allocation on the audio thread
// (counted by the replaced allocator; the bundle runs in this process, so its allocations are
// counted too), the block's time against its real-time budget: no block of 32 samples or more
// takes more than three times its budget (--max-block-budget-ratio), apart from those that start
// within a quarter of a second after a change of the sample rate, and few of the others take more
// than their budget (--max-over-budget-percent). A block is charged the time it had a processor and any time
// it slept or waited, not the time the machine ran other work while it was ready to run (other
// processes, or other guests of a virtual machine's host; chargedSeconds below): a busy machine
// does not fail the run, a block that computes, sleeps or waits too long does. The wall times are
// printed beside. The block times are not checked in the sanitizer builds (their code runs several
// times slower). A
// watchdog ends the program when the audio thread or the message thread stops moving. The
// sanitizer builds run it for races (ThreadSanitizer) and leaks (AddressSanitizer).
//
// The bundle runs with a data home of the run's own (XDG_DATA_HOME, removed at the end). With
// --preset-banks the soak installs user banks and MIDI bindings there (see the fixture below), checks
// that every preset is reached by its program change, and then switches presets by program changes
// in the blocks, following which preset is current through saved states.
//
// With --tolerate-nonfinite-passthrough, NaN and infinities in the output of a burst block are
// tolerated where the input had them (a plain pass-through); anywhere else they still fail. With
// --tolerate-bypassed-nonfinite-passthrough the same holds for bypassed blocks only (the host's
// bypass passes the input through); a block the bundle processes never puts them out.
//
// Usage: offline_host_soak --bundle PATH [--seconds S] [--seed N] [--tolerate-nonfinite-passthrough]
//                          [--tolerate-bypassed-nonfinite-passthrough]
//                          [--max-over-budget-percent P] [--max-block-budget-ratio R]
//                          [--no-oversized-blocks]
//                          [--allowed-allocations-per-block N] [--allowed-allocating-blocks N]
//                          [--allowed-round-trip-mismatches N] [--preset-banks]
// Exit code 0 when every check held, 1 on a failed check, 2 on bad arguments or a load failure.

#include "../OfflineHost.h"

#include "tavrel_core/tests/AllocationCounter.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <limits>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SOAK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SOAK_SANITIZED 1
#endif
#endif
#ifndef SOAK_SANITIZED
#define SOAK_SANITIZED 0
#endif

namespace
{

using Clock = std::chrono::steady_clock;

constexpr int maxChannels = 8;
constexpr int largestBlock = 8192; // twice the largest announced size
constexpr double rates[] = {22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0};
constexpr int announcedSizes[] = {1, 2, 16, 32, 64, 100, 128, 256, 441, 512, 1024, 2048, 4096};

struct Options
{
    juce::File bundle;
    double seconds = 10.0;
    std::uint64_t seed = 1;
    bool tolerateNonFinitePassThrough = false;
    bool tolerateBypassedNonFinitePassThrough = false;
    bool oversizedBlocks = true;
    long allowedAllocationsPerBlock = 0;
    long long allowedAllocatingBlocks = 0;
    long long allowedRoundTripMismatches = 0;
    double maxOverBudgetPercent = 1.0;
    double maxBlockBudgetRatio = 3.0;
    bool presetBanks = false;
};

// A bypass runs for at most this share of the blocks.
constexpr long long bypassShareDivisor = 5;
// Blocks that start this long after a change of the sample rate are held to the worst-block limit.
constexpr auto rateChangeSettling = std::chrono::milliseconds(250);

enum class Input
{
    silence,
    noise,
    dcStep,
    denormal,
    sine,
    nonFiniteBurst,
    count
};

const char* inputName(Input i)
{
    switch (i)
    {
        case Input::silence:
            return "silence";
        case Input::noise:
            return "full-scale noise";
        case Input::dcStep:
            return "DC step";
        case Input::denormal:
            return "denormal-range input";
        case Input::sine:
            return "sine";
        case Input::nonFiniteBurst:
            return "NaN/Inf burst";
        case Input::count:
            break;
    }
    return "?";
}

// What the soak counted; written by one thread each, read at the end.
struct Figures
{
    std::atomic<long long> blocks{0};
    std::atomic<long long> samples{0};
    std::atomic<long long> bypassedBlocks{0};
    std::atomic<long long> oversizedBlocks{0};
    std::atomic<long long> parameterChanges{0};
    std::atomic<long long> midiEvents{0};
    std::atomic<long long> midiProgramChanges{0};
    std::atomic<long long> boundProgramChanges{0};
    // Message thread: the current preset seen to change, by a program change or a restored state,
    // and how many of those put other modules into the slots.
    long long presetSwitches = 0;
    long long moduleChangingSwitches = 0;
    long long presetsRestored = 0;
    long long moduleChangingRestores = 0;
    long long presetChecks = 0;
    std::atomic<long long> programChanges{0};
    std::atomic<long long> stateRoundTrips{0};
    std::atomic<long long> reloadedValueRoundTrips{0};
    std::atomic<long long> roundTripMismatches{0};
    std::atomic<long long> stateRestoresWhilePlaying{0};
    std::atomic<long long> olderStatesRestored{0};
    std::atomic<long long> rateChanges{0};
    std::atomic<long long> sizeChanges{0};
    std::atomic<long long> reactivations{0};
    std::atomic<long long> bypassToggles{0};
    std::atomic<long long> bypassesEndedByShare{0};
    std::atomic<long long> structuralChanges{0};
    std::atomic<long long> overBudget{0};
    std::atomic<long long> budgetedBlocks{0};
    std::atomic<long long> allocatingBlocks{0};
    std::atomic<long long> allocations{0};
    std::atomic<long long> warmUpBlocks{0};
    std::atomic<long long> nonFiniteBlocks{0};
    std::atomic<long long> nonFinitePassThrough{0};
    // The slowest block in wall time, scheduling delays included (audio thread only).
    double worstRatio = 0.0;
    int worstSize = 0;
    double worstRate = 0.0;
    double worstSeconds = 0.0;
    // Whether the kernel gave the audio thread's run-queue delay; the blocks that spent any time
    // waiting for a processor, and how long in all (audio thread only).
    bool runQueueDelayKnown = false;
    long long queuedBlocks = 0;
    double queuedSeconds = 0.0;
    // The slowest blocks by their charged time (wall time less the run-queue delay), slowest
    // first, each with the last event before it (audio thread only).
    struct SlowBlock
    {
        double ratio = 0.0; // charged time over the budget
        int size = 0;
        double rate = 0.0;
        double seconds = 0.0;       // wall time
        double queuedSeconds = 0.0; // of which ready to run, waiting for a processor
        int event = 0;
        double sinceEventMs = 0.0;
        double sinceRateChangeMs = -1.0; // negative: no rate change yet
        double cpuSeconds = 0.0;         // the audio thread's processor time in the block
        long preempted = 0, waited = 0;  // involuntary and voluntary context switches in the block
        bool bypassed = false;
    };
    static constexpr int slowBlockCount = 5;
    // The slowest of all blocks, and of those outside the settling after a rate change.
    SlowBlock slowBlocks[slowBlockCount]{};
    SlowBlock slowSettledBlocks[slowBlockCount]{};
    std::atomic<long long> settledBlocks{0};
    std::atomic<long long> settledOverBudget{0};
    std::atomic<long long> settledOverLimit{0};
    long long inputBlocks[static_cast<int>(Input::count)]{};
};

std::atomic<int> failures{0};
std::mutex printLock;

// What happened last before a block, for the report of the slowest blocks: the message thread's
// steps and the program changes the blocks carry to the fixture's bindings.
enum class Event : int
{
    none,
    hostProgramChange,
    bypassToggle,
    stateRestore,
    stateRoundTrip,
    rateOrSizeChange,
    reactivation,
    structuralChange,
    stateSave,
    boundProgramChange,
    count
};

const char* eventName(int event)
{
    static const char* const names[] = {"none",
                                        "a host program change",
                                        "a bypass toggle",
                                        "a state restore",
                                        "a state round trip",
                                        "a rate or block-size change",
                                        "a reactivation",
                                        "a structural or cabinet change",
                                        "a state save",
                                        "a bound MIDI program change"};
    return event >= 0 && event < static_cast<int>(Event::count) ? names[event] : "?";
}

std::atomic<int> lastEvent{0};
std::atomic<long long> lastEventNanoseconds{0};
// When the audio thread last resumed after a change of the sample rate; 0 before the first.
std::atomic<long long> rateChangeNanoseconds{0};

long long nanosecondsNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void markEvent(Event event)
{
    lastEventNanoseconds.store(nanosecondsNow(), std::memory_order_relaxed);
    lastEvent.store(static_cast<int>(event), std::memory_order_relaxed);
}

void note(const std::string& text)
{
    const std::lock_guard<std::mutex> lock(printLock);
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

void fail(const std::string& text)
{
    // Only the first few are printed: a fault tends to repeat every block.
    if (failures.fetch_add(1) < 20)
        note("FAIL: " + text);
}

// The calling thread's time spent ready to run while the scheduler ran other threads (its run-queue
// delay, the second figure of /proc/thread-self/schedstat), in nanoseconds. A block that slept or
// waited is charged its wall time less that delay; without the kernel's figure, its wall time.
class RunQueueDelay
{
public:
    // Opened by the thread it measures.
    RunQueueDelay() : fd(::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC))
    {
        if (fd >= 0 && read() < 0)
        {
            ::close(fd);
            fd = -1;
        }
    }
    ~RunQueueDelay()
    {
        if (fd >= 0)
            ::close(fd);
    }
    RunQueueDelay(const RunQueueDelay&) = delete;
    RunQueueDelay& operator=(const RunQueueDelay&) = delete;

    bool available() const { return fd >= 0; }

    // The delay so far; 0 when not available, -1 when the figure could not be read.
    long long read() const
    {
        if (fd < 0)
            return 0;
        char text[128];
        const ssize_t n = ::pread(fd, text, sizeof(text) - 1, 0);
        if (n <= 0)
            return -1;
        text[n] = '\0';
        unsigned long long running = 0, waiting = 0;
        if (std::sscanf(text, "%llu %llu", &running, &waiting) != 2)
            return -1;
        return static_cast<long long>(waiting);
    }

private:
    int fd = -1;
};

// A pause that one thread requests and a worker honours between two of its steps.
class Pausable
{
public:
    // Called by the worker between steps; returns false when the worker must end.
    bool checkpoint()
    {
        if (!pauseWanted.load(std::memory_order_acquire))
            return !stopWanted.load(std::memory_order_acquire);
        std::unique_lock<std::mutex> lock(mutex);
        paused = true;
        changed.notify_all();
        changed.wait(lock, [this] { return !pauseWanted.load() || stopWanted.load(); });
        paused = false;
        return !stopWanted.load();
    }
    void pause()
    {
        std::unique_lock<std::mutex> lock(mutex);
        pauseWanted = true;
        changed.wait(lock, [this] { return paused || finished; });
    }
    void resume()
    {
        std::unique_lock<std::mutex> lock(mutex);
        pauseWanted = false;
        changed.notify_all();
    }
    void stop()
    {
        std::unique_lock<std::mutex> lock(mutex);
        stopWanted = true;
        changed.notify_all();
    }
    void markFinished()
    {
        std::unique_lock<std::mutex> lock(mutex);
        finished = true;
        changed.notify_all();
    }
    bool stopping() const { return stopWanted.load(); }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<bool> pauseWanted{false};
    std::atomic<bool> stopWanted{false};
    bool paused = false;
    bool finished = false;
};

bool allFinite(const juce::AudioBuffer<float>& buffer, int channels, int n)
{
    for (int ch = 0; ch < channels; ++ch)
    {
        const float* p = buffer.getReadPointer(ch);
        for (int i = 0; i < n; ++i)
            if (!std::isfinite(p[i]))
                return false;
    }
    return true;
}

// The parameters the soak moves: the bundle's own, apart from the bypass and the wrapper's MIDI CC
// parameters (which MIDI controllers move), with those that change the rig's structure (slots,
// models, cabinets) picked out by name.
struct ParameterSet
{
    std::vector<juce::AudioProcessorParameter*> all;
    std::vector<juce::AudioProcessorParameter*> structural;
    std::vector<juce::AudioProcessorParameter*> cabinet;
    int midiCcParameters = 0;
};

ParameterSet discoverParameters(juce::AudioPluginInstance& instance)
{
    ParameterSet set;
    auto* bypass = instance.getBypassParameter();
    for (auto* p : instance.getParameters())
    {
        const juce::String name = p->getName(64);
        if (p == bypass)
            continue;
        if (name.startsWith("MIDI CC "))
        {
            ++set.midiCcParameters;
            continue;
        }
        set.all.push_back(p);
        const juce::String lower = name.toLowerCase();
        if (lower.contains("cab"))
            set.cabinet.push_back(p);
        else if (lower.contains("slot") || lower.contains("model") || lower.contains("module"))
            set.structural.push_back(p);
    }
    return set;
}

// ---- Preset bank fixture ------------------------------------------------------------------------
//
// With --preset-banks the soak runs the plug-in with a data home of its own holding two user banks
// whose presets put other modules into the slots (empty slots, other stomp boxes, no amplifier, no
// effects, all effects, the same model twice) and move the cabinets' microphones, and global MIDI
// bindings that select each of those presets by a program change (120 and 121 step to the next and
// the previous preset of the current bank). Program changes in the blocks then insert, replace and
// remove modules while the two automation threads run.

// The plug-in's user-data folder under the data home, and its application name in bank files.
constexpr const char* pluginPresetsFolder = "Velmora/Brevanti Lumo OD/Presets";
constexpr const char* pluginApplicationName = "Brevanti Lumo OD";
constexpr const char* pluginApplicationVendor = "Velmora";
constexpr const char* pluginApplicationVersion = "1.0.0";

constexpr const char* slotKeys[] = {"Stompbox 1", "Stompbox 2", "Stompbox 3", "Stompbox 4", "Stompbox 5", "Stompbox 6",
                                    "Stompbox 7", "Stompbox 8", "Amplifier",  "Effect 1",   "Effect 2",   "Effect 3",
                                    "Effect 4",   "Effect 5",   "Effect 6",   "Effect 7",   "Effect 8"};
constexpr int slotCount = static_cast<int>(std::size(slotKeys));
constexpr const char* amp = "Brevanti Lumo Overdrive";
constexpr const char* cabinetA = "4X12 LUMO 69V G12M - DYN 57";
constexpr const char* cabinetB = "4X12 LUMO 69V G12M - RIB 122";
constexpr int presetNextProgram = 120, presetPreviousProgram = 121;

struct FixturePreset
{
    const char* bank;
    const char* name;
    const char* slots[slotCount];  // model names; null for an empty slot
    float micX, micY, micZ, angle; // both cabinets' microphones
    bool cabinetsSwapped;
};

// clang-format off
const FixturePreset fixturePresets[] = {
    { "Soak Rigs A", "Soak Empty Rig",      { nullptr }, 0.10f, 0.20f, 0.00f, 0.00f, false },
    { "Soak Rigs A", "Soak Amp Only",       { nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, amp }, 0.90f, 0.80f, 0.50f, 0.30f, true },
    { "Soak Rigs A", "Soak Comp Scream",    { "Comp", "Scream", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, amp }, 0.39f, 0.50f, 0.00f, 0.02f, false },
    { "Soak Rigs A", "Soak All Effects",    { nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, amp, "Chorus", "Dual Delay", "Reverb" }, 0.50f, 0.10f, 1.00f, 1.00f, false },
    { "Soak Rigs A", "Soak Full Board",     { "King", "Rattus", "Comp", "Scream", nullptr, nullptr, nullptr, nullptr, amp, "Reverb", "Chorus", "Dual Delay" }, 0.00f, 1.00f, 0.25f, 0.60f, true },
    { "Soak Rigs A", "Soak Swapped Stomps", { "Scream", "Comp", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, amp, "Reverb" }, 0.70f, 0.30f, 0.75f, 0.10f, false },
    { "Soak Rigs A", "Soak Stomps No Amp",  { "Rattus", "King", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "Chorus" }, 0.20f, 0.90f, 0.10f, 0.90f, true },
    { "Soak Rigs A", "Soak Far Slots",      { nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "Comp", amp, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "Dual Delay" }, 1.00f, 0.00f, 0.90f, 0.50f, false },
    { "Soak Rigs B", "Soak Delay Only",     { nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "Dual Delay" }, 0.33f, 0.66f, 0.00f, 0.40f, false },
    { "Soak Rigs B", "Soak King Amp",       { "King", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, amp }, 0.60f, 0.40f, 0.60f, 0.20f, true },
    { "Soak Rigs B", "Soak Double Comp",    { "Comp", nullptr, nullptr, nullptr, "Comp", nullptr, nullptr, nullptr, amp, "Reverb", nullptr, "Chorus" }, 0.45f, 0.55f, 0.30f, 0.70f, false },
    { "Soak Rigs B", "Soak Empty Too",      { nullptr }, 0.80f, 0.20f, 0.40f, 0.80f, true },
};
// clang-format on
constexpr int fixturePresetCount = static_cast<int>(std::size(fixturePresets));
const char* const fixtureBanks[] = {"Soak Rigs A", "Soak Rigs B"};

// What the preset's slots hold, one model name (or "-") per slot: presets with the same text hold
// the same modules.
std::string slotLayout(const FixturePreset& preset)
{
    std::string text;
    for (const char* model : preset.slots)
        text += std::string(model != nullptr ? model : "-") + "|";
    return text;
}

const FixturePreset* findFixturePreset(const std::string& name)
{
    for (const auto& preset : fixturePresets)
        if (name == preset.name)
            return &preset;
    return nullptr;
}

juce::var fixtureProgram(const FixturePreset& preset)
{
    auto* program = new juce::DynamicObject();
    program->setProperty("Model", juce::var());
    program->setProperty("Name", preset.name);
    program->setProperty("Author", juce::var());
    auto* attributes = new juce::DynamicObject();
    attributes->setProperty("Read Only", false);
    attributes->setProperty("Copyable", true);
    attributes->setProperty("Bank", preset.bank);
    attributes->setProperty("Version", 300);
    program->setProperty("Attributes", juce::var(attributes));

    juce::Array<juce::var> parameters;
    auto parameter = [&parameters](const char* name, double value) {
        auto* element = new juce::DynamicObject();
        element->setProperty(name, value);
        parameters.add(juce::var(element));
    };
    for (const char* status : {"Stomps Status", "Amplifier Status", "Cabinet Status", "Effects Status"})
        parameter(status, 1.0);
    for (int cab = 1; cab <= 2; ++cab)
    {
        const std::string prefix = "Cab" + std::to_string(cab) + " Mic ";
        const double flip = cab == 1 ? 0.0 : 0.05;
        parameter((prefix + "X Position").c_str(), std::abs(static_cast<double>(preset.micX) - flip));
        parameter((prefix + "Y Position").c_str(), std::abs(static_cast<double>(preset.micY) - flip));
        parameter((prefix + "Z Position").c_str(), preset.micZ);
        parameter((prefix + "Angle").c_str(), preset.angle);
    }
    program->setProperty("Parameters", parameters);

    auto* metadata = new juce::DynamicObject();
    for (int slot = 0; slot < slotCount; ++slot)
    {
        const char* model = preset.slots[slot];
        if (model == nullptr)
        {
            metadata->setProperty(slotKeys[slot], juce::var());
            continue;
        }
        auto* module = new juce::DynamicObject();
        module->setProperty("Model", model);
        module->setProperty("Name", "Default");
        module->setProperty("Author", juce::var());
        auto* on = new juce::DynamicObject();
        on->setProperty("Status", 1.0);
        module->setProperty("Parameters", juce::Array<juce::var>{juce::var(on)});
        metadata->setProperty(slotKeys[slot], juce::var(module));
    }
    metadata->setProperty("Cab1Model", preset.cabinetsSwapped ? cabinetB : cabinetA);
    metadata->setProperty("Cab2Model", preset.cabinetsSwapped ? cabinetA : cabinetB);
    program->setProperty("Metadata", juce::var(metadata));
    return juce::var(program);
}

// Writes the two banks and the global bindings into the presets folder under the data home.
bool installPresetFixture(const juce::File& dataHome, std::string& error)
{
    const juce::File folder = dataHome.getChildFile(pluginPresetsFolder);
    if (!folder.createDirectory())
    {
        error = "cannot create " + folder.getFullPathName().toStdString();
        return false;
    }
    for (const char* bankName : fixtureBanks)
    {
        auto* bank = new juce::DynamicObject();
        bank->setProperty("Name", bankName);
        auto* application = new juce::DynamicObject();
        application->setProperty("Name", pluginApplicationName);
        application->setProperty("Vendor", pluginApplicationVendor);
        application->setProperty("Version", pluginApplicationVersion);
        bank->setProperty("Application", juce::var(application));
        auto* attributes = new juce::DynamicObject();
        attributes->setProperty("Read Only", false);
        attributes->setProperty("Version", 300);
        bank->setProperty("Attributes", juce::var(attributes));
        juce::Array<juce::var> programs;
        for (const auto& preset : fixturePresets)
            if (std::string(preset.bank) == bankName)
                programs.add(fixtureProgram(preset));
        bank->setProperty("Programs", programs);
        bank->setProperty("Default Program", 0);
        const juce::File file = folder.getChildFile(juce::String(bankName) + ".bank");
        if (!file.replaceWithText(juce::JSON::toString(juce::var(bank), true), false, false, "\n"))
        {
            error = "cannot write " + file.getFullPathName().toStdString();
            return false;
        }
    }

    juce::Array<juce::var> pc;
    auto bind = [&pc](int number, const char* target, juce::var data) {
        auto* element = new juce::DynamicObject();
        element->setProperty(juce::String(number), target); // the message number comes first
        element->setProperty("Min", 0.0);
        element->setProperty("Max", 1.0);
        element->setProperty("Data", data);
        element->setProperty("Tap", false);
        pc.add(juce::var(element));
    };
    for (int i = 0; i < fixturePresetCount; ++i)
    {
        auto* data = new juce::DynamicObject();
        data->setProperty("Bank", fixturePresets[i].bank);
        data->setProperty("Preset", fixturePresets[i].name);
        bind(i, "Preset - User selected", juce::var(data));
    }
    bind(presetNextProgram, "Preset - Next", juce::var());
    bind(presetPreviousProgram, "Preset - Previous", juce::var());
    auto* bindings = new juce::DynamicObject();
    bindings->setProperty("PC", pc);
    const juce::File file = folder.getChildFile("GlobalMidiBindings.vqmb");
    if (!file.replaceWithText(juce::JSON::toString(juce::var(bindings), true), false, false, "\n"))
    {
        error = "cannot write " + file.getFullPathName().toStdString();
        return false;
    }
    return true;
}

// The JSON text a state saved by the hosted bundle holds (its component state, between the
// VST3 wrapper's header and its private data), or empty.
std::string componentText(const juce::MemoryBlock& state)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize()));
    if (xml == nullptr)
        return {};
    const auto* component = xml->getChildByName("IComponent");
    juce::MemoryBlock bytes;
    if (component == nullptr || !bytes.fromBase64Encoding(component->getAllSubText().trim()))
        return {};
    const std::string text(static_cast<const char*>(bytes.getData()), bytes.getSize());
    const auto begin = text.find("{ \"");
    if (begin == std::string::npos)
        return {};
    const auto end = text.find('\0', begin);
    return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// The name of the program a state saved by the hosted plug-in holds (the first "Name" member of
// its JSON: the program's own), or empty when the state holds none.
std::string programNameInState(const juce::MemoryBlock& state)
{
    const std::string text = componentText(state);
    auto at = text.find("\"Name\"");
    if (at == std::string::npos)
        return {};
    at = text.find_first_not_of(" \t\r\n:", at + 6);
    if (at == std::string::npos || text[at] != '"')
        return {};
    const auto end = text.find('"', at + 1);
    return end == std::string::npos ? std::string() : text.substr(at + 1, end - at - 1);
}

// How a state saved back by a second instance differs from the one it was given: whether
// anything but the host parameters' values differs, and the parameters whose values differ.
struct StateDifference
{
    bool beyondParameters = false;
    std::vector<std::string> parameters; // "name given -> saved back"
};

StateDifference differenceOf(const juce::MemoryBlock& given, const juce::MemoryBlock& again)
{
    StateDifference difference;
    const std::string a = componentText(given), b = componentText(again);
    juce::var ja, jb;
    if (a.empty() || b.empty() || juce::JSON::parse(juce::String::fromUTF8(a.c_str()), ja).failed()
        || juce::JSON::parse(juce::String::fromUTF8(b.c_str()), jb).failed() || !ja.isObject() || !jb.isObject())
    {
        difference.beyondParameters = given != again;
        return difference;
    }
    auto values = [](const juce::var& program) {
        std::vector<std::pair<juce::String, juce::var>> out;
        if (const auto* elements = program["Parameters"].getArray())
            for (const auto& element : *elements)
                if (auto* object = element.getDynamicObject(); object != nullptr && object->getProperties().size() == 1)
                    out.emplace_back(object->getProperties().getName(0).toString(),
                                     object->getProperties().getValueAt(0));
        return out;
    };
    const auto va = values(ja), vb = values(jb);
    if (va.size() != vb.size())
        difference.beyondParameters = true;
    for (size_t i = 0; i < std::min(va.size(), vb.size()); ++i)
    {
        if (va[i].first != vb[i].first)
            difference.beyondParameters = true;
        else if (!(va[i].second == vb[i].second))
            difference.parameters.push_back(va[i].first.toStdString() + " " + va[i].second.toString().toStdString()
                                            + " -> " + vb[i].second.toString().toStdString());
    }
    ja.getDynamicObject()->removeProperty("Parameters");
    jb.getDynamicObject()->removeProperty("Parameters");
    if (juce::JSON::toString(ja, true) != juce::JSON::toString(jb, true))
        difference.beyondParameters = true;
    return difference;
}

class Soak
{
public:
    explicit Soak(Options o) : options(std::move(o)), rng(options.seed) {}

    int run()
    {
        if (auto error = main.load(options.bundle, 48000.0, 512); error.isNotEmpty())
        {
            note("Cannot load " + options.bundle.getFullPathName().toStdString() + ": " + error.toStdString());
            return 2;
        }
        if (auto error = second.load(options.bundle, 48000.0, 512); error.isNotEmpty())
        {
            note("Cannot load a second instance: " + error.toStdString());
            return 2;
        }
        auto& a = *main.instance();
        parameters = discoverParameters(a);
        numPrograms = a.getNumPrograms();
        const auto bus = main.report();
        channels =
            juce::jlimit(1, maxChannels, juce::jmax(a.getTotalNumInputChannels(), a.getTotalNumOutputChannels()));
        outputs = a.getTotalNumOutputChannels();

        note("Soak of " + bus.name.toStdString() + " (" + options.bundle.getFileName().toStdString() + "), seed "
             + std::to_string(options.seed) + ", " + std::to_string(options.seconds) + " s");
        note("  " + std::to_string(bus.mainInputChannels) + " in, " + std::to_string(bus.mainOutputChannels)
             + " out, MIDI in: " + (bus.acceptsMidi ? "yes" : "no") + ", " + std::to_string(parameters.all.size())
             + " host parameters (+" + std::to_string(parameters.midiCcParameters) + " MIDI CC), "
             + std::to_string(numPrograms)
             + " programs, bypass parameter: " + (a.getBypassParameter() != nullptr ? "yes" : "no"));
        if (numPrograms <= 1)
            note("  note: the bundle offers no program list: preset and bank switches by the host are skipped "
                 "(MIDI program changes and bank selects are still sent)");
        if (parameters.structural.empty())
            note("  note: no host parameter names a slot, model or module: slot inserts and removals come only with "
                 "the states restored while playing");
        if (parameters.cabinet.empty())
            note("  note: no host parameter names a cabinet: cabinet swaps are skipped");
        if (!options.oversizedBlocks)
            note("  note: blocks larger than announced are not sent (--no-oversized-blocks)");
        if (!bus.acceptsMidi)
            note("  note: the bundle takes no MIDI: MIDI gestures and program changes are skipped");
        acceptsMidi = bus.acceptsMidi;

        input.setSize(maxChannels, largestBlock);
        buffer.setSize(maxChannels, largestBlock);
        compareA.setSize(maxChannels, largestBlock);
        compareB.setSize(maxChannels, largestBlock);
        midi.ensureSize(4096);

        prepareBoth(48000.0, 512);
        if (options.presetBanks && !checkPresetFixture())
            return report();
        {
            juce::MemoryBlock state;
            a.getStateInformation(state);
            currentPreset = programNameInState(state);
        }

        std::thread audioThread([this] { audioLoop(); });
        std::thread automation1([this] { automationLoop(options.seed * 7919 + 1, automationA); });
        std::thread automation2([this] { automationLoop(options.seed * 7919 + 2, automationB); });
        std::thread watchdog([this] { watchdogLoop(); });

        const auto end =
            Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.seconds));
        while (Clock::now() < end && failures.load() == 0)
        {
            messageStep();
            messageHeartbeat.fetch_add(1);
            juce::MessageManager::getInstance()->runDispatchLoopUntil(
                static_cast<int>(std::uniform_int_distribution<int>(1, 20)(rng)));
        }

        audio.stop();
        automationA.stop();
        automationB.stop();
        audioThread.join();
        automation1.join();
        automation2.join();
        watchdogStop = true;
        watchdog.join();
        a.releaseResources();
        second.instance()->releaseResources();
        return report();
    }

private:
    // ---- Message thread -------------------------------------------------------------------------

    void prepareBoth(double rate, int size)
    {
        for (auto* host : {&main, &second})
        {
            host->instance()->releaseResources();
            host->instance()->setNonRealtime(false);
            host->instance()->setRateAndBufferSizeDetails(rate, size);
            host->instance()->prepareToPlay(rate, size);
            warmUp(*host->instance(), size);
        }
        preparedRate = rate;
        preparedSize = size;
    }

    // JUCE's VST3 hosting sizes its channel tables in the first block after an activation, and
    // its event list at the most events a block has carried: one silent block, not counted, with
    // more note events than a scheduled block sends (note-offs on the last channel, which nothing
    // is bound to), so that the audio thread's count sees the plug-in.
    void warmUp(juce::AudioPluginInstance& instance, int size)
    {
        juce::MidiBuffer events;
        if (acceptsMidi)
            for (int i = 0; i < 16; ++i)
                events.addEvent(juce::MidiMessage::noteOff(16, i), 0);
        compareA.setSize(channels, juce::jmax(1, juce::jmin(size, largestBlock)), false, false, true);
        compareA.clear();
        instance.processBlock(compareA, events);
        figures.warmUpBlocks.fetch_add(1);
    }

    // Every preset of the fixture is selected by its program change, the plug-in having read the
    // banks and the bindings: one block with the program change, then the message thread runs the
    // selection. False (and a failed check) when a preset is not reached.
    bool checkPresetFixture()
    {
        auto& a = *main.instance();
        for (int i = 0; i < fixturePresetCount; ++i)
        {
            juce::MidiBuffer change;
            change.addEvent(juce::MidiMessage::programChange(1, i), 0);
            const int n = juce::jmax(1, juce::jmin(preparedSize, 256));
            compareA.setSize(channels, n, false, false, true);
            compareA.clear();
            a.processBlock(compareA, change);
            std::string name;
            for (int wait = 0; wait < 300 && name != fixturePresets[i].name; ++wait)
            {
                juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
                juce::MemoryBlock state;
                a.getStateInformation(state);
                name = programNameInState(state);
            }
            if (name != fixturePresets[i].name)
            {
                fail("program change " + std::to_string(i) + " did not select the fixture's preset \""
                     + fixturePresets[i].name + "\" (current: \"" + name
                     + "\"): the plug-in did not accept the preset banks or the bindings");
                return false;
            }
        }
        note("  preset banks: " + std::to_string(fixturePresetCount) + " presets in "
             + std::to_string(std::size(fixtureBanks)) + " user banks, each selected by its program change");
        return true;
    }

    // Follows the current preset, read from a state the playing instance saved: a preset other
    // than the last one seen is a switch (by a program change, or by the state restored), and it
    // changed modules when its slots hold other modules than the last one's.
    void notePreset(const std::string& name, bool restored)
    {
        if (name.empty() || name == currentPreset)
            return;
        const auto* from = findFixturePreset(currentPreset);
        const auto* to = findFixturePreset(name);
        const bool modulesChanged = from == nullptr || to == nullptr || slotLayout(*from) != slotLayout(*to);
        if (restored)
        {
            ++figures.presetsRestored;
            figures.moduleChangingRestores += modulesChanged ? 1 : 0;
        }
        else
        {
            ++figures.presetSwitches;
            figures.moduleChangingSwitches += modulesChanged ? 1 : 0;
        }
        currentPreset = name;
    }

    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

    void messageStep()
    {
        auto& a = *main.instance();
        const int action = pick(0, 99);
        if (action < 20 && numPrograms > 1)
        {
            markEvent(Event::hostProgramChange);
            a.setCurrentProgram(pick(0, numPrograms - 1));
            figures.programChanges.fetch_add(1);
        }
        else if (action < 30)
        {
            // A bypass starts only while less than a fifth of the blocks so far ran bypassed.
            const long long bypassed = figures.bypassedBlocks.load(), blocks = figures.blocks.load();
            if (bypass.load())
                bypass.store(false);
            else if (bypassed * bypassShareDivisor < blocks)
                bypass.store(true);
            markEvent(Event::bypassToggle);
            figures.bypassToggles.fetch_add(1);
        }
        else if (action < 40)
        {
            // A careless host: a state restored into the running instance, the one just saved or
            // one saved earlier in the run (another rig: what the parameters were then).
            markEvent(Event::stateRestore);
            juce::MemoryBlock state;
            a.getStateInformation(state);
            notePreset(programNameInState(state), false);
            if (!savedStates.empty() && pick(0, 1) == 0)
            {
                const auto& older = savedStates[static_cast<size_t>(pick(0, static_cast<int>(savedStates.size()) - 1))];
                a.setStateInformation(older.getData(), static_cast<int>(older.getSize()));
                notePreset(programNameInState(older), true);
                figures.olderStatesRestored.fetch_add(1);
            }
            else
                a.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
            if (savedStates.size() < 8)
                savedStates.push_back(std::move(state));
            else
                savedStates[static_cast<size_t>(pick(0, 7))] = std::move(state);
            figures.stateRestoresWhilePlaying.fetch_add(1);
        }
        else if (action < 50)
        {
            markEvent(Event::stateRoundTrip);
            stateRoundTrip();
        }
        else if (action < 58)
        {
            markEvent(Event::rateOrSizeChange);
            audio.pause();
            const int sizeIndex = pick(0, static_cast<int>(std::size(announcedSizes)) - 1);
            const double rate = rates[pick(0, static_cast<int>(std::size(rates)) - 1)];
            const int size = announcedSizes[sizeIndex];
            const bool rateChanged = rate != preparedRate;
            if (rateChanged)
                figures.rateChanges.fetch_add(1);
            if (size != preparedSize)
                figures.sizeChanges.fetch_add(1);
            prepareBoth(rate, size);
            if (rateChanged)
                rateChangeNanoseconds.store(nanosecondsNow(), std::memory_order_relaxed);
            audio.resume();
        }
        else if (action < 64)
        {
            // Deactivated for a while (parameters and programs may still change), then reactivated.
            markEvent(Event::reactivation);
            audio.pause();
            a.releaseResources();
            if (numPrograms > 1)
                a.setCurrentProgram(pick(0, numPrograms - 1));
            juce::MessageManager::getInstance()->runDispatchLoopUntil(pick(1, 10));
            a.setRateAndBufferSizeDetails(preparedRate, preparedSize);
            a.prepareToPlay(preparedRate, preparedSize);
            warmUp(a, preparedSize);
            figures.reactivations.fetch_add(1);
            audio.resume();
        }
        else if (action < 74)
        {
            auto& pool = pick(0, 1) == 0 || parameters.cabinet.empty() ? parameters.structural : parameters.cabinet;
            if (!pool.empty())
            {
                markEvent(Event::structuralChange);
                auto* p = pool[static_cast<size_t>(pick(0, static_cast<int>(pool.size()) - 1))];
                const int steps = juce::jmax(2, p->getNumSteps());
                p->setValueNotifyingHost(static_cast<float>(pick(0, steps - 1)) / static_cast<float>(steps - 1));
                figures.structuralChanges.fetch_add(1);
            }
        }
        else if (action < 90 && options.presetBanks)
        {
            // Which preset the program changes in the blocks made current.
            markEvent(Event::stateSave);
            juce::MemoryBlock state;
            a.getStateInformation(state);
            notePreset(programNameInState(state), false);
            ++figures.presetChecks;
        }
    }

    // Saves the state of the playing instance, reloads it into the second, reactivates both and
    // checks that they render the same block.
    void stateRoundTrip()
    {
        auto& a = *main.instance();
        auto& b = *second.instance();
        automationA.pause();
        automationB.pause();
        audio.pause();
        // Changes the host has queued reach the plug-in with the next block: one block first, so
        // that the saved state holds them.
        int n = juce::jmax(1, juce::jmin(preparedSize, 256));
        juce::MidiBuffer none;
        compareA.setSize(channels, n, false, false, true);
        compareA.clear();
        a.processBlock(compareA, none);
        // Program changes from the blocks before run on the plug-in's own message thread a moment
        // later, and values handed over reach the modules with a block: the state is taken once
        // two saves a block apart agree.
        juce::MemoryBlock state;
        a.getStateInformation(state);
        for (int tries = 0; tries < 100; ++tries)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(SOAK_SANITIZED ? 50 : 10));
            compareA.clear();
            a.processBlock(compareA, none);
            juce::MemoryBlock later;
            a.getStateInformation(later);
            if (later == state)
                break;
            state = std::move(later);
            messageHeartbeat.fetch_add(1);
        }
        b.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        // What the second instance saves is what it was given.
        juce::MemoryBlock again;
        b.getStateInformation(again);
        if (again != state)
        {
            // Only the host values may differ: a reload sets the values of the parameters a slot's
            // module lacks, and of those its entry holds, from the modules (counted, reported).
            const auto difference = differenceOf(state, again);
            if (difference.beyondParameters)
                fail("the state saved by the second instance differs from the one it was given ("
                     + std::to_string(again.getSize()) + " bytes, given " + std::to_string(state.getSize()) + ")");
            else if (!difference.parameters.empty())
            {
                if (figures.reloadedValueRoundTrips.fetch_add(1) < 5)
                {
                    std::string list;
                    for (size_t i = 0; i < std::min<size_t>(3, difference.parameters.size()); ++i)
                        list += (i > 0 ? ", " : "") + difference.parameters[i];
                    note("state round trip: the second instance saves " + std::to_string(difference.parameters.size())
                         + " host value(s) back otherwise: " + list);
                }
            }
        }
        // The second of silence below runs block by block: at a few samples a block that takes
        // minutes in the sanitizer builds, which play on at 32 samples or more from here.
        prepareBoth(preparedRate, SOAK_SANITIZED ? juce::jmax(preparedSize, 32) : preparedSize);
        // Both rigs start from empty memories: the playing one's delays and reverbs ring on
        // (feedback up to 1) where the reloaded one has only just started.
        a.reset();
        b.reset();
        n = juce::jmax(1, juce::jmin(preparedSize, 256));
        const auto seed = static_cast<juce::int64>(rng());
        const float worst = silenceThenCompare(n, seed);
        if (!(worst <= 1.0e-4f))
        {
            figures.roundTripMismatches.fetch_add(1);
            std::string const what =
                "after a state round trip the second instance renders a different block (largest difference "
                + std::to_string(worst) + ", " + std::to_string(n) + " samples at " + std::to_string(preparedRate)
                + " Hz, program \"" + programNameInState(state) + "\")";
            if (options.allowedRoundTripMismatches > 0)
                note(what + ", counted against the allowance");
            else
                fail(what);
            narrowRoundTripMismatch(n, seed);
        }
        figures.stateRoundTrips.fetch_add(1);
        audio.resume();
        automationA.resume();
        automationB.resume();
    }

    // Both instances play a second of silence, then the same noise block; returns the largest
    // difference between their outputs. The rig prepares some of its parts on background threads
    // after a state or a rate change (the cabinets' responses), and their late reflections ring
    // for 0.4 s: the silence lets both compare with the same responses and empty memories.
    /** One block of n silent samples through both instances (the comparison buffers). */
    void silentBlockThroughBoth(int n)
    {
        juce::MidiBuffer none;
        compareA.setSize(channels, n, false, false, true);
        compareB.setSize(channels, n, false, false, true);
        compareA.clear();
        compareB.clear();
        main.instance()->processBlock(compareA, none);
        second.instance()->processBlock(compareB, none);
    }

    float silenceThenCompare(int n, juce::int64 seed)
    {
        auto& a = *main.instance();
        auto& b = *second.instance();
        juce::MidiBuffer none;
        for (int round = 0; round < 3; ++round)
        {
            for (int done = 0; done < 16384; done += n)
            {
                silentBlockThroughBoth(n);
                // Moving: at one sample a block this takes a while in the sanitizer builds.
                messageHeartbeat.fetch_add(1);
            }
            if (round < 2)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }

        // The block the check renders: noise, the same through both.
        juce::Random noise(seed);
        compareA.setSize(channels, n, false, false, true);
        compareB.setSize(channels, n, false, false, true);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < n; ++i)
                compareA.setSample(ch, i, noise.nextFloat() * 2.0f - 1.0f);
        compareB.makeCopyOf(compareA, true);
        a.processBlock(compareA, none);
        b.processBlock(compareB, none);
        float worst = 0.0f;
        for (int ch = 0; ch < outputs; ++ch)
            for (int i = 0; i < n; ++i)
                worst = std::max(worst, std::abs(compareA.getSample(ch, i) - compareB.getSample(ch, i)));
        return worst;
    }

    // After a round trip that rendered otherwise: whether the difference outlives another reset of
    // both instances (memory the reset leaves) and, if so, which of the rig's sections holds it,
    // each switched off in both instances in turn. Printed, for the one who mends it.
    void narrowRoundTripMismatch(int n, juce::int64 seed)
    {
        auto& a = *main.instance();
        auto& b = *second.instance();
        juce::MidiBuffer none;
        auto resetBoth = [&] {
            a.reset();
            b.reset();
        };
        resetBoth();
        const float again = silenceThenCompare(n, seed);
        if (!(again > 1.0e-4f))
        {
            note("  the difference is gone after another reset of both instances (largest difference "
                 + std::to_string(again) + "): something ringing through the reset and the silence");
            return;
        }
        auto find = [](juce::AudioPluginInstance& instance, const juce::String& name) {
            for (auto* p : instance.getParameters())
                if (p->getName(64) == name)
                    return p;
            return static_cast<juce::AudioProcessorParameter*>(nullptr);
        };
        std::string report;
        for (const char* section : {"Stomps Status", "Amplifier Status", "Cabinet Status", "Effects Status"})
        {
            auto* pa = find(a, section);
            auto* pb = find(b, section);
            if (pa == nullptr || pb == nullptr)
                continue;
            const float va = pa->getValue(), vb = pb->getValue();
            pa->setValue(0.0f);
            pb->setValue(0.0f);
            // Host values reach the plug-in with the next block.
            silentBlockThroughBoth(n);
            resetBoth();
            const float without = silenceThenCompare(n, seed);
            report += std::string(report.empty() ? "" : ", ") + section + " off: " + std::to_string(without);
            pa->setValue(va);
            pb->setValue(vb);
            a.processBlock(compareA, none);
            b.processBlock(compareB, none);
        }
        resetBoth();
        note("  the difference outlives another reset of both instances (largest difference " + std::to_string(again)
             + "); with one section switched off in both: " + report);
    }

    // ---- Automation threads ---------------------------------------------------------------------

    void automationLoop(std::uint64_t seed, Pausable& control)
    {
        std::mt19937_64 r(seed);
        while (control.checkpoint())
        {
            if (!parameters.all.empty())
            {
                auto* p = parameters.all[std::uniform_int_distribution<size_t>(0, parameters.all.size() - 1)(r)];
                // Sometimes a short run on one parameter, as a drawn automation curve.
                const int run = std::uniform_int_distribution<int>(0, 3)(r) == 0 ? 8 : 1;
                for (int i = 0; i < run; ++i)
                {
                    // On the grid of the saved state's numbers (six decimals), so that a value
                    // comes back from a state exactly: a delay time rounded by 1e-7 already moves
                    // the noise through a delay line by a fraction of a sample, far above the
                    // round trip's tolerance.
                    const float value = std::uniform_real_distribution<float>(0.0f, 1.0f)(r);
                    p->setValue(std::round(value * 1.0e6f) / 1.0e6f);
                    figures.parameterChanges.fetch_add(1);
                }
            }
            std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 2000)(r)));
        }
        control.markFinished();
    }

    // ---- Audio thread ---------------------------------------------------------------------------

    void fillInput(Input kind, int n, std::mt19937_64& r)
    {
        std::uniform_real_distribution<float> full(-1.0f, 1.0f);
        for (int ch = 0; ch < channels; ++ch)
        {
            float* p = input.getWritePointer(ch);
            for (int i = 0; i < n; ++i, ++inputPhase)
            {
                switch (kind)
                {
                    case Input::silence:
                        p[i] = 0.0f;
                        break;
                    case Input::noise:
                        p[i] = full(r);
                        break;
                    case Input::dcStep:
                        p[i] = inputPhase % 20000 < 10000 ? 0.0f : 0.5f;
                        break;
                    case Input::denormal:
                        p[i] = full(r) * std::numeric_limits<float>::min() * 0.5f;
                        break;
                    case Input::sine:
                        p[i] = 0.5f * static_cast<float>(std::sin(0.0523 * static_cast<double>(inputPhase)));
                        break;
                    case Input::nonFiniteBurst:
                    {
                        const auto pickOne = std::uniform_int_distribution<int>(0, 15)(r);
                        p[i] = pickOne == 0   ? std::numeric_limits<float>::quiet_NaN()
                               : pickOne == 1 ? std::numeric_limits<float>::infinity()
                               : pickOne == 2 ? -std::numeric_limits<float>::infinity()
                                              : full(r);
                        break;
                    }
                    case Input::count:
                        break;
                }
            }
        }
    }

    void addMidi(int n, std::mt19937_64& r)
    {
        midi.clear();
        if (!acceptsMidi)
            return;
        auto chance = [&r](int inHundred) { return std::uniform_int_distribution<int>(0, 99)(r) < inHundred; };
        const int channel = std::uniform_int_distribution<int>(1, 16)(r);
        if (gestureLeft > 0)
        {
            // A controller moved by hand: a run of values, a few per block.
            for (int i = 0; i < 3 && gestureLeft > 0; ++i, --gestureLeft)
            {
                gestureValue = juce::jlimit(0, 127, gestureValue + std::uniform_int_distribution<int>(-9, 9)(r));
                midi.addEvent(juce::MidiMessage::controllerEvent(gestureChannel, gestureController, gestureValue),
                              std::uniform_int_distribution<int>(0, n - 1)(r));
                figures.midiEvents.fetch_add(1, std::memory_order_relaxed);
            }
        }
        else if (chance(3))
        {
            gestureLeft = std::uniform_int_distribution<int>(8, 64)(r);
            gestureController = std::uniform_int_distribution<int>(1, 119)(r);
            gestureChannel = channel;
            gestureValue = std::uniform_int_distribution<int>(0, 127)(r);
        }
        if (chance(2))
        {
            // A bank select (MSB, LSB) and a program change.
            const int at = std::uniform_int_distribution<int>(0, n - 1)(r);
            midi.addEvent(juce::MidiMessage::controllerEvent(channel, 0, std::uniform_int_distribution<int>(0, 3)(r)),
                          at);
            midi.addEvent(juce::MidiMessage::controllerEvent(channel, 32, std::uniform_int_distribution<int>(0, 3)(r)),
                          at);
            // Mostly a program the fixture's bindings select (a preset, the next or the previous one).
            int program = std::uniform_int_distribution<int>(0, 127)(r);
            if (options.presetBanks && chance(80))
            {
                program = std::uniform_int_distribution<int>(0, fixturePresetCount + 1)(r);
                if (program >= fixturePresetCount)
                    program = program == fixturePresetCount ? presetNextProgram : presetPreviousProgram;
            }
            if (options.presetBanks
                && (program < fixturePresetCount || program == presetNextProgram || program == presetPreviousProgram))
            {
                figures.boundProgramChanges.fetch_add(1, std::memory_order_relaxed);
                markEvent(Event::boundProgramChange);
            }
            midi.addEvent(juce::MidiMessage::programChange(channel, program), at);
            figures.midiEvents.fetch_add(3, std::memory_order_relaxed);
            figures.midiProgramChanges.fetch_add(1, std::memory_order_relaxed);
        }
        if (chance(1))
        {
            midi.addEvent(juce::MidiMessage::noteOn(channel, std::uniform_int_distribution<int>(0, 127)(r), 0.8f), 0);
            midi.addEvent(juce::MidiMessage::pitchWheel(channel, std::uniform_int_distribution<int>(0, 16383)(r)),
                          n - 1);
            figures.midiEvents.fetch_add(2, std::memory_order_relaxed);
        }
    }

    // Whether every non-finite output sample sits where the input had one, in the same channel:
    // the input passed straight through, as a plain pass-through does.
    bool nonFiniteOnlyWhereInputWas(int n) const
    {
        for (int ch = 0; ch < outputs; ++ch)
        {
            const float* out = buffer.getReadPointer(ch);
            const float* in = input.getReadPointer(juce::jmin(ch, channels - 1));
            for (int i = 0; i < n; ++i)
                if (!std::isfinite(out[i]) && std::isfinite(in[i]))
                    return false;
        }
        return true;
    }

    void audioLoop()
    {
        std::mt19937_64 r(options.seed * 104729 + 3);
        auto& a = *main.instance();
        const RunQueueDelay runQueue;
        figures.runQueueDelayKnown = runQueue.available();
        Input kind = Input::noise;
        int kindLeft = 0;
        bool afterNonFinite = false;
        while (audio.checkpoint())
        {
            if (kindLeft-- <= 0)
            {
                kind = static_cast<Input>(std::uniform_int_distribution<int>(0, static_cast<int>(Input::count) - 1)(r));
                kindLeft = std::uniform_int_distribution<int>(1, kind == Input::nonFiniteBurst ? 4 : 60)(r);
            }
            const int announced = preparedSize;
            const double rate = preparedRate;
            int n = announced;
            const int shape = std::uniform_int_distribution<int>(0, 99)(r);
            if (shape < 30)
                n = std::uniform_int_distribution<int>(1, announced)(r);
            else if (shape < 35)
                n = std::uniform_int_distribution<int>(1, juce::jmin(16, announced))(r);
            else if (shape < 40 && options.oversizedBlocks)
                n = std::uniform_int_distribution<int>(announced + 1, juce::jmin(largestBlock, announced * 2 + 1))(r);
            const bool oversized = n > announced;

            fillInput(kind, n, r);
            addMidi(n, r);
            buffer.setSize(channels, n, false, false, true);
            for (int ch = 0; ch < channels; ++ch)
                buffer.copyFrom(ch, 0, input, ch, 0, n);
            bool bypassed = bypass.load(std::memory_order_relaxed);
            if (bypassed
                && (figures.bypassedBlocks.load(std::memory_order_relaxed) + 1) * bypassShareDivisor
                       > figures.blocks.load(std::memory_order_relaxed) + 1)
            {
                // The host ends the bypass: a fifth of the blocks so far ran bypassed.
                bool expected = true;
                if (bypass.compare_exchange_strong(expected, false))
                    figures.bypassesEndedByShare.fetch_add(1, std::memory_order_relaxed);
                bypassed = false;
            }

            rusage before{}, after{};
            timespec cpuBefore{}, cpuAfter{};
            getrusage(RUSAGE_THREAD, &before);
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuBefore);
            // The run-queue delay is read inside the wall-clock interval: what it adds up is
            // then part of that interval, and the charged time never falls short of the
            // bundle's own.
            const auto start = Clock::now();
            const long long queuedBefore = runQueue.read();
            long allocated = 0;
            {
                TestAllocations::Scope count;
                if (bypassed)
                    a.processBlockBypassed(buffer, midi);
                else
                    a.processBlock(buffer, midi);
                allocated = count.allocations();
            }
            const long long queuedAfter = runQueue.read();
            const auto end = Clock::now();
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuAfter);
            getrusage(RUSAGE_THREAD, &after);
            const double seconds = std::chrono::duration<double>(end - start).count();
            const double queued = queuedBefore >= 0 && queuedAfter > queuedBefore
                                      ? std::min(seconds, static_cast<double>(queuedAfter - queuedBefore) * 1.0e-9)
                                      : 0.0;
            const double cpuSeconds = static_cast<double>(cpuAfter.tv_sec - cpuBefore.tv_sec)
                                      + static_cast<double>(cpuAfter.tv_nsec - cpuBefore.tv_nsec) * 1.0e-9;
            const long waited = after.ru_nvcsw - before.ru_nvcsw;
            const double charged = chargedSeconds(seconds, queued, cpuSeconds, waited);
            if (queued > 0.0)
            {
                ++figures.queuedBlocks;
                figures.queuedSeconds += queued;
            }

            figures.blocks.fetch_add(1, std::memory_order_relaxed);
            figures.samples.fetch_add(n, std::memory_order_relaxed);
            ++figures.inputBlocks[static_cast<int>(kind)];
            if (bypassed)
                figures.bypassedBlocks.fetch_add(1, std::memory_order_relaxed);
            if (oversized)
                figures.oversizedBlocks.fetch_add(1, std::memory_order_relaxed);
            audioHeartbeat.fetch_add(1, std::memory_order_relaxed);

            // The allowance is per block of the announced size: a longer block reaches the
            // plug-in's wrapper as several of those.
            const long stretches = announced > 0 ? (n + announced - 1) / announced : 1;
            if (allocated > options.allowedAllocationsPerBlock * stretches)
            {
                if (figures.allocatingBlocks.fetch_add(1) < 5)
                    note("allocation on the audio thread: " + std::to_string(allocated) + " in a block of "
                         + std::to_string(n) + " samples (" + inputName(kind) + (bypassed ? ", bypassed" : "") + ")");
                figures.allocations.fetch_add(allocated);
            }

            if (!allFinite(buffer, outputs, n))
            {
                const bool tolerated =
                    options.tolerateNonFinitePassThrough || (bypassed && options.tolerateBypassedNonFinitePassThrough);
                if (kind == Input::nonFiniteBurst && tolerated && nonFiniteOnlyWhereInputWas(n))
                    figures.nonFinitePassThrough.fetch_add(1);
                else
                {
                    figures.nonFiniteBlocks.fetch_add(1);
                    fail(std::string("NaN or infinity in the output of a block of ") + std::to_string(n)
                         + " samples at " + std::to_string(rate) + " Hz, input " + inputName(kind)
                         + (afterNonFinite && kind != Input::nonFiniteBurst ? " (after a NaN/Inf burst)" : "")
                         + (bypassed ? ", bypassed" : ""));
                }
            }
            afterNonFinite = kind == Input::nonFiniteBurst || (afterNonFinite && kindLeft > 0);

            // Real-time budget: the block's duration at the rate. Blocks under 32 samples are
            // counted apart (a call's fixed cost outweighs their budget).
            // Checked on the charged time (see RunQueueDelay).
            const double budget = static_cast<double>(n) / rate;
            const double ratio = charged / budget;
            const double wallRatio = seconds / budget;
            if (n >= 32)
            {
                figures.budgetedBlocks.fetch_add(1, std::memory_order_relaxed);
                if (ratio > 1.0)
                    figures.overBudget.fetch_add(1, std::memory_order_relaxed);
                if (wallRatio > figures.worstRatio)
                {
                    figures.worstRatio = wallRatio;
                    figures.worstSize = n;
                    figures.worstRate = rate;
                    figures.worstSeconds = seconds;
                }
                const long long startNs =
                    std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count();
                const long long rateChangedNs = rateChangeNanoseconds.load(std::memory_order_relaxed);
                const bool settled = rateChangedNs == 0
                                     || startNs - rateChangedNs >= std::chrono::nanoseconds(rateChangeSettling).count();
                Figures::SlowBlock block;
                block.ratio = ratio;
                block.size = n;
                block.rate = rate;
                block.seconds = seconds;
                block.queuedSeconds = queued;
                block.bypassed = bypassed;
                if (ratio > figures.slowBlocks[Figures::slowBlockCount - 1].ratio
                    || (settled && ratio > figures.slowSettledBlocks[Figures::slowBlockCount - 1].ratio))
                {
                    block.event = lastEvent.load(std::memory_order_relaxed);
                    block.sinceEventMs =
                        static_cast<double>(startNs - lastEventNanoseconds.load(std::memory_order_relaxed)) * 1.0e-6;
                    block.sinceRateChangeMs =
                        rateChangedNs == 0 ? -1.0 : static_cast<double>(startNs - rateChangedNs) * 1.0e-6;
                    block.cpuSeconds = cpuSeconds;
                    block.preempted = after.ru_nivcsw - before.ru_nivcsw;
                    block.waited = waited;
                    insertSlowBlock(figures.slowBlocks, block);
                    if (settled)
                        insertSlowBlock(figures.slowSettledBlocks, block);
                }
                if (settled)
                {
                    figures.settledBlocks.fetch_add(1, std::memory_order_relaxed);
                    if (ratio > 1.0)
                        figures.settledOverBudget.fetch_add(1, std::memory_order_relaxed);
                    if (ratio > options.maxBlockBudgetRatio)
                        figures.settledOverLimit.fetch_add(1, std::memory_order_relaxed);
                }
            }
        }
        audio.markFinished();
    }

    // The time a block is charged against its budget: the time it had a processor, and, when it
    // gave the processor up (slept or waited for a lock, a file or another thread: a voluntary
    // context switch), its wall time less the time it then spent ready to run in the run queue.
    // Neither counts the time the machine ran other work: other threads on its processor, or other
    // guests on the host of a virtual machine (stolen time, which the processor time leaves out).
    static double chargedSeconds(double wall, double queued, double cpu, long voluntarySwitches)
    {
        if (voluntarySwitches <= 0)
            return std::min(cpu, wall);
        return std::max(cpu, wall - queued);
    }

    // Keeps the slowest blocks, slowest first.
    static void insertSlowBlock(Figures::SlowBlock (&slow)[Figures::slowBlockCount], const Figures::SlowBlock& block)
    {
        if (!(block.ratio > slow[Figures::slowBlockCount - 1].ratio))
            return;
        int at = Figures::slowBlockCount - 1;
        while (at > 0 && slow[at - 1].ratio < block.ratio)
        {
            slow[at] = slow[at - 1];
            --at;
        }
        slow[at] = block;
    }

    // ---- Watchdog -------------------------------------------------------------------------------

    void watchdogLoop()
    {
        // Generous: sanitizer builds are slow, and a reactivation may take a while.
        const auto limit = std::chrono::seconds(SOAK_SANITIZED ? 60 : 20);
        long long lastAudio = -1, lastMessage = -1;
        auto audioMoved = Clock::now(), messageMoved = Clock::now();
        while (!watchdogStop.load())
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const auto now = Clock::now();
            if (const auto beat = audioHeartbeat.load(); beat != lastAudio)
            {
                lastAudio = beat;
                audioMoved = now;
            }
            if (const auto beat = messageHeartbeat.load(); beat != lastMessage)
            {
                lastMessage = beat;
                messageMoved = now;
            }
            // A paused audio thread does not beat; the message thread then moves.
            if (now - messageMoved > limit || (now - audioMoved > limit && now - messageMoved > limit / 2))
            {
                note("FAIL: hang: the " + std::string(now - messageMoved > limit ? "message" : "audio")
                     + " thread has not moved for " + std::to_string(limit.count()) + " s");
                std::fflush(stdout);
                std::_Exit(1);
            }
        }
    }

    // ---- Report ---------------------------------------------------------------------------------

    int report()
    {
        auto& f = figures;
        std::printf("Soak figures (seed %llu)\n", static_cast<unsigned long long>(options.seed));
        const double bypassPercent = f.blocks.load() > 0 ? 100.0 * static_cast<double>(f.bypassedBlocks.load())
                                                               / static_cast<double>(f.blocks.load())
                                                         : 0.0;
        std::printf("  blocks run               %lld (%lld samples, %lld larger than announced)\n", f.blocks.load(),
                    f.samples.load(), f.oversizedBlocks.load());
        std::printf(
            "  bypassed                 %lld blocks (%.1f %%, at most %.0f %%; %lld bypasses ended at that share)\n",
            f.bypassedBlocks.load(), bypassPercent, 100.0 / static_cast<double>(bypassShareDivisor),
            f.bypassesEndedByShare.load());
        std::printf("  inputs                  ");
        for (int i = 0; i < static_cast<int>(Input::count); ++i)
            std::printf(" %s %lld%s", inputName(static_cast<Input>(i)), f.inputBlocks[i],
                        i + 1 < static_cast<int>(Input::count) ? "," : "\n");
        std::printf("  parameter changes        %lld (two threads), %lld structural/cabinet\n",
                    f.parameterChanges.load(), f.structuralChanges.load());
        std::printf("  MIDI events              %lld (%lld bank selects with program changes)\n", f.midiEvents.load(),
                    f.midiProgramChanges.load());
        std::printf("  host program changes     %lld\n", f.programChanges.load());
        if (options.presetBanks)
        {
            std::printf("  preset switches          %lld seen in %lld checks (%lld changed modules), %lld program "
                        "changes bound to presets\n",
                        f.presetSwitches, f.presetChecks, f.moduleChangingSwitches, f.boundProgramChanges.load());
            std::printf("  presets restored         %lld states of another preset restored (%lld changed modules)\n",
                        f.presetsRestored, f.moduleChangingRestores);
        }
        std::printf("  state round trips        %lld checked, %lld restores while playing (%lld of an earlier state)\n",
                    f.stateRoundTrips.load(), f.stateRestoresWhilePlaying.load(), f.olderStatesRestored.load());
        std::printf("                           %lld saved back with other host values (the rest of the state the "
                    "same), %lld rendering otherwise\n",
                    f.reloadedValueRoundTrips.load(), f.roundTripMismatches.load());
        std::printf(
            "  rate changes             %lld, block-size changes %lld, reactivations %lld, bypass toggles %lld\n",
            f.rateChanges.load(), f.sizeChanges.load(), f.reactivations.load(), f.bypassToggles.load());
        auto printSlow = [](const Figures::SlowBlock& slow) {
            if (slow.size <= 0)
                return;
            std::printf(
                "    %8.3f of its budget (%d samples at %.0f Hz, %.1f us, %.1f us of it waiting for a processor, "
                "%.1f us on the processor%s%s), %.1f ms %s %s",
                slow.ratio, slow.size, slow.rate, slow.seconds * 1.0e6, slow.queuedSeconds * 1.0e6,
                slow.cpuSeconds * 1.0e6, slow.bypassed ? ", bypassed" : "",
                slow.preempted > 0 || slow.waited > 0
                    ? (", " + std::to_string(slow.preempted) + " preempted, " + std::to_string(slow.waited) + " waited")
                          .c_str()
                    : "",
                std::abs(slow.sinceEventMs),
                slow.sinceEventMs >= 0.0 ? "after" : "into the block:", eventName(slow.event));
            if (slow.sinceRateChangeMs >= 0.0)
                std::printf(", %.0f ms after a rate change", slow.sinceRateChangeMs);
            std::printf("\n");
        };
        std::printf("  worst block (wall time)  %.3f of its budget (%d samples at %.0f Hz, %.1f us)\n", f.worstRatio,
                    f.worstSize, f.worstRate, f.worstSeconds * 1.0e6);
        if (f.runQueueDelayKnown)
            std::printf("  waiting for a processor  %lld blocks, %.1f ms in all (left out of the blocks' charged "
                        "time)\n",
                        f.queuedBlocks, f.queuedSeconds * 1.0e3);
        else
            std::printf("  waiting for a processor  not known (no /proc/thread-self/schedstat): blocks are charged "
                        "their wall time\n");
        std::printf("  worst blocks by charged time\n");
        for (const auto& slow : f.slowBlocks)
            printSlow(slow);
        const auto& worstSettled = f.slowSettledBlocks[0];
        std::printf("  worst block outside rate changes %.3f of its budget in charged time (limit %.3f%s), %lld of "
                    "%lld such blocks over it\n",
                    worstSettled.ratio, options.maxBlockBudgetRatio,
                    SOAK_SANITIZED ? ", sanitizer build: not checked" : "", f.settledOverLimit.load(),
                    f.settledBlocks.load());
        for (const auto& slow : f.slowSettledBlocks)
            printSlow(slow);
        const double overPercent = f.settledBlocks.load() > 0 ? 100.0 * static_cast<double>(f.settledOverBudget.load())
                                                                    / static_cast<double>(f.settledBlocks.load())
                                                              : 0.0;
        std::printf("  over budget              %lld of %lld blocks of 32 samples or more, %lld of the %lld outside "
                    "rate changes (%.3f %%, limit %.3f %%)%s\n",
                    f.overBudget.load(), f.budgetedBlocks.load(), f.settledOverBudget.load(), f.settledBlocks.load(),
                    overPercent, options.maxOverBudgetPercent, SOAK_SANITIZED ? " (sanitizer build: not checked)" : "");
        std::printf("  audio-thread allocations %lld in %lld blocks over %ld per block%s (%lld uncounted first blocks "
                    "after activation)\n",
                    f.allocations.load(), f.allocatingBlocks.load(), options.allowedAllocationsPerBlock,
                    TestAllocations::countsMalloc ? "" : ", operator new only in this build", f.warmUpBlocks.load());
        if (options.tolerateNonFinitePassThrough || options.tolerateBypassedNonFinitePassThrough)
            std::printf("  NaN/Inf passed through   %lld blocks (tolerated%s)\n", f.nonFinitePassThrough.load(),
                        options.tolerateNonFinitePassThrough ? "" : " in bypassed blocks");
        std::fflush(stdout);

        if (options.allowedRoundTripMismatches > 0 && f.roundTripMismatches.load() > options.allowedRoundTripMismatches)
            fail(std::to_string(f.roundTripMismatches.load()) + " state round trips rendered otherwise (at most "
                 + std::to_string(options.allowedRoundTripMismatches) + " allowed)");
        if (f.allocatingBlocks.load() > options.allowedAllocatingBlocks)
            fail("the audio thread allocated in " + std::to_string(f.allocatingBlocks.load()) + " blocks");
        if (!SOAK_SANITIZED && overPercent > options.maxOverBudgetPercent)
            fail("more than " + std::to_string(options.maxOverBudgetPercent)
                 + " % of the blocks outside rate changes were over their real-time budget");
        if (!SOAK_SANITIZED && f.settledOverLimit.load() > 0)
            fail(std::to_string(f.settledOverLimit.load()) + " blocks outside rate changes took more than "
                 + std::to_string(options.maxBlockBudgetRatio) + " times their real-time budget (the slowest above)");
        if (f.blocks.load() == 0)
            fail("no block ran");
        const int n = failures.load();
        std::printf("%s\n", n == 0 ? "Soak passed" : ("Soak failed (" + std::to_string(n) + " failed checks)").c_str());
        return n == 0 ? 0 : 1;
    }

    Options options;
    std::mt19937_64 rng; // message thread
    offline_host::Host main, second;
    ParameterSet parameters;
    std::vector<juce::MemoryBlock> savedStates; // message thread
    std::string currentPreset;                  // message thread: the preset last seen current
    int numPrograms = 0;
    int channels = 2;
    int outputs = 2;
    bool acceptsMidi = false;

    // Set by the message thread while the audio thread is paused.
    double preparedRate = 48000.0;
    int preparedSize = 512;

    Pausable audio, automationA, automationB;
    std::atomic<bool> bypass{false};
    std::atomic<bool> watchdogStop{false};
    std::atomic<long long> audioHeartbeat{0}, messageHeartbeat{0};
    Figures figures;

    // Audio thread only (the round-trip buffers: message thread while the audio thread is paused).
    juce::AudioBuffer<float> input, buffer, compareA, compareB;
    juce::MidiBuffer midi;
    long long inputPhase = 0;
    int gestureLeft = 0, gestureController = 1, gestureChannel = 1, gestureValue = 64;
};

bool parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (arg == "--bundle")
        {
            const char* v = value();
            if (v == nullptr)
                return false;
            o.bundle = juce::File(juce::String::fromUTF8(v));
        }
        else if (arg == "--seconds")
        {
            const char* v = value();
            if (v == nullptr || (o.seconds = std::atof(v)) <= 0.0)
                return false;
        }
        else if (arg == "--seed")
        {
            const char* v = value();
            if (v == nullptr)
                return false;
            o.seed = std::strtoull(v, nullptr, 10);
        }
        else if (arg == "--max-over-budget-percent")
        {
            const char* v = value();
            if (v == nullptr)
                return false;
            o.maxOverBudgetPercent = std::atof(v);
        }
        else if (arg == "--max-block-budget-ratio")
        {
            const char* v = value();
            if (v == nullptr || (o.maxBlockBudgetRatio = std::atof(v)) <= 0.0)
                return false;
        }
        else if (arg == "--tolerate-nonfinite-passthrough")
            o.tolerateNonFinitePassThrough = true;
        else if (arg == "--tolerate-bypassed-nonfinite-passthrough")
            o.tolerateBypassedNonFinitePassThrough = true;
        else if (arg == "--allowed-allocations-per-block")
        {
            const char* v = value();
            if (v == nullptr)
                return false;
            o.allowedAllocationsPerBlock = std::atol(v);
        }
        else if (arg == "--allowed-round-trip-mismatches")
        {
            const char* v = value();
            if (v == nullptr)
                return false;
            o.allowedRoundTripMismatches = std::atoll(v);
        }
        else if (arg == "--allowed-allocating-blocks")
        {
            const char* v = value();
            if (v == nullptr)
                return false;
            o.allowedAllocatingBlocks = std::atoll(v);
        }
        else if (arg == "--no-oversized-blocks")
            o.oversizedBlocks = false;
        else if (arg == "--preset-banks")
            o.presetBanks = true;
        else
            return false;
    }
    return o.bundle != juce::File();
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parse(argc, argv, options))
    {
        std::fprintf(stderr,
                     "usage: %s --bundle PATH [--seconds S] [--seed N] [--max-over-budget-percent P]\n"
                     "       [--max-block-budget-ratio R] [--tolerate-nonfinite-passthrough]\n"
                     "       [--tolerate-bypassed-nonfinite-passthrough] [--no-oversized-blocks]\n"
                     "       [--allowed-allocations-per-block N] [--allowed-allocating-blocks N]\n"
                     "       [--allowed-round-trip-mismatches N] [--preset-banks]\n",
                     argv[0]);
        return 2;
    }
    // A data home of this run's own, removed at the end: the bundle keeps its user data (banks,
    // bindings, settings) there, never in the user's folders, and starts from what the soak put in.
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/offline_host_soak.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
    {
        std::fprintf(stderr, "cannot create a data home from %s\n", pattern.c_str());
        return 2;
    }
    const std::string dataHome = pattern;
    const std::string dataDirs = dataHome + "/none";
    setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    setenv("XDG_DATA_DIRS", dataDirs.c_str(), 1);

    int result = 0;
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        std::string error;
        if (options.presetBanks && !installPresetFixture(juce::File(juce::String::fromUTF8(dataHome.c_str())), error))
        {
            std::fprintf(stderr, "cannot install the preset banks: %s\n", error.c_str());
            result = 2;
        }
        else
        {
            Soak soak(options);
            result = soak.run();
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(dataHome, ignored);
    return result;
}

/*
 * Provides a processor that logs its hook calls, and the helpers that judge from outside how a
 * block was rendered. The probe writes hooks to its log with the modes in force and renders with
 * formulas whose results are known in advance. classifyBlock clears that log, feeds known inputs
 * through the entry point of a layout and then combines two kinds of evidence: which process hooks
 * ran on what input, and which formula the outputs match. The log is shared, so read it before the
 * next classification clears it. The formulas in the probe and in probeResponse have to change
 * together.
 */
#pragma once

// A processor that records every hook it receives, with the mode state at that moment, and
// whose processing is a simple affine map per layout, so that a block's output tells which
// renderer produced it. The log has a fixed capacity and never allocates.

#include "tavrel_audio/processors/AudioProcessor.h"

#include <array>
#include <cstring>
#include <ostream>
#include <vector>

namespace ProbeSupport
{

using Tavrel::AudioProcessor;
using Mode = AudioProcessor::ProcessingMode;
using Routing = AudioProcessor::RoutingMode;

// The order matters: the five process hooks come first, because classifyBlock skips whatever
// compares greater than ProcessStereoToDualMono. A new process hook belongs before that value, a
// new notification after it.
enum class Hook
{
    ProcessMono,
    ProcessMonoToDualMono,
    ProcessMonoToStereo,
    ProcessStereo,
    ProcessStereoToDualMono,
    MasterAboutToChange,
    MasterChange,
    OwnAboutToChange,
    OwnChange,
    RoutingChange,
    BpmChange,
    TimeInfoChange,
    NumInputsChange,
    NumOutputsChange,
    SidechainChange
};

struct Event
{
    Hook hook;
    /** The mode, routing, count or channel the hook received; the sample count for process hooks. */
    int value = 0;
    /** Second argument (immediate flag), or 1 for double samples in process hooks. */
    int extra = 0;
    /** State when the hook ran. */
    Mode::Value masterMode = Mode::Normal;
    Mode::Value ownMode = Mode::Normal;
    /** For process hooks: whether every input sample was zero. */
    bool silentInput = false;
    /** For process hooks: first input sample. */
    double firstInput = 0.0;

    // Leaves out silentInput and firstInput, so an expected event can be written with just the
    // hook, its arguments and the modes.
    bool operator==(Event const& other) const
    {
        return hook == other.hook && value == other.value && extra == other.extra && masterMode == other.masterMode
               && ownMode == other.ownMode;
    }
};

// GoogleTest finds this function by argument-dependent lookup and prints events with it when a
// comparison fails. It shows the same five fields that operator== compares.
inline void PrintTo(Event const& e, std::ostream* os)
{
    *os << "{hook " << static_cast<int>(e.hook) << ", value " << e.value << ", extra " << e.extra << ", master "
        << e.masterMode << ", own " << e.ownMode << "}";
}

/** Fixed-capacity event log. */
class EventLog
{
public:
    // Resets the count alone; old entries stay in the array until they are overwritten.
    void clear() noexcept { size = 0; }
    // Events past the capacity are counted but not stored, so an overflow shows as a count above
    // 512: after 513 calls count() gives 513 while list() returns 512 events.
    void add(Event const& e) noexcept
    {
        if (size < static_cast<int>(events.size()))
            events[static_cast<std::size_t>(size)] = e;
        ++size;
    }
    int count() const noexcept { return size; }
    // The index is not checked. It must be below the capacity, which count() may exceed.
    Event const& operator[](int i) const noexcept { return events[static_cast<std::size_t>(i)]; }
    /** The events (at most the capacity) as a vector, for comparisons outside measured scopes. */
    std::vector<Event> list() const
    {
        int const n = size < static_cast<int>(events.size()) ? size : static_cast<int>(events.size());
        return std::vector<Event>(events.begin(), events.begin() + n);
    }
    // Looks at stored events only, so events beyond the capacity are missing from the result.
    int countOf(Hook h) const noexcept
    {
        int c = 0;
        for (int i = 0; i < size && i < static_cast<int>(events.size()); ++i)
            c += events[static_cast<std::size_t>(i)].hook == h ? 1 : 0;
        return c;
    }

private:
    std::array<Event, 512> events{};
    int size = 0;
};

// An empty block counts as all zero. Negative zero compares equal to zero, so it counts as silence
// too.
template <typename T>
bool allZero(T const* x, int n)
{
    for (int i = 0; i < n; ++i)
        if (x[i] != T(0))
            return false;
    return true;
}

/** Processing of the probe, per layout:
    Mono                 out = 2 x + 1
    MonoToDualMono       not overridden: both outputs are the mono output
    MonoToStereo         left = 2 x + 1, right = 1 - 2 x
    Stereo               left = l + r + 1, right = l - r + 1
    StereoToDualMono     left = 2 l + 1, right = 2 r + 1
    The response to silence is therefore 1 on every output. */
class Probe : public AudioProcessor
{
public:
    Probe(int numInputs = 2, int numOutputs = 2, float rate = 44100.0f) : AudioProcessor(numInputs, numOutputs, rate) {}

    EventLog log;
    // Differs from bypassLatency, so a reported value tells which of the two latency hooks was
    // asked. The hooks read both fields at call time, so a test can change them on a live probe.
    float latency = 10.0f;
    float bypassLatency = 3.0f;

    using AudioProcessor::onProcessMultichannelBypass;
    using AudioProcessor::setMonoInputChannel;
    using AudioProcessor::setMonoOutputChannel;

protected:
    float onLatencyRequested() const override { return latency; }
    float onLatencyRequestedWhenBypassed() const override { return bypassLatency; }

    // Reads both modes while the hook runs, so the log shows whether a notification came before or
    // after the processor switched.
    void record(Hook h, int value, int extra = 0) noexcept
    {
        Event e;
        e.hook = h;
        e.value = value;
        e.extra = extra;
        e.masterMode = getMasterProcessingMode();
        e.ownMode = getProcessingMode();
        log.add(e);
    }

    // Must run before the hook writes its outputs. In an in-place block they overwrite the input,
    // and silentInput and firstInput would then describe the result instead.
    template <typename T>
    void recordProcess(Hook h, T const* input, int n) noexcept
    {
        Event e;
        e.hook = h;
        e.value = n;
        e.extra = sizeof(T) == sizeof(double) ? 1 : 0;
        e.masterMode = getMasterProcessingMode();
        e.ownMode = getProcessingMode();
        e.silentInput = allZero(input, n);
        e.firstInput = n > 0 ? static_cast<double>(input[0]) : 0.0;
        log.add(e);
    }

    // The tempo is truncated to an int for the log: 120.7 is recorded as 120.
    void onBpmChange(float bpm) override { record(Hook::BpmChange, static_cast<int>(bpm)); }
    // Logs whether a time info was given, 0 for null and 1 otherwise, and does not keep the
    // pointer.
    void onTimeInfoChange(Tavrel::TimeInfo const* info) override
    {
        record(Hook::TimeInfoChange, info == nullptr ? 0 : 1);
    }
    void onMasterProcessingModeAboutToChange(Mode::Value mode, bool immediate) override
    {
        record(Hook::MasterAboutToChange, mode, immediate ? 1 : 0);
    }
    void onMasterProcessingModeChange(Mode::Value mode) override { record(Hook::MasterChange, mode); }
    void onProcessingModeAboutToChange(Mode::Value mode) override { record(Hook::OwnAboutToChange, mode); }
    void onProcessingModeChange(Mode::Value mode) override { record(Hook::OwnChange, mode); }
    void onRoutingModeChange(Routing::Value mode) override { record(Hook::RoutingChange, mode); }
    void onNumInputChannelsChange(int n) override { record(Hook::NumInputsChange, n); }
    void onNumOutputChannelsChange(int n) override { record(Hook::NumOutputsChange, n); }
    void onSidechainInputChange(int channel, SidechainBuffer const&) override
    {
        record(Hook::SidechainChange, channel);
    }

    template <typename T>
    void mono(T* in, T* out, int n)
    {
        recordProcess(Hook::ProcessMono, in, n);
        for (int i = 0; i < n; ++i)
            out[i] = T(2) * in[i] + T(1);
    }
    template <typename T>
    void monoToStereo(T* in, T* l, T* r, int n)
    {
        recordProcess(Hook::ProcessMonoToStereo, in, n);
        for (int i = 0; i < n; ++i)
        {
            // Copied first because l may be the same buffer as in; r would otherwise be computed
            // from the sample just written.
            T const x = in[i];
            l[i] = T(2) * x + T(1);
            r[i] = T(1) - T(2) * x;
        }
    }
    template <typename T>
    void stereo(T* inL, T* inR, T* l, T* r, int n)
    {
        recordProcess(Hook::ProcessStereo, inL, n);
        for (int i = 0; i < n; ++i)
        {
            // Both inputs are read before either output is written, so the block can run in place.
            // Inputs of 0.25 and 1000.25 give 1001.5 and -999.
            T const a = inL[i];
            T const b = inR[i];
            l[i] = a + b + T(1);
            r[i] = a - b + T(1);
        }
    }
    template <typename T>
    void stereoToDualMono(T* inL, T* inR, T* l, T* r, int n)
    {
        recordProcess(Hook::ProcessStereoToDualMono, inL, n);
        for (int i = 0; i < n; ++i)
        {
            // Read ahead of the writes as in stereo(), so an output may share its buffer with
            // either input.
            T const a = inL[i];
            T const b = inR[i];
            l[i] = T(2) * a + T(1);
            r[i] = T(2) * b + T(1);
        }
    }

    void onProcessMono(float* in, float* out, int n) override { mono(in, out, n); }
    void onProcessMono(double* in, double* out, int n) override { mono(in, out, n); }
    // Logs the call and leaves the rendering to the base class, so the output shows how the base
    // itself fills both channels.
    void onProcessMonoToDualMono(float* in, float* l, float* r, int n) override
    {
        recordProcess(Hook::ProcessMonoToDualMono, in, n);
        AudioProcessor::onProcessMonoToDualMono(in, l, r, n);
    }
    void onProcessMonoToDualMono(double* in, double* l, double* r, int n) override
    {
        recordProcess(Hook::ProcessMonoToDualMono, in, n);
        AudioProcessor::onProcessMonoToDualMono(in, l, r, n);
    }
    void onProcessMonoToStereo(float* in, float* l, float* r, int n) override { monoToStereo(in, l, r, n); }
    void onProcessMonoToStereo(double* in, double* l, double* r, int n) override { monoToStereo(in, l, r, n); }
    void onProcessStereo(float* a, float* b, float* l, float* r, int n) override { stereo(a, b, l, r, n); }
    void onProcessStereo(double* a, double* b, double* l, double* r, int n) override { stereo(a, b, l, r, n); }
    void onProcessStereoToDualMono(float* a, float* b, float* l, float* r, int n) override
    {
        stereoToDualMono(a, b, l, r, n);
    }
    void onProcessStereoToDualMono(double* a, double* b, double* l, double* r, int n) override
    {
        stereoToDualMono(a, b, l, r, n);
    }
};

// Five layouts have an entry point of their own; the last two go through processMultichannel.
enum class Layout
{
    Mono,
    MonoToDualMono,
    MonoToStereo,
    Stereo,
    StereoToDualMono,
    MultichannelMono,
    MultichannelStereo
};

inline char const* layoutName(Layout layout)
{
    switch (layout)
    {
        case Layout::Mono:
            return "Mono";
        case Layout::MonoToDualMono:
            return "MonoToDualMono";
        case Layout::MonoToStereo:
            return "MonoToStereo";
        case Layout::Stereo:
            return "Stereo";
        case Layout::StereoToDualMono:
            return "StereoToDualMono";
        case Layout::MultichannelMono:
            return "Multichannel(Mono)";
        case Layout::MultichannelStereo:
            return "Multichannel(Stereo)";
    }
    return "?";
}

inline char const* modeName(int mode)
{
    switch (mode)
    {
        case Mode::Normal:
            return "Normal";
        case Mode::Bypass:
            return "Bypass";
        case Mode::Mute:
            return "Mute";
        case Mode::TemporaryPostMute:
            return "TemporaryPostMute";
        case Mode::TemporaryTail:
            return "TemporaryTail";
    }
    return "Unknown";
}

/** Inputs of the measured blocks: distinct, non-zero, exactly representable in float. */
inline double inputSample(int channel, int i)
{
    // Channel 0 runs 0.25, 0.5, 0.75 and channel 1 runs 1000.25, 1000.5, 1000.75. Within the 256
    // samples that classifyBlock allows, channel 0 ends at 64, so no value occurs in both channels
    // and a swap shows.
    return 0.25 * (i + 1) + (channel == 0 ? 0.0 : 1000.0);
}

/** What the probe's layouts give for one frame (l, r inputs) on outputs 0 and 1. */
inline void probeResponse(Layout layout, double l, double r, double& out0, double& out1)
{
    switch (layout)
    {
        case Layout::Mono:
        case Layout::MultichannelMono:
        case Layout::MonoToDualMono:
            // out1 is set for the single-output layouts too, but classifyBlock does not compare it
            // for them.
            out0 = out1 = 2 * l + 1;
            return;
        case Layout::MonoToStereo:
            out0 = 2 * l + 1;
            out1 = 1 - 2 * l;
            return;
        case Layout::Stereo:
        case Layout::MultichannelStereo:
            out0 = l + r + 1;
            out1 = l - r + 1;
            return;
        case Layout::StereoToDualMono:
            out0 = 2 * l + 1;
            out1 = 2 * r + 1;
            return;
    }
}

// Counts the outputs the layout itself writes. A caller may pass more: classifyBlock hands over
// two even for the mono multichannel layout, to see what happens to the extra one.
inline int numOutputsOf(Layout layout)
{
    return layout == Layout::Mono || layout == Layout::MultichannelMono ? 1 : 2;
}

inline bool isStereoInput(Layout layout)
{
    return layout == Layout::Stereo || layout == Layout::StereoToDualMono || layout == Layout::MultichannelStereo;
}

/** Runs one block of a layout through the processor's public entry points. For the multichannel
    layouts the processor's routing must have been set by the caller. */
template <typename T>
void runBlock(AudioProcessor& p, Layout layout, T** in, T** out, int numOut, int n)
{
    switch (layout)
    {
        case Layout::Mono:
            p.processMono(in[0], out[0], n);
            return;
        case Layout::MonoToDualMono:
            p.processMonoToDualMono(in[0], out[0], out[1], n);
            return;
        case Layout::MonoToStereo:
            p.processMonoToStereo(in[0], out[0], out[1], n);
            return;
        case Layout::Stereo:
            p.processStereo(in[0], in[1], out[0], out[1], n);
            return;
        case Layout::StereoToDualMono:
            p.processStereoToDualMono(in[0], in[1], out[0], out[1], n);
            return;
        case Layout::MultichannelMono:
        case Layout::MultichannelStereo:
            // Two inputs are passed even for mono routing, while the number of outputs is the
            // caller's choice.
            p.processMultichannel(in, out, 2, numOut, n);
            return;
    }
}

/** What a block's output and hook calls say about the renderer that produced it. */
enum class Rendered
{
    Normal,
    Bypass,
    Mute,
    PostMute,
    Tail,
    /** Outputs beyond the layout's ones were written although the renderer should leave them. */
    Other
};

inline char const* renderedName(Rendered r)
{
    switch (r)
    {
        case Rendered::Normal:
            return "Normal";
        case Rendered::Bypass:
            return "Bypass";
        case Rendered::Mute:
            return "Mute";
        case Rendered::PostMute:
            return "PostMute";
        case Rendered::Tail:
            return "Tail";
        case Rendered::Other:
            return "Other";
    }
    return "?";
}

/** Runs one block of n samples (outputs prefilled with a marker) and classifies it. */
template <typename T>
Rendered classifyBlock(Probe& p, Layout layout, int n)
{
    // The arrays live on the stack, which keeps them out of allocation counts and limits n to 256.
    constexpr int maxN = 256;
    T inputs[2][maxN];
    T outputs[2][maxN];
    // No expected output can equal the marker: the lowest one is l - r + 1 = -999.
    T marker = T(-7777);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
        {
            inputs[c][i] = static_cast<T>(inputSample(c, i));
            outputs[c][i] = marker;
        }
    T* in[2] = {inputs[0], inputs[1]};
    T* out[2] = {outputs[0], outputs[1]};
    int const layoutOutputs = numOutputsOf(layout);
    // Events from mode changes or earlier blocks would otherwise be taken for hooks of this block.
    p.log.clear();
    runBlock<T>(p, layout, in, out, 2, n);

    bool hookOnRealInput = false;
    bool hookOnSilence = false;
    for (int i = 0; i < p.log.count(); ++i)
    {
        Event const& e = p.log[i];
        // Relies on the order of Hook: the later values are notifications and say nothing about
        // the rendering.
        if (e.hook > Hook::ProcessStereoToDualMono)
            continue;
        if (e.silentInput)
            hookOnSilence = true;
        else
            hookOnRealInput = true;
    }

    // Compares the outputs with a formula over all n frames. Exact equality works because inputs
    // and results are multiples of 0.25, small enough for float to hold without rounding. For
    // layouts with one input, r repeats l; the second output is compared only if the layout has
    // one.
    auto matches = [&](auto expected) {
        for (int i = 0; i < n; ++i)
        {
            double l = inputSample(0, i);
            double r = isStereoInput(layout) ? inputSample(1, i) : l;
            double e0 = 0, e1 = 0;
            expected(l, r, e0, e1);
            if (static_cast<double>(outputs[0][i]) != e0)
                return false;
            if (layoutOutputs == 2 && static_cast<double>(outputs[1][i]) != e1)
                return false;
        }
        return true;
    };

    // A mono multichannel block names output 0 only: the layout renderers must leave output 1
    // alone, while the multichannel bypass copies and the multichannel mute clears every channel.
    enum class Second
    {
        Untouched,
        Input,
        Zero,
        Written
    };
    // For the other layouts this value stays and has no effect, since secondIs then returns true.
    Second second = Second::Written;
    if (layout == Layout::MultichannelMono)
    {
        bool untouched = true, input = true, zero = true;
        for (int i = 0; i < n; ++i)
        {
            // A state has to hold for the whole block. The inputs of channel 1 start at 1000.25
            // and so equal neither the marker nor zero, which leaves at most one flag true after a
            // non-empty block.
            untouched = untouched && outputs[1][i] == marker;
            input = input && outputs[1][i] == inputs[1][i];
            zero = zero && outputs[1][i] == T(0);
        }
        second = untouched ? Second::Untouched : input ? Second::Input : zero ? Second::Zero : Second::Written;
    }
    bool const multichannelMono = layout == Layout::MultichannelMono;
    auto secondIs = [&](Second expected) { return !multichannelMono || second == expected; };

    // The hook saw the real input and its formula reached the outputs unchanged.
    if (!hookOnSilence && hookOnRealInput
        && matches([&](double l, double r, double& a, double& b) { probeResponse(layout, l, r, a, b); }))
        return secondIs(Second::Untouched) ? Rendered::Normal : Rendered::Other;
    // No process hook ran and the inputs came through. This cannot be confused with the mute
    // below, because no input sample is zero.
    if (!hookOnSilence && !hookOnRealInput && matches([&](double l, double r, double& a, double& b) {
            a = l;
            b = isStereoInput(layout) ? r : l;
        }))
        return secondIs(Second::Input) ? Rendered::Bypass : Rendered::Other;
    if (!hookOnSilence && !hookOnRealInput && matches([](double, double, double& a, double& b) { a = b = 0; }))
        return secondIs(Second::Zero) ? Rendered::Mute : Rendered::Other;
    // The hook ran on the real input but silence came out. The hook call is what tells this case
    // from Mute.
    if (!hookOnSilence && hookOnRealInput && matches([](double, double, double& a, double& b) { a = b = 0; }))
        return secondIs(Second::Untouched) ? Rendered::PostMute : Rendered::Other;
    // The hook was given silence, which it answers with 1, and that answer was added to the dry
    // input. For stereo the first frame is then 1.25 and 1001.25.
    if (hookOnSilence && !hookOnRealInput && matches([&](double l, double r, double& a, double& b) {
            a = l + 1;
            b = (isStereoInput(layout) ? r : l) + 1;
        }))
        return secondIs(Second::Untouched) ? Rendered::Tail : Rendered::Other;
    // No pattern fits, for example when hooks ran on both silence and real input within the block.
    return Rendered::Other;
}

} // namespace ProbeSupport

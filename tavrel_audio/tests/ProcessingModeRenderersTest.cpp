// Under test: AudioProcessor.

#include "ProcessorProbe.h"
#include "tavrel_core/tests/AllocationCounter.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace ProbeSupport;

namespace
{

/** A mono feedback echo: out = in + 0.5 × (the output 8 samples earlier), in double or float. */
class Echo : public AudioProcessor
{
public:
    static constexpr int delay = 8;

    Echo() : AudioProcessor(2, 2, 44100.0f) {}

    // Holds double for both sample types, so float and double blocks share one echo state.
    std::array<double, delay> line{};
    int position = 0;
    int hookCalls = 0;

    // position points at the oldest output, which is read before the new one replaces it. An
    // impulse of 1 therefore gives 0.5 at sample 8 and 0.25 at sample 16. The input sample is used
    // before the output is written, so in-place blocks work. hookCalls goes up once for a call,
    // whatever its length.
    template <typename T>
    void run(T* in, T* out, int n)
    {
        ++hookCalls;
        for (int i = 0; i < n; ++i)
        {
            double const y = static_cast<double>(in[i]) + 0.5 * line[static_cast<std::size_t>(position)];
            line[static_cast<std::size_t>(position)] = y;
            position = (position + 1) % delay;
            out[i] = static_cast<T>(y);
        }
    }

protected:
    // The mono hooks are the ones overridden here; mono-to-two layouts depend on the base class
    // calling them.
    void onProcessMono(float* in, float* out, int n) override { run(in, out, n); }
    void onProcessMono(double* in, double* out, int n) override { run(in, out, n); }
    // Clears the echo but not hookCalls, so a test can keep counting across a reset.
    void onMemoryReset() override
    {
        line.fill(0.0);
        position = 0;
    }
};

// n must be at least 1, because the first sample is written without a check.
std::vector<double> impulse(int n)
{
    std::vector<double> x(static_cast<std::size_t>(n), 0.0);
    x[0] = 1.0;
    return x;
}

// Takes its own copy of x and processes it in place, so the caller's vector stays as it was.
std::vector<double> runEcho(Echo& e, std::vector<double> x)
{
    e.processMono(x.data(), x.data(), static_cast<int>(x.size()));
    return x;
}

} // namespace

TEST(ProcessingModeRenderers, MuteNeverRunsTheHookAndKeepsTheDelayLine)
{
    // Both echoes get the same start, and the reference then skips the muted block. A mute that
    // fed its input or even silence into the hook would show up as a different delay line or call
    // count.
    Echo muted, reference;
    runEcho(muted, impulse(5));
    runEcho(reference, impulse(5));
    auto const line = muted.line;
    int const calls = muted.hookCalls;

    muted.setProcessingMode(Mode::Mute);
    std::vector<double> x(64, 3.0);
    EXPECT_EQ(runEcho(muted, x), std::vector<double>(64, 0.0));
    EXPECT_EQ(muted.hookCalls, calls);
    EXPECT_EQ(muted.line, line);

    // Back in Normal the echo continues exactly where it was left.
    muted.setProcessingMode(Mode::Normal);
    EXPECT_EQ(runEcho(muted, std::vector<double>(40, 0.0)), runEcho(reference, std::vector<double>(40, 0.0)));
}

TEST(ProcessingModeRenderers, PostMuteRunsTheHookOnTheRealInputAndOutputsSilence)
{
    // The reference hears the same impulse in Normal mode. Equal delay lines show that the hook
    // received the real input and that silence was written only after it had run.
    Echo postMuted, reference;
    postMuted.setProcessingMode(Mode::TemporaryPostMute);
    EXPECT_EQ(runEcho(postMuted, impulse(20)), std::vector<double>(20, 0.0));
    runEcho(reference, impulse(20));
    EXPECT_EQ(postMuted.line, reference.line);
    EXPECT_EQ(postMuted.getTemporaryElapsedSamples(), 20);

    // The probe repeats the check for the other layouts: the first logged hook call must cover the
    // full 24 samples and start with the real first input sample.
    Probe p;
    p.setProcessingMode(Mode::TemporaryPostMute);
    for (Layout layout :
         {Layout::Mono, Layout::MonoToDualMono, Layout::MonoToStereo, Layout::Stereo, Layout::StereoToDualMono})
    {
        EXPECT_EQ(classifyBlock<float>(p, layout, 24), Rendered::PostMute) << layoutName(layout);
        ASSERT_GE(p.log.count(), 1);
        EXPECT_EQ(p.log[0].value, 24);
        EXPECT_EQ(p.log[0].firstInput, inputSample(0, 0));
    }
}

TEST(ProcessingModeRenderers, TailOfASilentProcessorIsTheDryInput)
{
    // The default hooks write nothing: silence in, silence out.
    AudioProcessor silent(2, 2, 44100.0f);
    silent.setProcessingMode(Mode::TemporaryTail);
    // The outputs start at -1 so that a channel the renderer does not write is noticed.
    std::vector<double> l(100), r(100), outL(100, -1.0), outR(100, -1.0);
    for (int i = 0; i < 100; ++i)
    {
        l[static_cast<std::size_t>(i)] = i * 0.5;
        r[static_cast<std::size_t>(i)] = -i * 0.25;
    }
    silent.processStereo(l.data(), r.data(), outL.data(), outR.data(), 100);
    EXPECT_EQ(outL, l);
    EXPECT_EQ(outR, r);
}

TEST(ProcessingModeRenderers, TailAddsTheDecayingResponseToSilenceOnTopOfTheDryInput)
{
    // Identical impulses leave identical ringing. From here the reference is fed silence, so its
    // output is exactly what the tail should add to the dry signal.
    Echo tail, reference;
    runEcho(tail, impulse(3));
    runEcho(reference, impulse(3));
    tail.setProcessingMode(Mode::TemporaryTail);

    std::vector<double> dry(50);
    for (std::size_t i = 0; i < dry.size(); ++i)
        dry[i] = 0.125 * static_cast<double>(i);
    double previousPeak = 1e9;
    // The echo is 2^-k at sample 8k after the impulse, which lies 3 samples back. The blocks cover
    // samples 3 to 52, 53 to 102, 103 to 152 and 153 to 202, so their peaks are 2^-1, 2^-7, 2^-13
    // and 2^-20. The peak stays above zero and falls from block to block.
    for (int block = 0; block < 4; ++block)
    {
        std::vector<double> const ringing = runEcho(reference, std::vector<double>(50, 0.0));
        std::vector<double> const out = runEcho(tail, dry);
        double peak = 0.0;
        for (std::size_t i = 0; i < dry.size(); ++i)
        {
            EXPECT_EQ(out[i], dry[i] + ringing[i]) << "block " << block << " sample " << i;
            peak = std::max(peak, ringing[i]);
        }
        EXPECT_GT(peak, 0.0);
        EXPECT_LT(peak, previousPeak);
        previousPeak = peak;
    }
}

TEST(ProcessingModeRenderers, TailRunsTheHookInChunksOf32)
{
    struct Row
    {
        int n;
        std::vector<int> chunks;
    };
    // Whole chunks of 32 come first and the rest last, so 70 gives 32 + 32 + 6. An exact multiple
    // has no empty chunk after it, and an empty block makes no hook call.
    Row const rows[] = {{70, {32, 32, 6}}, {64, {32, 32}}, {5, {5}}, {0, {}}, {33, {32, 1}}};
    for (Row const& row : rows)
        for (Layout layout :
             {Layout::Mono, Layout::MonoToDualMono, Layout::MonoToStereo, Layout::Stereo, Layout::StereoToDualMono})
            for (bool useDouble : {false, true})
            {
                SCOPED_TRACE(testing::Message()
                             << row.n << " samples, " << layoutName(layout) << (useDouble ? ", double" : ", float"));
                Probe p;
                p.setProcessingMode(Mode::TemporaryTail);
                if (row.n > 0)
                    EXPECT_EQ(useDouble ? classifyBlock<double>(p, layout, row.n)
                                        : classifyBlock<float>(p, layout, row.n),
                              Rendered::Tail);
                else
                {
                    // An empty block has no output to classify, so it is run directly. The float
                    // version serves both values of useDouble, because no event is expected.
                    // Clearing the log leaves out what the mode change recorded.
                    p.log.clear();
                    float x[2][1] = {{0.0f}, {0.0f}};
                    float* b[2] = {x[0], x[1]};
                    runBlock<float>(p, layout, b, b, 2, 0);
                }
                std::vector<int> chunks;
                // The comparison relies on the order of the Hook enum, with the processing hooks
                // placed up to ProcessStereoToDualMono and the notifications after it.
                for (Event const& e : p.log.list())
                    if (e.hook <= Hook::ProcessStereoToDualMono)
                    {
                        EXPECT_TRUE(e.silentInput);
                        EXPECT_EQ(e.extra, useDouble ? 1 : 0);
                        // The default MonoToDualMono hook runs the mono hook inside; count the outer call.
                        if (!(layout == Layout::MonoToDualMono && e.hook == Hook::ProcessMono))
                            chunks.push_back(e.value);
                    }
                EXPECT_EQ(chunks, row.chunks);
                // The count goes up by the samples of the block, however many chunks the hook was
                // run in.
                EXPECT_EQ(p.getTemporaryElapsedSamples(), row.n);
            }
}

TEST(ProcessingModeRenderers, TemporaryModeEndsAfterTheBlockThatReachesItsLength)
{
    struct Row
    {
        float rate;
        float lengthMs; // 0: the default 250 ms
        int blockSize;
        int lastTemporaryBlock;
    };
    // The mode ends once the count reaches its length, with equality being enough. At 44100 Hz,
    // 250 ms are 11025 samples, so one block of 11025 ends it and 11024 needs a second. At 48 kHz,
    // 12 × 1000 is exactly 12000, while 12 × 999 = 11988 falls short and takes a 13th block. 2 ms
    // at 32 kHz are 64 samples.
    Row const rows[] = {
        {44100.0f, 0.0f, 512, 22}, // 22 × 512 = 11264 ≥ 11025
        {48000.0f, 0.0f, 512, 24}, // 24 × 512 = 12288 ≥ 12000
        {44100.0f, 0.0f, 11025, 1}, {44100.0f, 0.0f, 11024, 2}, {48000.0f, 0.0f, 1000, 12}, {48000.0f, 0.0f, 1001, 12},
        {48000.0f, 0.0f, 999, 13},  {32000.0f, 2.0f, 64, 1},    {32000.0f, 2.0f, 63, 2},
    };
    for (Mode::Value temporary : {Mode::TemporaryPostMute, Mode::TemporaryTail})
        for (Row const& row : rows)
        {
            SCOPED_TRACE(testing::Message()
                         << modeName(temporary) << " at " << row.rate << " Hz, blocks of " << row.blockSize);
            Echo e;
            e.setSampleRate(row.rate);
            // For a zero in the row the settings are left untouched, which tests the built-in
            // default instead of a length of 0 ms.
            if (row.lengthMs != 0.0f)
                e.setTemporaryProcessingModeSettings(row.lengthMs, Mode::Normal, false);
            e.setProcessingMode(temporary);
            std::vector<double> block(static_cast<std::size_t>(row.blockSize), 0.0);
            int blocks = 0;
            // The limit of 1000 blocks turns a mode that does not end into a failed count instead
            // of an endless loop.
            while (e.getProcessingMode() == temporary && blocks < 1000)
            {
                int const callsBefore = e.hookCalls;
                std::vector<double> out = runEcho(e, std::vector<double>(block.size(), 1.0));
                ++blocks;
                // Every block up to the last is rendered in the temporary mode: post-mute output is
                // silent, the tail's contains the dry 1.0 plus the hook's response on silence.
                if (temporary == Mode::TemporaryPostMute)
                    EXPECT_EQ(out[0], 0.0);
                else
                    EXPECT_EQ(out[0], 1.0 + 0.0);
                EXPECT_GT(e.hookCalls, callsBefore);
            }
            EXPECT_EQ(blocks, row.lastTemporaryBlock);
            EXPECT_EQ(e.getProcessingMode(), Mode::Normal);
        }
}

TEST(ProcessingModeRenderers, EmptyTemporaryBlockStillCounts)
{
    Probe p;
    // With a length of 0 ms the count of 0 has already reached the limit, so the check after an
    // empty block is enough to switch to Bypass.
    p.setTemporaryProcessingModeSettings(0.0f, Mode::Bypass, false);
    p.setProcessingMode(Mode::TemporaryTail);
    float x = 1.0f;
    p.processMono(&x, &x, 0);
    EXPECT_EQ(p.getProcessingMode(), Mode::Bypass);
}

TEST(ProcessingModeRenderers, TemporaryMasterModeWhoseNextModeIsTheOwnModeKeepsRunning)
{
    Probe p(2, 2, 32000.0f);
    p.setTemporaryProcessingModeSettings(2.0f, Mode::Normal, false); // 64 samples
    // The own mode is Normal from the start and Normal is also the next mode, so reaching 64
    // samples changes nothing. The master's tail goes on and the count runs to 5 × 40 = 200
    // without starting again.
    p.setMasterProcessingMode(Mode::TemporaryTail, true);
    for (int block = 0; block < 5; ++block)
        EXPECT_EQ(classifyBlock<float>(p, Layout::Stereo, 40), Rendered::Tail) << block;
    EXPECT_EQ(p.getProcessingMode(), Mode::Normal);
    EXPECT_EQ(p.getTemporaryElapsedSamples(), 200);
}

TEST(ProcessingModeRenderers, TemporaryMasterModeSwitchesADifferentOwnModeAndStaysInEffect)
{
    Probe p(2, 2, 32000.0f);
    p.setTemporaryProcessingModeSettings(2.0f, Mode::Mute, false); // 64 samples, then Mute
    // The count is 40 after the first block and 80 after the second, which passes 64. That moves
    // the own mode to Mute, but the master's mode still decides what is rendered.
    p.setMasterProcessingMode(Mode::TemporaryPostMute, true);
    EXPECT_EQ(classifyBlock<double>(p, Layout::Mono, 40), Rendered::PostMute);
    EXPECT_EQ(classifyBlock<double>(p, Layout::Mono, 40), Rendered::PostMute);
    EXPECT_EQ(p.getProcessingMode(), Mode::Mute);
    EXPECT_EQ(p.getEffectiveProcessingMode(), Mode::TemporaryPostMute);
    // The refresh into the master's temporary mode started the count again.
    EXPECT_EQ(p.getTemporaryElapsedSamples(), 0);
    EXPECT_EQ(classifyBlock<double>(p, Layout::Mono, 40), Rendered::PostMute);
    // Once the master returns to Normal, the own mode set in the meantime takes effect.
    p.setMasterProcessingMode(Mode::Normal, true);
    EXPECT_EQ(classifyBlock<double>(p, Layout::Mono, 40), Rendered::Mute);
}

TEST(ProcessingModeRenderers, HookOrderOfTheBlockThatEndsATail)
{
    Probe p(2, 2, 32000.0f);
    p.setTemporaryProcessingModeSettings(2.0f, Mode::Normal, false); // 64 samples
    // The limit of 64 falls inside the block of 70. The block is still finished as a tail, so the
    // last 6 samples are not rendered in Normal mode.
    p.setProcessingMode(Mode::TemporaryTail);
    float x[70] = {};
    float y[70];
    p.log.clear();
    p.processMono(x, y, 70);
    std::vector<Event> expected = {
        {Hook::ProcessMono, 32, 0, Mode::Normal, Mode::TemporaryTail},
        {Hook::ProcessMono, 32, 0, Mode::Normal, Mode::TemporaryTail},
        {Hook::ProcessMono, 6, 0, Mode::Normal, Mode::TemporaryTail},
        // The count is checked once, after the whole block; the old mode is still stored here.
        {Hook::OwnAboutToChange, Mode::Normal, 0, Mode::Normal, Mode::TemporaryTail},
        {Hook::RoutingChange, Routing::Mono, 0, Mode::Normal, Mode::Normal},
        {Hook::OwnChange, Mode::Normal, 0, Mode::Normal, Mode::Normal},
    };
    EXPECT_EQ(p.log.list(), expected);
    // The next block runs in Normal mode, where the hook gets its 70 samples in a single call.
    p.log.clear();
    p.processMono(x, y, 70);
    ASSERT_EQ(p.log.count(), 1);
    EXPECT_EQ(p.log[0], (Event{Hook::ProcessMono, 70, 0, Mode::Normal, Mode::Normal}));
}

TEST(ProcessingModeRenderers, HookOrderOfPostMuteBlocks)
{
    Probe p;
    p.setProcessingMode(Mode::TemporaryPostMute);
    double l[16] = {}, r[16] = {};
    p.log.clear();
    // Both calls write onto their inputs. Unlike the tail, post-mute does not split a block. The
    // second call logs two events, because the default MonoToDualMono hook runs the mono hook
    // inside.
    p.processStereoToDualMono(l, r, l, r, 16);
    p.processMonoToDualMono(l, l, r, 16);
    std::vector<Event> expected = {
        {Hook::ProcessStereoToDualMono, 16, 1, Mode::Normal, Mode::TemporaryPostMute},
        {Hook::ProcessMonoToDualMono, 16, 1, Mode::Normal, Mode::TemporaryPostMute},
        {Hook::ProcessMono, 16, 1, Mode::Normal, Mode::TemporaryPostMute},
    };
    EXPECT_EQ(p.log.list(), expected);
}

TEST(ProcessingModeRenderers, MultichannelBypassAndMuteChannelHandling)
{
    Probe p(2, 4);
    float in[2][8], out[4][8];
    float* ins[2] = {in[0], in[1]};
    float* outs[4] = {out[0], out[1], out[2], out[3]};
    // Run before each mode, since the previous block has overwritten the outputs. The -3 marks a
    // channel that was not written.
    auto fill = [&] {
        for (int i = 0; i < 8; ++i)
        {
            in[0][i] = 1.0f + i;
            in[1][i] = 100.0f + i;
            for (auto& channel : out)
                channel[i] = -3.0f;
        }
    };
    // Bypass has two inputs to copy and leaves outputs 2 and 3 alone, whereas Mute clears all four
    // outputs, including those without an input.
    p.setProcessingMode(Mode::Bypass);
    fill();
    p.processMultichannel(ins, outs, 2, 4, 8);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(out[0][i], in[0][i]);
        EXPECT_EQ(out[1][i], in[1][i]);
        EXPECT_EQ(out[2][i], -3.0f);
        EXPECT_EQ(out[3][i], -3.0f);
    }
    p.setProcessingMode(Mode::Mute);
    fill();
    p.processMultichannel(ins, outs, 2, 4, 8);
    for (auto const& channel : out)
        for (float x : channel)
            EXPECT_EQ(x, 0.0f);
}

TEST(ProcessingModeRenderers, MultichannelLayoutsTouchOnlyTheChannelsTheyName)
{
    // The routing mode picks the layout that processMultichannel runs. The third channel belongs
    // to none of them, so its -1 has to survive.
    for (Routing::Value routing :
         {Routing::Mono, Routing::MonoToDualMono, Routing::MonoToStereo, Routing::Stereo, Routing::StereoToDualMono})
    {
        SCOPED_TRACE(routing);
        Probe p(3, 3);
        p.setRoutingMode(routing);
        double in[3][4], out[3][4];
        double* ins[3] = {in[0], in[1], in[2]};
        double* outs[3] = {out[0], out[1], out[2]};
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 4; ++i)
            {
                in[c][i] = c * 10.0 + i;
                out[c][i] = -1.0;
            }
        p.log.clear();
        // Sample 1 of output 0 tells the layouts apart: Stereo mixes both inputs to 1 + 11 + 1 =
        // 13, the others give 2 × 1 + 1 = 3. StereoToDualMono is among the others, so input 1 must
        // not reach output 0 there.
        p.processMultichannel(ins, outs, 3, 3, 4);
        EXPECT_EQ(out[2][0], -1.0);
        if (routing == Routing::Mono)
            EXPECT_EQ(out[1][0], -1.0);
        else
            EXPECT_NE(out[1][0], -1.0);
        // Sample 1 of input 0 is 1 and of input 1 is 11.
        EXPECT_EQ(out[0][1], routing == Routing::Stereo ? 1.0 + 11.0 + 1.0 : 2.0 * 1.0 + 1.0);
    }
}

TEST(ProcessingModeRenderers, EveryRendererWorksInPlace)
{
    // 40 samples are more than one tail chunk, so the tail runs 32 + 8. Writing the first chunk
    // must not spoil the dry input that the second still needs.
    constexpr int n = 40;
    for (Mode::Value mode : {Mode::Normal, Mode::Bypass, Mode::Mute, Mode::TemporaryPostMute, Mode::TemporaryTail})
        for (Layout layout :
             {Layout::Mono, Layout::MonoToDualMono, Layout::MonoToStereo, Layout::Stereo, Layout::StereoToDualMono})
        {
            SCOPED_TRACE(testing::Message() << modeName(mode) << ", " << layoutName(layout));
            Probe p;
            p.setProcessingMode(mode);
            double a[n], b[n];
            for (int i = 0; i < n; ++i)
            {
                a[i] = inputSample(0, i);
                b[i] = inputSample(1, i);
            }
            double* buffers[2] = {a, b};
            // Outputs on the input buffers: output 0 on input 0, output 1 on input 1 (or on the
            // right output for the mono-to-two layouts).
            runBlock<double>(p, layout, buffers, buffers, 2, n);
            for (int i = 0; i < n; ++i)
            {
                double const l = inputSample(0, i);
                // Layouts with one input derive both expected outputs from input 0; what b held
                // before must be overwritten.
                double const r = isStereoInput(layout) ? inputSample(1, i) : l;
                // Mute and TemporaryPostMute fall through to the default case and keep these zeros
                // as their expected output.
                double e0 = 0, e1 = 0;
                switch (mode)
                {
                    case Mode::Normal:
                        probeResponse(layout, l, r, e0, e1);
                        break;
                    case Mode::Bypass:
                        e0 = l, e1 = r;
                        break;
                    case Mode::TemporaryTail:
                        // The probe's hook answers silence with 1, and the tail adds that to the
                        // dry input.
                        e0 = l + 1, e1 = r + 1;
                        break;
                    default:
                        break;
                }
                ASSERT_EQ(a[i], e0) << i;
                // For the mono layout the second buffer is not an output, so it is not compared.
                if (numOutputsOf(layout) == 2)
                {
                    ASSERT_EQ(b[i], e1) << i;
                }
            }
        }
}

TEST(ProcessingModeRenderers, DefaultMonoToTwoHooksCopyTheMonoOutput)
{
    // Echo has no mono-to-two hooks, so the base versions run. Calling the mono hook once for each
    // output would advance the delay line twice and make the two channels differ; equal channels
    // show one run and a copy.
    Echo e;
    for (Routing::Value layout : {Routing::MonoToDualMono, Routing::MonoToStereo})
    {
        // Removes the echo of the first layout, which would otherwise sound in the second.
        e.resetMemory();
        std::vector<float> x(20, 0.0f), l(20), r(20);
        x[0] = 1.0f;
        if (layout == Routing::MonoToStereo)
            e.processMonoToStereo(x.data(), l.data(), r.data(), 20);
        else
            e.processMonoToDualMono(x.data(), l.data(), r.data(), 20);
        EXPECT_EQ(l, r);
        EXPECT_EQ(l[8], 0.5f);
        EXPECT_EQ(l[16], 0.25f);
    }
}

namespace
{

/** Keeps analysing its input while muted, as a tuner does. */
class Analyser : public Probe
{
public:
    double lastSeen = 0.0;

protected:
    // Overrides the double version alone. The input is read before the base renderer writes
    // silence, so the value is right even when both buffers are the same. n must be at least 1,
    // because in[n - 1] is read without a check.
    void onProcessMonoMute(double* in, double* out, int n) override
    {
        lastSeen = in[n - 1];
        AudioProcessor::onProcessMonoMute(in, out, n);
    }
};

} // namespace

TEST(ProcessingModeRenderers, OverriddenRendererRunsInItsMode)
{
    Analyser a;
    // The mode comes from the master here, so the override has to be reached through the effective
    // mode as well.
    a.setMasterProcessingMode(Mode::Mute, true);
    double x[4] = {1, 2, 3, 4};
    double y[4] = {9, 9, 9, 9};
    a.processMono(x, y, 4);
    EXPECT_EQ(a.lastSeen, 4.0);
    for (double v : y)
        EXPECT_EQ(v, 0.0);
    // The float renderer of the same layout is the base one.
    float fx[2] = {1, 2}, fy[2] = {9, 9};
    // lastSeen keeps the 4 from the double block, which shows that the override did not run for
    // float.
    a.processMono(fx, fy, 2);
    EXPECT_EQ(a.lastSeen, 4.0);
    EXPECT_EQ(fy[1], 0.0f);
}

// ---------------------------------------------------------------------------------------------
// Allocations

TEST(ProcessingModeRenderers, AllocationCounterSeesHeapAllocations)
{
    long afterNew = 0, afterMalloc = 0, released = 0;
    {
        TestAllocations::Scope scope;
        // The volatile pointer matters: a compiler may remove a matching new and delete, and there
        // would be nothing to count.
        int* volatile p = new int(3);
        delete p;
        afterNew = scope.allocations();
        // Not each build counts malloc, so the expected total is 2 where it does and 1 where it
        // does not.
        if (TestAllocations::countsMalloc)
        {
            void* volatile q = std::malloc(16);
            std::free(q);
        }
        afterMalloc = scope.allocations();
        released = scope.releasesSeen();
    }
    // The checks come after the scope has closed, so allocations made by the test framework cannot
    // enter the counts.
    EXPECT_EQ(afterNew, 1);
    EXPECT_EQ(afterMalloc, TestAllocations::countsMalloc ? 2 : 1);
    EXPECT_EQ(released, afterMalloc);
    bool threw = false;
    {
        // With 0 as its argument the scope makes the first allocation inside it fail, which new
        // reports as std::bad_alloc.
        TestAllocations::Scope failing(0);
        try
        {
            int* volatile p = new int(4);
            delete p;
        }
        catch (std::bad_alloc const&)
        {
            threw = true;
        }
    }
    EXPECT_TRUE(threw);
}

TEST(ProcessingModeRenderers, NoRendererAllocates)
{
    constexpr int n = 100;
    // Routing value 9 is none of the named ones, so the handling of an unknown routing is measured
    // for allocations too.
    for (Mode::Value mode : {Mode::Normal, Mode::Bypass, Mode::Mute, Mode::TemporaryPostMute, Mode::TemporaryTail})
        for (Routing::Value routing : {Routing::Mono, Routing::MonoToDualMono, Routing::MonoToStereo, Routing::Stereo,
                                       Routing::StereoToDualMono, static_cast<Routing::Value>(9)})
        {
            SCOPED_TRACE(testing::Message() << modeName(mode) << ", routing " << routing);
            Probe p(2, 2, 32000.0f);
            // 150 samples: the second block of each layout ends the temporary mode inside the
            // measured scope, so the mode switch is measured too.
            p.setTemporaryProcessingModeSettings(150.0f / 32.0f, Mode::Normal, true);
            p.setRoutingMode(routing);
            p.setProcessingMode(mode);
            // The buffers live on the stack and are set up before the scope opens.
            float f[2][n] = {};
            double d[2][n] = {};
            float* fb[2] = {f[0], f[1]};
            double* db[2] = {d[0], d[1]};
            long allocations = 0;
            {
                TestAllocations::Scope scope;
                for (Layout layout : {Layout::Mono, Layout::MonoToDualMono, Layout::MonoToStereo, Layout::Stereo,
                                      Layout::StereoToDualMono, Layout::MultichannelStereo})
                    for (int block = 0; block < 2; ++block)
                    {
                        // One float and one double block make 200 samples, more than the 150 of a
                        // temporary mode, so it has ended by the next pass and is started again
                        // here. This happens inside the scope, so entering a mode is measured as
                        // well as leaving it.
                        if (p.getProcessingMode() != mode)
                            p.setProcessingMode(mode);
                        runBlock<float>(p, layout, fb, fb, 2, n);
                        runBlock<double>(p, layout, db, db, 2, n);
                    }
                // The count is copied while the scope is open and checked after it, so a failure
                // message does not add to it.
                allocations = scope.allocations();
            }
            EXPECT_EQ(allocations, 0);
        }
}

// Under test: Ombrel4Core.
// One core of the positional cabinet: the parameter mapping onto the radial processor, the IR chain,
// the late reflections, the peak sections and the pan; the X/Y edge cases, polarity across IR
// rebuilds, the level range, grid hand-over and block processing without allocation.

#include "models/tests/cabinet/PositionalCabinetCoreTestSupport.h"
#include "tavrel_core/tests/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace Tavrel;
using Core = Ombrel4Core;
using Table = Ombrel4ParameterTable;
using CabinetTest::burst;
using CabinetTest::makeCore;
using CabinetTest::makeNoiseGrid;
using CabinetTest::makeUniformGrid;

constexpr float rate = CabinetTest::coreRate;
constexpr int block = CabinetTest::coreBlock;

// A grid built from a single 64-sample unit impulse at the core's own rate, for tests about
// parameters and not about the response. The caller has to keep the returned object alive for as
// long as a core uses its grid.
std::unique_ptr<CabinetTest::SyntheticGrid> neutralGrid()
{
    std::vector<float> unit(64, 0.0f);
    unit[0] = 1.0f;
    return makeUniformGrid(2, 2, 2, 2, unit, rate);
}

// Works in place on its own copy of the signal, taken by value, so the caller's input is
// unchanged. The last block may be shorter than `block`.
std::vector<float> runMono(Core& core, std::vector<float> x)
{
    for (std::size_t done = 0; done < x.size(); done += block)
        core.processMono(x.data() + done, x.data() + done,
                         static_cast<int>(std::min<std::size_t>(block, x.size() - done)));
    return x;
}

// `left` is first filled with the input and then serves as both input and left output, so this
// also exercises in-place processing.
void runStereo(Core& core, std::vector<float> const& x, std::vector<float>& left, std::vector<float>& right)
{
    left = x;
    right.assign(x.size(), 0.0f);
    for (std::size_t done = 0; done < x.size(); done += block)
        core.processMonoToStereo(left.data() + done, left.data() + done, right.data() + done,
                                 static_cast<int>(std::min<std::size_t>(block, x.size() - done)));
}

// Takes the value in the parameter's own units, such as hertz, decibels or milliseconds, whereas
// setParameterValue takes 0..1.
void setInRange(Core& core, int index, float value)
{
    core.setParameterValueInRange(index, value);
}

TEST(PositionalCabinetCore, RegistersTheTwentyFiveParametersAndAppliesThemOnReload)
{
    auto grid = neutralGrid();
    // Built directly and left untouched, so everything checked below comes from the constructor.
    Core core(&grid->grid, rate);
    EXPECT_EQ(std::string(core.getName().getCharPointer()), "Ombrel4 Core");
    ASSERT_EQ(core.getNumParameters(), 25);
    EXPECT_EQ(core.getNumInputChannels(), 1);
    EXPECT_EQ(core.getNumOutputChannels(), 2);
    for (int i = 0; i < Table::count; ++i)
    {
        EXPECT_EQ(std::string(core.getParameterName(i).getCharPointer()), Table::get(i).name);
        EXPECT_EQ(core.getParameterDefaultValue(i), Table::get(i).defaultValue) << i;
        EXPECT_EQ(core.getParameterRange(i), Table::get(i).range) << i;
    }
    // The reload applied every parameter: centre position, peak stage on, late reflections off.
    EXPECT_EQ(core.getRadial().getPosition().x, 200.0f);
    EXPECT_EQ(core.getRadial().getPosition().y, 200.0f);
    EXPECT_TRUE(core.isPeakStageOn());
    EXPECT_FALSE(core.isLateReflectionsStageOn());
    EXPECT_EQ(core.getPanning(), 0.5f);
    EXPECT_EQ(core.getRadial().getChain().getHighPassSetting().frequency, 10.0f);
    EXPECT_EQ(core.getRadial().getChain().getLowPassSetting().frequency, 22050.0f);
    EXPECT_EQ(core.getRadial().getChain().outputGain.load(), 1.0f);
    EXPECT_EQ(core.getLateReflections().getConvolver().getKernelLength(), 19200);
    EXPECT_EQ(core.getLateReflections().getConvolver().decay, 0.23f);
    // Construction leaves no rebuild waiting, so a fresh core can be compared or played without an
    // explicit rebuild.
    EXPECT_FALSE(core.getRadial().isRebuildPending());
}

// X and Y become a radius and an angle counted in turns from the positive X axis: (0, 1) is 0.25,
// and (0, −1) is 0.75 and not −0.25. The origin, where no angle is defined, gives 0. The corner
// (1, 1) lies 1.414 from the centre, but its radius is held at 1, so the position stays on the
// grid.
TEST(PositionalCabinetCore, PlanePositionEdgeCases)
{
    auto grid = makeNoiseGrid(3, 4, 2, 2, 64, rate);
    auto core = makeCore(grid->grid);
    struct Case
    {
        float x, y, radius, angle;
    };
    for (Case const& c : std::vector<Case>{{0, 0, 0, 0},
                                           {1, 0, 1, 0},
                                           {0, 1, 1, 0.25f},
                                           {-1, 0, 1, 0.5f},
                                           {0, -1, 1, 0.75f},
                                           {1, 1, 1, 0.125f},
                                           {0.5f, 0, 0.5f, 0}})
    {
        setInRange(*core, Table::X, c.x);
        setInRange(*core, Table::Y, c.y);
        RadialIR4DPosition const& p = core->getRadial().getPosition();
        EXPECT_NEAR(p.radius, c.radius, 1e-6f) << c.x << " " << c.y;
        EXPECT_NEAR(p.angle, c.angle, 1e-6f) << c.x << " " << c.y;
    }
    core->setParameterValue(Table::Z, 0.25f);
    core->setParameterValue(Table::W, 1.0f);
    EXPECT_EQ(core->getRadial().getPosition().z, 0.25f);
    EXPECT_EQ(core->getRadial().getPosition().w, 1.0f);
    // The grid has two W points, so at W = 1 the upper neighbour must be the last index, 1, and
    // not one beyond it.
    EXPECT_EQ(core->getRadial().getPosition().wPair.upper, 1);
}

// The gains are 1 − pan and pan, so a pan of 0.25 gives 0.75 left and 0.25 right, and the centre
// gives half to each side. Exact equality holds as long as the pan is one multiplication on the
// finished mono signal.
TEST(PositionalCabinetCore, PanningIsLinearAndMonoIgnoresIt)
{
    auto grid = makeNoiseGrid(2, 2, 2, 2, 64, rate);
    auto reference = makeCore(grid->grid);
    std::vector<float> const x = burst(2048);
    std::vector<float> const mono = runMono(*reference, x);
    for (float pan : {0.0f, 0.25f, 0.5f, 1.0f})
    {
        // A new core for each pan, so that it starts from the same state as the reference; a
        // reused one would still hold the tail of the previous burst.
        auto core = makeCore(grid->grid);
        core->setParameterValue(Table::Panning, pan);
        std::vector<float> left, right;
        runStereo(*core, x, left, right);
        for (std::size_t i = 0; i < x.size(); ++i)
        {
            ASSERT_EQ(left[i], mono[i] * (1.0f - pan)) << pan << " " << i;
            ASSERT_EQ(right[i], mono[i] * pan) << pan << " " << i;
        }
        auto monoCore = makeCore(grid->grid);
        monoCore->setParameterValue(Table::Panning, pan);
        EXPECT_EQ(runMono(*monoCore, x), mono) << pan;
    }
}

TEST(PositionalCabinetCore, LateReflectionsAtOneAddHalfTheConvolvedSignal)
{
    auto grid = makeNoiseGrid(2, 2, 2, 2, 64, rate);
    auto dry = makeCore(grid->grid);
    auto wet = makeCore(grid->grid);
    for (Core* c : {dry.get(), wet.get()})
        for (int status : {Table::Peak1Status, Table::Peak2Status, Table::Peak3Status})
            c->setParameterValue(status, 0.0f); // isolate the late reflections
    wet->setParameterValue(Table::LateReflections, 1.0f);
    EXPECT_TRUE(wet->isLateReflectionsStageOn());
    EXPECT_EQ(wet->getLateReflections().getWetLevel(), 0.5f);
    EXPECT_EQ(wet->getLateReflections().getDryLevel(), 1.0f);

    // Longer than the 19200-sample kernel that the registration test expects, so the last outputs
    // depend on its final samples too.
    int const n = 21000;
    std::vector<float> const x = burst(n);
    std::vector<float> const base = runMono(*dry, x);
    std::vector<float> const y = runMono(*wet, x);
    const float* k = wet->getLateReflections().getConvolver().getKernel();
    int const nk = wet->getLateReflections().getConvolver().getKernelLength();
    // Every seventh sample is checked, because the direct sum costs up to a kernel's length of
    // products for each one.
    for (int i = 0; i < n; i += 7)
    {
        double conv = 0;
        for (int j = 0; j <= i && j < nk; ++j)
            conv += static_cast<double>(k[j]) * base[static_cast<std::size_t>(i - j)];
        // The dry core's output is what enters the late reflections, so the expected signal is
        // that output at level 1 plus half of its convolution with the kernel. The sum is kept in
        // double so that its own rounding stays out of the comparison.
        ASSERT_NEAR(y[static_cast<std::size_t>(i)], base[static_cast<std::size_t>(i)] + 0.5 * conv, 3e-4) << i;
    }

    // Back at 0 the late-reflection processor is not run: the signal equals the dry core's.
    wet->setParameterValue(Table::LateReflections, 0.0f);
    EXPECT_FALSE(wet->isLateReflectionsStageOn());
    // Both cores still hold audio from the first run. They are cleared and rebuilt in the same
    // way, so that the results can be compared for exact equality.
    wet->resetMemory();
    dry->resetMemory();
    wet->getRadial().rebuildNow();
    dry->getRadial().rebuildNow();
    EXPECT_EQ(runMono(*wet, x), runMono(*dry, x));
}

TEST(PositionalCabinetCore, PhaseFlipsTheSignAndSurvivesRebuilds)
{
    auto grid = makeNoiseGrid(2, 2, 2, 2, 64, rate);
    // This gain and the different ring gain, size and rate of the second grid make the rebuilt
    // response differ in level, so a rebuild that also wrote the polarity or the gain would be
    // noticed.
    grid->grid.globalGainDb = -3.0f;
    // Grids outlive the processors that hold them.
    auto other = makeNoiseGrid(2, 3, 2, 2, 128, 44100.0f, 3);
    other->grid.ringGainDb = 6.0f;
    auto normal = makeCore(grid->grid);
    auto inverted = makeCore(grid->grid);
    inverted->setParameterValue(Table::Phase, 1.0f);
    inverted->setParameterValue(Table::Phase, 0.8f); // the state it already has: no second flip
    EXPECT_TRUE(inverted->getRadial().getChain().phaseInverted.load());
    // The polarity is the sign of the input gain, with magnitude 1. Setting Phase a second time
    // must not multiply by −1 again.
    EXPECT_EQ(inverted->getRadial().getChain().inputGain.load(), -1.0f);

    std::vector<float> const x = burst(1024);
    auto expectNegated = [&](const char* when) {
        std::vector<float> const a = runMono(*normal, x);
        std::vector<float> const b = runMono(*inverted, x);
        float energy = 0;
        for (std::size_t i = 0; i < a.size(); ++i)
        {
            // Exact, because changing the sign of a floating-point signal causes no rounding in a
            // linear chain.
            ASSERT_EQ(b[i], -a[i]) << when << " " << i;
            energy += a[i] * a[i];
        }
        // Zero equals its own negative, so two silent outputs would pass the loop above; the
        // energy rules that out.
        EXPECT_GT(energy, 0.0f) << when;
    };
    expectNegated("first");

    // A microphone move and a grid change rebuild the IR; the polarity stays.
    for (Core* c : {normal.get(), inverted.get()})
    {
        setInRange(*c, Table::X, 0.6f);
        c->setParameterValue(Table::Z, 0.4f);
        // The new grid is only announced here. The silent block that follows makes the core take
        // it, and the rebuild must come after that block or it would still use the old grid. Both
        // cores go through the same steps and so remain comparable.
        c->setIRHandlerAsync(&other->grid);
        std::vector<float> silence(block, 0.0f), scratch(block);
        c->processMono(silence.data(), scratch.data(), block); // takes the grid
        c->getRadial().rebuildNow();
        c->resetMemory();
        c->getRadial().rebuildNow();
    }
    expectNegated("after rebuilds");

    inverted->setParameterValue(Table::Phase, 0.0f);
    EXPECT_EQ(inverted->getRadial().getChain().inputGain.load(), 1.0f);
}

TEST(PositionalCabinetCore, ChainAndPeakParameters)
{
    auto grid = neutralGrid();
    auto core = makeCore(grid->grid);
    IRCabinetProcessor<float>& chain = core->getRadial().getChain();

    core->setParameterValue(Table::Resonance, 0.3f);
    EXPECT_EQ(chain.resonanceMix.load(), 0.3f);
    setInRange(*core, Table::HighPassFrequency, 120.0f);
    EXPECT_NEAR(chain.getHighPassSetting().frequency, 120.0f, 1e-3f);
    EXPECT_EQ(chain.getHighPassSetting().mix, 1.0f);
    setInRange(*core, Table::LowPassFrequency, 8000.0f);
    EXPECT_NEAR(chain.getLowPassSetting().frequency, 8000.0f, 1e-2f);
    setInRange(*core, Table::Level, -6.0f);
    EXPECT_NEAR(chain.outputGain.load(), std::pow(10.0f, -0.3f), 1e-6f);
    // A low status bypasses the core and does not mute it; 0.5 is already on.
    core->setParameterValue(Table::Status, 0.2f);
    EXPECT_EQ(core->getProcessingMode(), AudioProcessor::ProcessingMode::Bypass);
    core->setParameterValue(Table::Status, 0.5f);
    EXPECT_EQ(core->getProcessingMode(), AudioProcessor::ProcessingMode::Normal);

    // Peak settings reach the audio side at the next block.
    setInRange(*core, Table::Peak2Frequency, 3000.0f);
    setInRange(*core, Table::Peak2Gain, 6.0f);
    setInRange(*core, Table::Peak2Q, 2.0f);
    core->setParameterValue(Table::Peak3Status, 0.0f);
    std::vector<float> silence(block, 0.0f), scratch(block);
    core->processMono(silence.data(), scratch.data(), block);
    // Sections count from 0, so Peak2 is sections[1].
    VicanekFilter<float> const& s = core->getPeaks().sections[1];
    std::complex<double> const z1 = std::polar(1.0, -2.0 * M_PI * 3000.0 / rate);
    // The size of the filter's transfer function at 3000 Hz, with z1 the one-sample delay at that
    // frequency and the leading denominator coefficient taken as 1. At its own centre a peak
    // filter must show exactly its set gain, 6 dB.
    double const gain = std::abs((s.b0 + s.b1 * z1 + s.b2 * z1 * z1) / (1.0 + s.a1 * z1 + s.a2 * z1 * z1));
    EXPECT_NEAR(20.0 * std::log10(gain), 6.0, 1e-3);
    EXPECT_EQ(core->getPeaks().sections[2].mix, 0.0f);
    EXPECT_EQ(core->getPeaks().sections[0].mix, 1.0f);
}

TEST(PositionalCabinetCore, NarrowedLevelRange)
{
    auto grid = neutralGrid();
    auto core = makeCore(grid->grid);
    // The level has to be mapped through the range in force when the value is set, not the one
    // registered at construction: 0.5 on −36..0 gives −18 dB.
    core->setParameterRange(Table::Level, Range<float>(-36.0f, 0.0f));
    struct Case
    {
        float normalised, db;
    };
    for (Case const& c : std::vector<Case>{{1.0f, 0.0f}, {0.0f, -36.0f}, {0.5f, -18.0f}})
    {
        core->setParameterValue(Table::Level, c.normalised);
        EXPECT_NEAR(20.0f * std::log10(core->getRadial().getChain().outputGain.load()), c.db, 1e-4f);
    }
}

TEST(PositionalCabinetCore, UserDelayAddsToTheDistanceDelayAndSurvivesMoves)
{
    auto grid = neutralGrid();
    auto distant = neutralGrid();
    distant->grid.distanceDelayEnabled = true;
    distant->grid.distanceMin = 0.0f;
    // At 343.1 m/s, 3.431 m takes 10 ms, so Z = 1 on this grid adds exactly 10 ms.
    distant->grid.distanceMax = 3.431f;
    auto core = makeCore(grid->grid);
    std::vector<float> silence(block, 0.0f), scratch(block);
    auto oneBlock = [&] { core->processMono(silence.data(), scratch.data(), block); };

    setInRange(*core, Table::Delay, 5.0f);
    oneBlock();
    EXPECT_NEAR(core->getRadial().getDelayInMillis(), 5.0f, 1e-4f);
    // A microphone move on a grid without distance delay keeps the user's delay.
    setInRange(*core, Table::X, 0.7f);
    // A move works out the delay again, and with no distance part it must not overwrite the user's
    // 5 ms with 0. No block is processed in between: the value is right as soon as the move is
    // set.
    EXPECT_NEAR(core->getRadial().getDelayInMillis(), 5.0f, 1e-4f);

    core->setIRHandlerAsync(&distant->grid);
    oneBlock();
    // The preceding block has made the core take the distant grid, so this move adds 10 ms of
    // flight to the user's 5 ms. Setting the user's delay to 0 afterwards leaves the 10 ms.
    core->setParameterValue(Table::Z, 1.0f);
    EXPECT_NEAR(core->getRadial().getDelayInMillis(), 5.0f + 10.0f, 1e-3f);
    EXPECT_NEAR(core->getRadial().getChain().getDelayInMillis(), 15.0f, 1e-3f);
    setInRange(*core, Table::Delay, 0.0f);
    oneBlock();
    EXPECT_NEAR(core->getRadial().getDelayInMillis(), 10.0f, 1e-3f);
}

TEST(PositionalCabinetCore, LongDelaysNeverGrowTheDelayLinesWhilePlaying)
{
    auto grid = neutralGrid();
    auto far = neutralGrid();
    far->grid.distanceDelayEnabled = true;
    far->grid.distanceMin = 0.0f;
    far->grid.distanceMax = 20.0f; // 58 ms of flight at Z = 1
    auto core = makeCore(grid->grid);
    std::vector<float> in(block, 0.1f), out(block);
    // One block before counting starts, so that first-time work is not charged to the moves.
    core->processMono(in.data(), out.data(), block);
    {
        TestAllocations::Scope scope;
        setInRange(*core, Table::Delay, 20.0f); // the longest delay of the parameter
        for (int b = 0; b < 20; ++b)
            core->processMono(in.data(), out.data(), block);
        core->setIRHandlerAsync(&far->grid);
        core->processMono(in.data(), out.data(), block);
        core->setParameterValue(Table::Z, 1.0f);
        for (int b = 0; b < 20; ++b)
            core->processMono(in.data(), out.data(), block);
        EXPECT_EQ(scope.allocations(), 0);
    }
    // 58.3 ms of flight plus 20 ms is above the maximum, so the sum is held at that limit. Having
    // such a limit is what lets the delay lines keep a fixed size.
    EXPECT_EQ(core->getRadial().getDelayInMillis(), RadialIR4DCabinetProcessor::maximumDelayInMillis);
    core->setParameterValue(Table::Z, 0.25f); // 14.6 ms of flight + 20 ms
    EXPECT_NEAR(core->getRadial().getDelayInMillis(), 5.0f / 343.1f * 1000.0f + 20.0f, 1e-3f);
    for (float v : out)
        EXPECT_TRUE(std::isfinite(v));
}

TEST(PositionalCabinetCore, ANewGridIsTakenAtTheNextBlock)
{
    auto grid = neutralGrid();
    auto other = makeNoiseGrid(2, 2, 2, 2, 256, 44100.0f);
    auto core = makeCore(grid->grid);
    // Taken as a baseline, because making the core may already have requested rebuilds.
    unsigned const requests = core->getRadial().getRequestCount();
    core->setIRHandlerAsync(&grid->grid); // the grid in use: nothing happens
    std::vector<float> silence(block, 0.0f), scratch(block);
    core->processMono(silence.data(), scratch.data(), block);
    EXPECT_EQ(core->getRadial().getRequestCount(), requests);

    core->setIRHandlerAsync(&other->grid);
    // Announcing a grid does not change the one in use; the switch belongs to the next block and
    // is followed by one rebuild request.
    EXPECT_EQ(core->getRadial().getIRHandler(), &grid->grid);
    core->processMono(silence.data(), scratch.data(), block);
    EXPECT_EQ(core->getRadial().getIRHandler(), &other->grid);
    EXPECT_EQ(core->getRadial().getRequestCount(), requests + 1);
    core->getRadial().rebuildNow();
    // The 256 samples at 44100 Hz are converted to the core's rate; the length is cut to an
    // integer and one sample is added.
    EXPECT_EQ(core->getRadial().getChain().getKernelLength(), static_cast<int>(256 * (rate / 44100.0f)) + 1);
}

TEST(PositionalCabinetCore, ProcessingAndMicrophoneMovesAllocateNothing)
{
    auto grid = makeNoiseGrid(2, 2, 2, 2, 2048, 44100.0f);
    auto core = makeCore(grid->grid);
    core->setParameterValue(Table::LateReflections, 1.0f);
    std::vector<float> in(block, 0.1f), left(block), right(block);
    core->processMonoToStereo(in.data(), left.data(), right.data(), block);
    TestAllocations::Scope scope;
    for (int i = 0; i < 200; ++i)
    {
        if (i % 20 == 0)
        {
            // What the cabinet's crossfader does on the audio thread.
            core->setParameterValue(Table::X, 0.3f + 0.002f * i);
            // Ten moves, at i = 0, 20 up to 180, take X from 0.3 to 0.66 and W from 0 to 0.72.
            // Each asks for a new response, and it is the asking that must not allocate.
            core->setParameterValue(Table::W, 0.004f * i);
        }
        core->processMonoToStereo(in.data(), left.data(), right.data(), block);
        core->processMono(in.data(), left.data(), block);
    }
    // Still inside the counted scope, so clearing the core has to manage without allocating too.
    core->resetMemory();
    EXPECT_EQ(scope.allocations(), 0);
}

} // namespace

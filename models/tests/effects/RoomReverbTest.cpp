// Under test: FDNRoomReverbV1.

#include "models/effects/FDNRoomReverbV1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace
{

using Room = Tavrel::FDNRoomReverbV1;
using P = Room::Parameters;
using Mode = Tavrel::AudioProcessor::ProcessingMode;

std::unique_ptr<Room> makeRoom(float rate = 44100.0f, int block = 256)
{
    std::unique_ptr<Room> room(new Room(8, "Room", 44100.0f));
    room->setSampleRate(rate);
    room->setBlockSize(block);
    return room;
}

std::vector<int> lineLengths(Room& room)
{
    std::vector<int> v;
    for (int j = 0; j < room.getNetwork().getNumLines(); ++j)
        v.push_back(room.getNetwork().getLine(j).getDelayInSamples());
    return v;
}

std::vector<int> allPassLengths(Room& room)
{
    std::vector<int> v;
    for (int j = 0; j < room.getNetwork().getNumLines(); ++j)
        v.push_back(room.getNetwork().getAllPass(j).getLength());
    return v;
}

std::vector<double> signal(int n, double scale = 0.5)
{
    std::vector<double> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        x[static_cast<std::size_t>(i)] = scale * std::sin(0.05 * i) * (i % 400 < 40 ? 1.0 : 0.1);
    return x;
}

} // namespace

TEST(RoomReverb, PrimeTableHoldsTheFirstThousandPrimes)
{
    EXPECT_EQ(Room::primes[0], 2);
    EXPECT_EQ(Room::primes[239], 1511);
    EXPECT_EQ(Room::primes[999], 7919);
    for (int i = 0; i < Room::numPrimes; ++i)
    {
        int const p = Room::primes[i];
        if (i > 0)
        {
            ASSERT_GT(p, Room::primes[i - 1]);
        }
        for (int d = 2; d * d <= p; ++d)
            ASSERT_NE(p % d, 0) << p;
    }
    // No prime is skipped: every number between neighbours is composite.
    for (int i = 1; i < Room::numPrimes; ++i)
        for (int m = Room::primes[i - 1] + 1; m < Room::primes[i]; ++m)
        {
            bool composite = false;
            for (int d = 2; d * d <= m && !composite; ++d)
                composite = m % d == 0;
            ASSERT_TRUE(composite) << m;
        }
}

TEST(RoomReverb, LengthsFollowTimeAndDiffusionThroughThePrimeTable)
{
    auto room = makeRoom();
    std::vector<int> const defaults = {1511, 1523, 1531, 1543, 1548, 1552, 1559, 1567};
    EXPECT_EQ(lineLengths(*room), defaults);
    EXPECT_EQ(allPassLengths(*room), defaults);

    room->setParameterValue(P::Time, 0.0f);
    EXPECT_EQ(lineLengths(*room), (std::vector<int>{2, 3, 5, 7, 11, 13, 17, 19}));
    EXPECT_EQ(allPassLengths(*room), defaults);

    room->setTimeStep(3);
    EXPECT_EQ(lineLengths(*room), (std::vector<int>{2, 7, 17, 29, 41, 53, 67, 79}));
    room->setDiffusionOffset(3509);
    room->setDiffusionStep(20);
    room->setParameterValue(P::Diffusion1, 1.0f);
    // target 7018: o is the index of 7019 (902); steps of 20 run past the table, whose last prime
    // then holds instead of a read beyond it.
    // (The single-precision scaling takes 7019 to 7018.)
    std::vector<int> const tail = allPassLengths(*room);
    EXPECT_EQ(tail[0], 7018);
    EXPECT_EQ(tail[5], 7919);
    EXPECT_EQ(tail[7], 7919);
}

TEST(RoomReverb, RateChangeRescalesLengthsByTimeAndReapplyingTruncates)
{
    struct Case
    {
        float rate;
        int rescaled;  // ceil(1511 / 44100 s × rate)
        int reapplied; // trunc(1511 × rate / 44100)
    };
    for (Case c : {Case{48000.0f, 1645, 1644}, Case{96000.0f, 3290, 3289}, Case{32000.0f, 1097, 1096}})
    {
        auto room = makeRoom(44100.0f);
        room->setSampleRate(c.rate);
        EXPECT_EQ(room->getNetwork().getLine(0).getDelayInSamples(), c.rescaled) << c.rate;
        room->setParameterValue(P::Time, 0.5f);
        EXPECT_EQ(room->getNetwork().getLine(0).getDelayInSamples(), c.reapplied) << c.rate;
    }
    // The single-precision product makes 1549 and 1553 one sample shorter at 44100 Hz.
    EXPECT_EQ(Room::selectLength(0.5f, 1500, 1, 4, 44100.0f), 1548);
    EXPECT_EQ(Room::selectLength(0.5f, 1500, 1, 5, 44100.0f), 1552);
}

TEST(RoomReverb, RegenerationScalesTheNormalisedHadamardMatrix)
{
    auto room = makeRoom();
    auto const& network = room->getNetwork();
    for (float x : {0.0f, 0.5f, 1.0f})
    {
        room->setParameterValue(P::Regeneration, x);
        double const p = static_cast<double>(0.69f * x);
        for (int i = 0; i < 64; ++i)
            EXPECT_EQ(network.getFeedbackMatrix().getData()[i], p * network.getHadamardMatrix().getData()[i]);
    }
    EXPECT_NEAR(std::fabs(network.getHadamardMatrix()(3, 5)), 1.0 / std::sqrt(8.0), 1e-15);
}

TEST(RoomReverb, ZeroRegenerationMakesTheNetworkFeedForward)
{
    // Without feedback a line's input is the filtered input through its own all-pass only: with
    // the all-pass gain at 0 too, line j returns the filtered input delayed by its two lengths.
    auto room = makeRoom();
    room->setParameterValue(P::Regeneration, 0.0f);
    room->setParameterValue(P::Density, 0.0f);
    auto& network = room->getNetwork();
    network.resetMemory();
    int const n = 10000;
    std::vector<double> out(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        out[static_cast<std::size_t>(i)] = network.process(i == 0 ? 1.0 : 0.0);
    int shortest = 1 << 30, longest = 0;
    for (int j = 0; j < 8; ++j)
    {
        int const total = network.getLine(j).getDelayInSamples() + network.getAllPass(j).getLength();
        shortest = std::min(shortest, total);
        longest = std::max(longest, total);
    }
    for (int i = 0; i < shortest; ++i)
        EXPECT_EQ(out[static_cast<std::size_t>(i)], 0.0) << i;
    EXPECT_NE(out[static_cast<std::size_t>(shortest)], 0.0);
    // The impulse never comes back: once the input low-pass has died away after the longest path,
    // only the DC blocker's slow residue is left, far below the first arrival.
    double late = 0.0;
    for (int i = longest + 64; i < n; ++i)
        late = std::max(late, std::fabs(out[static_cast<std::size_t>(i)]));
    EXPECT_LT(late, 2e-3 * std::fabs(out[static_cast<std::size_t>(shortest)]));

    // With feedback the same impulse comes back around the network.
    room->setParameterValue(P::Regeneration, 0.5f);
    network.resetMemory();
    double recirculated = 0.0;
    for (int i = 0; i < n; ++i)
    {
        double const y = network.process(i == 0 ? 1.0 : 0.0);
        if (i >= longest + 64)
            recirculated = std::max(recirculated, std::fabs(y));
    }
    EXPECT_GT(recirculated, 100.0 * late);
}

TEST(RoomReverb, LevelsAndWidth)
{
    std::vector<double> const x = signal(3000);
    {
        // Wet 0: the dry input times the dry level, exactly, in every layout.
        auto room = makeRoom();
        room->setParameterValue(P::WetLevel, 0.0f);
        room->setParameterValue(P::DryLevel, 0.3f);
        std::vector<double> in = x, l(x.size()), r(x.size());
        room->processMonoToStereo(in.data(), l.data(), r.data(), static_cast<int>(x.size()));
        for (std::size_t i = 0; i < x.size(); ++i)
        {
            ASSERT_EQ(l[i], x[i] * static_cast<double>(0.3f));
            ASSERT_EQ(r[i], x[i] * static_cast<double>(0.3f));
        }
        room->setParameterValue(P::DryLevel, 0.0f);
        std::vector<double> m = x;
        room->processMono(m.data(), m.data(), static_cast<int>(x.size()));
        for (double v : m)
            ASSERT_EQ(v, 0.0);
    }
    {
        // Spread 1 leaves the channels as they are, 0.5 pulls both halfway to the mid signal.
        auto wide = makeRoom();
        auto narrow = makeRoom();
        wide->setParameterValue(P::DryLevel, 0.0f);
        narrow->setParameterValue(P::DryLevel, 0.0f);
        narrow->setParameterValueInRange(P::Spread, 0.5f);
        EXPECT_EQ(wide->getSpread(), 1.0);
        EXPECT_EQ(narrow->getSpread(), 0.5);
        std::vector<double> a = x, b = x, wl(x.size()), wr(x.size()), nl(x.size()), nr(x.size());
        wide->processMonoToStereo(a.data(), wl.data(), wr.data(), static_cast<int>(x.size()));
        narrow->processMonoToStereo(b.data(), nl.data(), nr.data(), static_cast<int>(x.size()));
        double difference = 0.0;
        for (std::size_t i = 0; i < x.size(); ++i)
        {
            double const mid = (wl[i] + wr[i]) * 0.5;
            EXPECT_NEAR(nl[i], mid + (wl[i] - mid) * 0.5, 1e-12);
            EXPECT_NEAR(nr[i], mid + (wr[i] - mid) * 0.5, 1e-12);
            difference = std::max(difference, std::fabs(wl[i] - wr[i]));
        }
        EXPECT_GT(difference, 1e-3); // the two sides do differ
    }
}

TEST(RoomReverb, MonoBlockKeepsTheRightPreModulatorInStep)
{
    auto room = makeRoom();
    room->setParameterValue(P::PreModulationRate, 0.37f);
    room->setParameterValue(P::PreModulationDepth, 0.8f);
    room->resetMemory();
    std::vector<double> x = signal(1000);
    room->processMono(x.data(), x.data(), 1000);
    room->processMono(x.data(), x.data(), 777);
    double const left = room->getPreModulator(0).oscillator.phase;
    double const right = room->getPreModulator(1).oscillator.phase;
    EXPECT_NEAR(left, right, 1e-9);
    EXPECT_GT(room->getPreModulator(0).oscillator.amplitude, 0.0);
    EXPECT_DOUBLE_EQ(room->getPreModulator(0).oscillator.amplitude, static_cast<double>(0.5f * 0.8f));
}

TEST(RoomReverb, BlocksLargerThanAnnouncedAreProcessedInPieces)
{
    // A block eight times the dry buffers' capacity gives exactly what the announced blocks give.
    std::vector<double> const x = signal(4096);
    auto pieces = makeRoom(48000.0f, 256);
    auto whole = makeRoom(48000.0f, 256);
    std::vector<double> l1(x), r1(x), l2(x), r2(x);
    std::vector<double> in1 = x, in2 = x;
    for (int k = 0; k < 16; ++k)
        pieces->processStereo(in1.data() + 256 * k, in1.data() + 256 * k, l1.data() + 256 * k, r1.data() + 256 * k,
                              256);
    whole->processStereo(in2.data(), in2.data(), l2.data(), r2.data(), 4096);
    EXPECT_EQ(whole->getDryBufferCapacity(), 512); // never below its first 512 samples
    EXPECT_EQ(l1, l2);
    EXPECT_EQ(r1, r2);

    // In place, mono, with a block not a multiple of the pieces.
    auto a = makeRoom(44100.0f, 100);
    auto b = makeRoom(44100.0f, 3000);
    std::vector<double> ma = x, mb = x;
    a->processMono(ma.data(), ma.data(), 3000);
    b->processMono(mb.data(), mb.data(), 3000);
    EXPECT_EQ(ma, mb);
}

TEST(RoomReverb, SwitchingOffRingsOutOrClears)
{
    auto room = makeRoom();
    std::vector<double> x = signal(2048), l(2048), r(2048);
    room->processMonoToStereo(x.data(), l.data(), r.data(), 2048);

    room->setParameterValue(P::TailSpillover, 1.0f);
    room->setParameterValue(P::Status, 0.0f);
    EXPECT_EQ(room->getProcessingMode(), Mode::TemporaryTail);
    // The tail: the dry input passes and the reverb keeps ringing on top of it.
    std::vector<double> silence(2048, 0.0);
    room->processMonoToStereo(silence.data(), l.data(), r.data(), 2048);
    double energy = 0.0;
    for (double v : l)
        energy += v * v;
    EXPECT_GT(energy, 1e-6);
    // 30 s later the room is bypassed.
    std::vector<double> block(4800, 0.0), bl(4800), br(4800);
    for (int k = 0; k < 30 * 44100 / 4800 + 2; ++k)
        room->processMonoToStereo(block.data(), bl.data(), br.data(), 4800);
    EXPECT_EQ(room->getProcessingMode(), Mode::Bypass);

    auto cleared = makeRoom();
    cleared->processMonoToStereo(x.data(), l.data(), r.data(), 2048);
    cleared->setParameterValue(P::Status, 0.0f);
    EXPECT_EQ(cleared->getProcessingMode(), Mode::Bypass);
    cleared->setParameterValue(P::Status, 1.0f);
    EXPECT_EQ(cleared->getProcessingMode(), Mode::Normal);
    cleared->setParameterValue(P::DryLevel, 0.0f);
    cleared->processMonoToStereo(silence.data(), l.data(), r.data(), 2048);
    for (std::size_t i = 0; i < l.size(); ++i)
        ASSERT_EQ(l[i], 0.0) << "memory left after switching off, sample " << i;

    // A master bypass: a tail with "Tail Spillover" on unless forced.
    auto mastered = makeRoom();
    mastered->setParameterValue(P::TailSpillover, 1.0f);
    mastered->setMasterProcessingMode(Mode::Bypass, false);
    EXPECT_EQ(mastered->getProcessingMode(), Mode::TemporaryTail);
}

TEST(RoomReverb, ParametersBeyondTheLastChangeNothing)
{
    struct Exposed : Room
    {
        Exposed() : Room(8, "Room", 44100.0f) {}
        using Room::onParameterValueChange;
    };
    auto room = std::make_unique<Exposed>();
    std::vector<int> const before = lineLengths(*room);
    double const dry = room->getDryLevel(), wet = room->getWetLevel();
    room->onParameterValueChange(17, 0.9f);
    room->onParameterValueChange(40, 0.1f);
    room->onParameterValueChange(-1, 0.1f);
    EXPECT_EQ(lineLengths(*room), before);
    EXPECT_EQ(room->getDryLevel(), dry);
    EXPECT_EQ(room->getWetLevel(), wet);
}

TEST(RoomReverb, DefaultsAndDecorrelatorSettings)
{
    auto room = makeRoom();
    EXPECT_EQ(room->getPreDelay(0).getDelayInSamples(), 882); // 20 ms
    EXPECT_EQ(room->getPreModulator(0).line.getDelayInSamples(), 10);
    EXPECT_EQ(room->getDryLevel(), 1.0);
    EXPECT_EQ(room->getWetLevel(), 1.0);
    int const samples[2][3] = {{278, 411, 203}, {344, 190, 486}};
    float const gains[2][3] = {{0.327f, 0.602f, 0.419f}, {0.392f, 0.6f, 0.47f}};
    for (int c = 0; c < 2; ++c)
        for (int e = 0; e < 3; ++e)
        {
            EXPECT_EQ(room->getDecorrelator().getAllPass(c, e).getLength(), samples[c][e]);
            EXPECT_EQ(room->getDecorrelator().getAllPass(c, e).getGain(), static_cast<double>(gains[c][e]));
        }
    EXPECT_EQ(room->getHighPass(0).type, Tavrel::VicanekFilter<double>::Type::HighPass);
    EXPECT_EQ(room->getLowPass(1).type, Tavrel::VicanekFilter<double>::Type::LowPass);
    EXPECT_FLOAT_EQ(room->getHighPass(1).frequency, 20.0f);
    EXPECT_FLOAT_EQ(room->getLowPass(0).frequency, 22050.0f);
}

TEST(RoomReverb, OutputStaysFiniteAndDecaysAtFullRegeneration)
{
    auto room = makeRoom(48000.0f, 512);
    room->setParameterValue(P::Regeneration, 1.0f);
    room->setParameterValue(P::DryLevel, 0.0f);
    std::vector<double> x = signal(48000, 1.0), l(48000), r(48000);
    room->processStereo(x.data(), x.data(), l.data(), r.data(), 48000);
    std::vector<double> silence(48000, 0.0);
    double first = 0.0, last = 0.0;
    for (int s = 0; s < 6; ++s)
    {
        room->processStereo(silence.data(), silence.data(), l.data(), r.data(), 48000);
        double peak = 0.0;
        for (std::size_t i = 0; i < l.size(); ++i)
        {
            ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i]));
            peak = std::max(peak, std::max(std::fabs(l[i]), std::fabs(r[i])));
        }
        if (s == 0)
            first = peak;
        last = peak;
    }
    EXPECT_GT(first, 0.0);
    EXPECT_LT(last, first * 0.1);
}

TEST(RoomReverb, NetworkSendsEvenLinesLeftAndOddLinesRight)
{
    // Three identical networks: mono, mono in / stereo out, and stereo in fed (l, r) where the
    // mono ones get (l + r) / 2. Mono is the mean of all lines, so (left + right) / 2.
    auto a = makeRoom();
    auto b = makeRoom();
    auto c = makeRoom();
    for (auto* room : {a.get(), b.get(), c.get()})
    {
        room->setParameterValue(P::Regeneration, 0.8f);
        room->getNetwork().resetMemory();
    }
    int const n = 6000;
    std::vector<double> l = signal(n), r(static_cast<std::size_t>(n)), mid(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
    {
        r[static_cast<std::size_t>(i)] = 0.3 * std::cos(0.011 * i);
        mid[static_cast<std::size_t>(i)] = (l[static_cast<std::size_t>(i)] + r[static_cast<std::size_t>(i)]) * 0.5;
    }
    std::vector<double> bl(static_cast<std::size_t>(n)), br(static_cast<std::size_t>(n)),
        cl(static_cast<std::size_t>(n)), cr(static_cast<std::size_t>(n));
    std::vector<double> bin = mid;
    b->getNetwork().process(bin.data(), bl.data(), br.data(), n);
    c->getNetwork().process(l.data(), r.data(), cl.data(), cr.data(), n);
    double differs = 0.0;
    for (int i = 0; i < n; ++i)
    {
        std::size_t const s = static_cast<std::size_t>(i);
        double const mono = a->getNetwork().process(mid[s]);
        EXPECT_NEAR(mono, (bl[s] + br[s]) * 0.5, 1e-12);
        ASSERT_EQ(bl[s], cl[s]);
        ASSERT_EQ(br[s], cr[s]);
        differs = std::max(differs, std::fabs(bl[s] - br[s]));
    }
    EXPECT_GT(differs, 1e-3);

    // Left starts with the shortest even line, right with the shortest odd one.
    auto d = makeRoom();
    d->setParameterValue(P::Regeneration, 0.0f);
    d->setParameterValue(P::Density, 0.0f);
    auto& network = d->getNetwork();
    network.resetMemory();
    std::vector<double> impulse(4000, 0.0), il(4000), ir(4000);
    impulse[0] = 1.0;
    network.process(impulse.data(), il.data(), ir.data(), 4000);
    auto firstArrival = [](std::vector<double> const& v) {
        for (std::size_t i = 0; i < v.size(); ++i)
            if (v[i] != 0.0)
                return static_cast<int>(i);
        return -1;
    };
    int const even = network.getLine(0).getDelayInSamples() + network.getAllPass(0).getLength();
    int const odd = network.getLine(1).getDelayInSamples() + network.getAllPass(1).getLength();
    EXPECT_EQ(firstArrival(il), even);
    EXPECT_EQ(firstArrival(ir), odd);
    EXPECT_NEAR(il[static_cast<std::size_t>(even)],
                network.getLowPassCoefficient() * network.getDCBlockerCoefficient() / 4.0, 1e-12);
}

TEST(RoomReverb, BuiltAtAnotherRateMatchesOneMovedThere)
{
    // The framework sends no rate change to a room built at its running rate: its units must
    // still run at that rate, as a room moved there from 44.1 kHz does.
    Room built(8, "Room", 48000.0f);
    auto moved = makeRoom(48000.0f);
    EXPECT_EQ(built.getPreDelay(0).getDelayInSamples(), 960); // 20 ms at 48 kHz
    EXPECT_EQ(built.getPreDelay(1).getSampleRate(), 48000.0f);
    EXPECT_EQ(built.getPreModulator(0).oscillator.sampleRate, 48000.0f);
    EXPECT_EQ(built.getHighPass(0).sampleRate, 48000.0f);
    EXPECT_EQ(built.getLowPass(1).sampleRate, 48000.0f);
    for (int c = 0; c < 2; ++c)
        for (int e = 0; e < 3; ++e)
        {
            auto const& a = built.getDecorrelator().getAllPass(c, e);
            auto const& b = moved->getDecorrelator().getAllPass(c, e);
            EXPECT_EQ(a.getDelayLine().getSampleRate(), 48000.0f);
            EXPECT_NEAR(a.getLength(), b.getLength(), 1) << c << " " << e;
            EXPECT_NEAR(a.getDelayLine().getDelayInMillis(), b.getDelayLine().getDelayInMillis(), 0.03);
        }
    // Lengths chosen at the construction rate: trunc(prime × 48000 / 44100).
    EXPECT_EQ(built.getNetwork().getLine(0).getDelayInSamples(), 1644);
}

TEST(RoomReverb, NetworksOfOtherSizesStayFinite)
{
    // One line has no odd partner: its stereo forms put it on the left and divide by one instead
    // of by zero. Sizes that are not powers of two take the first N × N elements of the next
    // Hadamard order.
    for (int n : {1, 3, 6, 12})
    {
        Tavrel::FDN<double> network(n, 44100.0f);
        network.setRegeneration(0.5);
        std::vector<double> x(2000), l(2000), r(2000);
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] = i % 100 == 0 ? 1.0 : 0.0;
        network.process(x.data(), l.data(), r.data(), 2000);
        network.process(x.data(), x.data(), l.data(), r.data(), 2000);
        for (std::size_t i = 0; i < x.size(); ++i)
            ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i])) << n;
        EXPECT_EQ(network.getFeedbackMatrix().getNumRows(), n);
    }
}

TEST(RoomReverb, RendersAfterRateChangesAndAResetAsWhenFreshlyPreparedAtTheRate)
{
    // The network's lines, the pre-delays and the pre-modulators after rate changes have their
    // given lengths at the rate, not lengths carried from rate to rate with each rounding.
    std::vector<float> const trips[] = {
        {48000.0f, 44100.0f}, {88200.0f, 44100.0f}, {44100.0f, 192000.0f}, {96000.0f, 32000.0f, 48000.0f}};
    int const n = 256;
    std::vector<double> x(n);
    for (int i = 0; i < n; ++i)
        x[static_cast<std::size_t>(i)] = 0.5 * std::sin(0.1 * i);
    for (std::vector<float> const& rates : trips)
    {
        float const rate = rates.back();
        auto tripped = makeRoom(44100.0f);
        std::vector<double> l(n), r(n), l2(n), r2(n);
        for (float q : rates)
        {
            std::vector<double> in(x);
            tripped->processStereo(in.data(), in.data(), l.data(), r.data(), n);
            tripped->setSampleRate(q);
        }
        tripped->resetMemory();
        auto fresh = makeRoom(rate);
        fresh->resetMemory();
        double worst = 0.0;
        double peak = 0.0;
        for (int k = 0; k < 40; ++k)
        {
            std::vector<double> in(x), in2(x);
            tripped->processStereo(in.data(), in.data(), l.data(), r.data(), n);
            fresh->processStereo(in2.data(), in2.data(), l2.data(), r2.data(), n);
            for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i)
            {
                worst = std::max({worst, std::abs(l[i] - l2[i]), std::abs(r[i] - r2[i])});
                peak = std::max(peak, std::abs(l2[i]));
            }
        }
        ASSERT_GT(peak, 0.01);
        EXPECT_EQ(worst, 0.0) << "trip ending at " << rate << " Hz";
    }
}

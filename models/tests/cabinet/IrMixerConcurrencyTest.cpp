// Under test: Quilon.
// The IR mixer processes without allocating while impulse-response files load on another thread.

#include "models/cabinet/ImpulseResponseLoader.h"
#include "models/tests/cabinet/IrTestSupport.h"
#include "tavrel_core/tests/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using Tavrel::Result;
using Tavrel::String;
using Tavrel::Variant;
using namespace IrTest;
using P = Mixer::Parameters;
using Chain = Mixer::Chain;

// Runs two threads against one mixer: the loader keeps replacing and clearing the file in a slot
// while the test thread processes 128-sample blocks. The atomic flag ends the processing loop once
// loading is over. The final checks come after the join, when nothing else touches the mixer.
TEST(IrMixer, ProcessingAllocatesNothingWhileFilesLoadOnAnotherThread)
{
    Files files;
    std::vector<std::string> paths;
    for (int i = 0; i < 4; ++i)
        paths.push_back(
            files.floatWav("ir" + std::to_string(i) + ".wav", decayingNoise(1500 + 500 * i, 20 + i), 44100));
    paths.push_back(files.floatWav("ir48.wav", decayingNoise(1000, 30), 48000));

    Mixer mixer("Convolver1L", 44100.0f);
    mixer.setBlockSize(128);
    std::atomic<bool> done{false};
    std::thread loader([&] {
        for (int round = 0; round < 30; ++round)
        {
            // The five paths are used in turn, so round 29 loads paths[4], the 48000 Hz file,
            // last. The slot is cleared after rounds 0, 7, 14, 21 and 28, so a file is in place at
            // the end.
            Result r = mixer.setMetadataValue(key0(), pathValue(paths[static_cast<std::size_t>(round) % paths.size()]));
            EXPECT_TRUE(r.success);
            if (round % 7 == 0)
                mixer.setMetadataValue(key0(), Variant(String::empty));
        }
        done = true;
    });

    std::vector<float> in = noise(128, 31), left(128), right(128);
    long allocations = 0;
    int blocks = 0;
    {
        TestAllocations::Scope scope;
        // The minimum of 50 blocks keeps the check meaningful if loading finishes early.
        while (!done.load() || blocks < 50)
        {
            mixer.processMono(in.data(), left.data(), 128);
            mixer.processMonoToStereo(in.data(), left.data(), right.data(), 128);
            ++blocks;
        }
        allocations = scope.allocations();
    }
    loader.join();
    EXPECT_EQ(allocations, 0);
    for (float x : left)
        ASSERT_TRUE(std::isfinite(x));

    // The last file is the one that plays.
    mixer.processMono(in.data(), left.data(), 128);
    // A new kernel is taken up at the start of a block, so the extra call above is needed before
    // the lengths can agree.
    EXPECT_EQ(mixer.getSlotProcessor(0).firstChain.convolver.getActive().getKernelLength(),
              mixer.getSlotProcessor(0).firstChain.getKernelLength());
}

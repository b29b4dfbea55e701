// Under test: SarvikResourceLoader.
// Pictures asked for from several threads at once: each archive is opened once, each entry
// extracted once, and every thread receives the picture.

#include "Source/core/ResourceArchiveFormat.h"
#include "Source/graphics/resources/SarvikResourceLoader.h"
#include "Source/tests/support/Snapshots.h"
#include "tavrel_core/resources/PngEncoder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
::testing::Environment* const juceEnvironment =
    ::testing::AddGlobalTestEnvironment(new SarvikTestSupport::JuceEnvironment);
} // namespace

// Eight threads start together and each asks 20 times for one of two pictures. Afterwards the test
// checks the number of valid answers, whether the pixel data is shared, and the loader's own
// counts of archives and entries.
TEST(ResourceLoaderConcurrency, ThreadsAskingAtOnceOpenAndExtractOnce)
{
    // A name not yet in use, so a folder left by another run cannot supply the archive.
    juce::File const folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                  .getNonexistentChildFile("sarvik_loader_threads", "", false);
    ASSERT_TRUE(folder.createDirectory());
    // Four bytes a pixel: 64 × 64 × 4 = 16384 bytes, each of them 200.
    std::vector<std::uint8_t> rgba(64 * 64 * 4, 200);
    std::vector<std::uint8_t> const png = Tavrel::PngEncoder::encodeRgba(64, 64, rgba.data());
    std::vector<std::uint8_t> const zip = SarvikResourceArchiveFormat::writeStoredZip({{"A.png", png}, {"B.png", png}});
    ASSERT_TRUE(folder.getChildFile("Shared.rsc").replaceWithData(zip.data(), zip.size()));

    SarvikResourceLoader& loader = SarvikResourceLoader::getInstance();
    Tavrel::String const path(folder.getFullPathName().toRawUTF8());
    // The loader is one instance for the whole process, so the archive count is compared with its
    // value here instead of with zero.
    int const archivesBefore = loader.getNumArchives();
    std::atomic<int> ready{0};
    std::atomic<int> valid{0};
    juce::Image shared[8][2];
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
    {
        // t is captured by value because the loop changes it. The rest is captured by reference
        // and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            ++ready;
            // Holds each thread until all eight have started, so that the first requests overlap.
            while (ready.load() < 8)
                std::this_thread::yield();
            for (int i = 0; i < 20; ++i)
            {
                juce::Image const image = loader.getImage(path, Tavrel::String("Shared"),
                                                          Tavrel::String((t + i) % 2 == 0 ? "A.png" : "B.png"));
                if (image.isValid() && image.getWidth() == 64)
                    ++valid;
                // Each thread writes its own row alone, so the array needs no lock; it is read
                // only after the joins.
                shared[t][(t + i) % 2] = image;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(valid.load(), 8 * 20);
    // Both entries hold the same PNG bytes, so equal colours would prove nothing. Comparing the
    // pixel data objects shows that the threads share one decoded picture per entry.
    for (int t = 0; t < 8; ++t)
        for (int k = 0; k < 2; ++k)
            EXPECT_EQ(shared[t][k].getPixelData(), shared[0][k].getPixelData()) << "every thread shares one picture";
    EXPECT_EQ(loader.getNumArchives(), archivesBefore + 1);
    SarvikResourceLoader::Archive* archive = loader.findArchive(Tavrel::String("Shared"));
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(archive->getNumExtractedEntries(), 2);
    folder.deleteRecursively();
}

// Under test: SarvikResourceLoader and SarvikResourceArchiveFormat.
// Resource archives and images: the generated archives (every name with its frame count, the same
// bytes on every run), the loader's caches, lookups by exact name in the right archive, the
// compiled-in icons and the shared transform, damaged and foreign archives, and contact sheets of
// the generated pictures for review.

#include "Source/PluginProperties.h"
#include "Source/SarvikModel.h"
#include "Source/core/ResourceArchiveFormat.h"
#include "Source/graphics/resources/BinaryResources.h"
#include "Source/graphics/resources/SarvikResourceLoader.h"
#include "Source/tests/support/Snapshots.h"
#include "tavrel_core/resources/PngEncoder.h"
#include "tavrel_core/tests/FileTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

namespace
{
namespace Format = SarvikResourceArchiveFormat;
using Sarvik::Model;

// The macro comes from the build and names the folder of archives the build generated. The tests
// read from it and never write there, so it can serve as the reference copy.
juce::File const generatedArchives(SARVIK_RESOURCE_ARCHIVE_DIR);

/** The installed resources folder of this test program: a temporary XDG data home, set before
    anything asks for the plug-in's folders. It holds the generated main archive and the reverb's
    archive; the chorus's archive is missing on purpose. */
TavrelTest::ScratchFolder const dataHomeFolder("sarvik_resources_test_"); // removed when the program ends
// Objects at namespace scope in one file are built in the order they stand, so the scratch folder
// above exists before this lambda runs, and it is destroyed after this one. Moving this below code
// that asks for the plug-in's folders during start-up would let that code see the real data home.
juce::File const dataHome = [] {
    // Plain library calls only: JUCE is not initialised yet.
    std::string const pattern = dataHomeFolder.path();
    // No test is running yet, so a gtest assertion would have nothing to fail. Going on with an
    // empty path would make the folders below relative and create them in the working directory.
    if (pattern.empty())
        std::abort();
    // These folder names must stay equal to those the plug-in appends to the data home, or the
    // loader tests find no archive at all.
    std::filesystem::path const resources =
        std::filesystem::path(pattern) / "Velmora" / "Brevanti Lumo OD" / "Resources";
    // The throwing forms of the filesystem calls are used here and for both copies. An exception
    // during static initialisation ends the program, so no test runs against a half-filled folder.
    std::filesystem::create_directories(resources);
    std::filesystem::copy_file(std::string(SARVIK_RESOURCE_ARCHIVE_DIR) + "/Brevanti Lumo OD.rsc",
                               resources / "Brevanti Lumo OD.rsc", std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(std::string(SARVIK_RESOURCE_ARCHIVE_DIR) + "/Reverb.rsc", resources / "Reverb.rsc",
                               std::filesystem::copy_options::overwrite_existing);
    ::setenv("XDG_DATA_HOME", pattern.c_str(), 1);
    return juce::File(pattern);
}();

::testing::Environment* const juceEnvironment =
    ::testing::AddGlobalTestEnvironment(new SarvikTestSupport::JuceEnvironment);

// A file that cannot be read gives an empty block instead of an error, so a caller comparing two
// results must also check that there is something in them.
juce::MemoryBlock readArchive(juce::File const& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData(bytes);
    return bytes;
}

/** A PNG of w × h whose pixels are all one colour. */
std::vector<std::uint8_t> plainPng(int w, int h, std::uint8_t red)
{
    // Filling with 255 sets green, blue and alpha, and the loop then overwrites each fourth byte,
    // starting at 0, with the red value. For 8 × 8 that is 256 bytes, and red 200 gives pixels of
    // (200, 255, 255, 255).
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w * h * 4), 255);
    for (std::size_t i = 0; i < rgba.size(); i += 4)
        rgba[i] = red;
    return Tavrel::PngEncoder::encodeRgba(w, h, rgba.data());
}

// The assertions leave only this helper. A failed write marks the test as failed, but the calling
// test carries on with its next line.
void writeBytes(juce::File const& file, std::vector<std::uint8_t> const& bytes)
{
    ASSERT_TRUE(file.getParentDirectory().createDirectory());
    ASSERT_TRUE(file.replaceWithData(bytes.data(), bytes.size()));
}

/** The frame marker in the top-left pixel of frame `index` of an image of `frames` frames. */
bool hasFrameMarker(juce::Image const& image, int frames, int index)
{
    // Frames are stacked from top to bottom, so the caller must first make sure that `frames`
    // divides the height. The marker stores the index in red and the frame count in green, each
    // cut to its low byte: the last frame of a 129-frame strip has red 128 and green 129.
    int const h = image.getHeight() / frames;
    juce::Colour const c = image.getPixelAt(0, index * h);
    return c.getAlpha() == 255 && c.getRed() == (index & 255) && c.getGreen() == (frames & 255)
           && c.getBlue() == Format::frameMarkerBlue;
}

// Decodes straight from the archive's bytes, without the loader and its image cache, so a test
// sees what the archive holds. An unknown name and undecodable bytes both end as a null image,
// which callers detect with isValid().
juce::Image decodeEntry(SarvikResourceLoader::Archive& archive, juce::String const& name)
{
    Tavrel::HeapBlock<unsigned char>* block = archive.getBinaryFile(Tavrel::String(name.toRawUTF8()));
    if (block == nullptr)
        return {};
    return juce::ImageFileFormat::loadFrom(block->data, archive.getBinaryFileSize(block));
}

/** Every picture the editor asks for, with its frame count, archive by archive. */
std::map<juce::String, std::map<juce::String, int>> expectedArchives()
{
    // The tests compare the number of entries as well as the names, so a picture added to or
    // removed from the generator needs the same change here. The value is the number of stacked
    // frames: 1 for a single picture, 2 for a two-state strip, 129 for a knob.
    std::map<juce::String, int> main;
    for (char const* single : {"Background.png",
                               "BackgroundEq.png",
                               "CabinetHorizontalSliderRail.png",
                               "IconAddFolder.png",
                               "IconClose.png",
                               "IconEqualizer.png",
                               "IconGear.png",
                               "IconHome.png",
                               "IconInfo.png",
                               "IconLockClosedSmall.png",
                               "IconMenu.png",
                               "IconMetronome.png",
                               "IconMidi.png",
                               "IconMono.png",
                               "IconMonoToStereo.png",
                               "IconNext.png",
                               "IconPrev.png",
                               "IconQuestionMark.png",
                               "IconResize.png",
                               "IconSave.png",
                               "IconStereo.png",
                               "IconSwap.png",
                               "IconTapeRecorder.png",
                               "IconTimerSmall.png",
                               "IconTuner.png",
                               "IconUpdate.png",
                               "IconUpload.png",
                               "IconWarning.png",
                               "SliderThumbDefaultHorizontal.png",
                               "SliderThumbDefaultVertical.png",
                               "Speaker.png",
                               "TunerMarker.png",
                               "TunerMarkerInTune.png",
                               "TunerView.png"})
        main[single] = 1;
    for (char const* twoState :
         {"ButtonAmpModule.png", "ButtonCabModule.png", "ButtonEqModule.png", "ButtonEqPower.png", "ButtonFxModule.png",
          "ButtonLink.png", "ButtonLock.png", "ButtonMute.png", "ButtonPhase.png", "ButtonPower.png",
          "ButtonStompModule.png", "ButtonTunerModule.png"})
        main[twoState] = 2;
    for (char const* knob :
         {"KnobDefault.png", "KnobDefault3d.png", "KnobDefaultWhite.png", "KnobMicrophone.png", "KnobTuner.png"})
        main[knob] = 129;

    // Keys are archive file names without the ".rsc" ending. The archives other than the main one
    // are looked up by the model's descriptor name, so spelling and spaces must match it.
    std::map<juce::String, std::map<juce::String, int>> all;
    all["Brevanti Lumo OD"] = main;
    std::map<juce::String, int> const common{{"Selector.png", 1}, {"Background.png", 1}};
    // Takes its argument by value and adds the shared pictures to that copy. insert() keeps an
    // entry that is already there, so an archive could state its own frame count for a shared
    // name. King's four pictures become six entries.
    auto with = [&](std::map<juce::String, int> extra) {
        extra.insert(common.begin(), common.end());
        return extra;
    };
    all["King"] = with({{"Knob.png", 129},
                        {"ButtonFootswitch.png", 2},
                        {"IndicatorPowerRed.png", 2},
                        {"IndicatorPowerYellow.png", 2}});
    for (char const* pedal : {"Comp", "Scream", "Rattus"})
        all[pedal] = with({{"Knob.png", 129}, {"ButtonFootswitch.png", 2}, {"IndicatorPower.png", 2}});
    all["Brevanti Lumo Overdrive"] = with({{"KnobL1.png", 129},
                                           {"KnobL2.png", 129},
                                           {"KnobC1.png", 129},
                                           {"KnobR1.png", 129},
                                           {"KnobR2.png", 129},
                                           {"ButtonBig.png", 2},
                                           {"ButtonSmall.png", 2},
                                           {"IndicatorStatus.png", 2}});
    for (char const* effect : {"Dual Delay", "Chorus", "Reverb"})
        all[effect] = with({{"Knob.png", 129}, {"ButtonPower.png", 2}, {"BackgroundRim.png", 2}});
    return all;
}
} // namespace

// The expected table is checked against the model list first, then each archive against the table.
// An equal entry count together with every expected name being found shows that the archive holds
// exactly the listed pictures.
TEST(GeneratedArchives, HoldEveryPictureWithItsFrameCountAndFrameMarkers)
{
    auto const expected = expectedArchives();
    // Walks the model values from 0 to count - 1, so a new model without an archive in the table
    // fails here, with its value in the message.
    for (int v = 0; v < Model::count; ++v)
        EXPECT_EQ(expected.count(Model::getDescriptor(static_cast<Model::Value>(v))->getName()), 1u) << v;

    for (auto const& [archiveName, entries] : expected)
    {
        // Opened directly from the build folder, not through the loader, so this test also covers
        // archives that are not installed in the scratch data home, such as the chorus's.
        SarvikResourceLoader::Archive archive(generatedArchives.getChildFile(archiveName + ".rsc"), false);
        EXPECT_EQ(archive.getNumEntries(), static_cast<int>(entries.size()))
            << archiveName << ": nothing more, nothing less";
        for (auto const& [name, frames] : entries)
        {
            juce::Image const image = decodeEntry(archive, name);
            // These two stop the test because the pixel reads below rely on them: a null image has
            // no pixels, and a height that does not divide evenly would shift the later frames
            // away from their markers.
            ASSERT_TRUE(image.isValid()) << archiveName << " / " << name;
            ASSERT_EQ(image.getHeight() % frames, 0) << archiveName << " / " << name;
            // Samples the first, middle and last frame: 0, 64 and 128 for a knob, 0, 1 and 1 for a
            // two-state strip, and 0 three times for a single picture.
            for (int i : {0, frames / 2, frames - 1})
                EXPECT_TRUE(hasFrameMarker(image, frames, i)) << archiveName << " / " << name << " frame " << i;
            // A single picture or a strip carries no marker of another frame count.
            if (frames != 129)
            {
                // With index 0 the check reads the top-left pixel whatever the height is, so it
                // does not matter that 129 may not divide it.
                EXPECT_FALSE(hasFrameMarker(image, 129, 0)) << archiveName << " / " << name;
            }
        }
        // The selectors and the search and reset icons that some pop-ups ask for are not art.
        EXPECT_EQ(archive.getBinaryFile(Tavrel::String("IconSearch.svg")), nullptr);
        EXPECT_EQ(archive.getBinaryFile(Tavrel::String("IconReset.svg")), nullptr);
    }
}

// Equal runs show that nothing in the output depends on the moment or the folder of the run.
// Equality with the build's copy shows that the installed art comes from the present generator.
TEST(GeneratedArchives, TwoGeneratorRunsWriteTheSameBytes)
{
    // This only picks an unused name and creates nothing, so the generator has to make the "a" and
    // "b" folders it is given.
    juce::File const base =
        juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("sarvik_art", "", false);
    for (char const* run : {"a", "b"})
    {
        // The quotes keep a path with spaces as one argument for the shell.
        juce::String const command =
            juce::String("\"") + SARVIK_RESOURCE_ART + "\" \"" + base.getChildFile(run).getFullPathName() + "\"";
        ASSERT_EQ(std::system(command.toRawUTF8()), 0) << command;
    }
    for (auto const& [archiveName, entries] : expectedArchives())
    {
        juce::MemoryBlock const a = readArchive(base.getChildFile("a").getChildFile(archiveName + ".rsc"));
        juce::MemoryBlock const b = readArchive(base.getChildFile("b").getChildFile(archiveName + ".rsc"));
        juce::MemoryBlock const built = readArchive(generatedArchives.getChildFile(archiveName + ".rsc"));
        // Two missing files would compare equal as empty blocks, so the size is checked too.
        EXPECT_GT(a.getSize(), 1000u) << archiveName;
        EXPECT_TRUE(a == b) << archiveName;
        EXPECT_TRUE(a == built) << archiveName;
    }
    base.deleteRecursively();
}

TEST(ResourceLoader, OpensOnceExtractsOnceAndSharesPixelsWhileAPictureIsHeld)
{
    SarvikResourceLoader& loader = SarvikResourceLoader::getInstance();
    EXPECT_EQ(SarvikResourceLoader::getMainResourceFileName().toStdString(), "Brevanti Lumo OD");
    // The loader is one instance for the whole program, and an earlier test may already have
    // opened the main archive. The counts are therefore compared with earlier readings, not with
    // fixed numbers.
    int const archivesBefore = loader.getNumArchives();

    juce::Image const first = BinaryResources::getImage("KnobDefault.png");
    ASSERT_TRUE(first.isValid());
    SarvikResourceLoader::Archive* main = loader.findArchive(Tavrel::String("Brevanti Lumo OD"));
    ASSERT_NE(main, nullptr);
    int const extractedAfterFirst = main->getNumExtractedEntries();
    int const archivesAfterFirst = loader.getNumArchives();
    EXPECT_LE(archivesAfterFirst, archivesBefore + 1);

    juce::Image const second = BinaryResources::getImage("KnobDefault.png");
    // Compares pointers to the pixel data, not colours. `first` is still in scope and holds a
    // reference, so the cached picture cannot have been dropped between the two requests.
    EXPECT_EQ(second.getPixelData(), first.getPixelData()) << "the cached picture, not a second decoding";
    EXPECT_EQ(main->getNumExtractedEntries(), extractedAfterFirst);
    EXPECT_EQ(loader.getNumArchives(), archivesAfterFirst);
    EXPECT_EQ(loader.findArchive(Tavrel::String("Brevanti Lumo OD")), main);
    // The frames of this knob are square and stacked, so the strip is 129 times as high as it is
    // wide.
    EXPECT_EQ(first.getHeight(), first.getWidth() * 129);

    // A picture handed out outlives the cache's copy.
    juce::Image held = BinaryResources::getImage("KnobTuner.png");
    // The colour is read before the cache is emptied, so the comparison afterwards has a value
    // from the untouched picture. juce::Image counts references to its pixels, and `held` keeps
    // them alive.
    juce::Colour const marker = held.getPixelAt(0, 0);
    juce::ImageCache::releaseUnusedImages();
    juce::ImageCache::setCacheTimeout(0);
    juce::ImageCache::releaseUnusedImages();
    EXPECT_TRUE(held.isValid());
    EXPECT_EQ(held.getPixelAt(0, 0), marker);
    EXPECT_EQ(marker.getBlue(), Format::frameMarkerBlue);
    // The timeout belongs to the whole process. 5000 ms is JUCE's default, put back so that later
    // tests run with normal caching.
    juce::ImageCache::setCacheTimeout(5000);
}

TEST(ResourceLoader, NamesAreExactAndModelPicturesComeOnlyFromTheModelsArchive)
{
    struct Case
    {
        char const* name;
        int model; // -1: the main archive
        bool found;
    };
    // The paired rows show that there is no fallback in either direction: "Knob.png" is found for
    // the reverb but not in the main archive, and the chorus does not borrow the reverb's copy.
    Case const cases[] = {
        {"Background.png", -1, true},
        {"background.png", -1, false}, // letter case counts
        {"BACKGROUND.PNG", -1, false},
        {"Knob.png", Model::Reverb, true},
        {"knob.png", Model::Reverb, false},
        {"TunerView.png", Model::Reverb, false}, // only the main archive has it
        {"Knob.png", -1, false},                 // only the model archives have it
        {"Knob.png", Model::Chorus, false},      // the chorus's archive is not installed
        {"Selector.png", Model::Chorus, false},
        {"Selector.png", Model::Reverb, true},
        {"IconSearch.svg", -1, false},
        {"IconReset.svg", -1, false},
        {"", -1, false},
    };
    for (Case const& c : cases)
    {
        // -1 selects the overload for the main archive and is never cast to a model value.
        juce::Image const image = c.model < 0 ? BinaryResources::getImage(c.name)
                                              : BinaryResources::getImage(c.name, static_cast<Model::Value>(c.model));
        EXPECT_EQ(image.isValid(), c.found) << c.name << " in " << c.model;
    }
    SarvikResourceLoader::Archive* chorus = SarvikResourceLoader::getInstance().findArchive(Tavrel::String("Chorus"));
    ASSERT_NE(chorus, nullptr) << "a missing archive stays registered";
    EXPECT_EQ(chorus->getNumEntries(), 0);
    EXPECT_FALSE(BinaryResources::getImage("Knob.png", Model::fromId(99)).isValid());
    // The catalogue's selector picture comes through the same loader.
    EXPECT_TRUE(Model::getDescriptor(Model::Reverb)->getBackgroundImageSupplier()().isValid());
    // The first call fetches the supplier, the second runs it. The chorus has a supplier too, but
    // its picture is null because its archive is not installed.
    EXPECT_FALSE(Model::getDescriptor(Model::Chorus)->getBackgroundImageSupplier()().isValid());
}

TEST(ResourceLoader, DrawablesAndTheSharedTransform)
{
    auto const icon = BinaryResources::createDrawable("VQ_Icon_Mac_512x512.png");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->getDrawableBounds().getWidth(), 512.0f);
    EXPECT_NE(BinaryResources::createDrawable("VQ_Icon_Win_256x256.png"), nullptr);
    // "Background.png" exists in the main archive, yet gives null here: this function does not
    // fall back to the archives.
    for (char const* other : {"IconSearch.svg", "IconReset.svg", "VQ_Icon_Mac_512x512_png", "vq_icon_mac_512x512.png",
                              "Background.png", ""})
        EXPECT_EQ(BinaryResources::createDrawable(other), nullptr) << other;

    auto const drawable = BinaryResources::getDrawableImage("IconClose.png");
    ASSERT_NE(drawable, nullptr);
    EXPECT_TRUE(dynamic_cast<juce::DrawableImage&>(*drawable).getImage().isValid());
    // Unlike createDrawable, this returns an object even for an unknown name, holding a null
    // image, so callers must test the image and not the pointer. The cast to a reference throws if
    // the drawable is of another type, which gtest reports as a failure.
    auto const absent = BinaryResources::getDrawableImage("NoSuchPicture.png");
    ASSERT_NE(absent, nullptr);
    EXPECT_FALSE(dynamic_cast<juce::DrawableImage&>(*absent).getImage().isValid());

    juce::AffineTransform const& t = BinaryResources::getImageTransform();
    // Equal addresses show that one shared object is returned, not a fresh one for each call. At
    // scale 0.5 a picture 200 pixels wide covers 100 units.
    EXPECT_EQ(&t, &BinaryResources::getImageTransform());
    EXPECT_EQ(t, juce::AffineTransform::scale(0.5f));
}

namespace
{
/** Collects JUCE's log lines. */
struct CollectingLogger : juce::Logger
{
    juce::StringArray lines;
    void logMessage(juce::String const& message) override { lines.add(message); }
};
} // namespace

TEST(ResourceLoader, DamagedOrForeignArchivesGiveNullPicturesAndOneLogLineEach)
{
    // Lies inside the scratch data home, so it goes away with it, and apart from the installed
    // archives, so the damaged files cannot disturb the other tests.
    juce::File const folder = dataHome.getChildFile("hostile/Resources");
    folder.createDirectory();
    std::vector<std::uint8_t> const goodPng = plainPng(8, 8, 200);

    // A real PNG cut short, a header with a wrong signature, a header that claims
    // 100000 × 100000 pixels (with a correct chunk CRC), and text that is not a picture.
    std::vector<std::uint8_t> truncatedPng(goodPng.begin(),
                                           goodPng.begin() + static_cast<long>(goodPng.size() * 6 / 10));
    // A PNG starts with the byte 0x89 and then "PNG", so index 1 is the "P". The rest of the file
    // stays intact, leaving the signature as the single reason to refuse it.
    std::vector<std::uint8_t> badSignature = goodPng;
    badSignature[1] = 'X';
    std::vector<std::uint8_t> huge = plainPng(1, 1, 0);
    // In a PNG the width is at bytes 16 to 19 and the height at 20 to 23, highest byte first.
    // 100000 is 0x000186A0, so each is written as 00 01 86 A0.
    for (int i = 0; i < 2; ++i)
    {
        std::uint32_t const side = 100000;
        for (int b = 0; b < 4; ++b)
            huge[static_cast<std::size_t>(16 + i * 4 + b)] = static_cast<std::uint8_t>(side >> (24 - 8 * b));
    }
    // The checksum covers the chunk's type and its 13 data bytes, 17 in all from offset 12, and is
    // stored at 29. It must be computed after the size is changed; otherwise the picture could be
    // refused for a bad checksum and its size would go untested.
    std::uint32_t const crc = Tavrel::PngEncoder::crc32(huge.data() + 12, 17);
    for (int b = 0; b < 4; ++b)
        huge[static_cast<std::size_t>(29 + b)] = static_cast<std::uint8_t>(crc >> (24 - 8 * b));
    std::vector<std::uint8_t> const headerOnly(goodPng.begin(), goodPng.begin() + 25); // cut inside the header chunk
    std::string const text = "{\"not\": \"a picture\"}";
    std::vector<std::uint8_t> const json(text.begin(), text.end());

    writeBytes(folder.getChildFile("Pictures.rsc"), Format::writeStoredZip({{"Good.png", goodPng},
                                                                            {"Truncated.png", truncatedPng},
                                                                            {"BadSignature.png", badSignature},
                                                                            {"Huge.png", huge},
                                                                            {"HeaderOnly.png", headerOnly},
                                                                            {"Config.json", json},
                                                                            {"Empty.png", {}},
                                                                            {"../Outside.png", goodPng}}));
    // A picture beside the resources folder, which an entry name must never reach.
    writeBytes(folder.getParentDirectory().getChildFile("Elsewhere.png"), goodPng);
    // A zip file keeps its directory of entries at the end, so the first half has lost it. The
    // rows below ask for names that the whole archive does contain, so their failure comes from
    // the cut.
    juce::MemoryBlock const whole = readArchive(generatedArchives.getChildFile("Comp.rsc"));
    std::vector<std::uint8_t> const halfArchive(static_cast<std::uint8_t const*>(whole.getData()),
                                                static_cast<std::uint8_t const*>(whole.getData())
                                                    + whole.getSize() / 2);
    writeBytes(folder.getChildFile("Truncated.rsc"), halfArchive);
    writeBytes(folder.getChildFile("Garbage.rsc"), std::vector<std::uint8_t>(4096, 0x50));

    CollectingLogger logger;
    // Installed just before the loader is first asked for these archives, so the lines counted are
    // those of the lookups. JUCE does not take ownership of the logger.
    juce::Logger::setCurrentLogger(&logger);
    SarvikResourceLoader& loader = SarvikResourceLoader::getInstance();
    Tavrel::String const path(folder.getFullPathName().toRawUTF8());
    struct Case
    {
        char const* archive;
        char const* entry;
        bool found;
    };
    // "Elsewhere.png" really exists one folder up, and "../Resources/Pictures" would lead back to
    // the real archive if it were resolved as a path. Both rows must fail because the names are
    // refused or matched literally, not because the target is absent.
    Case const cases[] = {
        {"Pictures", "Good.png", true},
        {"Pictures", "Truncated.png", false},
        {"Pictures", "BadSignature.png", false},
        {"Pictures", "Huge.png", false},
        {"Pictures", "HeaderOnly.png", false},
        {"Pictures", "Config.json", false},
        {"Pictures", "Empty.png", false},
        {"Pictures", "Outside.png", false},
        {"Pictures", "../Elsewhere.png", false},
        {"Pictures", "../Outside.png", true}, // a name, looked up as it stands
        {"Truncated", "Selector.png", false},
        {"Truncated", "Knob.png", false},
        {"Garbage", "Selector.png", false},
        {"../Resources/Pictures", "Good.png", false}, // archive names are plain file names
        {"", "Good.png", false},
    };
    for (Case const& c : cases)
        EXPECT_EQ(loader.getImage(path, Tavrel::String(c.archive), Tavrel::String(c.entry)).isValid(), c.found)
            << c.archive << " / " << c.entry;
    // Asked again, still null and no second line.
    EXPECT_FALSE(loader.getImage(path, Tavrel::String("Pictures"), Tavrel::String("Huge.png")).isValid());
    // Must happen before `logger` goes out of scope, since JUCE keeps only a pointer to it.
    juce::Logger::setCurrentLogger(nullptr);

    // One line is expected for the whole table: the undecodable entries of Pictures.rsc share it,
    // and the two unreadable archives add none.
    EXPECT_EQ(logger.lines.size(), 1) << logger.lines.joinIntoString("\n");
    EXPECT_TRUE(logger.lines[0].contains("Pictures.rsc"));
    EXPECT_EQ(loader.findArchive(Tavrel::String("Garbage"))->getNumEntries(), 0);
}

TEST(GeneratedArchives, ContactSheetsOfEveryArchive)
{
    for (auto const& [archiveName, entries] : expectedArchives())
    {
        SarvikResourceLoader::Archive archive(generatedArchives.getChildFile(archiveName + ".rsc"), false);
        int const cell = 200;
        int const columns = 6;
        int cells = 0;
        // Must follow the same rule as the frame list in the drawing loop, or the sheet gets too
        // few rows. The reverb has three strips and two single pictures, so 3 × 2 + 2 = 8 cells,
        // which round up to two rows and a sheet of 1200 × 400.
        for (auto const& entry : entries)
            cells += entry.second > 1 ? 2 : 1;
        juce::Image sheet(juce::Image::ARGB, columns * cell, ((cells + columns - 1) / columns) * cell, true);
        juce::Graphics g(sheet);
        g.fillAll(juce::Colour(0xff606068));
        int n = 0;
        for (auto const& [name, frames] : entries)
        {
            juce::Image const image = decodeEntry(archive, name);
            ASSERT_TRUE(image.isValid()) << name;
            int const h = image.getHeight() / frames;
            for (int frame : std::vector<int>(frames > 1 ? std::vector<int>{0, frames - 1} : std::vector<int>{0}))
            {
                // Cells fill row by row: n = 7 is column 1 of row 1, so its box starts at (200,
                // 200).
                juce::Rectangle<int> box((n % columns) * cell, (n / columns) * cell, cell, cell);
                juce::Image const clip = image.getClippedImage({0, frame * h, image.getWidth(), h});
                // Leaves 188 × 164 pixels for the picture, ending at 170 in the cell, clear of the
                // label that starts at 178. removeFromBottom shrinks `box` itself, so the
                // picture's area has to be taken first.
                g.drawImage(clip, box.reduced(6).withTrimmedBottom(24).toFloat(), juce::RectanglePlacement::centred);
                g.setColour(juce::Colours::white);
                g.setFont(12.0f);
                g.drawText(name + " " + juce::String(frame) + "/" + juce::String(frames), box.removeFromBottom(22),
                           juce::Justification::centred, true);
                ++n;
            }
        }
        EXPECT_TRUE(SarvikTestSupport::writeSnapshot("ResourceArchives", archiveName, sheet)) << archiveName;
    }
}

#pragma once

// Fixtures of the cabinet page's tests: a catalogue of generated cabinets installed in the data
// home before anything lists it, metadata helpers, temporary folders of impulse responses, and
// the page over the shared fixture's application, on the desktop as a window of its own and
// driven through its peer. The test program registers the data home, then installCatalogue().

#include "Source/graphics/CabinetComponent.h"
#include "Source/tests/support/ConfigurationMenus.h"
#include "Source/tests/support/EditorFixtures.h"
#include "Source/tests/support/PeerGestures.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace CabinetPageFixtures
{
using App = SarvikAudioApplication;
using Page = CabinetComponent;
using SarvikTestSupport::pumpFor;

/** The catalogue of the data home, in the catalogue's (byte-wise) order: two cabinets of the
    generated archive under other names, one name with two spaces after the dash, one archive that
    does not load, and one name without a cabinet-microphone separator. */
inline std::vector<std::string> const catalogueNames{"Alpha 2x12 -  Condenser", "Alpha 2x12 - Dyn 57",
                                                     "Alpha 2x12 - Ribbon 121", "Beta 4x12 - Dyn 57",
                                                     "Broken 1x12 - Dyn 57",    "NoSeparator"};
inline constexpr int brokenIndex = 4;

/** Installs the catalogue into the data home's cabinet folder, before anything lists it. */
struct CatalogueInstaller : ::testing::Environment
{
    explicit CatalogueInstaller(::testing::Environment* dataHome)
        : home(static_cast<SarvikTestSupport::DataHome*>(dataHome))
    {}
    SarvikTestSupport::DataHome* home;
    void SetUp() override
    {
        std::filesystem::path const folder = home->folder() / "Velmora" / "Brevanti Lumo OD" / "Resources" / "Cabinet";
        std::filesystem::create_directories(folder);
        std::filesystem::path generated;
        for (auto const& entry : std::filesystem::directory_iterator(SARVIK_CABINET_ARCHIVE_DIR))
            if (entry.path().extension() == ".vqc")
                generated = entry.path();
        ASSERT_FALSE(generated.empty()) << "the generated cabinets are built";
        for (std::string const& name : catalogueNames)
        {
            std::filesystem::path const target = folder / (name + ".vqc");
            if (name.rfind("Broken", 0) == 0)
                std::ofstream(target) << "not a cabinet archive";
            else
                std::filesystem::copy_file(generated, target, std::filesystem::copy_options::overwrite_existing);
        }
    }
};
/** Registers the installer after the data home. */
inline ::testing::Environment* installCatalogue(::testing::Environment* dataHome)
{
    return ::testing::AddGlobalTestEnvironment(new CatalogueInstaller(dataHome));
}

inline void setMetadata(App& app, char const* key, Tavrel::Variant const& value)
{
    Tavrel::Result const result = app.setMetadataValue(Tavrel::String(key), value);
    ASSERT_TRUE(result.wasOk()) << key << ": " << result.message.toJuceString();
}
inline Tavrel::Variant text(juce::String const& s)
{
    return Tavrel::Variant(Tavrel::String(s));
}
/** The metadata value as the test reads it: "<null>" for null. */
inline juce::String metadata(App& app, char const* key)
{
    Tavrel::Variant const& v = app.getMetadataValue(Tavrel::String(key));
    return v.isNull()     ? juce::String("<null>")
           : v.isString() ? v.stringValue().toJuceString()
                          : juce::String("<other>");
}

/** Counts a combo box's change notifications. */
struct ChangeCounter : juce::ComboBox::Listener
{
    explicit ChangeCounter(juce::ComboBox& b) : box(b) { box.addListener(this); }
    ~ChangeCounter() override { box.removeListener(this); }
    void comboBoxChanged(juce::ComboBox*) override { ++changes; }
    juce::ComboBox& box;
    int changes = 0;
};

/** A temporary folder, removed at the end. */
struct TempFolder
{
    TempFolder() : folder(juce::File::createTempFile("cabinet_page_irs"))
    {
        folder.deleteFile();
        folder.createDirectory();
    }
    ~TempFolder() { folder.deleteRecursively(); }
    /** A text file. */
    juce::File file(juce::String const& name, juce::String const& contents)
    {
        juce::File const f = folder.getChildFile(name);
        f.getParentDirectory().createDirectory();
        f.replaceWithText(contents);
        return f;
    }
    /** A short impulse response in the format of the name's extension (WAV or AIFF). */
    juce::File audio(juce::String const& name)
    {
        juce::File const f = folder.getChildFile(name);
        f.getParentDirectory().createDirectory();
        std::unique_ptr<juce::AudioFormat> format;
        if (f.hasFileExtension("aiff"))
            format = std::make_unique<juce::AiffAudioFormat>();
        else
            format = std::make_unique<juce::WavAudioFormat>();
        juce::AudioBuffer<float> ir(1, 256);
        ir.clear();
        for (int i = 0; i < ir.getNumSamples(); ++i)
            ir.setSample(0, i, std::exp(-0.05f * static_cast<float>(i)) * (i % 2 == 0 ? 1.0f : -0.5f));
        std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream>(f);
        std::unique_ptr<juce::AudioFormatWriter> writer(format->createWriterFor(stream.get(), 48000.0, 1, 24, {}, 0));
        EXPECT_NE(writer, nullptr) << name;
        if (writer != nullptr)
        {
            stream.release();
            writer->writeFromAudioSampleBuffer(ir, 0, ir.getNumSamples());
        }
        return f;
    }
    juce::File folder;
};

/** The application of the shared editor fixture, prepared, with the page over it. */
struct PageRig : SarvikTestSupport::EditorRig
{
    PageRig()
    {
        app->prepareToPlay(48000.0, 64);
        page = std::make_unique<Page>(*app, "CabinetView");
    }
    ~PageRig()
    {
        page.reset();
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    }
    juce::AudioProcessorParameter& parameter(int index) { return *app->getParameters()[index]; }
    std::unique_ptr<Page> page;
};

/** The page as a window of its own on the desktop, driven through its peer. */
struct WindowedPage : PageRig, SarvikTestSupport::PeerGestures
{
    WindowedPage()
    {
        page->setOpaque(true);
        page->addToDesktop(juce::ComponentPeer::windowIsTemporary);
        page->setVisible(true);
        pumpFor(50);
    }
    ~WindowedPage() override
    {
        if (page != nullptr && page->isOnDesktop())
            page->removeFromDesktop();
    }

    /** A point of a control in the page, transforms included. */
    juce::Point<float> centreOf(juce::Component& c)
    {
        return page->getLocalPoint(&c, c.getLocalBounds().getCentre()).toFloat();
    }
    juce::Component& gestureWindow() override { return *page; }
};

inline bool runConfigurationItem(MidiConfigurableControl& control, juce::String const& text)
{
    return SarvikTestSupport::choose(control, text);
}
} // namespace CabinetPageFixtures

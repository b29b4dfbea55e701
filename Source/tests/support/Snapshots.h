#pragma once

// Snapshots for review: PNG images of renders written into snapshots/ of the build tree, one per
// case, named by suite and case. Nothing compares them; tests assert on their own probes.

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace SarvikTestSupport
{
inline juce::File snapshotFolder()
{
#ifdef SARVIK_SNAPSHOT_DIR
    return juce::File(SARVIK_SNAPSHOT_DIR);
#else
    return juce::File::getCurrentWorkingDirectory().getChildFile("snapshots");
#endif
}

/** Writes the image as snapshots/<suite>/<name>.png; false when it cannot. */
inline bool writeSnapshot(juce::String const& suite, juce::String const& name, juce::Image const& image)
{
    if (!image.isValid())
        return false;
    juce::File const file = snapshotFolder().getChildFile(suite).getChildFile(name + ".png");
    if (!file.getParentDirectory().createDirectory())
        return false;
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream(image, out);
}

/** The component painted offscreen at the given scale. */
inline juce::Image render(juce::Component& component, float scale = 1.0f)
{
    return component.createComponentSnapshot(component.getLocalBounds(), true, scale);
}

/** Keeps JUCE's GUI side (message manager, image cache, fonts) alive for a test program. */
class JuceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { juce.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
};
} // namespace SarvikTestSupport

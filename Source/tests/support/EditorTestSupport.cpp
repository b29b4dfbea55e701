/*
 * Paints components without a window and keeps the pictures as PNG files. writeSnapshot takes the
 * name from GoogleTest, the folder from snapshotsFolder and the pixels from render, with JUCE kept
 * initialised by runTestsWithJuce.
 */
#include "Source/tests/support/EditorTestSupport.h"

#include "tavrel_audio/juce_tests/WindowManagerAtoms.h"

#include <gtest/gtest.h>

namespace Sarvik::testing
{
int runTestsWithJuce(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}

juce::Image render(juce::Component& component, float scale)
{
    return component.createComponentSnapshot(component.getLocalBounds(), true, scale);
}

juce::File snapshotsFolder()
{
    juce::File const folder(SARVIK_SNAPSHOTS_DIR);
    folder.createDirectory();
    return folder;
}

juce::File writeSnapshot(juce::Component& component, juce::String const& state, float scale)
{
    auto const* info = ::testing::UnitTest::GetInstance()->current_test_info();
    juce::String name = info != nullptr ? juce::String(info->test_suite_name()) + "_" + info->name() : "snapshot";
    if (state.isNotEmpty())
        name << "_" << state;
    // Parameterised tests have slashes in their names, which would otherwise be lost or read as
    // folders: "All/Knob" becomes "All_Knob".
    name = juce::File::createLegalFileName(name.replaceCharacters("/ ", "__"));
    juce::File const file = snapshotsFolder().getChildFile(name + ".png");
    juce::Image const image = render(component, scale);
    // FileOutputStream appends to an existing file, so without the deletion a new picture would
    // land behind the old bytes.
    file.deleteFile();
    juce::FileOutputStream stream(file);
    juce::PNGImageFormat png;
    if (!stream.openedOk() || !png.writeImageToStream(image, stream))
        ADD_FAILURE() << "cannot write " << file.getFullPathName();
    return file;
}

juce::uint32 argbAt(juce::Image const& image, int x, int y)
{
    return image.getPixelAt(x, y).getARGB();
}
} // namespace Sarvik::testing

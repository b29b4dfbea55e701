/*
 * Gives tests a processor with a fixed name and an editor that borrows the shared look for its
 * lifetime.
 */
#include "Source/tests/support/AlertFixtures.h"

#include "Source/graphics/look_and_feel/SarvikLookAndFeel.h"

namespace SarvikTestSupport
{
juce::String const NullProcessor::getName() const
{
    return "test";
}

PluginSizedEditor::PluginSizedEditor(juce::AudioProcessor& processor, Background background_)
    : juce::AudioProcessorEditor(processor),
      background(background_)
{
    setLookAndFeel(&SarvikLookAndFeel::getInstance());
    setSize(1600, 900);
}

PluginSizedEditor::~PluginSizedEditor()
{
    // Detaches the shared look before the base class destructor runs.
    setLookAndFeel(nullptr);
}

void PluginSizedEditor::paint(juce::Graphics& g)
{
    // With Background::none nothing is drawn here.
    if (background == Background::theme)
        g.fillAll(SarvikLookAndFeel::getThemeBackgroundColour());
}
} // namespace SarvikTestSupport

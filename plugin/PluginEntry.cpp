#include "Source/SarvikAudioApplication.h"

// The plug-in factory entry the JUCE wrappers call.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new SarvikAudioApplication();
}

#pragma once

// For the tests that run the plug-in inside JUCE's stand-alone holder: the holder's classes, the
// plug-in factory the holder calls (it makes the application, as the stand-alone program does),
// and the guard that makes the process count as a stand-alone program while it lives.

#include <juce_audio_utils/juce_audio_utils.h>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace SarvikTestSupport
{
/** While it lives, an application factory is registered (one that makes no application), which is
    how JUCE tells a stand-alone program; the factory there before is put back at the end. */
class StandaloneProcess
{
public:
    StandaloneProcess();
    ~StandaloneProcess();

    StandaloneProcess(StandaloneProcess const&) = delete;
    StandaloneProcess& operator=(StandaloneProcess const&) = delete;

private:
    juce::JUCEApplicationBase::CreateInstanceFunction const previousFactory;
};
} // namespace SarvikTestSupport

/*
 * Gives JUCE's stand-alone holder the application it asks for, and swaps JUCE's global application
 * factory for as long as a guard lives.
 */
#include "Source/tests/support/StandaloneHolder.h"

#include "Source/SarvikAudioApplication.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new SarvikAudioApplication();
}

namespace SarvikTestSupport
{
namespace
{
juce::JUCEApplicationBase* noApplication()
{
    return nullptr;
}
} // namespace

StandaloneProcess::StandaloneProcess() : previousFactory(juce::JUCEApplicationBase::createInstance)
{
    // The initialiser list has already saved the old factory for the destructor.
    juce::JUCEApplicationBase::createInstance = &noApplication;
}

StandaloneProcess::~StandaloneProcess()
{
    juce::JUCEApplicationBase::createInstance = previousFactory;
}
} // namespace SarvikTestSupport

// Compiled into the stand-alone program only (the VST3 bundle has no holder): registers the
// look-up of the framework's stand-alone holder, through which the editor's settings menu opens
// the audio and MIDI settings dialog and the settings button shows a muted input.

#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "Source/SarvikStandaloneHolderAccess.h"

namespace
{
// Named here so that the registration is part of this program whatever the linker keeps.
[[maybe_unused]] bool const holderAccessRegistered = SarvikUtils::StandaloneHolderAccessDetail::registered;
} // namespace

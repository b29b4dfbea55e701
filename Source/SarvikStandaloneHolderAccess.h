#pragma once

// Included once by a program that links the framework's stand-alone holder, after
// <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>: registers the holder
// look-up that SarvikUtils::StandaloneApp uses.

#include "Source/SarvikStandaloneApp.h"

namespace SarvikUtils::StandaloneHolderAccessDetail
{
/** The holder of the first stand-alone window among the desktop's top-level windows. */
inline juce::StandalonePluginHolder* firstHolder()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = dynamic_cast<juce::StandaloneFilterWindow*>(desktop.getComponent(i)))
            return window->getPluginHolder();
    return nullptr;
}

inline bool holderInputMuted()
{
    auto* holder = firstHolder();
    return holder != nullptr && static_cast<bool>(holder->getMuteInputValue().getValue());
}

inline void holderShowAudioSettings()
{
    if (auto* holder = firstHolder())
        holder->showAudioSettingsDialog();
}

inline bool const registered = [] {
    StandaloneApp::setHolderAccess({&holderInputMuted, &holderShowAudioSettings});
    return true;
}();
} // namespace SarvikUtils::StandaloneHolderAccessDetail

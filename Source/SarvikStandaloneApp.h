#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace SarvikUtils
{
/** The stand-alone holder's mute-input switch and its audio and MIDI settings dialog, as the
    editor reaches them. Both are inert unless the process is the stand-alone holder.

    The holder's classes come from the plug-in framework's stand-alone client, which only a
    stand-alone program links; such a program includes SarvikStandaloneHolderAccess.h once, which
    registers the look-up of the holder's window here. Message thread only. */
struct StandaloneApp
{
    /** False outside the stand-alone holder or without a holder window; else the holder's
        mute-input value. */
    static bool isInputMuted();
    /** Opens the holder's audio and MIDI settings dialog; nothing outside the holder. */
    static void showAudioSettingsDialog();

    /** Whether this process is the stand-alone holder: an application instance is registered
        and the plug-in was made by the stand-alone wrapper. */
    static bool isStandaloneProcess();

    /** What the stand-alone program registers: the first holder window's mute-input value
        (false without one) and its settings dialog (nothing without one). */
    struct HolderAccess
    {
        bool (*isInputMuted)() = nullptr;
        void (*showAudioSettingsDialog)() = nullptr;
    };
    static void setHolderAccess(HolderAccess access) noexcept;
};
} // namespace SarvikUtils

#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <functional>

/** File helpers shared by project saving, loading and rendering (off the audio thread). */
namespace LooperFiles
{

/** Runs fn on the message thread and waits for it (at once when called there, or when no message
    manager exists). Returns false when the message thread could not run it. */
bool callOnMessageThread(std::function<void()> const& fn);

/** Writes two channels of audio as a 24-bit WAV without metadata, then reads the header back and
    checks channels, bit depth, rate and length. */
bool writeWav24(juce::File const& file, juce::AudioBuffer<float> const& audio, double rate);

/** rename(2): atomic, replaces a file target, never deletes a folder's contents. */
bool renameEntry(juce::File const& from, juce::File const& to);

/** A not yet existing hidden sibling of target: "." + name + "." + purpose (+ a number). */
juce::File scratchSibling(juce::File const& target, juce::String const& purpose);

/** Deletes the given folder's take files and then the folder itself if it is empty: never
    anything else. */
void removeOwnedFolder(juce::File const& folder, std::function<bool(juce::String const&)> const& owns);

} // namespace LooperFiles

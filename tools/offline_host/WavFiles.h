#pragma once

#include "OfflineHost.h"

namespace offline_host
{

// Reads a WAV or AIFF file; returns an error text, empty on success.
juce::String readAudioFile(const juce::File& file, AudioClip& clip);

// Writes a 32-bit float WAV (exact samples), through a temporary file renamed over the target.
juce::String writeWavFile(const juce::File& file, const AudioClip& clip);

} // namespace offline_host

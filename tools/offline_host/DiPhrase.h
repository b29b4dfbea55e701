#pragma once

#include "OfflineHost.h"

namespace offline_host
{

// A deterministic guitar DI phrase of about ten seconds: single notes, then strummed chords, made with
// plucked-string synthesis at guitar pick-up level (peaks near -9 dBFS). Mono. Same samples on every
// machine for a given rate.
AudioClip makeDiPhrase(double sampleRate, double seconds = 10.0);

// One string of the phrase's model plucked alone and hard (MIDI note, 40 for the low E2), at the
// phrase's scale, ringing for `seconds` and damped at the end. Mono.
AudioClip makePluckedNote(double sampleRate, int midiNote, double seconds = 3.0);

} // namespace offline_host

#pragma once

#include "OfflineHost.h"

namespace offline_host
{

// A deterministic guitar DI phrase of about ten seconds: single notes, then strummed chords, made with
// plucked-string synthesis at guitar pick-up level (peaks near -9 dBFS). Mono. Same samples on every
// machine for a given rate.
AudioClip makeDiPhrase(double sampleRate, double seconds = 10.0);

} // namespace offline_host

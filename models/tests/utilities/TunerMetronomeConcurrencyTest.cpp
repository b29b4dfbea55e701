// Under test: GuitarTuner and Metronome.
// The tuner and the metronome while the user interface works on them from another thread: the
// tuner is polled, recalibrated and its sensitivity changed while the audio thread analyses; the
// metronome's tempo, signature and level change while it clicks.

#include "models/utilities/GuitarTuner.h"
#include "models/utilities/Metronome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

using namespace Tavrel;

TEST(TunerConcurrency, PollingWhileTheAudioThreadAnalyses)
{
    GuitarTuner tuner("Guitar Tuner", 44100.0f);
    tuner.setBlockSize(256);
    std::atomic<bool> done{false};
    std::thread audio([&] {
        std::vector<double> in(256), out(256);
        // The sample counter runs on across blocks, which keeps the sine free of jumps at block
        // borders.
        long long t = 0;
        for (int block = 0; block < 600; ++block)
        {
            for (double& v : in)
                v = 0.5 * std::sin(2.0 * 3.141592653589793 * 196.0 * double(t++) / 44100.0);
            tuner.processMono(in.data(), out.data(), 256);
        }
        done = true;
    });
    int polls = 0;
    GuitarTuner::State s;
    // Goes on until the audio thread is done, but for at least ten rounds, so each sensitivity
    // step and both calibrations are used even if that thread finishes first.
    while (!done || polls < 10)
    {
        tuner.getCurrentState(s);
        double const needle = tuner.getCurrentPitchSmoothed();
        EXPECT_GE(needle, 0.0);
        EXPECT_LE(needle, 1.0);
        tuner.setParameterValue(GuitarTuner::Parameters::Sensitivity, float(polls % 10) / 10.0f);
        tuner.setCalibrationFrequency(polls % 2 == 0 ? 440.0 : 442.0);
        ++polls;
    }
    // The final checks come after the join, when no analysis runs any more.
    audio.join();
    // The loop may have stopped on 442 Hz, depending on the number of polls, so the reference is
    // set back before the note is read.
    tuner.setCalibrationFrequency(440.0);
    tuner.getCurrentState(s);
    EXPECT_NEAR(s.frequency, 196.0, 0.05);
    EXPECT_EQ(s.noteClass, Note::Class::G);
}

TEST(MetronomeConcurrency, TempoSignatureAndLevelChangeWhileItClicks)
{
    Metronome metronome("Metronome", 44100.0f);
    metronome.setBlockSize(128);
    std::atomic<bool> done{false};
    // The audio thread only clears this flag; the main thread checks it after the join, so a bad
    // sample gives one failure and not thousands.
    std::atomic<bool> finite{true};
    std::thread audio([&] {
        std::vector<double> l(128), r(128);
        for (int block = 0; block < 4000; ++block)
        {
            std::fill(l.begin(), l.end(), 0.0);
            std::fill(r.begin(), r.end(), 0.0);
            metronome.processStereo(l.data(), r.data(), l.data(), r.data(), 128);
            // The input is silence and the level does not go above 0 dB, so the output may not
            // exceed full scale, even when a restart cuts into a sounding click.
            for (double v : l)
                if (!std::isfinite(v) || std::fabs(v) > 1.0)
                    finite = false;
        }
        done = true;
    });
    char const* const signatures[] = {"3/4", "7/8", "4/4", "12/16"};
    int changes = 0;
    while (!done || changes < 10)
    {
        // Sweeps 60 to 259 BPM, and setBpm below sets 90 to 139, so both tempo entries take turns
        // while the beat unit also changes between 4, 8 and 16.
        metronome.setMetadataValue(Metronome::Metadata::Bpm, Variant(60.0 + (changes % 200)));
        metronome.setMetadataValue(Metronome::Metadata::Signature, Variant(signatures[changes % 4]));
        metronome.setParameterValue(Metronome::Parameters::Level, float(changes % 7) / 7.0f);
        metronome.setBpm(float(90 + changes % 50));
        ++changes;
    }
    audio.join();
    EXPECT_TRUE(finite);
}

// offline_host: renders audio through the plug-in without an audio device.
//
//   offline_host [--plugin BUNDLE.vst3] [--input IN.wav] [--output OUT.wav] [--rate HZ] [--block N]
//                [--state CHUNK] [--program N] [--write-input FILE.wav] [--open-editor N]
//
// With --open-editor it opens and closes the plug-in's editor N times on the display (after
// preparing, restoring the state and choosing the program), unloads the plug-in and renders
// nothing.
//
// With no input file it renders the built-in guitar DI phrase. Prints the real-time factor
// (seconds of audio per second of CPU time spent in the plug-in).

#include "DiPhrase.h"
#include "OfflineHost.h"
#include "WavFiles.h"

#include "tavrel_audio/juce_tests/WindowManagerAtoms.h"

#include <iostream>
#include <map>

namespace
{

const char* const usageText =
    "usage: offline_host [--plugin BUNDLE.vst3] [--input IN.wav] [--output OUT.wav] [--rate HZ]\n"
    "                    [--block N] [--state CHUNK] [--program N] [--write-input FILE.wav]\n"
    "                    [--open-editor N]\n";

// Returns exit code 2, which main also uses for unreadable input or state files and unknown
// programs. Failures to load the plug-in, open its editor or write the rendered file give 1
// instead.
int usage(const juce::String& message)
{
    std::cerr << message << "\n" << usageText;
    return 2;
}

// Asked for: the usage on the standard output, and success.
int help()
{
    std::cout << "Renders audio through the plug-in offline.\n"
              << usageText
              << "--state restores a state chunk a host saved (the plug-in's preset and settings);\n"
                 "--program N selects entry N of the host's program list, when the plug-in shows one.\n";
    return 0;
}

juce::File fileArg(const juce::String& path)
{
    // A relative path is resolved against the working directory, and an absolute path is taken as
    // it stands.
    return juce::File::getCurrentWorkingDirectory().getChildFile(path);
}

} // namespace

// Arguments and audio are settled before the plug-in is loaded, so most mistakes are reported
// without running any plug-in code. After that the order is load, prepare, state, program, and
// then either the editor cycles or the render.
int main(int argc, char* argv[])
{
    // Sets up JUCE's message thread, which loading, preparing and the editor rely on. Declared
    // first, it is destroyed last, after the host has deleted the plug-in.
    juce::ScopedJuceInitialiser_GUI juceInit;

    static const juce::StringArray known{"--plugin", "--input",   "--output",      "--rate",       "--block",
                                         "--state",  "--program", "--write-input", "--open-editor"};
    std::map<juce::String, juce::String> args;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String key(argv[i]);
        if (key == "--help" || key == "-h")
            return help();
        if (!known.contains(key))
            return usage("Unknown option: " + key);
        if (i + 1 >= argc)
            return usage("Missing value for " + key);
        // Each option takes the next argument as its value, whatever it looks like, and a repeated
        // option keeps the last value.
        args[key] = juce::String(argv[++i]);
    }

    const juce::File bundle =
        args.count("--plugin")
            ? fileArg(args["--plugin"])
            : juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(".vst3/Brevanti Lumo OD.vst3");
    const juce::File output = fileArg(args.count("--output") ? args["--output"] : "di-phrase-through-plugin.wav");

    const int block = args.count("--block") ? args["--block"].getIntValue() : 512;
    // Text that is not a number parses as 0, so the lower limit rejects it too.
    if (block < 1 || block > 65536)
        return usage("--block must be between 1 and 65536");

    // Zero stands for "not asked for" from here on, which is why an explicit value below 1 is
    // refused.
    const int editorCycles = args.count("--open-editor") ? args["--open-editor"].getIntValue() : 0;
    if (args.count("--open-editor") && (editorCycles < 1 || editorCycles > 1000))
        return usage("--open-editor must be between 1 and 1000");

    offline_host::AudioClip input;
    if (args.count("--input"))
    {
        const auto error = offline_host::readAudioFile(fileArg(args["--input"]), input);
        if (error.isNotEmpty())
            return usage(error);
    }

    // An explicit rate wins, then the input file's own rate, then 48000 Hz. A 44100 Hz file
    // without --rate is therefore rendered at 44100 Hz and not converted.
    double rate =
        args.count("--rate") ? args["--rate"].getDoubleValue() : (input.sampleRate > 0 ? input.sampleRate : 48000.0);
    if (rate < 8000.0 || rate > 768000.0)
        return usage("--rate must be between 8000 and 768000");

    // The reader refuses files without samples, so an empty clip here means that no input file was
    // given. The phrase is made directly at the target rate and needs no conversion.
    if (input.numSamples() == 0)
        input = offline_host::makeDiPhrase(rate);
    else
        input = offline_host::resample(input, rate);

    // Saved after any rate conversion, so the file holds exactly what the plug-in will be fed. It
    // is written even if loading the plug-in fails afterwards.
    if (args.count("--write-input"))
    {
        const auto error = offline_host::writeWavFile(fileArg(args["--write-input"]), input);
        if (error.isNotEmpty())
            return usage(error);
    }

    offline_host::Host host;
    if (const auto error = host.load(bundle, rate, block); error.isNotEmpty())
    {
        std::cerr << error << "\n";
        return 1;
    }
    const auto report = host.report();
    std::cout << "Loaded \"" << report.name << "\": " << report.numInputBuses << " input bus(es), "
              << report.numOutputBuses << " output bus(es), " << report.mainInputChannels << " in / "
              << report.mainOutputChannels << " out, MIDI input " << (report.acceptsMidi ? "yes" : "no") << "\n";

    // Comes before the state and the program, so both reach a plug-in that already runs at its
    // final rate and block size.
    host.prepare(rate, block);

    if (args.count("--state"))
    {
        juce::MemoryBlock chunk;
        if (!fileArg(args["--state"]).loadFileAsData(chunk))
            return usage("Cannot read the state file " + args["--state"]);
        // The result can be ignored, because false only means that no plug-in is loaded, and that
        // was ruled out above.
        host.restoreState(chunk);
    }
    // Applied after the state, so when both are given the program is selected on top of the
    // restored settings.
    if (args.count("--program"))
    {
        const int program = args["--program"].getIntValue();
        if (!host.selectProgram(program))
            return usage("No program " + juce::String(program) + " (the plug-in has " + juce::String(host.numPrograms())
                         + ")");
    }

    if (editorCycles > 0)
    {
        if (const auto error = host.openAndCloseEditor(editorCycles, 300); error.isNotEmpty())
        {
            std::cerr << error << "\n";
            return 1;
        }
        // Unloaded explicitly so that the success line is printed only once the plug-in's teardown
        // has also returned.
        host.unload();
        std::cout << "Opened and closed the editor " << editorCycles << " time(s), then unloaded the plug-in\n";
        return 0;
    }

    double cpu = 0.0;
    const auto rendered = host.render(input, offline_host::fixedBlocks(block), &cpu);
    if (const auto error = offline_host::writeWavFile(output, rendered); error.isNotEmpty())
    {
        std::cerr << error << "\n";
        return 1;
    }

    // Uses the input's length, which equals the rendered length: 480000 samples at 48000 Hz are 10
    // s.
    const double seconds = input.numSamples() / rate;
    std::cout << "Rendered " << juce::String(seconds, 2) << " s at " << rate << " Hz in blocks of " << block << " to "
              << output.getFullPathName() << "\n";
    // Ten seconds of audio that took 0.5 s of CPU time print as 20.0. A measured time of zero
    // prints 0.0 instead of dividing by it.
    std::cout << "Real-time factor: " << juce::String(cpu > 0.0 ? seconds / cpu : 0.0, 1)
              << " (audio seconds per CPU second)\n";
    return 0;
}

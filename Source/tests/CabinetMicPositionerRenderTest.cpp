// The microphone moved on the positioner plays the same as the microphone set through the host
// parameters: both cabinets' microphones dragged (position, distance, angle) on their positioners,
// and the same values set on the host parameters of a second application, render the offline
// host's DI phrase through the generated stand-in cabinets sample for sample alike; and the move
// is heard against the microphones left where the factory program has them.

#include "Source/core/cabinet/SarvikCabinetManager.h"
#include "Source/graphics/CabinetMicPositionerComponent.h"
#include "Source/tests/support/EditorTestSupport.h"
#include "Source/tests/support/RenderComparison.h"
#include "tavrel_core/tests/FileTestSupport.h"
#include "tools/offline_host/DiPhrase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
using App = SarvikAudioApplication;
using Parameter = App::Parameter;
using Positioner = CabinetMicPositionerComponent;

constexpr double rate = 48000.0;
constexpr int blockSize = 128;

/** Whether the catalogue is still reading a cabinet archive (in the background). */
bool isACabinetLoading()
{
    for (auto const& reference : SarvikCabinetManager::getInstance().getCabinetReferences())
        if (reference.getLoadState() == SarvikCabinetManager::CabinetReference::loading)
            return true;
    return false;
}

std::vector<float> render(App& app, std::vector<float> const& input)
{
    app.setPlayConfigDetails(2, 2, rate, blockSize);
    app.prepareToPlay(rate, blockSize);
    std::vector<float> out;
    out.reserve(input.size() * 2);
    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    // The cabinets rebuild their impulse responses for a new microphone on a thread of their own:
    // silent blocks with pauses between let the rebuilds land and their crossfades end before the
    // phrase, so the render does not depend on when they landed.
    for (int block = 0; block < 200; ++block)
    {
        buffer.clear();
        app.processBlock(buffer, midi);
        juce::Thread::sleep(block < 150 ? 10 : 0);
    }
    // Then until none is pending (30 s at most) and their crossfades have ended.
    juce::uint32 const deadline = juce::Time::getMillisecondCounter() + 30000;
    for (int settled = 0; settled < 100 && juce::Time::getMillisecondCounter() < deadline;)
    {
        buffer.clear();
        app.processBlock(buffer, midi);
        if (app.audioProcessor.isCabinetRebuildPending() || isACabinetLoading())
        {
            settled = 0;
            juce::Thread::sleep(5);
        }
        else
            ++settled;
    }
    for (std::size_t start = 0; start + blockSize <= input.size(); start += blockSize)
    {
        for (int i = 0; i < blockSize; ++i)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample(ch, i, input[start + static_cast<std::size_t>(i)]);
        app.processBlock(buffer, midi);
        // A rebuild a block asked for lands before the next block, as fast as the machine is:
        // both renders take each new response at the same block.
        for (juce::uint32 const until = juce::Time::getMillisecondCounter() + 30000;
             app.audioProcessor.isCabinetRebuildPending() && juce::Time::getMillisecondCounter() < until;)
            juce::Thread::sleep(1);
        for (int i = 0; i < blockSize; ++i)
            for (int ch = 0; ch < 2; ++ch)
                out.push_back(buffer.getSample(ch, i));
    }
    return out;
}

juce::MouseEvent eventAt(Positioner& positioner, juce::Point<float> at, juce::Point<float> pressedAt, int flags,
                         bool dragged)
{
    juce::Time const now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys(flags),
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                            juce::MouseInputSource::defaultTiltY, &positioner, &positioner, now, pressedAt, now, 1,
                            dragged);
}

/** Presses on the pointer with the flags, drags by the offset in steps and lets go. */
void drag(Positioner& positioner, juce::Point<float> offset, int flags)
{
    positioner.idle(true);
    juce::Point<float> const press = positioner.getPointer().getBoundsInParent().toFloat().getCentre();
    positioner.mouseDown(eventAt(positioner, press, press, flags, false));
    for (int step = 1; step <= 6; ++step)
        positioner.mouseDrag(
            eventAt(positioner, press + offset * (static_cast<float>(step) / 6.0f), press, flags, true));
    positioner.mouseUp(eventAt(positioner, press + offset, press, 0, false));
}

constexpr int firstMicParameter(int cabinet)
{
    return cabinet == 0 ? Parameter::Cab1MicXPosition : Parameter::Cab2MicXPosition;
}
} // namespace

TEST(CabinetMicPositionerRender, MovingTheMicrophoneOnThePositionerPlaysAsSettingTheHostParameters)
{
    std::vector<float> const di = offline_host::makeDiPhrase(rate, 3.0).data[0];

    App untouched;
    std::vector<float> const before = render(untouched, di);

    // The microphones moved on their positioners.
    App dragged;
    for (int cabinet = 0; cabinet < 2; ++cabinet)
    {
        Positioner positioner(dragged, "CabinetMicPositionerView");
        for (int i = 0; i < Positioner::numValues; ++i)
            positioner.registerParameterBinding(firstMicParameter(cabinet) + i, i);
        positioner.setSize(525, 525);
        float const sign = cabinet == 0 ? 1.0f : -1.0f;
        drag(positioner, {sign * 90.0f, 50.0f}, juce::ModifierKeys::leftButtonModifier);
        drag(positioner, {0.0f, 30.0f}, juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::commandModifier);
        drag(positioner, {0.0f, -25.0f}, juce::ModifierKeys::rightButtonModifier);
    }

    // The same values set on the host parameters.
    App set;
    std::array<float, 8> values{};
    for (int cabinet = 0; cabinet < 2; ++cabinet)
        for (int i = 0; i < Positioner::numValues; ++i)
        {
            int const index = firstMicParameter(cabinet) + i;
            float const v = dragged.getParameters()[index]->getValue();
            values[static_cast<size_t>(cabinet * 4 + i)] = v;
            set.getParameters()[index]->beginChangeGesture();
            set.getParameters()[index]->setValueNotifyingHost(v);
            set.getParameters()[index]->endChangeGesture();
            EXPECT_NE(v, untouched.getParameters()[index]->getValue())
                << "cabinet " << cabinet + 1 << ", value " << i << " moved";
        }

    std::vector<float> const moved = render(dragged, di);
    std::vector<float> const reference = render(set, di);
    ASSERT_EQ(moved.size(), reference.size());
    // Alike up to the convolvers' rounding (compareRenders).
    auto const c = SarvikTestSupport::compareRenders(moved, reference);
    EXPECT_EQ(c.differing, 0u) << "the positioner's writes play as the host parameters' values; samples " << c.first
                               << " to " << c.last << " of " << moved.size() << " differ, by up to " << c.largest
                               << " (peak " << c.peak << ")";

    double difference = 0, energy = 0;
    for (std::size_t i = 0; i < moved.size(); ++i)
    {
        difference += (moved[i] - before[i]) * static_cast<double>(moved[i] - before[i]);
        energy += static_cast<double>(before[i]) * before[i];
    }
    std::printf("microphones moved: X %.4f %.4f, Y %.4f %.4f, distance %.4f %.4f, angle %.4f %.4f; change %.1f dB "
                "against the output\n",
                values[0], values[4], values[1], values[5], values[2], values[6], values[3], values[7],
                10.0 * std::log10(difference / energy));
    EXPECT_GT(difference, 1.0e-4 * energy) << "moving the microphones is heard";
}

int main(int argc, char** argv)
{
    // A private data home whose resources hold the generated cabinets.
    // Removed with everything in it once the tests have run.
    TavrelTest::ScratchFolder const folder("velmora-micrender-");
    std::string const home = !folder.path().empty() ? folder.path() : "/tmp";
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    setenv("XDG_DATA_DIRS", (home + "/nowhere").c_str(), 1);
    std::filesystem::path const cabinets =
        std::filesystem::path(home) / "Velmora" / "Brevanti Lumo OD" / "Resources" / "Cabinet";
    std::filesystem::create_directories(cabinets);
    for (auto const& entry : std::filesystem::directory_iterator(SARVIK_CABINET_ARCHIVE_DIR))
        std::filesystem::copy_file(entry.path(), cabinets / entry.path().filename());
    return Sarvik::testing::runTestsWithJuce(argc, argv);
}

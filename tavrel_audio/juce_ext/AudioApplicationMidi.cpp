#include <juce_audio_processors/juce_audio_processors.h>

#include "tavrel_audio/juce_ext/AudioApplication.h"

#include "tavrel_audio/host/AudioThreadMark.h"
#include "tavrel_audio/host/HostStateGate.h"
#include "tavrel_components/parameters/Curves.h"

// The bridge's MIDI: dispatch through the bindings, learning, taps, and the calls the audio thread
// posts to the message thread with the thread that wakes it.

namespace Tavrel
{
namespace juce_ext
{

namespace
{
String const bankMemberName("Bank");
String const presetMemberName("Preset");

/** Whether the banks have a current program to read and write. */
bool hasCurrentProgram(ProgramBankAggregator const& banks) noexcept
{
    int const bankIndex = banks.getDefaultProgramBankIndex();
    if (bankIndex < 0 || bankIndex >= banks.size())
        return false;
    ProgramBank const& bank = banks[bankIndex];
    int const programIndex = bank.getDefaultProgramIndex();
    return programIndex >= 0 && programIndex < bank.size();
}
} // namespace

void AudioApplication::onPresetMidiBindingChanged(MidiBindingChangeBroadcaster* broadcaster, MidiBinding const&,
                                                  MidiBindingChangeType::Value)
{
    if (midiLearnHandler.isNull() || broadcaster != midiLearnHandler.get() || !hasCurrentProgram(programBanks))
        return;
    midiLearnHandler->copyPresetBindingsIntoProgram(currentProgram());
}

void AudioApplication::onMidiLearn(MidiLearnRequest const& request)
{
    if (midiLearnHandler.isNull()
        || (request.type != MidiBinding::Type::Preset && request.type != MidiBinding::Type::Global))
        return;
    enableMidiLearn(static_cast<MidiBinding::Type::Value>(request.type), request.data.parameterIndex, request.data.min,
                    request.data.max, request.data.data, request.data.tap, nullptr);
}

void AudioApplication::enableMidiLearn(MidiBinding::Type::Value type, int parameterIndex, float min, float max,
                                       Variant const& data, bool tap, MidiMessageReference const* replace)
{
    if (midiLearnHandler.isNull())
        return;
    midiLearnHandler->startLearningLoop(
        MidiBinding(type, parameterIndex, MidiMessageType::None, -1, min, max, data, tap), replace);
}

void AudioApplication::disableMidiLearn()
{
    if (!midiLearnHandler.isNull())
        midiLearnHandler->stopLearningLoop();
}

void AudioApplication::commitMidiLearn(juce::MidiMessage message, bool stopLearning)
{
    MidiLearnHandler* const handler = midiLearnHandler.get();
    if (handler == nullptr)
        return;
    MidiLearnMessage learnt;
    if (message.isController())
    {
        learnt.messageType = MidiMessageType::ControlChange;
        learnt.messageNumber = static_cast<std::uint8_t>(message.getControllerNumber());
        learnt.value = static_cast<float>(message.getControllerValue()) / 127.0f;
        learnt.velocity = message.getFloatVelocity();
    }
    else if (message.isProgramChange())
    {
        learnt.messageType = MidiMessageType::ProgramChange;
        learnt.messageNumber = static_cast<std::uint8_t>(message.getProgramChangeNumber());
    }
    else
        return; // not a message a binding can listen to: learning goes on
    // Stored on the message thread (processPostedMidiCalls): storing writes a file and tells
    // the listeners.
    if (handler->postLearntMessage(learnt, stopLearning) && postedMidiCallWaker != nullptr)
        postedMidiCallWaker->wake();
}

void AudioApplication::routeMidiMessages(juce::MidiBuffer const& midi)
{
    for (auto const metadata : midi)
    {
        // Longer messages (system exclusive) concern neither learning nor dispatch, and would
        // need memory of their own.
        if (metadata.numBytes < 1 || metadata.numBytes > 3)
            continue;
        juce::MidiMessage const message(metadata.data, metadata.numBytes, static_cast<double>(metadata.samplePosition));
        MidiLearnHandler const* const handler = midiLearnHandler.get();
        if (handler != nullptr && handler->isLearning())
            commitMidiLearn(message, true);
        else
            onMidiMessage(message);
    }
}

void AudioApplication::onMidiMessage(juce::MidiMessage message)
{
    MidiLearnHandler const* const handler = midiLearnHandler.get();
    if (handler == nullptr)
        return;
    bool const controlChange = message.isController();
    if (!controlChange && !message.isProgramChange())
        return;

    // One snapshot for the whole message: every binding of it acts on the same set, and a
    // change made meanwhile on the message thread applies from the next message on.
    MidiLearnHandler::ReadAccess const view(*handler);
    if (controlChange)
    {
        auto const number = static_cast<unsigned char>(message.getControllerNumber());
        if (!view->hasCCBinding(number))
            return;
        float const v = juce::jlimit(0.0f, 1.0f, static_cast<float>(message.getControllerValue()) / 127.0f);
        MidiBindingsSnapshot::Bindings const& bindings = view->getCCBindings(number);
        for (int i = 0; i < bindings.size(); ++i)
            dispatchBinding(bindings[i], v, false);
    }
    else
    {
        auto const number = static_cast<unsigned char>(message.getProgramChangeNumber());
        if (!view->hasPCBinding(number))
            return;
        MidiBindingsSnapshot::Bindings const& bindings = view->getPCBindings(number);
        for (int i = 0; i < bindings.size(); ++i)
            dispatchBinding(bindings[i], 0.0f, true);
    }
}

void AudioApplication::dispatchBinding(MidiBinding const& binding, float v, bool programChange)
{
    if (binding.isSpecial())
    {
        onMidiMessageSpecialBinding(binding);
        return;
    }
    if (binding.tap)
    {
        onMidiMessageTap(binding);
        return;
    }

    auto const& parameters = getParameters();
    int const index = binding.parameterIndex;
    if (index < 0 || index >= parameters.size())
        return;
    float const lo = juce::jmin(binding.min, binding.max);
    float const hi = juce::jmax(binding.min, binding.max);
    float value = hi;
    if (programChange)
    {
        // Toggles between the ends of the range, from the value the current program holds. The
        // program is read only by a block holding the programs; otherwise (another thread holds
        // them) the host parameter's value stands in, which every change of the program's value
        // sets too.
        bool const programReadable =
            isProgramsLockHeldByThisThreadsBlock() || !AudioThreadMark::isCurrentThreadProcessing();
        float const stored =
            programReadable && hasCurrentProgram(programBanks) && index < currentProgram().getNumParameters()
                ? currentProgram().getParameterValue(index)
                : parameters[index]->getValue();
        value = stored >= hi ? lo : hi;
    }
    else
    {
        float x = binding.min > binding.max ? 1.0f - v : v;
        x = Math::Curves::linearizeFromCurve(x, ScaleType::Linear, 0.0f, 0.0f);
        value = lo + x * (hi - lo);
    }
    parameters[index]->setValueNotifyingHost(value);
}

void AudioApplication::onMidiMessageSpecialBinding(MidiBinding const& binding)
{
    if (midiLearnHandler.isNull())
        return;
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    postedMidiCallFifo.prepareToWrite(1, start1, size1, start2, size2);
    if (size1 < 1)
        return; // the message thread is far behind: the call is dropped
    PostedMidiCall& call = postedMidiCalls[static_cast<size_t>(start1)];
    call.kind = PostedMidiCall::Kind::Special;
    call.parameterIndex = binding.parameterIndex;
    call.min = binding.min;
    call.max = binding.max;
    call.timeMs = 0;
    call.namesPreset = false;
    if (binding.parameterIndex == MidiBinding::SpecialParameterId::PresetUserSelected && binding.data.isObject())
    {
        // Lookups by name compare without allocating; the copies share the names' buffers.
        Variant const& bank = binding.data.objectValue().get(bankMemberName);
        Variant const& preset = binding.data.objectValue().get(presetMemberName);
        if (bank.isString() && preset.isString())
        {
            call.namesPreset = true;
            call.bankName = bank.stringValue();
            call.presetName = preset.stringValue();
        }
    }
    postedMidiCallFifo.finishedWrite(1);
    if (postedMidiCallWaker != nullptr)
        postedMidiCallWaker->wake();
}

void AudioApplication::onMidiMessageTap(MidiBinding const& binding)
{
    postMidiTap(binding, TapTempoCalculator::currentTimeMillis());
}

void AudioApplication::postMidiTap(MidiBinding const& binding, long long timeMs) noexcept
{
    if (midiLearnHandler.isNull())
        return;
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    postedMidiCallFifo.prepareToWrite(1, start1, size1, start2, size2);
    if (size1 < 1)
        return;
    PostedMidiCall& call = postedMidiCalls[static_cast<size_t>(start1)];
    call.kind = PostedMidiCall::Kind::Tap;
    call.parameterIndex = binding.parameterIndex;
    call.min = binding.min;
    call.max = binding.max;
    call.timeMs = timeMs;
    call.namesPreset = false;
    postedMidiCallFifo.finishedWrite(1);
    if (postedMidiCallWaker != nullptr)
        postedMidiCallWaker->wake();
}

AudioApplication::PostedMidiCallWaker::PostedMidiCallWaker(AudioApplication& owner)
    : juce::Thread("Hand-over"),
      bridge(owner)
{
    sem_init(&event, 0, 0);
}

AudioApplication::PostedMidiCallWaker::~PostedMidiCallWaker()
{
    stop();
    cancelPendingUpdate();
    sem_destroy(&event);
}

void AudioApplication::PostedMidiCallWaker::start()
{
    std::lock_guard<std::mutex> const guard(startStopLock);
    if (!isThreadRunning())
        startThread();
}

void AudioApplication::PostedMidiCallWaker::stop()
{
    std::lock_guard<std::mutex> const guard(startStopLock);
    if (!isThreadRunning())
        return;
    signalThreadShouldExit();
    sem_post(&event);
    stopThread(-1);
}

void AudioApplication::PostedMidiCallWaker::wake() noexcept
{
    if (!roundAsked.exchange(true, std::memory_order_acq_rel))
    {
        roundToAsk.store(true, std::memory_order_release);
        sem_post(&event);
    }
}

void AudioApplication::PostedMidiCallWaker::wakeForHandOver() noexcept
{
    if (!handOverAsked.exchange(true, std::memory_order_acq_rel))
        sem_post(&event);
}

void AudioApplication::PostedMidiCallWaker::run()
{
    while (!threadShouldExit())
    {
        if (sem_wait(&event) != 0)
            continue; // interrupted by a signal
        if (threadShouldExit())
            break;
        if (roundToAsk.exchange(false, std::memory_order_acq_rel))
            triggerAsyncUpdate();
        // Asked again from here on: a value handed over during this round gets one of its own.
        if (handOverAsked.exchange(false, std::memory_order_acq_rel))
            bridge.onHandOverRound();
    }
}

void AudioApplication::PostedMidiCallWaker::handleAsyncUpdate()
{
    // Asked again from here on: a call posted during the round gets a round of its own.
    roundAsked.store(false, std::memory_order_release);
    ++bridge.postedMidiCallRounds;
    // Never beside a state restore on the host's thread (see HostStateGate.h).
    std::lock_guard<std::recursive_mutex> const gate(HostStateGate::lock());
    bridge.processPostedMidiCalls();
}

int AudioApplication::processPostedMidiCalls()
{
    if (!midiLearnHandler.isNull())
    {
        if (midiLearnHandler->hasPendingLearning())
            midiLearnHandler->applyPendingLearning();
        midiLearnHandler->releaseOldSnapshots();
    }

    // Only the calls posted before the drain started; a call posted meanwhile waits for the
    // next round, so a busy audio thread cannot keep the message thread here.
    int ran = 0;
    for (int ready = postedMidiCallFifo.getNumReady(); ready > 0; --ready)
    {
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        postedMidiCallFifo.prepareToRead(1, start1, size1, start2, size2);
        if (size1 < 1)
            break;
        PostedMidiCall& slot = postedMidiCalls[static_cast<size_t>(start1)];
        PostedMidiCall const call = slot;
        // The slot gives its names back here, so that the audio thread never drops the last
        // holder of a text buffer (which would free it) when it reuses the slot.
        slot.bankName = String();
        slot.presetName = String();
        postedMidiCallFifo.finishedRead(1);

        if (call.kind == PostedMidiCall::Kind::Tap)
            runTap(call);
        else
            runSpecialFunction(call);
        ++ran;
    }
    return ran;
}

void AudioApplication::runPostedProgramSelection(std::function<void()> const& selectAndReload)
{
    selectAndReload();
}

void AudioApplication::runSpecialFunction(PostedMidiCall const& call)
{
    switch (call.parameterIndex)
    {
        case MidiBinding::SpecialParameterId::PresetNext:
            runPostedProgramSelection([this] { selectNeighbourProgram(true); });
            break;
        case MidiBinding::SpecialParameterId::PresetPrevious:
            runPostedProgramSelection([this] { selectNeighbourProgram(false); });
            break;
        case MidiBinding::SpecialParameterId::PresetUserSelected:
            if (call.namesPreset)
                runPostedProgramSelection([this, &call] { selectUserProgram(call.bankName, call.presetName); });
            break;
        default:
            break; // the application's functions
    }
}

void AudioApplication::selectNeighbourProgram(bool next)
{
    {
        // The lookup, the reset of the program being left and the change are one step for the
        // other threads: a state saved or restored on the host's threads (under the state lock)
        // and the blocks and host setters (under the programs) see the selection whole or not.
        juce::ScopedLock const state(stateLock);
        BankShapeChange const programs(*this);
        if (!hasCurrentProgram(programBanks))
            return;
        ProgramBank& bank = programBanks.getDefaultProgramBank();
        int const size = bank.size();
        int const i = bank.getDefaultProgramIndex();
        int const target = next ? (i < size - 1 ? i + 1 : 0) : (i < 1 ? size - 1 : i - 1);
        if (target == i)
            return;
        // Unsaved edits of the program being left are discarded.
        currentProgram().resetParametersToDefaultValue(true);
        bank.setDefaultProgramIndex(target);
    }
    // Outside the state lock: an application's reload takes its own lock first (see stateLock).
    reloadCurrentProgram();
    onCurrentProgramChange();
}

void AudioApplication::selectUserProgram(String const& bankName, String const& presetName)
{
    {
        // As above: a state restored meanwhile cannot move the bank or the program between the
        // lookup by name and the change.
        juce::ScopedLock const state(stateLock);
        BankShapeChange const programs(*this);
        int const bankIndex = programBanks.getProgramBankIndex(bankName);
        if (bankIndex < 0)
            return;
        int const programIndex = programBanks[bankIndex].getProgramIndex(presetName);
        if (programIndex < 0)
            return;
        if (hasCurrentProgram(programBanks))
            currentProgram().resetParametersToDefaultValue(true);
        programBanks.setDefaultProgramBankIndex(bankIndex);
        programBanks.getDefaultProgramBank().setDefaultProgramIndex(programIndex);
    }
    // Loaded even when it already was the current program.
    reloadCurrentProgram();
    onCurrentProgramChange();
}

void AudioApplication::runTap(PostedMidiCall const& call)
{
    TapTempoCalculator& history = getMidiTapHistory();
    if (!history.tapAsync(call.timeMs))
        return;
    auto const& parameters = getParameters();
    if (call.parameterIndex < 0 || call.parameterIndex >= parameters.size())
        return;
    double const f = history.getTapRateMillis();
    double const min = call.min;
    double const max = call.max;
    double value = 0.0;
    if (f > max)
        value = 1.0;
    else if (f >= min && max > min)
        value = (f - min) / (max - min);
    // else: below the minimum, or an empty range (min = max = f), which would divide by zero
    parameters[call.parameterIndex]->setValueNotifyingHost(static_cast<float>(value));
}

TapTempoCalculator& AudioApplication::getMidiTapHistory()
{
    static TapTempoCalculator history(3, 3000, 2.0, 960.0);
    return history;
}

} // namespace juce_ext
} // namespace Tavrel

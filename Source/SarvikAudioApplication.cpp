#include "Source/SarvikAudioApplication.h"
#include "Source/SarvikAudioApplicationEditor.h"
#include "Source/SarvikModuleEditor.h"

#include <mutex>

#include "Source/PluginProperties.h"
#include "Source/SarvikPresetPersistanceManager.h"
#include "Source/core/SarvikApplicationHooks.h"
#include "Source/core/SarvikBackwardCompatibilityHandler.h"
#include "Source/core/SarvikChainBindings.h"
#include "Source/core/SarvikFactoryPresets.h"
#include "Source/core/SarvikModelFactory.h"
#include "Source/core/cabinet/SarvikCabinetManager.h"
#include "Source/graphics/look_and_feel/SarvikLookAndFeel.h"
#include "tavrel_audio/host/AudioThreadMark.h"
#include "tavrel_audio/tempo/TapTempoCalculator.h"
#include "tavrel_components/midi/MidiLearnHandler.h"
#include "tavrel_components/programs/Program.h"
#include "tavrel_core/json/JSONParser.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <utility>

using Tavrel::Result;
using Tavrel::String;
using Tavrel::Variant;
using Session = SarvikAudioApplicationDefinitions::Metadata::Session;
using Keys = SarvikAudioApplicationDefinitions::Metadata;

namespace
{

constexpr float meterReleaseMs = 200.0f;
constexpr float constructionRate = 44100.0f;
char const* const defaultBankName = "Velmora";
char const* const programBankExtension = ".bank";
char const* const midiBindingsKey = "MIDI Bindings";

/** The plug-in properties, with the cabinet manager told its folders before anyone builds it. */
PluginProperties const& sharedProperties()
{
    PluginProperties const& properties = Tavrel::Singleton<PluginProperties const>::getInstance();
    SarvikCabinetManager::setDefaultFolders(&properties);
    return properties;
}

bool is(String const& key, char const* name)
{
    return key.equals(String(name));
}

double numberOf(Variant const& v)
{
    return v.isInteger() ? static_cast<double>(v.intValue()) : v.doubleValue();
}

/** Whether a session value is unchanged by making it safe: null matches null (the variants' own
    comparison says it never does), numbers compare by value whatever their kind, a NaN matches
    nothing. */
bool isSameValue(Variant const& stored, Variant const& safe)
{
    if (stored.isNull() || safe.isNull())
        return stored.isNull() && safe.isNull();
    if (stored.isNumeric() && safe.isNumeric())
        return numberOf(stored) == numberOf(safe);
    return stored == safe;
}

bool onAnAudioThread() noexcept
{
    return Tavrel::AudioThreadMark::isCurrentThreadProcessing();
}

/** What the application marks on the calling thread (whether it runs audio is asked of the
    thread's Tavrel::AudioThreadRecord): one record per thread, in static TLS (initial-exec: read
    on the audio thread, where a first use must not allocate). */
struct ThreadMarks
{
    /** How deep the thread is in pushes of module values. */
    int moduleValuesPushDepth = 0;
};

ThreadMarks& threadMarks() noexcept
{
    static thread_local ThreadMarks marks __attribute__((tls_model("initial-exec")));
    return marks;
}

} // namespace

char const* SarvikAudioApplication::Message::getCategory() noexcept
{
    static char const* const category = "SarvikAudioApplication";
    return category;
}

SarvikAudioApplication::StereoPair* SarvikAudioApplication::makeTransposerPair()
{
    using Instance = StereoPair::Instance;
    Tavrel::AutoPointer<Instance, Tavrel::ObjectAllocator> left(new Tavrel::Transposer("Transposer", constructionRate));
    Tavrel::AutoPointer<Instance, Tavrel::ObjectAllocator> right(
        new Tavrel::Transposer("Transposer", constructionRate));
    return new StereoPair(std::move(left), std::move(right), false);
}

SarvikAudioApplication::SarvikAudioApplication()
    : Tavrel::juce_ext::AudioApplication(sharedProperties()),
      properties(Tavrel::Singleton<PluginProperties const>::getInstance()),
      tuner("Guitar Tuner", constructionRate),
      noiseGateLeft("Noise Gate", constructionRate),
      noiseGateRight("Noise Gate", constructionRate),
      metronome("Metronome", constructionRate),
      preTransposer(makeTransposerPair()),
      postTransposer(makeTransposerPair()),
      inputMeterLeft(meterReleaseMs, constructionRate),
      inputMeterRight(meterReleaseMs, constructionRate),
      outputMeterLeft(meterReleaseMs, constructionRate),
      outputMeterRight(meterReleaseMs, constructionRate),
      audioProcessor(SarvikCabinetManager::getInstance(), constructionRate),
      handedOverValues(std::make_unique<HandedOverValue[]>(static_cast<size_t>(Parameter::count))),
      aliveToken(std::make_shared<AliveToken>())
{
    aliveToken->application.store(this);
    // Instances the factory builds from now on carry the editor's panels (unless a maker of other
    // panels was registered first).
    if (Sarvik::ModelFactory::getPanelMaker() == nullptr)
        SarvikModuleEditor::registerWithModelFactory();
    useHandOverThread();

    stages.inputPeakHolder = &inputPeakHolder;
    stages.inputMeterLeft = &inputMeterLeft;
    stages.inputMeterRight = &inputMeterRight;
    stages.outputMeterLeft = &outputMeterLeft;
    stages.outputMeterRight = &outputMeterRight;
    stages.tuner = &tuner;
    stages.preTransposer = preTransposer.get();
    stages.noiseGateLeft = &noiseGateLeft;
    stages.noiseGateRight = &noiseGateRight;
    stages.chain = &audioProcessor;
    stages.postTransposer = postTransposer.get();
    stages.metronome = &metronome;
    stages.looper = &looperStage;

    SarvikLookAndFeel::makeDefault();

    // wrapperType is fixed by the wrapper before the processor is built.
    runningStandalone = wrapperType == juce::AudioProcessor::wrapperType_Standalone;
    if (runningStandalone)
        setPlayHead(&StandaloneBasicAudioPlayHead::getInstance());

    // The bank files of the presets folder are read and written by the plug-in's own persistence.
    registerProgramBankPersistenceManager(
        Tavrel::AutoPointer<Tavrel::ProgramBankPersistenceManager, Tavrel::ObjectAllocator>(
            new SarvikPresetPersistanceManager()));
    registerProgramBackwardCompatibilityHandler(
        Tavrel::AutoPointer<Tavrel::ProgramBackwardCompatibilityHandler, Tavrel::ObjectAllocator>(
            new SarvikBackwardCompatibilityHandler()));

    setUpStartValues();

    // The program that defines the host parameters and the preset-scoped metadata, filled with the
    // factory program.
    {
        Tavrel::Program prototype(String("DEFAULT"), Parameter::count, String(), String());
        for (int i = 0; i < Parameter::count; ++i)
            prototype.registerParameter(i, String(Parameter::getName(i)), Parameter::getDefaultValue(i),
                                        Tavrel::Range<float>(0.0f, 1.0f));
        char const* const* const keys = Metadata::getPresetScopedKeys();
        for (int i = 0; i < Metadata::presetScopedCount; ++i)
            prototype.registerMetadata(String(keys[i]), Metadata::getPresetScopedDefault(i));

        Variant json;
        char const* const text = SarvikFactoryPresets::default_program;
        if (Tavrel::JSONParser::parse(text, std::strlen(text), json).wasOk())
            (void)prototype.fromJSON(json, nullptr); // on failure the registered defaults stand
        prototype.setName(String("Balanced Start"));
        prototype.setBankReference(String("Balanced Start"), 1000);

        registerParameters(prototype);
        registerProgramBanks(properties.getProgramBanksFolder(), String(programBankExtension), String(defaultBankName),
                             prototype, true);
        registerMidiLearnHandler(Tavrel::AutoPointer<Tavrel::MidiLearnHandler, Tavrel::ObjectAllocator>(
            new Tavrel::MidiLearnHandler(prototype, properties.getGlobalMidiBindingsFile(), String(midiBindingsKey))));

        char const* const* const sessionKeys = Session::getKeys();
        for (int i = 0; i < Session::count; ++i)
            registerSessionMetadata(String(sessionKeys[i]), Session::getDefault(i));

        updateProgramBanksToLatestVersion();
        looper.addActionListener(this);
        // The reload's message 0 makes the controller place the program's modules.
        controller.setAudioApplication(this);
        controller.setAudioProcessor(&audioProcessor);
        reloadCurrentProgram();
    }
}

SarvikAudioApplication::~SarvikAudioApplication()
{
    // Calls posted earlier find the application gone from here on.
    aliveToken->application.store(nullptr);
    {
        // Values still waiting go with the application (no message for them now).
        std::lock_guard<std::mutex> const guard(parameterHandOverThreadLock);
        stopHandOverThread();
    }
    looper.removeActionListener(this);
}

void SarvikAudioApplication::prepareToPlay(double sampleRate, int blockSize)
{
    {
        std::lock_guard<std::mutex> const guard(parameterHandOverThreadLock);
        startHandOverThread();
    }
    {
        // The rate and size reach the processors one setter thread at a time.
        std::lock_guard<std::recursive_mutex> const lock(parameterSetterLock);
        Tavrel::juce_ext::AudioApplication::prepareToPlay(sampleRate, blockSize);
        // No block runs while playback is prepared (and this is never the audio thread): the
        // values still waiting reach the processors, and every cabinet response requested since
        // the last block (a state, a memory reset, a move) is built here rather than whenever the
        // shared rebuild thread gets to it. The first block then plays the rig the host set up,
        // and two instances prepared with the same state play the same blocks.
        applyHandedOverParameterValues();
        audioProcessor.finishPendingCabinetRebuilds();
    }
    // From here blocks may run: the transposers' resets from other threads wait for their next block.
    preTransposer->setBlocksRunning(true);
    postTransposer->setBlocksRunning(true);
    // The host reads the latency when it activates the plug-in: it is set here, on the host's
    // thread, as JUCE allows during preparation (the oversampler's stages follow the rate).
    int const latency = measureRigLatency();
    reportedLatency.store(latency, std::memory_order_relaxed);
    setLatencySamples(latency);
    bypassDelayLine.setSize(2, static_cast<int>(std::ceil(sampleRate)) + 1, false, true, false);
    // Written here, on the host's thread, so that the audio thread never meets a fresh page of it.
    for (int channel = 0; channel < bypassDelayLine.getNumChannels(); ++channel)
        juce::FloatVectorOperations::clear(bypassDelayLine.getWritePointer(channel), bypassDelayLine.getNumSamples());
    bypassDelayWrite = 0;
    bypassDelayFresh = 0;
    bypassing = false;
}

void SarvikAudioApplication::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    int const capacity = bypassDelayLine.getNumSamples();
    if (capacity == 0)
        return; // not prepared: the input passes as it is
    if (!bypassing)
    {
        bypassDelayFresh = 0; // the line reads as silent from here
        bypassing = true;
    }
    int const delay = juce::jlimit(0, capacity - 1, reportedLatency.load(std::memory_order_relaxed));
    int const samples = buffer.getNumSamples();
    int const channels = std::min(buffer.getNumChannels(), bypassDelayLine.getNumChannels());
    int written = bypassDelayWrite;
    int fresh = bypassDelayFresh;
    for (int channel = 0; channel < channels; ++channel)
    {
        float* const data = buffer.getWritePointer(channel);
        float* const line = bypassDelayLine.getWritePointer(channel);
        int write = bypassDelayWrite;
        fresh = bypassDelayFresh;
        for (int i = 0; i < samples; ++i)
        {
            // What the host hands over broken never comes back later: a delayed NaN would land
            // in a block whose own input was clean.
            line[write] = std::isfinite(data[i]) ? data[i] : 0.0f;
            if (fresh < capacity)
                ++fresh;
            // The sample `delay` back, or silence where it was written before the bypass.
            int const read = write >= delay ? write - delay : write - delay + capacity;
            data[i] = delay < fresh ? line[read] : 0.0f;
            if (++write == capacity)
                write = 0;
        }
        written = write;
    }
    for (int channel = channels; channel < buffer.getNumChannels(); ++channel)
        buffer.clear(channel, 0, samples);
    bypassDelayWrite = written;
    bypassDelayFresh = fresh;
}

int SarvikAudioApplication::measureRigLatency()
{
    std::lock_guard<std::recursive_mutex> const lock(parameterSetterLock);
    float const sum = preTransposer->getLatency() + audioProcessor.getLatency() + postTransposer->getLatency();
    return std::isfinite(sum) && sum > 0.0f ? static_cast<int>(std::lround(sum)) : 0;
}

void SarvikAudioApplication::refreshReportedLatency()
{
    int const latency = measureRigLatency();
    if (reportedLatency.exchange(latency, std::memory_order_relaxed) == latency)
        return;
    if (juce::MessageManager::existsAndIsCurrentThread())
        setLatencySamples(latency);
    else
        latencyReporter.triggerAsyncUpdate();
}

void SarvikAudioApplication::onReleaseResources()
{
    stopParameterHandOver();
    preTransposer->setBlocksRunning(false);
    postTransposer->setBlocksRunning(false);
}

void SarvikAudioApplication::onHandOverRound()
{
    {
        std::lock_guard<std::recursive_mutex> const lock(parameterSetterLock);
        applyHandedOverParameterValues();
        if (!juce::Thread::currentThreadShouldExit())
            announceHandedOverMemoryReset();
    }
    // Tempo and MIDI functions go on to the message thread from here, where posting may allocate;
    // nothing more is posted once the application is being destroyed.
    if (!juce::Thread::currentThreadShouldExit())
        postHandedOverEvents();
}

void SarvikAudioApplication::runPostedProgramSelection(std::function<void()> const& selectAndReload)
{
    // Taken before the bridge's state lock, in the order the reload and the state's save take them.
    std::lock_guard<std::recursive_mutex> const lock(parameterSetterLock);
    selectAndReload();
}

void SarvikAudioApplication::stopParameterHandOver()
{
    {
        std::lock_guard<std::mutex> const guard(parameterHandOverThreadLock);
        stopHandOverThread();
        postHandedOverEvents(); // the last blocks' tempo and MIDI functions still go out
    }
    // Whatever the last blocks handed over still reaches the processors.
    std::lock_guard<std::recursive_mutex> const lock(parameterSetterLock);
    applyHandedOverParameterValues();
    announceHandedOverMemoryReset();
}

void SarvikAudioApplication::announceHandedOverMemoryReset()
{
    if (memoryResetHandedOver.exchange(false, std::memory_order_acq_rel))
        sendMessage(Message::MemoryReset);
}

void SarvikAudioApplication::handOverParameterValue(int index, float value, bool announce) noexcept
{
    if (index < 0 || index >= Parameter::count)
        return;
    HandedOverValue& slot = handedOverValues[static_cast<size_t>(index)];
    slot.value.store(value, std::memory_order_relaxed);
    if (announce)
        slot.announce.store(true, std::memory_order_relaxed);
    slot.waiting.store(true, std::memory_order_release);
    valuesHandedOver.store(true, std::memory_order_release);
    wakeHandOver();
}

void SarvikAudioApplication::postHandedOverEvents()
{
    if (bpmHandedOver.exchange(false, std::memory_order_acq_rel))
        postTempo(handedOverBpm.load(std::memory_order_relaxed));
    for (int n = tunerTogglesHandedOver.exchange(0, std::memory_order_acq_rel); n > 0; --n)
        postToMessageThread(
            [](SarvikAudioApplication& application) { application.sendMessage(Message::ToggleTunerView); });
    for (int n = metronomeTogglesHandedOver.exchange(0, std::memory_order_acq_rel); n > 0; --n)
        postToMessageThread(
            [](SarvikAudioApplication& application) { application.sendMessage(Message::ToggleMetronome); });
    handedOverTapFifo.read(handedOverTapFifo.getNumReady()).forEach([this](int i) {
        postTap(handedOverTapTimes[static_cast<size_t>(i)]);
    });
}

SarvikAudioApplication::ModuleValuesPush::ModuleValuesPush() noexcept
{
    ++threadMarks().moduleValuesPushDepth;
}

SarvikAudioApplication::ModuleValuesPush::~ModuleValuesPush()
{
    --threadMarks().moduleValuesPushDepth;
}

bool SarvikAudioApplication::ModuleValuesPush::isActive() noexcept
{
    return threadMarks().moduleValuesPushDepth > 0;
}

void SarvikAudioApplication::applyHandedOverParameterValues()
{
    if (!valuesHandedOver.exchange(false, std::memory_order_acq_rel))
        return;
    auto const& parameters = getParameters();
    for (int i = 0; i < Parameter::count; ++i)
    {
        HandedOverValue& slot = handedOverValues[static_cast<size_t>(i)];
        if (!slot.waiting.exchange(false, std::memory_order_acq_rel))
            continue;
        // The host value as it stands now: a program load may have pushed a module's value over
        // it since it was handed over, and the processors and the module take what the host
        // shows (and the state saves), not an older value.
        float const value =
            i < parameters.size() ? parameters[i]->getValue() : slot.value.load(std::memory_order_relaxed);
        if (slot.announce.exchange(false, std::memory_order_relaxed) && parameterBroadcastEnabled.load())
        {
            Message::ParameterChange change{i, value};
            sendMessage(Message::HostParameterChanged, &change);
        }
        applyParameterValue(i, value);
    }
}

void SarvikAudioApplication::setUpStartValues()
{
    // The metronome is off by default.
    metronome.setParameterValue(0, 0.0f);
    metronome.setCurrentParametersAsDefaultValue();

    for (Tavrel::NoiseGate* gate : {&noiseGateLeft, &noiseGateRight})
    {
        gate->setParameterRange(1, Tavrel::Range<float>(-90.0f, 0.0f));
        gate->setParameterValue(1, 0.0f);
        gate->setParameterRange(2, Tavrel::Range<float>(0.01f, 50.0f));
        gate->setParameterValueInRange(2, 5.0f);
        gate->setParameterRange(3, Tavrel::Range<float>(1.0f, 200.0f));
        gate->setParameterValueInRange(3, 10.0f);
        gate->setCurrentParametersAsDefaultValue();
    }

    for (auto* meter : {&inputMeterLeft, &inputMeterRight, &outputMeterLeft, &outputMeterRight})
        meter->setSampleRate(meter->getSampleRate());

    SarvikChainBindings::addTo(parameterBinder);
}

//======================================================================================================
// The bridge's operations

juce::AudioProcessorEditor* SarvikAudioApplication::createEditor()
{
    auto* editor = new SarvikAudioApplicationEditor(*this);
    controller.setAudioApplicationEditor(editor);
    controller.setPresetManager(&editor->getPresetManager());
    editor->startTimerHz(30);
    return editor;
}

bool SarvikAudioApplication::hasEditor() const
{
    return true;
}

Tavrel::AudioApplicationDescriptor const& SarvikAudioApplication::getProperties() const
{
    return properties;
}

juce::Result SarvikAudioApplication::canQuit()
{
    // Message thread: the looper compares its project with the saved file.
    if (looper.hasProjectBeenEdited())
        return juce::Result::fail(
            "Your Looper/Multitrack Recorder project has unsaved settings that will be lost if you "
            "don't save them.\n\nAre you sure you want to quit the application?");
    return juce::Result::ok();
}

void SarvikAudioApplication::sendMessage(int type, void* data)
{
    // Messages come from the host's threads (preparing, states), the plug-in's message thread
    // (posted calls) and the hand-over thread (what the audio thread hands over, which sends
    // none itself): one delivery at a time, under the parameter setters' lock, so that a listener
    // may set parameters. Inside a parameter's listener the caller holds the lock already (taken
    // without waiting: JUCE holds that parameter's listener lock meanwhile).
    jassert(!onAnAudioThread());
    std::lock_guard<std::recursive_mutex> const setters(parameterSetterLock);
    broadcastMessage(Tavrel::Message(type, Message::getCategory(), data));
}

template <typename Function>
void SarvikAudioApplication::postToMessageThread(Function&& function)
{
    std::shared_ptr<AliveToken> token = aliveToken;
    juce::MessageManager::callAsync([token, f = std::forward<Function>(function)]() mutable {
        if (SarvikAudioApplication* application = token->application.load())
            f(*application);
    });
}

//======================================================================================================
// Parameter and metadata hooks

void SarvikAudioApplication::parameterValueChanged(int index, float value)
{
    // A value the module controller pushes follows its module already; any other is the host's
    // and goes on to the module, also while the controller pushes on another thread.
    bool const broadcast =
        parameterBroadcastEnabled.load() && !ModuleValuesPush::isActive() && index >= 0 && index < Parameter::count;
    if (onAnAudioThread())
    {
        // Message 7 follows on the hand-over thread, as do the processors' values (through
        // onParameterValueChanged). The current program is not read here: a restored state may
        // be changing the banks meanwhile (and JUCE passes a host value on only when it changed).
        if (broadcast)
            handOverParameterValue(index, value, true);
        Tavrel::juce_ext::AudioApplication::parameterValueChanged(index, value);
        return;
    }
    std::unique_lock<std::recursive_mutex> lock(parameterSetterLock, std::try_to_lock);
    if (!lock.owns_lock())
    {
        // JUCE calls this holding the parameter's listener lock, and the holder of the setters'
        // lock may be waiting for that one (a program being loaded notifies the host of its
        // values): waiting here would deadlock. The value goes the audio thread's way instead.
        if (broadcast)
            handOverParameterValue(index, value, true);
        Tavrel::AudioThreadMark const handingOver; // onParameterValueChanged hands over too
        Tavrel::juce_ext::AudioApplication::parameterValueChanged(index, value);
        return;
    }
    applyHandedOverParameterValues(); // older values first
    if (broadcast)
    {
        // Read without waiting (the audio thread writes the program under the programs); while
        // another thread holds them the change is announced.
        float held = 0.0f;
        bool const read = readCurrentProgramParameterValue(index, held);
        if (!read || std::isnan(held) || std::isnan(value) || held != value)
        {
            // JUCE calls this holding the parameter's listener lock, which a delivery running on
            // another thread may want (a program load notifying the host): no waiting for the
            // message lock here either; the hand-over thread announces the value instead.
            Message::ParameterChange change{index, value};
            sendMessage(Message::HostParameterChanged, &change);
        }
    }
    Tavrel::juce_ext::AudioApplication::parameterValueChanged(index, value);
}

void SarvikAudioApplication::onParameterValueChanged(int index, float value)
{
    if (onAnAudioThread())
    {
        // The output gain is an atomic the block reads: set at once; the processors' values go
        // to the hand-over thread.
        if (index == Parameter::OutputLevel)
            outputGain.store(SarvikApplicationHooks::outputGainFromValue(value), std::memory_order_relaxed);
        else
            handOverParameterValue(index, value, false);
        return;
    }
    std::lock_guard<std::recursive_mutex> const lock(parameterSetterLock);
    applyHandedOverParameterValues();
    applyParameterValue(index, value);
}

void SarvikAudioApplication::applyParameterValue(int index, float value)
{
    if (index == Parameter::NoiseGateThreshold)
    {
        for (Tavrel::NoiseGate* gate : {&noiseGateLeft, &noiseGateRight})
        {
            gate->setParameterValue(1, value);
            gate->setParameterValue(0, value > 0.0f ? 1.0f : 0.0f);
        }
    }
    else if (index == Parameter::OutputLevel)
    {
        outputGain.store(SarvikApplicationHooks::outputGainFromValue(value), std::memory_order_relaxed);
    }
    else if (index != Parameter::Unused && parameterBinder.hasForwardBinding(index))
    {
        audioProcessor.setParameterValue(parameterBinder.getForwardBinding(index), value);
    }
}

Result SarvikAudioApplication::onMetadataValueChangeRequested(String const& key, Variant const& value) const
{
    return SarvikApplicationHooks::checkPresetMetadata(
        key, value, getSessionMetadataValue(String(Session::RoutingLocked)),
        getSessionMetadataValue(String(Session::TempoLocked)), audioProcessor);
}

void SarvikAudioApplication::applyRouting(Variant const& value, bool resetTransposers)
{
    routingMode.store(SarvikApplicationHooks::routingModeFromText(SarvikApplicationHooks::textOf(value)),
                      std::memory_order_relaxed);
    if (resetTransposers)
    {
        preTransposer->resetMemory();
        postTransposer->resetMemory();
    }
}

void SarvikAudioApplication::setStandaloneTempo(Variant const& value)
{
    auto& standalone = StandaloneBasicAudioPlayHead::getInstance();
    if (runningStandalone && getPlayHead() == &standalone)
        standalone.setBpm(SarvikApplicationHooks::standaloneTempoFrom(value));
}

void SarvikAudioApplication::onMetadataValueChanged(String const& key, Variant const& value)
{
    std::lock_guard<std::recursive_mutex> const lock(parameterSetterLock);
    if (is(key, Keys::Routing))
    {
        if (!SarvikApplicationHooks::textOf(value).isEmpty())
            applyRouting(value, true);
    }
    else if (is(key, Keys::Cab1Model) || is(key, Keys::Cab2Model) || is(key, Keys::Cab1IRPath)
             || is(key, Keys::Cab2IRPath) || is(key, Keys::Cab1Type) || is(key, Keys::Cab2Type))
    {
        (void)audioProcessor.setMetadataValue(key, value); // the chain handles a cabinet it cannot load
    }
    else if (is(key, Keys::PresetBPM))
    {
        setStandaloneTempo(value);
    }
    Message::MetadataChange change{key, value};
    sendMessage(Message::MetadataChanged, &change);
}

Result SarvikAudioApplication::onSessionMetadataValueChangeRequested(String const& key, Variant const& value) const
{
    return SarvikApplicationHooks::checkSessionMetadata(key, value, metronome);
}

void SarvikAudioApplication::onSessionMetadataValueChanged(String const& key, Variant const& rawValue)
{
    std::lock_guard<std::recursive_mutex> const lock(parameterSetterLock);
    Variant const value = SarvikApplicationHooks::sanitizeSessionValue(key, rawValue);
    if (is(key, Session::InputLevel))
    {
        if (value.isNumeric())
            inputGain.store(SarvikApplicationHooks::inputGainFromValue(SarvikApplicationHooks::floatOf(value)),
                            std::memory_order_relaxed);
    }
    else if (is(key, Session::TunerSensitivity))
    {
        if (value.isNumeric())
            tuner.setParameterValue(2, SarvikApplicationHooks::floatOf(value));
    }
    else if (is(key, Session::MetronomeStatus))
    {
        if (value.isBoolean())
            metronome.setParameterValue(0, runningStandalone && value.boolValue() ? 1.0f : 0.0f);
    }
    else if (is(key, Session::MetronomeSignature))
    {
        if (value.isString())
        {
            (void)metronome.setMetadataValue(String("Signature"), value);
            looper.setTimeSignature(metronome.getBeatsPerBar(), metronome.getBeatUnit());
        }
    }
    else if (is(key, Session::MetronomeLevel))
    {
        if (value.isNumeric())
            metronome.setParameterValue(1, juce::jlimit(0.0f, 1.0f, SarvikApplicationHooks::floatOf(value)));
    }
    else if (is(key, Session::RoutingLocked))
    {
        if (!value.isNull())
            applyRouting(value, false);
    }
    else if (is(key, Session::TransposerAlgorithm))
    {
        Variant const algorithm(SarvikApplicationHooks::textOf(value));
        (void)preTransposer->setMetadataValue(String("Algorithm"), algorithm);
        (void)postTransposer->setMetadataValue(String("Algorithm"), algorithm);
    }
    else if (is(key, Session::TransposerShift))
    {
        float const shift = SarvikApplicationHooks::floatOf(value);
        preTransposer->setParameterValue(1, shift);
        postTransposer->setParameterValue(1, shift);
    }
    else if (is(key, Session::TransposerSemitoneMode))
    {
        float const mode = value.isBoolean() && value.boolValue() ? 1.0f : 0.0f;
        preTransposer->setParameterValue(2, mode);
        postTransposer->setParameterValue(2, mode);
    }
    else if (is(key, Session::TransposerPosition))
    {
        bool const afterChain = value.isBoolean() && value.boolValue();
        preTransposer->setParameterValue(0, afterChain ? 0.0f : 1.0f);
        postTransposer->setParameterValue(0, afterChain ? 1.0f : 0.0f);
    }
    else if (is(key, Session::TempoLocked))
    {
        if (value.isNumeric())
            setStandaloneTempo(value);
    }
    if (is(key, Session::TransposerAlgorithm) || is(key, Session::TransposerPosition))
        refreshReportedLatency();
}

//======================================================================================================
// Messages and passed-on hooks

void SarvikAudioApplication::reloadCurrentProgram()
{
    // The whole program reaches the processors before another setter thread moves a value.
    std::lock_guard<std::recursive_mutex> const lock(parameterSetterLock);
    applyHandedOverParameterValues(); // set on the program being replaced: the reload overrides them
    Tavrel::juce_ext::AudioApplication::reloadCurrentProgram();
    sendMessage(Message::ProgramReloaded);
    refreshReportedLatency(); // the program's modules may delay otherwise
}

// An index looked up before the lock may no longer fit the banks when a state restored meanwhile
// changed them: such a change is dropped.
void SarvikAudioApplication::setCurrentProgram(int bankIndex, int programIndex, bool force)
{
    std::lock_guard<std::recursive_mutex> const lock(parameterSetterLock);
    auto& banks = getProgramBanks();
    if (bankIndex < 0 || bankIndex >= banks.size() || programIndex < 0 || programIndex >= banks[bankIndex].size())
        return;
    Tavrel::juce_ext::AudioApplication::setCurrentProgram(bankIndex, programIndex, force);
}

void SarvikAudioApplication::setCurrentProgram(int programIndex, bool force)
{
    std::lock_guard<std::recursive_mutex> const lock(parameterSetterLock);
    auto& banks = getProgramBanks();
    int const bankIndex = banks.getDefaultProgramBankIndex();
    if (bankIndex < 0 || bankIndex >= banks.size() || programIndex < 0 || programIndex >= banks[bankIndex].size())
        return;
    Tavrel::juce_ext::AudioApplication::setCurrentProgram(programIndex, force);
}

void SarvikAudioApplication::setCurrentBank(int bankIndex)
{
    std::lock_guard<std::recursive_mutex> const lock(parameterSetterLock);
    auto& banks = getProgramBanks();
    if (bankIndex < 0 || bankIndex >= banks.size() || banks[bankIndex].size() == 0)
        return;
    Tavrel::juce_ext::AudioApplication::setCurrentBank(bankIndex);
}

void SarvikAudioApplication::getStateInformation(juce::MemoryBlock& destination)
{
    std::lock_guard<std::recursive_mutex> const lock(parameterSetterLock);
    // The modules' entries are read from their processors: the values still waiting for the
    // hand-over thread reach them first, or the entries would lag the host values saved beside.
    applyHandedOverParameterValues();
    Tavrel::juce_ext::AudioApplication::getStateInformation(destination);
}

void SarvikAudioApplication::setStateInformation(void const* data, int sizeInBytes)
{
    // Taken before the bridge's state lock, in the order getStateInformation takes them.
    std::lock_guard<std::recursive_mutex> const lock(parameterSetterLock);
    Tavrel::juce_ext::AudioApplication::setStateInformation(data, sizeInBytes);
}

void SarvikAudioApplication::onCurrentStateRequested()
{
    sendMessage(Message::StateRequested);
}

void SarvikAudioApplication::onCurrentStateProvided()
{
    // Session values come from outside with the chunk: keep the stored ones within their ranges.
    char const* const* const keys = Session::getKeys();
    for (int i = 0; i < Session::count; ++i)
    {
        String const key(keys[i]);
        Variant const& stored = getSessionMetadataValue(key);
        Variant const safe = SarvikApplicationHooks::sanitizeSessionValue(key, stored);
        if (!isSameValue(stored, safe))
            (void)setSessionMetadataValue(key, safe);
    }
    sendMessage(Message::StateProvided);
}

void SarvikAudioApplication::onProgramBanksRegistered()
{
    sendMessage(Message::BanksRegistered);
}

void SarvikAudioApplication::onSampleRateChange(float rate)
{
    tuner.setSampleRate(rate);
    metronome.setSampleRate(rate);
    noiseGateLeft.setSampleRate(rate);
    noiseGateRight.setSampleRate(rate);
    preTransposer->setSampleRate(rate);
    postTransposer->setSampleRate(rate);
    audioProcessor.setSampleRate(rate);
    looper.setSampleRate(rate);
    for (auto* meter : {&inputMeterLeft, &inputMeterRight, &outputMeterLeft, &outputMeterRight})
        meter->setSampleRate(rate);
    sendMessage(Message::SampleRate, &rate);
}

void SarvikAudioApplication::onBlockSizeChange(int size)
{
    tuner.setBlockSize(size);
    metronome.setBlockSize(size);
    noiseGateLeft.setBlockSize(size);
    noiseGateRight.setBlockSize(size);
    preTransposer->setBlockSize(size);
    postTransposer->setBlockSize(size);
    audioProcessor.setBlockSize(size);
    looper.setBlockSize(size);
    preparedBlockSize = size;
    sendMessage(Message::BlockSize, &size);
}

void SarvikAudioApplication::onMemoryReset()
{
    // A clearing after non-finite output, still under way, is done by this one.
    memoryResetPart = -1;
    clearMeters();
    for (int part = 0; part < applicationMemoryResetParts; ++part)
        resetApplicationMemoryPart(part);
    audioProcessor.resetMemory();
    sendMessage(Message::MemoryReset);
}

void SarvikAudioApplication::clearMeters()
{
    inputPeakHolder.setPeak(0.0f);
    for (auto* meter : {&inputMeterLeft, &inputMeterRight, &outputMeterLeft, &outputMeterRight})
        meter->setMemory(0.0f);
    publishMeterEnvelopes();
}

void SarvikAudioApplication::resetApplicationMemoryPart(int part)
{
    switch (part)
    {
        case 0:
            tuner.resetMemory();
            break;
        case 1:
            metronome.resetMemory();
            break;
        case 2:
            noiseGateLeft.resetMemory();
            noiseGateRight.resetMemory();
            break;
        case 3:
            preTransposer->resetMemory();
            break;
        case 4:
            postTransposer->resetMemory();
            break;
        case 5:
            looper.resetMemory();
            break;
        default:
            break;
    }
}

bool SarvikAudioApplication::continueMemoryReset(int blockSamples)
{
    using Clock = std::chrono::steady_clock;
    auto const start = Clock::now();
    double const rate = getSampleRate() > 0.0 ? getSampleRate() : 48000.0;
    auto const budget = std::chrono::duration<double>(0.25 * static_cast<double>(blockSamples) / rate);
    do
    {
        if (memoryResetPart < applicationMemoryResetParts)
            resetApplicationMemoryPart(memoryResetPart);
        else if (!audioProcessor.resetMemoryPart(memoryResetPart - applicationMemoryResetParts))
        {
            // Every part is clean: the meters start from zero with the first block that plays.
            memoryResetPart = -1;
            clearMeters();
            // The message goes out on the hand-over thread: the audio thread sends none itself.
            memoryResetHandedOver.store(true, std::memory_order_release);
            wakeHandOver();
            return true;
        }
        ++memoryResetPart;
    } while (Clock::now() - start < budget);
    return false;
}

void SarvikAudioApplication::handOverChainTempo(float bpm) noexcept
{
    chainBpm.store(bpm, std::memory_order_relaxed);
    chainBpmHandedOver.store(true, std::memory_order_release);
}

void SarvikAudioApplication::applyHandedOverChainTempo()
{
    if (chainBpmHandedOver.exchange(false, std::memory_order_acq_rel))
        audioProcessor.setBpm(chainBpm.load(std::memory_order_relaxed));
}

//======================================================================================================
// Blocks

void SarvikAudioApplication::onProcessBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    bypassing = false;
    // MIDI: to the armed learn request, else through the bindings.
    if (!midi.isEmpty())
        routeMidiMessages(midi);

    // Tempo: handed over only when the host's differs from the stored one.
    if (juce::AudioPlayHead* playHead = getPlayHead())
    {
        juce::Optional<juce::AudioPlayHead::PositionInfo> const position = playHead->getPosition();
        if (position.hasValue())
        {
            auto const& stored = getCurrentPositionInfo();
            bool const steady =
                stored.hasValue() && position->getBpm().orFallback(120.0) == stored->getBpm().orFallback(120.0);
            if (!steady)
            {
                auto const refreshed = updateAndGetCurrentPositionInfo();
                double const bpm = refreshed.hasValue() ? refreshed->getBpm().orFallback(120.0) : 120.0;
                onBpmChange(static_cast<float>(bpm));
            }
        }
    }
    // A new tempo reaches the chain here, before any of its processors runs.
    applyHandedOverChainTempo();

    int const numOutputs = juce::jmin(getTotalNumOutputChannels(), buffer.getNumChannels());
    int const n = buffer.getNumSamples();
    if (numOutputs < 1 || n <= 0)
        return;
    float* const L = buffer.getWritePointer(0);
    float* const R = numOutputs >= 2 ? buffer.getWritePointer(1) : nullptr;

    // The processors' working buffers hold the announced block size: a longer block runs in pieces,
    // and a block before any preparation is silenced rather than run through unsized buffers.
    if (preparedBlockSize <= 0)
    {
        buffer.clear();
        return;
    }
    // While the rig's memory is being cleared after non-finite output, nothing runs: silence.
    if (memoryResetPart >= 0)
    {
        continueMemoryReset(n);
        buffer.clear();
        return;
    }
    int const chunk = preparedBlockSize;
    for (int offset = 0; offset < n; offset += chunk)
    {
        int const length = juce::jmin(chunk, n - offset);
        if (SarvikBlockRouting::process(
                stages, routingMode.load(std::memory_order_relaxed), inputGain.load(std::memory_order_relaxed),
                outputGain.load(std::memory_order_relaxed), L + offset, R != nullptr ? R + offset : nullptr, numOutputs,
                length, static_cast<float>(getSampleRate())))
        {
            // The whole block is muted (what came before the fault too: it may be garbage), and
            // the memory is cleared over the following blocks, which stay silent until it is.
            buffer.clear();
            clearMeters();
            memoryResetPart = 0;
            return;
        }
    }
    publishMeterEnvelopes();
}

void SarvikAudioApplication::publishMeterEnvelopes() noexcept
{
    Tavrel::PeakDetector<float> const* const meters[4] = {&inputMeterLeft, &inputMeterRight, &outputMeterLeft,
                                                          &outputMeterRight};
    for (size_t i = 0; i < 4; ++i)
        meterEnvelopes[i].store(meters[i]->getMemory(), std::memory_order_relaxed);
}

void SarvikAudioApplication::onBpmChange(float bpm)
{
    handOverChainTempo(bpm);
    if (onAnAudioThread())
    {
        handedOverBpm.store(bpm, std::memory_order_relaxed);
        bpmHandedOver.store(true, std::memory_order_release);
        wakeHandOver();
        return;
    }
    postTempo(bpm);
}

void SarvikAudioApplication::postTempo(float bpm)
{
    // The chain has the tempo from the hand-over at its next block start.
    postToMessageThread([bpm](SarvikAudioApplication& application) {
        application.metronome.setBpm(bpm);
        application.looper.setBpm(bpm);
        application.sendMessage(Message::Tempo);
    });
}

void SarvikAudioApplication::postTap(long long timeMs)
{
    postToMessageThread([timeMs](SarvikAudioApplication& application) {
        static Tavrel::TapTempoCalculator calculator(3, 3000, 2.0, 960.0);
        if (calculator.tapAsync(timeMs))
            (void)application.setMetadataValue(String(Keys::PresetBPM), Variant(calculator.getBpm()));
    });
}

void SarvikAudioApplication::onMidiMessageSpecialBinding(Tavrel::MidiBinding const& binding)
{
    // The preset functions go through the bridge's own queue; the others are handed over here.
    Tavrel::juce_ext::AudioApplication::onMidiMessageSpecialBinding(binding);
    bool const audioThread = onAnAudioThread();
    switch (binding.parameterIndex)
    {
        case Tavrel::MidiBinding::SpecialParameterId::TunerShowHide:
            if (audioThread)
            {
                tunerTogglesHandedOver.fetch_add(1, std::memory_order_acq_rel);
                wakeHandOver();
            }
            else
                postToMessageThread(
                    [](SarvikAudioApplication& application) { application.sendMessage(Message::ToggleTunerView); });
            break;
        case Tavrel::MidiBinding::SpecialParameterId::MetronomeOnOff:
            if (audioThread)
            {
                metronomeTogglesHandedOver.fetch_add(1, std::memory_order_acq_rel);
                wakeHandOver();
            }
            else
                postToMessageThread(
                    [](SarvikAudioApplication& application) { application.sendMessage(Message::ToggleMetronome); });
            break;
        case Tavrel::MidiBinding::SpecialParameterId::TapTempo:
        {
            if (!runningStandalone)
                break;
            long long const now = juce::Time::currentTimeMillis();
            if (!audioThread)
            {
                postTap(now);
                break;
            }
            bool written = false;
            {
                // Published when the write ends, before the hand-over thread is woken for it.
                auto const slot = handedOverTapFifo.write(1); // a tap beyond the capacity is dropped
                slot.forEach([&](int i) { handedOverTapTimes[static_cast<size_t>(i)] = now; });
                written = slot.blockSize1 + slot.blockSize2 > 0;
            }
            if (written)
                wakeHandOver();
            break;
        }
        default:
            break;
    }
}

void SarvikAudioApplication::actionListenerCallback(juce::String const& action)
{
    if (action == KobalAudioProcessor::Action::TempoChanged)
    {
        Variant const tempo(static_cast<double>(looper.bpm));
        if (getSessionMetadataValue(String(Session::TempoLocked)).isNull())
            (void)setMetadataValue(String(Keys::PresetBPM), tempo);
        else
            onMetadataValueChanged(String(Keys::PresetBPM), tempo);
        juce::String const signature =
            juce::String(looper.timeSignatureNumerator) + "/" + juce::String(looper.timeSignatureDenominator);
        (void)setSessionMetadataValue(String(Session::MetronomeSignature), Variant(String(signature)));
    }
    else if (action == KobalAudioProcessor::Action::ProjectLoadEnded
             || action == KobalAudioProcessor::Action::ProjectSaveEnded)
    {
        String const path =
            looper.projectFile.existsAsFile() ? String(looper.projectFile.getFullPathName()) : String("");
        (void)setSessionMetadataValue(String(Session::LooperProjectFilePath), Variant(path));
    }
}

/*
 * Runs audio blocks through a table of member-function pointers, one table per sample type, that
 * is refilled when the mode or the routing changes. Each process call first opens a BlockScope,
 * which claims the processor for the calling thread and applies queued mode requests, and then
 * jumps through the table. A mode change on the rendering thread happens at once; from another
 * thread it is left in atomics for the next block. Temporary modes count the samples they render
 * and switch to their next mode by themselves. The master mode overrides the own mode unless it is
 * Normal.
 */
#include "tavrel_audio/processors/AudioProcessor.h"

#include "tavrel_audio/host/AudioThreadMark.h"
#include "tavrel_audio/processors/SampleBlocks.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>
#include <cstdint>

namespace Tavrel
{

namespace
{

/** A sample count from a computed length: truncated, NaN as 0, saturated at the int range
    (the lengths come from caller-given durations and rates). */
template <typename F>
int toSampleCount(F value) noexcept
{
    // NaN is the one value that differs from itself. It has to be caught first, since it would
    // fail both range tests below and reach the cast, which is undefined for it.
    if (!(value == value))
        return 0;
    // The comparison includes equality because INT_MAX as a float rounds up to 2147483648, which
    // no longer fits an int. The next float below it, 2147483520, does fit and goes to the cast.
    if (value >= static_cast<F>(INT_MAX))
        return INT_MAX;
    // The same guard for the lower end: converting a value outside the int range is undefined
    // behaviour, not a wrap.
    if (value <= static_cast<F>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(value);
}

// NaN fails the comparison with 0, and infinity fails isfinite(), so a rate that passes can be
// divided by.
bool isUsableRate(double rate) noexcept
{
    return rate > 0.0 && std::isfinite(rate);
}

// Tells the modes that run for a limited number of samples and then give way to a next mode from
// those that last until changed.
bool isTemporary(AudioProcessor::ProcessingMode::Value mode) noexcept
{
    return mode == AudioProcessor::ProcessingMode::TemporaryPostMute
           || mode == AudioProcessor::ProcessingMode::TemporaryTail;
}

// Mode requests waiting for the next block.
constexpr unsigned ownModeRequest = 1u;
// The requests are separate bits of one word, so a stop can be posted together with a mode request
// (1 | 2 = 3) and both are taken in a single exchange.
constexpr unsigned stopTemporaryRequest = 2u;

/** Marks a thread number as holding a processor for a switch before its first block. */
constexpr std::uint64_t heldBit = std::uint64_t(1) << 63;
/** Marks a thread number as the one that announced the block size, before the first block. */
constexpr std::uint64_t preparedBit = std::uint64_t(1) << 62;

// The number identifies the thread in `renderingThread`, where the two top bits serve as the marks
// above; a thread number must therefore stay below bit 62.
std::uint64_t currentThreadNumber() noexcept
{
    return AudioThreadRecord::ofCallingThread().number();
}

// One buffer per input channel, or null when there are none, so no element may be accessed with a
// channel count of 0.
std::unique_ptr<AudioProcessor::SidechainBuffer[]> makeSidechainInputs(int n)
{
    if (n <= 0)
        return nullptr;
    return std::unique_ptr<AudioProcessor::SidechainBuffer[]>(
        new AudioProcessor::SidechainBuffer[static_cast<unsigned>(n)]);
}

} // namespace

// Starts with a temporary length of 250 ms, for example 48000 * 250 / 1000 = 12000 samples. The
// table is filled at the end, once the members it depends on exist, so a block can be processed
// right after construction. A hook reached from here is this class's own version, because the
// subclass part does not exist yet.
AudioProcessor::AudioProcessor(int numInputs, int numOutputs, float sampleRate)
    : AudioComponent(sampleRate),
      numInputChannels(numInputs),
      numOutputChannels(numOutputs),
      temporaryLength(toSampleCount(std::ceil(static_cast<double>(sampleRate) * 250.0 / 1000.0))),
      temporaryLengthRate(sampleRate),
      sidechainInputs(makeSidechainInputs(numInputs))
{
    refreshProcessingMode();
}

AudioProcessor::~AudioProcessor() = default;

// Keeps the duration of the temporary mode rather than its sample count. The length is converted
// before the base class handles the change, so hooks called from there already see the new one.
void AudioProcessor::setSampleRate(float rate)
{
    // A rate that is not a positive number would lose the duration for good, so the temporary
    // length then stays as it was.
    if (isUsableRate(rate))
    {
        // The length is turned back into time with the rate it was computed for, kept apart from
        // the component's rate: 11025 samples at 44100 Hz give 250 ms.
        double const milliseconds =
            static_cast<double>(temporaryLength) * 1000.0 / static_cast<double>(temporaryLengthRate);
        // Rounded up, so a fraction of a sample counts as a whole one: 250 ms is 12000 samples at
        // 48000 Hz, and 5512.5 becomes 5513 at 22050 Hz.
        temporaryLength = toSampleCount(std::ceil(static_cast<double>(rate) * milliseconds / 1000.0));
        temporaryLengthRate = rate;
    }
    AudioComponent::setSampleRate(rate);
}

// ---------------------------------------------------------------------------------------------
// Hand-over of mode changes to the rendering thread

AudioProcessor::BlockScope::BlockScope(AudioProcessor& processor) noexcept : entered(true)
{
    // The thread is marked as inside a block before anything else, so that a mode change made from
    // a hook during this scope counts as coming from the rendering thread. It also lets the
    // destructor undo the mark after the early return below.
    thread = &AudioThreadRecord::ofCallingThread();
    thread->enterProcessorBlock();
    std::uint64_t const self = thread->number();
    std::uint64_t renderer = processor.renderingThread.load(std::memory_order_acquire);
    // Ends at once when this thread rendered the previous block. Otherwise it takes the processor
    // over from no thread, from the announcing thread or from an earlier rendering thread.
    while (renderer != self)
    {
        if ((renderer & heldBit) != 0)
        {
            // A switch made before the first block is still under way on another thread.
            entered = false;
            return;
        }
        // A failed exchange reloads `renderer`, and the loop then tests it again. A hold placed
        // between the load and the exchange is therefore noticed and not overwritten.
        if (processor.renderingThread.compare_exchange_weak(renderer, self, std::memory_order_acq_rel))
            break;
    }
    // A plain load keeps the usual block without requests cheap. The requests are applied before
    // the caller reads the table, so this block already runs in the new mode.
    if (processor.pendingModeRequests.load(std::memory_order_acquire) != 0)
        processor.applyModeRequests();
}

AudioProcessor::BlockScope::~BlockScope()
{
    // Also runs for a scope that was not entered, which keeps the enter and leave calls paired.
    thread->leaveProcessorBlock();
}

bool AudioProcessor::callerRendersModes() const noexcept
{
    // Inside a block (of this processor or of the composite that owns it), on the thread that
    // rendered the last block, or holding the processor for a switch before the first block.
    AudioThreadRecord& thread = AudioThreadRecord::ofCallingThread();
    // The mark belongs to the thread, not to one processor, so a composite can switch its children
    // from within its own block even if a child has not rendered yet.
    if (thread.isInProcessorBlock())
        return true;
    std::uint64_t const self = thread.number();
    std::uint64_t const renderer = renderingThread.load(std::memory_order_acquire);
    // The second form lets hooks called during a held switch change the mode again directly;
    // without it the nested call would be queued as if it came from a foreign thread.
    return renderer == self || renderer == (self | heldBit);
}

// Tries to reserve the processor for a direct switch while no block has run. On success `previous`
// holds the value that releaseHold() must put back; on failure the caller queues its request
// instead.
bool AudioProcessor::holdBeforeFirstBlock(std::uint64_t& previous) noexcept
{
    // Before the block size is announced any thread may switch; after that only the thread that
    // announced it, until the first block.
    std::uint64_t const self = currentThreadNumber();
    previous = renderingThread.load(std::memory_order_acquire);
    // After the first block the word holds a plain thread number, which matches neither case, so
    // from then on other threads go through the queue.
    if (previous != 0 && previous != (self | preparedBit))
        return false;
    // The strong form is used because a spurious failure would turn a direct switch into a queued
    // one. A real failure means that another thread claimed the processor in the meantime.
    return renderingThread.compare_exchange_strong(previous, self | heldBit, std::memory_order_acq_rel);
}

void AudioProcessor::releaseHold(std::uint64_t previous) noexcept
{
    // A plain store is enough: while the held mark is set, a starting block, setBlockSize() and
    // another hold all leave the word alone. The release order makes the finished switch visible
    // to the block that claims the processor next.
    renderingThread.store(previous, std::memory_order_release);
}

// Registers the caller as the thread that may switch modes directly before the first block. This
// happens even when the size is unchanged and the base class then returns early.
void AudioProcessor::setBlockSize(int size)
{
    // The announcing thread stands for the rendering thread until a block runs.
    std::uint64_t const self = currentThreadNumber();
    std::uint64_t current = renderingThread.load(std::memory_order_acquire);
    // Replaces an empty word or an earlier announcement, so the last announcing thread counts. A
    // word with a rendering thread or a hold in it ends the loop unchanged.
    while ((current == 0 || (current & preparedBit) != 0)
           && !renderingThread.compare_exchange_weak(current, self | preparedBit, std::memory_order_acq_rel))
    {}
    AudioComponent::setBlockSize(size);
}

void AudioProcessor::applyModeRequests()
{
    // Taking and clearing the bits in one step means that a request posted during the switch sets
    // them again and is handled by the next block instead of being lost.
    unsigned const requests = pendingModeRequests.exchange(0, std::memory_order_acq_rel);
    // A stop ends the temporary mode that is running; the request already names the mode after it.
    if ((requests & stopTemporaryRequest) != 0 && isTemporary(processingMode))
        temporaryElapsedSamples = temporaryLength;
    // Requesters store the mode before they set a bit, so the mode read here is at least as new as
    // the bits just taken. Several requests between two blocks lead to one switch, to the last of
    // them.
    ProcessingMode::Value const requested = requestedProcessingMode.load(std::memory_order_acquire);
    if (requested != processingMode)
        switchProcessingMode(requested, Request::Keep);
}

// ---------------------------------------------------------------------------------------------
// Entry points

void AudioProcessor::writeSilence(int n, float* output, float* secondOutput) noexcept
{
    // Stands in for a block that arrives while another thread holds the processor, so the caller
    // gets defined output instead of old buffer contents. A null second output is skipped.
    SampleBlocks::clear(output, n);
    if (secondOutput != nullptr)
        SampleBlocks::clear(secondOutput, n);
}

void AudioProcessor::writeSilence(int n, double* output, double* secondOutput) noexcept
{
    // The same for double samples.
    SampleBlocks::clear(output, n);
    if (secondOutput != nullptr)
        SampleBlocks::clear(secondOutput, n);
}

// The table is read after the scope has opened, since opening it may replace the entries. In the
// routed modes the entry calls one of the narrower process functions in turn, which opens a second
// scope on the same thread.
void AudioProcessor::processMultichannel(float** inputs, float** outputs, int numInputs, int numOutputs, int n)
{
    BlockScope const scope(*this);
    if (!scope.ready())
    {
        // Clears as many channels as the caller passed, which need not be the configured output
        // count.
        for (int c = 0; c < numOutputs; ++c)
            SampleBlocks::clear(outputs[c], n);
        return;
    }
    (this->*floatEntries.multichannel)(inputs, outputs, numInputs, numOutputs, n);
}

// Called by hosts of a single channel and also by the multichannel renderer for mono routing, so
// that both take the current mode from the same table entry.
void AudioProcessor::processMono(float* input, float* output, int n)
{
    BlockScope const scope(*this);
    if (!scope.ready())
        return writeSilence(n, output);
    (this->*floatEntries.mono)(input, output, n);
}

// Follows the same steps as processMono(), but has two outputs to silence when the scope is not
// ready.
void AudioProcessor::processMonoToDualMono(float* input, float* outputLeft, float* outputRight, int n)
{
    BlockScope const scope(*this);
    if (!scope.ready())
        return writeSilence(n, outputLeft, outputRight);
    (this->*floatEntries.monoToDualMono)(input, outputLeft, outputRight, n);
}

void AudioProcessor::processMonoToStereo(float* input, float* outputLeft, float* outputRight, int n)
{
    BlockScope const scope(*this);
    if (!scope.ready())
        return writeSilence(n, outputLeft, outputRight);
    (this->*floatEntries.monoToStereo)(input, outputLeft, outputRight, n);
}

// Left and right inputs go to the entry separately; whether they are rendered, copied or replaced
// by silence depends on the entry installed for the mode.
void AudioProcessor::processStereo(float* inputLeft, float* inputRight, float* outputLeft, float* outputRight, int n)
{
    BlockScope const scope(*this);
    if (!scope.ready())
        return writeSilence(n, outputLeft, outputRight);
    (this->*floatEntries.stereo)(inputLeft, inputRight, outputLeft, outputRight, n);
}

void AudioProcessor::processStereoToDualMono(float* inputLeft, float* inputRight, float* outputLeft, float* outputRight,
                                             int n)
{
    BlockScope const scope(*this);
    if (!scope.ready())
        return writeSilence(n, outputLeft, outputRight);
    (this->*floatEntries.stereoToDualMono)(inputLeft, inputRight, outputLeft, outputRight, n);
}

// The double versions follow the float ones step by step but read the second table. Both tables
// are filled together, so a caller may change the sample type between blocks without touching the
// mode.
void AudioProcessor::processMultichannel(double** inputs, double** outputs, int numInputs, int numOutputs, int n)
{
    BlockScope const scope(*this);
    if (!scope.ready())
    {
        for (int c = 0; c < numOutputs; ++c)
            SampleBlocks::clear(outputs[c], n);
        return;
    }
    (this->*doubleEntries.multichannel)(inputs, outputs, numInputs, numOutputs, n);
}

void AudioProcessor::processMono(double* input, double* output, int n)
{
    BlockScope const scope(*this);
    if (!scope.ready())
        return writeSilence(n, output);
    (this->*doubleEntries.mono)(input, output, n);
}

void AudioProcessor::processMonoToDualMono(double* input, double* outputLeft, double* outputRight, int n)
{
    BlockScope const scope(*this);
    if (!scope.ready())
        return writeSilence(n, outputLeft, outputRight);
    (this->*doubleEntries.monoToDualMono)(input, outputLeft, outputRight, n);
}

void AudioProcessor::processMonoToStereo(double* input, double* outputLeft, double* outputRight, int n)
{
    BlockScope const scope(*this);
    if (!scope.ready())
        return writeSilence(n, outputLeft, outputRight);
    (this->*doubleEntries.monoToStereo)(input, outputLeft, outputRight, n);
}

void AudioProcessor::processStereo(double* inputLeft, double* inputRight, double* outputLeft, double* outputRight,
                                   int n)
{
    BlockScope const scope(*this);
    if (!scope.ready())
        return writeSilence(n, outputLeft, outputRight);
    (this->*doubleEntries.stereo)(inputLeft, inputRight, outputLeft, outputRight, n);
}

void AudioProcessor::processStereoToDualMono(double* inputLeft, double* inputRight, double* outputLeft,
                                             double* outputRight, int n)
{
    BlockScope const scope(*this);
    if (!scope.ready())
        return writeSilence(n, outputLeft, outputRight);
    (this->*doubleEntries.stereoToDualMono)(inputLeft, inputRight, outputLeft, outputRight, n);
}

// ---------------------------------------------------------------------------------------------
// Queries and plain setters

bool AudioProcessor::isRoutingModeSupported(RoutingMode::Value mode) const
{
    // Without at least one channel on each side no layout can run, not even mono.
    if (numInputChannels < 1 || numOutputChannels < 1)
        return false;
    // Counts channels only: with one input and two outputs, Mono and the two mono-input layouts
    // pass and the two stereo-input ones do not.
    switch (mode)
    {
        case RoutingMode::Mono:
            return true;
        case RoutingMode::MonoToDualMono:
        case RoutingMode::MonoToStereo:
            return numOutputChannels >= 2;
        case RoutingMode::Stereo:
        case RoutingMode::StereoToDualMono:
            return numInputChannels >= 2 && numOutputChannels >= 2;
    }
    // Reached for a value outside the enumeration, which counts as unsupported.
    return false;
}

float AudioProcessor::getLatency() const
{
    // Bypass in either mode is enough, even if the other one is temporary. A muted processor still
    // reports its normal latency.
    if (getMasterProcessingMode() == ProcessingMode::Bypass || getProcessingMode() == ProcessingMode::Bypass)
        return onLatencyRequestedWhenBypassed();
    return onLatencyRequested();
}

// The channel range is checked by assert alone, so a build with NDEBUG relies on the caller. The
// reference ends with the next change of the input channel count, which replaces the array.
AudioProcessor::SidechainBuffer& AudioProcessor::getSidechainInput(int channel)
{
    assert(channel >= 0 && channel < numInputChannels);
    return sidechainInputs[static_cast<unsigned>(channel)];
}

void AudioProcessor::setSidechainInput(int channel, SidechainBuffer const& buffer)
{
    assert(channel >= 0 && channel < numInputChannels);
    // Stored before the hook runs, so the hook can read the new buffer through getSidechainInput()
    // as well.
    sidechainInputs[static_cast<unsigned>(channel)] = buffer;
    onSidechainInputChange(channel, buffer);
}

void AudioProcessor::setNumInputChannels(int n)
{
    if (n == numInputChannels)
        return;
    // With a single channel, index 0 is the one that exists for the mono routings.
    if (n == 1)
        monoInputChannel = 0;
    // A fresh array takes the place of the old one, so sidechain inputs set earlier are gone and
    // have to be set again after a change of the channel count.
    sidechainInputs = makeSidechainInputs(n);
    numInputChannels = n;
    // The hook comes last and sees the new count together with the new sidechain array.
    onNumInputChannelsChange(n);
}

void AudioProcessor::setNumOutputChannels(int n)
{
    if (n == numOutputChannels)
        return;
    // As for the inputs: mono routing writes to `outputs[monoOutputChannel]`, which must exist.
    if (n == 1)
        monoOutputChannel = 0;
    numOutputChannels = n;
    onNumOutputChannelsChange(n);
}

void AudioProcessor::setBpm(float newBpm)
{
    // An equal tempo does not reach the hook, so hosts may pass it before each block at little
    // cost.
    if (newBpm == bpm)
        return;
    bpm = newBpm;
    onBpmChange(newBpm);
}

void AudioProcessor::setTimeInfo(TimeInfo const* newTimeInfo)
{
    // Compares pointers, not contents: updating the same object in place does not call the hook.
    // The object is not copied, so it has to outlive its use here; passing null detaches it.
    if (newTimeInfo == timeInfo)
        return;
    timeInfo = newTimeInfo;
    onTimeInfoChange(newTimeInfo);
}

// ---------------------------------------------------------------------------------------------
// Modes and the dispatch table

template <>
AudioProcessor::DispatchEntries<float>& AudioProcessor::writableEntries<float>() noexcept
{
    // The specialisations map a sample type to its table and let the templates below fill either
    // one with the same code. They stand before those templates because a specialisation must be
    // declared before its first use.
    return floatEntries;
}

template <>
AudioProcessor::DispatchEntries<double>& AudioProcessor::writableEntries<double>() noexcept
{
    return doubleEntries;
}

// Sets the multichannel entry apart from the layout entries, because a processor can have its
// layouts in one mode while the multichannel path keeps another renderer.
template <typename T>
void AudioProcessor::installMultichannelRenderer(typename DispatchEntries<T>::Multichannel renderer)
{
    writableEntries<T>().multichannel = renderer;
}

// Fills the five fixed layouts for one mode. The hooks are overloaded for float and double, and
// the type of the table entry selects the overload. The multichannel entry is not touched here.
template <typename T>
void AudioProcessor::installLayoutRenderers(ProcessingMode::Value family)
{
    DispatchEntries<T>& e = writableEntries<T>();
    // There is no default case: a value outside the enumeration leaves the entries as they were,
    // so they stay callable.
    switch (family)
    {
        case ProcessingMode::Normal:
            e.mono = &AudioProcessor::onProcessMono;
            e.monoToDualMono = &AudioProcessor::onProcessMonoToDualMono;
            e.monoToStereo = &AudioProcessor::onProcessMonoToStereo;
            e.stereo = &AudioProcessor::onProcessStereo;
            e.stereoToDualMono = &AudioProcessor::onProcessStereoToDualMono;
            break;
        case ProcessingMode::Bypass:
            e.mono = &AudioProcessor::onProcessMonoBypass;
            e.monoToDualMono = &AudioProcessor::onProcessMonoToDualMonoBypass;
            e.monoToStereo = &AudioProcessor::onProcessMonoToStereoBypass;
            e.stereo = &AudioProcessor::onProcessStereoBypass;
            e.stereoToDualMono = &AudioProcessor::onProcessStereoToDualMonoBypass;
            break;
        case ProcessingMode::Mute:
            e.mono = &AudioProcessor::onProcessMonoMute;
            e.monoToDualMono = &AudioProcessor::onProcessMonoToDualMonoMute;
            e.monoToStereo = &AudioProcessor::onProcessMonoToStereoMute;
            e.stereo = &AudioProcessor::onProcessStereoMute;
            e.stereoToDualMono = &AudioProcessor::onProcessStereoToDualMonoMute;
            break;
        // The temporary entries are wrappers: they run the normal hook of the same layout, change
        // what reaches the output and count the samples of the block.
        case ProcessingMode::TemporaryPostMute:
            e.mono = &AudioProcessor::onProcessMonoTemporaryPostMute;
            e.monoToDualMono = &AudioProcessor::onProcessMonoToDualMonoTemporaryPostMute;
            e.monoToStereo = &AudioProcessor::onProcessMonoToStereoTemporaryPostMute;
            e.stereo = &AudioProcessor::onProcessStereoTemporaryPostMute;
            e.stereoToDualMono = &AudioProcessor::onProcessStereoToDualMonoTemporaryPostMute;
            break;
        case ProcessingMode::TemporaryTail:
            e.mono = &AudioProcessor::onProcessMonoTemporaryTail;
            e.monoToDualMono = &AudioProcessor::onProcessMonoToDualMonoTemporaryTail;
            e.monoToStereo = &AudioProcessor::onProcessMonoToStereoTemporaryTail;
            e.stereo = &AudioProcessor::onProcessStereoTemporaryTail;
            e.stereoToDualMono = &AudioProcessor::onProcessStereoToDualMonoTemporaryTail;
            break;
    }
}

// Chooses how a multichannel block is reduced to one of the fixed layouts. The chosen renderer
// calls the public process function for that layout, so the mode is decided there by the layout
// entry.
template <typename T>
void AudioProcessor::installRoutingRenderer()
{
    // Stays in place if the routing value matches no case, so that an unknown routing gives
    // silence rather than an unset pointer.
    typename DispatchEntries<T>::Multichannel renderer = &AudioProcessor::onProcessMultichannelMute;
    switch (routingMode)
    {
        case RoutingMode::Mono:
            renderer = &AudioProcessor::onProcessMultichannelMono;
            break;
        case RoutingMode::MonoToDualMono:
            renderer = &AudioProcessor::onProcessMultichannelMonoToDualMono;
            break;
        case RoutingMode::MonoToStereo:
            renderer = &AudioProcessor::onProcessMultichannelMonoToStereo;
            break;
        case RoutingMode::Stereo:
            renderer = &AudioProcessor::onProcessMultichannelStereo;
            break;
        case RoutingMode::StereoToDualMono:
            renderer = &AudioProcessor::onProcessMultichannelStereoToDualMono;
            break;
    }
    installMultichannelRenderer<T>(renderer);
}

void AudioProcessor::installRoutingRenderers()
{
    // Both sample types are updated together, so the routing does not depend on which one the next
    // block uses.
    installRoutingRenderer<float>();
    installRoutingRenderer<double>();
}

// Rebuilds the table from the two modes and the routing. It must follow each change of the own
// mode, and a change of the master mode unless that is put off until the own temporary mode ends.
void AudioProcessor::refreshProcessingMode()
{
    ProcessingMode::Value const master = getMasterProcessingMode();
    // The master mode wins unless it is Normal: master Mute over own Bypass gives Mute, while
    // master Normal over own Bypass gives Bypass.
    ProcessingMode::Value const effective = master == ProcessingMode::Normal ? processingMode : master;
    switch (effective)
    {
        case ProcessingMode::Normal:
            break;
        case ProcessingMode::Bypass:
            installLayoutRenderers<float>(effective);
            installLayoutRenderers<double>(effective);
            // Bypass and mute use a multichannel renderer of their own, which handles the channels
            // directly and does not depend on the routing. The routing hook is therefore not
            // called on this path.
            installMultichannelRenderer<float>(&AudioProcessor::onProcessMultichannelBypass);
            installMultichannelRenderer<double>(&AudioProcessor::onProcessMultichannelBypass);
            return;
        case ProcessingMode::Mute:
            installLayoutRenderers<float>(effective);
            installLayoutRenderers<double>(effective);
            installMultichannelRenderer<float>(&AudioProcessor::onProcessMultichannelMute);
            installMultichannelRenderer<double>(&AudioProcessor::onProcessMultichannelMute);
            return;
        case ProcessingMode::TemporaryPostMute:
        case ProcessingMode::TemporaryTail:
            // Entering a temporary mode starts its count from zero. This also applies to a refresh
            // while a temporary mode is in effect, which gives it its full length again.
            temporaryElapsedSamples = 0;
            break;
        default:
            // An unknown mode leaves the whole table as it was.
            return;
    }
    installLayoutRenderers<float>(effective);
    installLayoutRenderers<double>(effective);

    // A bypassed or muted own mode under a temporary master mode keeps its multichannel renderer.
    if (processingMode == ProcessingMode::Bypass || processingMode == ProcessingMode::Mute)
        return;
    // Restores the routed multichannel renderer that bypass or mute had replaced, and picks up a
    // routing chosen in the meantime. The hook then reports the routing now in use.
    installRoutingRenderers();
    onRoutingModeChange(routingMode);
}

void AudioProcessor::setRoutingMode(RoutingMode::Value mode)
{
    // Stored even when the early return below is taken, because the later refresh reads the
    // routing from here.
    routingMode = mode;
    // While bypassed or muted (by the own or the master mode) the multichannel path keeps its
    // bypass or mute renderer; the refresh that ends that state installs the routing.
    ProcessingMode::Value const master = getMasterProcessingMode();
    ProcessingMode::Value const effective = master == ProcessingMode::Normal ? processingMode : master;
    // The own mode is tested besides the effective one for the case of a temporary master mode
    // over an own bypass or mute: the effective mode is then temporary, yet the multichannel
    // renderer must stay.
    if (processingMode == ProcessingMode::Bypass || processingMode == ProcessingMode::Mute
        || effective == ProcessingMode::Bypass || effective == ProcessingMode::Mute)
        return;
    installRoutingRenderers();
    onRoutingModeChange(mode);
}

// Performs the switch on the calling thread, which must be rendering or hold the processor. The
// request tells what happens to `requestedProcessingMode`: Store overwrites it, Follow updates it
// unless a newer request is waiting, and Keep leaves it alone because the mode was just read from
// it.
void AudioProcessor::switchProcessingMode(ProcessingMode::Value mode, Request request)
{
    // The first hook still finds the old mode and table in place; the last one, after the refresh,
    // finds the new ones.
    onProcessingModeAboutToChange(mode);
    ProcessingMode::Value const old = processingMode;
    processingMode = mode;
    if (request == Request::Store)
        requestedProcessingMode.store(mode, std::memory_order_release);
    else if (request == Request::Follow)
    {
        // A request handed over meanwhile stays the last word: it is carried out at the next block.
        ProcessingMode::Value expected = old;
        // Succeeds only while the word still names the old mode. If TemporaryTail ends into Mute
        // just after another thread asked for Bypass, the word holds Bypass, the exchange fails,
        // and the next block switches on to Bypass.
        requestedProcessingMode.compare_exchange_strong(expected, mode, std::memory_order_acq_rel);
    }
    refreshProcessingMode();
    onProcessingModeChange(mode);
}

void AudioProcessor::endTemporaryProcessingMode()
{
    // The next mode may itself be temporary, in which case the refresh starts a new count for it.
    switchProcessingMode(getTemporaryNextMode(), Request::Follow);
}

// Switches at once on the rendering thread or under a hold before the first block; otherwise it
// leaves the mode for the next block. In the queued case the hooks run later, on the rendering
// thread, and not before this call returns to its caller.
void AudioProcessor::setProcessingMode(ProcessingMode::Value mode)
{
    bool const renders = callerRendersModes();
    std::uint64_t previousHolder = 0;
    // The hold is tried only when the caller does not render, so a nested call from a hook does
    // not take or release a hold that an outer call owns.
    bool const held = !renders && holdBeforeFirstBlock(previousHolder);
    if (!renders && !held)
    {
        // The mode is stored before the bit is set, which is the order applyModeRequests() relies
        // on. If the word already named this mode, it is either in effect or its bit was set by
        // the earlier request, so nothing is posted.
        if (requestedProcessingMode.exchange(mode, std::memory_order_acq_rel) != mode)
            pendingModeRequests.fetch_or(ownModeRequest, std::memory_order_release);
        return;
    }
    // Setting the running mode again calls no hooks, but the word is still written. That cancels a
    // waiting request for another mode, since the next block then finds requested and running mode
    // equal.
    if (mode != processingMode)
        switchProcessingMode(mode, Request::Store);
    else
        requestedProcessingMode.store(mode, std::memory_order_release);
    // Released after the hooks have run, so a first block on another thread cannot see a table
    // that is half filled; until then it gets silence.
    if (held)
        releaseHold(previousHolder);
}

void AudioProcessor::setMasterProcessingMode(ProcessingMode::Value mode, bool immediate)
{
    // An equal mode changes nothing, even with `immediate` set, and so does not restart a
    // temporary count.
    if (mode == getMasterProcessingMode())
        return;
    onMasterProcessingModeAboutToChange(mode, immediate);
    masterProcessingMode.store(mode, std::memory_order_relaxed);
    // Without `immediate`, a running temporary own mode is allowed to finish first. The refresh
    // made when it ends reads the master mode stored here, so the change takes effect then.
    if (immediate || !isTemporary(processingMode))
        refreshProcessingMode();
    onMasterProcessingModeChange(mode);
}

// Sets how long a temporary mode lasts and what follows it; it does not start one. The length is
// counted at the last usable rate, which setSampleRate() keeps when it is given an unusable one.
void AudioProcessor::setTemporaryProcessingModeSettings(float lengthMs, ProcessingMode::Value nextMode, bool restart)
{
    // Formed in single precision before the ceiling: 30 s at 44.1 kHz gives 1323001 samples.
    temporaryLength = toSampleCount(std::ceil(lengthMs * temporaryLengthRate / 1000.0f));
    temporaryNextMode.store(nextMode, std::memory_order_relaxed);
    // Without a restart the samples already counted stay. If 8000 have passed and the new length
    // is 6000, the mode ends with the next block counted.
    if (restart)
        temporaryElapsedSamples = 0;
}

// Ends a temporary own mode early and returns whether there was one. Like setProcessingMode(), it
// acts at once or queues the work for the next block, depending on the calling thread.
bool AudioProcessor::stopTemporaryProcessingMode()
{
    bool const renders = callerRendersModes();
    std::uint64_t previousHolder = 0;
    bool const held = !renders && holdBeforeFirstBlock(previousHolder);
    if (!renders && !held)
    {
        ProcessingMode::Value own = getProcessingMode();
        if (!isTemporary(own))
            return false;
        ProcessingMode::Value const next = getTemporaryNextMode();
        // The exchange takes effect only if the word still holds the mode read above, so a mode
        // that another thread requested in between is kept.
        if (next != own)
            requestedProcessingMode.compare_exchange_strong(own, next, std::memory_order_acq_rel);
        // Posted even when the next mode equals the running one: the stop bit makes the rendering
        // thread mark the length as used up, although there is no mode to switch to.
        pendingModeRequests.fetch_or(stopTemporaryRequest | ownModeRequest, std::memory_order_release);
        return true;
    }
    // Read before the switch below, which changes `processingMode` and with it the answer to
    // return.
    bool const temporary = isTemporary(processingMode);
    if (temporary)
    {
        // Marks the length as used up for the case where no switch follows. If the next mode is
        // changed later without a restart, the next counted block then ends the temporary mode.
        temporaryElapsedSamples = temporaryLength;
        if (getTemporaryNextMode() != processingMode)
            endTemporaryProcessingMode();
    }
    if (held)
        releaseHold(previousHolder);
    return temporary;
}

// Called once at the end of each temporary block, after the output has been written, so a switch
// applies from the following block.
void AudioProcessor::countTemporaryBlock(int n)
{
    // Saturating: a temporary master mode whose next mode is already the own mode keeps counting
    // for as long as it lasts.
    temporaryElapsedSamples = n > INT_MAX - temporaryElapsedSamples ? INT_MAX : temporaryElapsedSamples + n;
    // The mode thus lasts a whole number of blocks: with a length of 12000 and blocks of 512, 23
    // blocks give 11776 and the 24th gives 12288, which ends it. The second test prevents a switch
    // from a mode to itself, which would call the hooks again after each block.
    if (temporaryElapsedSamples >= temporaryLength && getTemporaryNextMode() != processingMode)
        endTemporaryProcessingMode();
}

// ---------------------------------------------------------------------------------------------
// Processing hooks

void AudioProcessor::onProcessMonoToStereo(float* input, float* outputLeft, float* outputRight, int n)
{
    // The mono hook runs once and its result is duplicated. Running it once per output would
    // advance the processor's state twice for the same block.
    onProcessMono(input, outputLeft, n);
    SampleBlocks::copy(outputRight, outputLeft, n);
}

void AudioProcessor::onProcessMonoToDualMono(float* input, float* outputLeft, float* outputRight, int n)
{
    // The right output is written after the hook has read the input, so it may share the input's
    // buffer.
    onProcessMono(input, outputLeft, n);
    SampleBlocks::copy(outputRight, outputLeft, n);
}

void AudioProcessor::onProcessMonoToDualMono(double* input, double* outputLeft, double* outputRight, int n)
{
    onProcessMono(input, outputLeft, n);
    SampleBlocks::copy(outputRight, outputLeft, n);
}

void AudioProcessor::onProcessMonoToStereo(double* input, double* outputLeft, double* outputRight, int n)
{
    // Goes through the double overload of the mono hook, chosen by the pointer types.
    onProcessMono(input, outputLeft, n);
    SampleBlocks::copy(outputRight, outputLeft, n);
}

// ---------------------------------------------------------------------------------------------
// Temporary renderers

template <typename T>
void AudioProcessor::renderPostMute(typename DispatchEntries<T>::OneToOne hook, T* input, T* output, int n)
{
    (this->*hook)(input, output, n);
    // The hook ran first and wrote into the output as scratch space, so delay lines and envelopes
    // keep moving with the real input. The clear has to follow it, or the processed sound would be
    // heard.
    SampleBlocks::clear(output, n);
    // Comes last because it may switch the mode and replace the table entry through which this
    // block was called.
    countTemporaryBlock(n);
}

template <typename T>
void AudioProcessor::renderPostMute(typename DispatchEntries<T>::OneToTwo hook, T* input, T* outputLeft, T* outputRight,
                                    int n)
{
    (this->*hook)(input, outputLeft, outputRight, n);
    // Both outputs are silenced, since the hook has written to each of them.
    SampleBlocks::clear(outputLeft, n);
    SampleBlocks::clear(outputRight, n);
    countTemporaryBlock(n);
}

template <typename T>
void AudioProcessor::renderPostMute(typename DispatchEntries<T>::TwoToTwo hook, T* inputLeft, T* inputRight,
                                    T* outputLeft, T* outputRight, int n)
{
    (this->*hook)(inputLeft, inputRight, outputLeft, outputRight, n);
    // For stereo both inputs are still fed to the hook, so the state of each channel stays up to
    // date although nothing is heard.
    SampleBlocks::clear(outputLeft, n);
    SampleBlocks::clear(outputRight, n);
    countTemporaryBlock(n);
}

// The tail renders dry + response chunk by chunk: out = in + scratch in one pass (the same sum
// as copying the dry input first and adding the response), with the whole scratch blocks
// cleared by inline stores before each chunk (the hook reads only the first m samples). For a
// hook as light as a feedback delay these are most of the renderer's own cost.

template <typename T>
void AudioProcessor::renderTail(typename DispatchEntries<T>::OneToOne hook, T* input, T* output, int n)
{
    // One scratch block serves as silent input and as output of the hook, so the hook must be able
    // to work in place.
    alignas(16) T a[tailChunkSize];
    for (int offset = 0; offset < n; offset += tailChunkSize)
    {
        // The last chunk may be shorter: a block of two and a half chunks takes three passes, the
        // last with half a chunk. A block of 0 samples skips the loop.
        int const m = std::min(tailChunkSize, n - offset);
        // Needed again for each chunk, because the hook has left its response in the scratch
        // block; without it the response would be fed back as input.
        SampleBlocks::clearFixed<tailChunkSize>(a);
        (this->*hook)(a, a, m);
        SampleBlocks::sum(output + offset, input + offset, a, m);
    }
    // Counted once for the whole block and not per chunk, so the mode cannot change in the middle
    // of it.
    countTemporaryBlock(n);
}

// Feeds silence to the hook and adds the dry mono input to both responses. Either output may share
// the input's buffer.
template <typename T>
void AudioProcessor::renderTail(typename DispatchEntries<T>::OneToTwo hook, T* input, T* outputLeft, T* outputRight,
                                int n)
{
    // When one output is the input, the other one is written first, from the unchanged input.
    bool const leftIsInput = outputLeft == input;
    alignas(16) T a[tailChunkSize];
    alignas(16) T b[tailChunkSize];
    for (int offset = 0; offset < n; offset += tailChunkSize)
    {
        int const m = std::min(tailChunkSize, n - offset);
        SampleBlocks::clearFixed<tailChunkSize>(a);
        SampleBlocks::clearFixed<tailChunkSize>(b);
        (this->*hook)(a, a, b, m);
        // With input 1.0 and responses 0.2 and 0.3, writing a shared left output first would turn
        // the input into 1.2 and make the right output 1.5 instead of 1.3.
        if (leftIsInput)
        {
            SampleBlocks::sum(outputRight + offset, input + offset, b, m);
            SampleBlocks::sum(outputLeft + offset, input + offset, a, m);
        }
        else
        {
            // This order also covers a right output that shares the input's buffer, since the
            // right side is written last.
            SampleBlocks::sum(outputLeft + offset, input + offset, a, m);
            SampleBlocks::sum(outputRight + offset, input + offset, b, m);
        }
    }
    countTemporaryBlock(n);
}

// Each output gets its own side's dry input, so both channels can be processed in place.
template <typename T>
void AudioProcessor::renderTail(typename DispatchEntries<T>::TwoToTwo hook, T* inputLeft, T* inputRight, T* outputLeft,
                                T* outputRight, int n)
{
    alignas(16) T a[tailChunkSize];
    alignas(16) T b[tailChunkSize];
    for (int offset = 0; offset < n; offset += tailChunkSize)
    {
        int const m = std::min(tailChunkSize, n - offset);
        // Both blocks are cleared, as each serves as an input here and held a response from the
        // previous chunk.
        SampleBlocks::clearFixed<tailChunkSize>(a);
        SampleBlocks::clearFixed<tailChunkSize>(b);
        (this->*hook)(a, b, a, b, m);
        // The left output is written before the right input is read, so the left output must not
        // share the right input's buffer.
        SampleBlocks::sum(outputLeft + offset, inputLeft + offset, a, m);
        SampleBlocks::sum(outputRight + offset, inputRight + offset, b, m);
    }
    countTemporaryBlock(n);
}

// The renderers of both sample types, generated from one definition per layout and mode.

#define TAVREL_LAYOUT_RENDERERS(T)                                                                                     \
    void AudioProcessor::onProcessMonoMute(T*, T* output, int n)                                                       \
    {                                                                                                                  \
        SampleBlocks::clear(output, n);                                                                                \
    }                                                                                                                  \
    void AudioProcessor::onProcessMonoToDualMonoMute(T*, T* outputLeft, T* outputRight, int n)                         \
    {                                                                                                                  \
        SampleBlocks::clear(outputLeft, n);                                                                            \
        SampleBlocks::clear(outputRight, n);                                                                           \
    }                                                                                                                  \
    void AudioProcessor::onProcessMonoToStereoMute(T*, T* outputLeft, T* outputRight, int n)                           \
    {                                                                                                                  \
        SampleBlocks::clear(outputLeft, n);                                                                            \
        SampleBlocks::clear(outputRight, n);                                                                           \
    }                                                                                                                  \
    void AudioProcessor::onProcessStereoMute(T*, T*, T* outputLeft, T* outputRight, int n)                             \
    {                                                                                                                  \
        SampleBlocks::clear(outputLeft, n);                                                                            \
        SampleBlocks::clear(outputRight, n);                                                                           \
    }                                                                                                                  \
    void AudioProcessor::onProcessStereoToDualMonoMute(T*, T*, T* outputLeft, T* outputRight, int n)                   \
    {                                                                                                                  \
        SampleBlocks::clear(outputLeft, n);                                                                            \
        SampleBlocks::clear(outputRight, n);                                                                           \
    }                                                                                                                  \
    void AudioProcessor::onProcessMonoTemporaryPostMute(T* input, T* output, int n)                                    \
    {                                                                                                                  \
        renderPostMute<T>(&AudioProcessor::onProcessMono, input, output, n);                                           \
    }                                                                                                                  \
    void AudioProcessor::onProcessMonoToDualMonoTemporaryPostMute(T* input, T* outputLeft, T* outputRight, int n)      \
    {                                                                                                                  \
        renderPostMute<T>(&AudioProcessor::onProcessMonoToDualMono, input, outputLeft, outputRight, n);                \
    }                                                                                                                  \
    void AudioProcessor::onProcessMonoToStereoTemporaryPostMute(T* input, T* outputLeft, T* outputRight, int n)        \
    {                                                                                                                  \
        renderPostMute<T>(&AudioProcessor::onProcessMonoToStereo, input, outputLeft, outputRight, n);                  \
    }                                                                                                                  \
    void AudioProcessor::onProcessStereoTemporaryPostMute(T* inputLeft, T* inputRight, T* outputLeft, T* outputRight,  \
                                                          int n)                                                       \
    {                                                                                                                  \
        renderPostMute<T>(&AudioProcessor::onProcessStereo, inputLeft, inputRight, outputLeft, outputRight, n);        \
    }                                                                                                                  \
    void AudioProcessor::onProcessStereoToDualMonoTemporaryPostMute(T* inputLeft, T* inputRight, T* outputLeft,        \
                                                                    T* outputRight, int n)                             \
    {                                                                                                                  \
        renderPostMute<T>(&AudioProcessor::onProcessStereoToDualMono, inputLeft, inputRight, outputLeft, outputRight,  \
                          n);                                                                                          \
    }                                                                                                                  \
    void AudioProcessor::onProcessMonoTemporaryTail(T* input, T* output, int n)                                        \
    {                                                                                                                  \
        renderTail<T>(&AudioProcessor::onProcessMono, input, output, n);                                               \
    }                                                                                                                  \
    void AudioProcessor::onProcessMonoToDualMonoTemporaryTail(T* input, T* outputLeft, T* outputRight, int n)          \
    {                                                                                                                  \
        renderTail<T>(&AudioProcessor::onProcessMonoToDualMono, input, outputLeft, outputRight, n);                    \
    }                                                                                                                  \
    void AudioProcessor::onProcessMonoToStereoTemporaryTail(T* input, T* outputLeft, T* outputRight, int n)            \
    {                                                                                                                  \
        renderTail<T>(&AudioProcessor::onProcessMonoToStereo, input, outputLeft, outputRight, n);                      \
    }                                                                                                                  \
    void AudioProcessor::onProcessStereoTemporaryTail(T* inputLeft, T* inputRight, T* outputLeft, T* outputRight,      \
                                                      int n)                                                           \
    {                                                                                                                  \
        renderTail<T>(&AudioProcessor::onProcessStereo, inputLeft, inputRight, outputLeft, outputRight, n);            \
    }                                                                                                                  \
    void AudioProcessor::onProcessStereoToDualMonoTemporaryTail(T* inputLeft, T* inputRight, T* outputLeft,            \
                                                                T* outputRight, int n)                                 \
    {                                                                                                                  \
        renderTail<T>(&AudioProcessor::onProcessStereoToDualMono, inputLeft, inputRight, outputLeft, outputRight, n);  \
    }                                                                                                                  \
    void AudioProcessor::onProcessMonoBypass(T* input, T* output, int n)                                               \
    {                                                                                                                  \
        SampleBlocks::copy(output, input, n);                                                                          \
    }                                                                                                                  \
    void AudioProcessor::onProcessMonoToDualMonoBypass(T* input, T* outputLeft, T* outputRight, int n)                 \
    {                                                                                                                  \
        SampleBlocks::copy(outputLeft, input, n);                                                                      \
        SampleBlocks::copy(outputRight, input, n);                                                                     \
    }                                                                                                                  \
    void AudioProcessor::onProcessMonoToStereoBypass(T* input, T* outputLeft, T* outputRight, int n)                   \
    {                                                                                                                  \
        SampleBlocks::copy(outputLeft, input, n);                                                                      \
        SampleBlocks::copy(outputRight, input, n);                                                                     \
    }                                                                                                                  \
    void AudioProcessor::onProcessStereoBypass(T* inputLeft, T* inputRight, T* outputLeft, T* outputRight, int n)      \
    {                                                                                                                  \
        SampleBlocks::copy(outputLeft, inputLeft, n);                                                                  \
        SampleBlocks::copy(outputRight, inputRight, n);                                                                \
    }                                                                                                                  \
    void AudioProcessor::onProcessStereoToDualMonoBypass(T* inputLeft, T* inputRight, T* outputLeft, T* outputRight,   \
                                                         int n)                                                        \
    {                                                                                                                  \
        SampleBlocks::copy(outputLeft, inputLeft, n);                                                                  \
        SampleBlocks::copy(outputRight, inputRight, n);                                                                \
    }                                                                                                                  \
    void AudioProcessor::onProcessMultichannelBypass(T** inputs, T** outputs, int numInputs, int numOutputs, int n)    \
    {                                                                                                                  \
        int const channels = std::min(numInputs, numOutputs);                                                          \
        for (int c = 0; c < channels; ++c)                                                                             \
            SampleBlocks::copy(outputs[c], inputs[c], n);                                                              \
    }                                                                                                                  \
    void AudioProcessor::onProcessMultichannelMute(T**, T** outputs, int, int numOutputs, int n)                       \
    {                                                                                                                  \
        for (int c = 0; c < numOutputs; ++c)                                                                           \
            SampleBlocks::clear(outputs[c], n);                                                                        \
    }                                                                                                                  \
    void AudioProcessor::onProcessMultichannelMono(T** inputs, T** outputs, int, int, int n)                           \
    {                                                                                                                  \
        processMono(inputs[monoInputChannel], outputs[monoOutputChannel], n);                                          \
    }                                                                                                                  \
    void AudioProcessor::onProcessMultichannelMonoToDualMono(T** inputs, T** outputs, int, int, int n)                 \
    {                                                                                                                  \
        processMonoToDualMono(inputs[monoInputChannel], outputs[0], outputs[1], n);                                    \
    }                                                                                                                  \
    void AudioProcessor::onProcessMultichannelMonoToStereo(T** inputs, T** outputs, int, int, int n)                   \
    {                                                                                                                  \
        processMonoToStereo(inputs[monoInputChannel], outputs[0], outputs[1], n);                                      \
    }                                                                                                                  \
    void AudioProcessor::onProcessMultichannelStereo(T** inputs, T** outputs, int, int, int n)                         \
    {                                                                                                                  \
        processStereo(inputs[0], inputs[1], outputs[0], outputs[1], n);                                                \
    }                                                                                                                  \
    void AudioProcessor::onProcessMultichannelStereoToDualMono(T** inputs, T** outputs, int, int, int n)               \
    {                                                                                                                  \
        processStereoToDualMono(inputs[0], inputs[1], outputs[0], outputs[1], n);                                      \
    }

// Defines the renderers for both types. The mute and bypass ones do not call the processing hooks,
// so the processor's state stands still meanwhile. Multichannel bypass copies as many channels as
// both sides have, for example 2 for 2 inputs and 4 outputs, and leaves further outputs as they
// are. The routed multichannel ones go back through the public process functions, which is how a
// temporary mode reaches multichannel blocks and is counted there once.
TAVREL_LAYOUT_RENDERERS(float)
TAVREL_LAYOUT_RENDERERS(double)

#undef TAVREL_LAYOUT_RENDERERS

} // namespace Tavrel

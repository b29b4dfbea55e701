#pragma once

#include "tavrel_audio/processors/AudioComponent.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace Tavrel
{

class AudioThreadRecord;

/** The host's transport information. Processors only hold a pointer to it; the host bridge
    defines it, and subclasses that read it include that definition. */
struct TimeInfo;

/** Base of every processor: channel counts, routing, processing modes and the dispatch table.

    A processor is run one block at a time through its process entry points: one per channel
    layout and one multichannel entry, for float and for double samples. Each entry makes one
    indirect call through the dispatch table to the renderer that the current processing mode
    installed, so mode changes cost nothing on the audio path; they are paid once, by the
    refresh that re-derives the table.

    Two processing modes decide what runs: the master mode, set by the owner (a section switch),
    and the processor's own mode (its on/off switch, its tail spill-over). The effective mode is
    the master mode unless that is Normal, in which case it is the own mode. The two temporary
    modes end by themselves after a set time (250 ms unless configured) and give way to the
    configured next mode.

    Subclasses implement the processing hooks (onProcessMono and its siblings); the mono layouts
    work from onProcessMono alone. No locks: routing, channel counts, tempo and side-chain inputs
    must not change while a block of the same processor is rendered.

    Own-mode changes may come from any thread. The thread that renders the processor's blocks
    (the one that ran its last block, or any thread inside a block of some processor) switches the
    mode at once; so does, before the first block, any thread until the block size is announced and
    then the thread that announced it, holding the processor for the time of the switch (a first
    block that meets such a switch renders silence instead of waiting). From any other thread the
    request is handed over without a lock and switched, with the usual hooks and refresh, at the
    start of the next block; the last request wins. The getters report the
    requested own mode at once. The master mode belongs to the owner, which sets it from the
    rendering thread. */
class AudioProcessor : public AudioComponent
{
public:
    struct ProcessingMode
    {
        enum Value : int
        {
            /** The processor renders its output. */
            Normal = 10,
            /** Input is copied to output; the processor does not run. */
            Bypass = 11,
            /** Output is silence; the processor does not run. */
            Mute = 12,
            /** The processor runs on its input, its output is replaced by silence; ends by itself. */
            TemporaryPostMute = 13,
            /** The dry input passes and the processor, fed silence, rings out on top; ends by itself. */
            TemporaryTail = 14
        };
    };

    /** How input channels map to output channels. Values outside 0 to 4 are accepted by
        setRoutingMode() and name no layout: the multichannel path then writes silence. */
    struct RoutingMode
    {
        enum Value : int
        {
            Mono = 0,
            MonoToDualMono = 1,
            MonoToStereo = 2,
            Stereo = 3,
            StereoToDualMono = 4
        };
    };

    /** The side-chain input of one input channel. Valid only for the block in which it was set;
        the processor itself never reads the samples. */
    struct SidechainBuffer
    {
        /** First sample (float or double by isDouble), not owned. */
        void const* data = nullptr;
        int numSamples = -1;
        float sampleRate = -1.0f;
        bool isDouble = false;
    };

    /** The operations that render the next block of one sample type, one per layout plus the
        multichannel one. Per-layout entries name virtual operations, so overrides run. */
    template <typename T>
    struct DispatchEntries
    {
        using Multichannel = void (AudioProcessor::*)(T**, T**, int, int, int);
        using OneToOne = void (AudioProcessor::*)(T*, T*, int);
        using OneToTwo = void (AudioProcessor::*)(T*, T*, T*, int);
        using TwoToTwo = void (AudioProcessor::*)(T*, T*, T*, T*, int);

        Multichannel multichannel = nullptr;
        OneToOne mono = nullptr;
        OneToTwo monoToDualMono = nullptr;
        OneToTwo monoToStereo = nullptr;
        TwoToTwo stereo = nullptr;
        TwoToTwo stereoToDualMono = nullptr;
    };

    /** Size of the scratch blocks through which the temporary tail feeds silence to the
        processing hooks. */
    static constexpr int tailChunkSize = 32;

    /** Builds the processor in Normal/Normal with routing Mono and ends with a refresh of the
        dispatch table (onRoutingModeChange(Mono) runs once, in this class's version). */
    AudioProcessor(int numInputChannels, int numOutputChannels, float sampleRate);
    ~AudioProcessor() override;

    /** Keeps the duration of the temporary mode in milliseconds for the new rate (on every call),
        then changes the rate as AudioComponent does. */
    void setSampleRate(float rate) override;

    /** Changes the block size as AudioComponent does. Until the first block, the calling thread
        stands for the rendering thread: own-mode changes from other threads wait for the first
        block from then on. */
    void setBlockSize(int size) override;

    // Process entry points: each makes one call through the dispatch table.
    // Buffers hold n samples; an output may be the same buffer as an input.

    virtual void processMultichannel(float** inputs, float** outputs, int numInputs, int numOutputs, int n);
    virtual void processMono(float* input, float* output, int n);
    virtual void processMonoToDualMono(float* input, float* outputLeft, float* outputRight, int n);
    virtual void processMonoToStereo(float* input, float* outputLeft, float* outputRight, int n);
    virtual void processStereo(float* inputLeft, float* inputRight, float* outputLeft, float* outputRight, int n);
    virtual void processStereoToDualMono(float* inputLeft, float* inputRight, float* outputLeft, float* outputRight,
                                         int n);
    virtual void processMultichannel(double** inputs, double** outputs, int numInputs, int numOutputs, int n);
    virtual void processMono(double* input, double* output, int n);
    virtual void processMonoToDualMono(double* input, double* outputLeft, double* outputRight, int n);
    virtual void processMonoToStereo(double* input, double* outputLeft, double* outputRight, int n);
    virtual void processStereo(double* inputLeft, double* inputRight, double* outputLeft, double* outputRight, int n);
    virtual void processStereoToDualMono(double* inputLeft, double* inputRight, double* outputLeft, double* outputRight,
                                         int n);

    /** Whether this processor can run a layout. By default: no layout without an input and an
        output; Mono always; the mono-to-two layouts with two outputs; the stereo layouts with two
        inputs and two outputs. */
    virtual bool isRoutingModeSupported(RoutingMode::Value mode) const;

    /** Latency in samples: the bypassed latency while the master or the own mode is Bypass,
        otherwise the normal one (also when muted or in a temporary mode). */
    virtual float getLatency() const;

    /** The stored side-chain record of an input channel (which must be below the input count). */
    virtual SidechainBuffer& getSidechainInput(int channel);

    /** Stores the routing (always) and, unless the processor is bypassed or muted, installs the
        multichannel renderer of that routing and calls onRoutingModeChange(mode). The routing is
        not checked against isRoutingModeSupported(). */
    void setRoutingMode(RoutingMode::Value mode);

    /** Changes the master mode. With `immediate` false, a running temporary own mode keeps its
        renderers until it ends; the refresh at its end applies the new master mode. */
    void setMasterProcessingMode(ProcessingMode::Value mode, bool immediate);

    /** Changes the own mode: about-to-change hook, store, refresh, change hook. From a thread that
        does not render this processor, the change is stored as a request (reported by the getter
        at once) and carried out at the start of the next block. */
    void setProcessingMode(ProcessingMode::Value mode);

    /** Length of the temporary modes (for the one running and later ones) and the mode that
        follows them; `restart` starts the running count again. */
    void setTemporaryProcessingModeSettings(float lengthMs, ProcessingMode::Value nextMode, bool restart);

    /** Ends a running temporary own mode at once; false when the own mode is not temporary. From a
        thread that does not render this processor, the requested own mode becomes the next mode at
        once and the temporary mode ends at the start of the next block. */
    bool stopTemporaryProcessingMode();

    /** Re-derives the dispatch table from the modes and the routing. */
    void refreshProcessingMode();

    /** Only the processor graph changes channel counts after construction. Setting the input
        count replaces the side-chain records by unset ones. */
    void setNumInputChannels(int n);
    void setNumOutputChannels(int n);

    void setBpm(float bpm);
    void setTimeInfo(TimeInfo const* timeInfo);

    /** Stores the record for the input channel (below the input count) and notifies. */
    void setSidechainInput(int channel, SidechainBuffer const& buffer);

    ProcessingMode::Value getMasterProcessingMode() const noexcept
    {
        return masterProcessingMode.load(std::memory_order_relaxed);
    }
    /** The own mode last asked for (switched at once, or at the next block when handed over). */
    ProcessingMode::Value getProcessingMode() const noexcept
    {
        return requestedProcessingMode.load(std::memory_order_acquire);
    }
    /** The master mode unless that is Normal, else the own mode. */
    ProcessingMode::Value getEffectiveProcessingMode() const noexcept
    {
        ProcessingMode::Value const master = getMasterProcessingMode();
        return master == ProcessingMode::Normal ? getProcessingMode() : master;
    }
    RoutingMode::Value getRoutingMode() const noexcept { return routingMode; }
    int getNumInputChannels() const noexcept { return numInputChannels; }
    int getNumOutputChannels() const noexcept { return numOutputChannels; }
    float getBpm() const noexcept { return bpm; }
    TimeInfo const* getTimeInfo() const noexcept { return timeInfo; }
    int getTemporaryElapsedSamples() const noexcept { return temporaryElapsedSamples; }
    ProcessingMode::Value getTemporaryNextMode() const noexcept
    {
        return temporaryNextMode.load(std::memory_order_relaxed);
    }
    /** Samples that a temporary mode lasts. */
    int getTemporaryLength() const noexcept { return temporaryLength; }
    /** The rate for which the temporary length was computed. */
    float getTemporaryLengthRate() const noexcept { return temporaryLengthRate; }
    int getMonoInputChannel() const noexcept { return monoInputChannel; }
    int getMonoOutputChannel() const noexcept { return monoOutputChannel; }

    /** The installed renderers (for inspection; process through the entry points). */
    DispatchEntries<float> const& getFloatDispatchEntries() const noexcept { return floatEntries; }
    DispatchEntries<double> const& getDoubleDispatchEntries() const noexcept { return doubleEntries; }

protected:
    /** Own-type dispatch entries, for subclasses that run the current renderer themselves (inside
        a BlockScope, so that handed-over mode changes are in place first). */
    template <typename T>
    DispatchEntries<T> const& dispatchEntries() const noexcept;

    /** Opened by every process entry before it reads the dispatch table: records the rendering
        thread, carries out the mode changes handed over since the last block and marks the thread
        as inside a block until it closes. When the processor is held by a mode switch made before
        the first block, ready() is false and the entry writes silence instead. No lock, no
        allocation. */
    class BlockScope
    {
    public:
        // Hidden: the entry points of the same library get both inlined.
        __attribute__((visibility("hidden"))) explicit BlockScope(AudioProcessor& processor) noexcept;
        __attribute__((visibility("hidden"))) ~BlockScope();
        BlockScope(BlockScope const&) = delete;
        BlockScope& operator=(BlockScope const&) = delete;
        bool ready() const noexcept { return entered; }

    private:
        /** The calling thread's record (its processor block depth). */
        AudioThreadRecord* thread;
        bool entered;
    };

    /** The silence an entry writes when its block cannot run (see BlockScope). */
    static void writeSilence(int n, float* output, float* secondOutput = nullptr) noexcept;
    static void writeSilence(int n, double* output, double* secondOutput = nullptr) noexcept;

    /** Which input and output channel the multichannel mono layouts use. */
    void setMonoInputChannel(int channel) noexcept { monoInputChannel = channel; }
    void setMonoOutputChannel(int channel) noexcept { monoOutputChannel = channel; }

    virtual float onLatencyRequested() const { return 0.0f; }
    virtual float onLatencyRequestedWhenBypassed() const { return 0.0f; }
    virtual void onBpmChange(float newBpm) {}
    virtual void onTimeInfoChange(TimeInfo const* newTimeInfo) {}
    /** May change the own mode (an effect about to be bypassed starts its tail here). */
    virtual void onMasterProcessingModeAboutToChange(ProcessingMode::Value mode, bool immediate) {}
    virtual void onMasterProcessingModeChange(ProcessingMode::Value mode) {}
    /** Runs while the old own mode is still stored. */
    virtual void onProcessingModeAboutToChange(ProcessingMode::Value mode) {}
    virtual void onProcessingModeChange(ProcessingMode::Value mode) {}
    virtual void onRoutingModeChange(RoutingMode::Value mode) {}
    virtual void onNumInputChannelsChange(int n) {}
    virtual void onNumOutputChannelsChange(int n) {}
    virtual void onSidechainInputChange(int channel, SidechainBuffer const& buffer) {}

    // Processing hooks: the processor's DSP. Mono, stereo and stereo-to-dual-mono do nothing by
    // default; the two mono-to-two layouts run onProcessMono into the left output and copy it to
    // the right one.

    virtual void onProcessMono(float* input, float* output, int n) {}
    virtual void onProcessMonoToStereo(float* input, float* outputLeft, float* outputRight, int n);
    virtual void onProcessMonoToDualMono(float* input, float* outputLeft, float* outputRight, int n);
    virtual void onProcessStereo(float* inputLeft, float* inputRight, float* outputLeft, float* outputRight, int n) {}
    virtual void onProcessStereoToDualMono(float* inputLeft, float* inputRight, float* outputLeft, float* outputRight,
                                           int n)
    {}
    virtual void onProcessMono(double* input, double* output, int n) {}
    virtual void onProcessMonoToDualMono(double* input, double* outputLeft, double* outputRight, int n);
    virtual void onProcessMonoToStereo(double* input, double* outputLeft, double* outputRight, int n);
    virtual void onProcessStereo(double* inputLeft, double* inputRight, double* outputLeft, double* outputRight, int n)
    {}
    virtual void onProcessStereoToDualMono(double* inputLeft, double* inputRight, double* outputLeft,
                                           double* outputRight, int n)
    {}

    // Mode renderers. Mute: zeros, hooks not called. Temporary post-mute: the hook runs on the
    // real input, the output is zeros. Temporary tail: the dry input plus the hook's response to
    // silence, rendered in chunks of tailChunkSize samples. Bypass: inputs copied, hooks not
    // called. Both temporary renderers count the block towards the end of the temporary mode.

    virtual void onProcessMonoMute(float* input, float* output, int n);
    virtual void onProcessMonoToDualMonoMute(float* input, float* outputLeft, float* outputRight, int n);
    virtual void onProcessMonoToStereoMute(float* input, float* outputLeft, float* outputRight, int n);
    virtual void onProcessStereoMute(float* inputLeft, float* inputRight, float* outputLeft, float* outputRight, int n);
    virtual void onProcessStereoToDualMonoMute(float* inputLeft, float* inputRight, float* outputLeft,
                                               float* outputRight, int n);
    virtual void onProcessMonoTemporaryPostMute(float* input, float* output, int n);
    virtual void onProcessMonoToDualMonoTemporaryPostMute(float* input, float* outputLeft, float* outputRight, int n);
    virtual void onProcessMonoToStereoTemporaryPostMute(float* input, float* outputLeft, float* outputRight, int n);
    virtual void onProcessStereoTemporaryPostMute(float* inputLeft, float* inputRight, float* outputLeft,
                                                  float* outputRight, int n);
    virtual void onProcessStereoToDualMonoTemporaryPostMute(float* inputLeft, float* inputRight, float* outputLeft,
                                                            float* outputRight, int n);
    virtual void onProcessMonoTemporaryTail(float* input, float* output, int n);
    virtual void onProcessMonoToDualMonoTemporaryTail(float* input, float* outputLeft, float* outputRight, int n);
    virtual void onProcessMonoToStereoTemporaryTail(float* input, float* outputLeft, float* outputRight, int n);
    virtual void onProcessStereoTemporaryTail(float* inputLeft, float* inputRight, float* outputLeft,
                                              float* outputRight, int n);
    virtual void onProcessStereoToDualMonoTemporaryTail(float* inputLeft, float* inputRight, float* outputLeft,
                                                        float* outputRight, int n);
    virtual void onProcessMonoBypass(float* input, float* output, int n);
    virtual void onProcessMonoToDualMonoBypass(float* input, float* outputLeft, float* outputRight, int n);
    virtual void onProcessMonoToStereoBypass(float* input, float* outputLeft, float* outputRight, int n);
    virtual void onProcessStereoBypass(float* inputLeft, float* inputRight, float* outputLeft, float* outputRight,
                                       int n);
    virtual void onProcessStereoToDualMonoBypass(float* inputLeft, float* inputRight, float* outputLeft,
                                                 float* outputRight, int n);

    virtual void onProcessMonoMute(double* input, double* output, int n);
    virtual void onProcessMonoToDualMonoMute(double* input, double* outputLeft, double* outputRight, int n);
    virtual void onProcessMonoToStereoMute(double* input, double* outputLeft, double* outputRight, int n);
    virtual void onProcessStereoMute(double* inputLeft, double* inputRight, double* outputLeft, double* outputRight,
                                     int n);
    virtual void onProcessStereoToDualMonoMute(double* inputLeft, double* inputRight, double* outputLeft,
                                               double* outputRight, int n);
    virtual void onProcessMonoTemporaryPostMute(double* input, double* output, int n);
    virtual void onProcessMonoToDualMonoTemporaryPostMute(double* input, double* outputLeft, double* outputRight,
                                                          int n);
    virtual void onProcessMonoToStereoTemporaryPostMute(double* input, double* outputLeft, double* outputRight, int n);
    virtual void onProcessStereoTemporaryPostMute(double* inputLeft, double* inputRight, double* outputLeft,
                                                  double* outputRight, int n);
    virtual void onProcessStereoToDualMonoTemporaryPostMute(double* inputLeft, double* inputRight, double* outputLeft,
                                                            double* outputRight, int n);
    virtual void onProcessMonoTemporaryTail(double* input, double* output, int n);
    virtual void onProcessMonoToDualMonoTemporaryTail(double* input, double* outputLeft, double* outputRight, int n);
    virtual void onProcessMonoToStereoTemporaryTail(double* input, double* outputLeft, double* outputRight, int n);
    virtual void onProcessStereoTemporaryTail(double* inputLeft, double* inputRight, double* outputLeft,
                                              double* outputRight, int n);
    virtual void onProcessStereoToDualMonoTemporaryTail(double* inputLeft, double* inputRight, double* outputLeft,
                                                        double* outputRight, int n);
    virtual void onProcessMonoBypass(double* input, double* output, int n);
    virtual void onProcessMonoToDualMonoBypass(double* input, double* outputLeft, double* outputRight, int n);
    virtual void onProcessMonoToStereoBypass(double* input, double* outputLeft, double* outputRight, int n);
    virtual void onProcessStereoBypass(double* inputLeft, double* inputRight, double* outputLeft, double* outputRight,
                                       int n);
    virtual void onProcessStereoToDualMonoBypass(double* inputLeft, double* inputRight, double* outputLeft,
                                                 double* outputRight, int n);

    // Multichannel renderers. Bypass copies every channel that is both an input and an output
    // (further outputs untouched); Mute zeroes every output; the layout renderers call the
    // public entry of their layout with the mono channels, or channels 0 and 1.

    void onProcessMultichannelBypass(float** inputs, float** outputs, int numInputs, int numOutputs, int n);
    void onProcessMultichannelMute(float** inputs, float** outputs, int numInputs, int numOutputs, int n);
    void onProcessMultichannelMono(float** inputs, float** outputs, int numInputs, int numOutputs, int n);
    void onProcessMultichannelMonoToDualMono(float** inputs, float** outputs, int numInputs, int numOutputs, int n);
    void onProcessMultichannelMonoToStereo(float** inputs, float** outputs, int numInputs, int numOutputs, int n);
    void onProcessMultichannelStereo(float** inputs, float** outputs, int numInputs, int numOutputs, int n);
    void onProcessMultichannelStereoToDualMono(float** inputs, float** outputs, int numInputs, int numOutputs, int n);
    void onProcessMultichannelBypass(double** inputs, double** outputs, int numInputs, int numOutputs, int n);
    void onProcessMultichannelMute(double** inputs, double** outputs, int numInputs, int numOutputs, int n);
    void onProcessMultichannelMono(double** inputs, double** outputs, int numInputs, int numOutputs, int n);
    void onProcessMultichannelMonoToDualMono(double** inputs, double** outputs, int numInputs, int numOutputs, int n);
    void onProcessMultichannelMonoToStereo(double** inputs, double** outputs, int numInputs, int numOutputs, int n);
    void onProcessMultichannelStereo(double** inputs, double** outputs, int numInputs, int numOutputs, int n);
    void onProcessMultichannelStereoToDualMono(double** inputs, double** outputs, int numInputs, int numOutputs, int n);

private:
    template <typename T>
    DispatchEntries<T>& writableEntries() noexcept;
    template <typename T>
    void installLayoutRenderers(ProcessingMode::Value family);
    template <typename T>
    void installMultichannelRenderer(typename DispatchEntries<T>::Multichannel renderer);
    template <typename T>
    void installRoutingRenderer();
    void installRoutingRenderers();
    /** What a mode switch does with the requested mode when it stores the new own mode. */
    enum class Request
    {
        /** Already holds it (a handed-over request being carried out). */
        Keep,
        /** Becomes the new mode. */
        Store,
        /** Follows to the new mode unless a newer request was handed over meanwhile. */
        Follow
    };
    /** The own-mode switch of setProcessingMode() without its equality check. */
    void switchProcessingMode(ProcessingMode::Value mode, Request request);
    /** The end of a temporary own mode (run out or stopped) on the rendering thread. */
    void endTemporaryProcessingMode();
    /** Whether the calling thread renders the blocks (or holds the processor) and may switch at once. */
    bool callerRendersModes() const noexcept;
    /** Before the first block: holds the processor for a switch from this thread (any thread
        before the block size is announced, then the announcing one); false once a block has run,
        for another thread, or while another thread holds it. */
    bool holdBeforeFirstBlock(std::uint64_t& previous) noexcept;
    void releaseHold(std::uint64_t previous) noexcept;
    /** At the start of a block: the handed-over stop and own-mode requests. */
    void applyModeRequests();
    /** Adds a rendered temporary block to the count and ends the temporary mode when it is due. */
    void countTemporaryBlock(int n);

    template <typename T>
    void renderPostMute(typename DispatchEntries<T>::OneToOne hook, T* input, T* output, int n);
    template <typename T>
    void renderPostMute(typename DispatchEntries<T>::OneToTwo hook, T* input, T* outputLeft, T* outputRight, int n);
    template <typename T>
    void renderPostMute(typename DispatchEntries<T>::TwoToTwo hook, T* inputLeft, T* inputRight, T* outputLeft,
                        T* outputRight, int n);
    template <typename T>
    void renderTail(typename DispatchEntries<T>::OneToOne hook, T* input, T* output, int n);
    template <typename T>
    void renderTail(typename DispatchEntries<T>::OneToTwo hook, T* input, T* outputLeft, T* outputRight, int n);
    template <typename T>
    void renderTail(typename DispatchEntries<T>::TwoToTwo hook, T* inputLeft, T* inputRight, T* outputLeft,
                    T* outputRight, int n);

    DispatchEntries<float> floatEntries;
    DispatchEntries<double> doubleEntries;
    std::atomic<ProcessingMode::Value> masterProcessingMode{ProcessingMode::Normal};
    /** The own mode the dispatch table was derived from (the rendering thread's). */
    ProcessingMode::Value processingMode = ProcessingMode::Normal;
    /** The own mode last asked for; differs from processingMode while a request waits. */
    std::atomic<ProcessingMode::Value> requestedProcessingMode{ProcessingMode::Normal};
    /** Request flags (own mode, stop of a temporary mode) waiting for the next block. */
    std::atomic<unsigned> pendingModeRequests{0};
    /** The thread that rendered the last block (its AudioThreadRecord number), 0 before the
        first; before the first block, with a marker bit, the thread that announced the block size
        or the one that holds the processor for a switch. */
    std::atomic<std::uint64_t> renderingThread{0};
    RoutingMode::Value routingMode = RoutingMode::Mono;
    int numInputChannels;
    int numOutputChannels;
    float bpm = 120.0f;
    int temporaryElapsedSamples = 0;
    std::atomic<ProcessingMode::Value> temporaryNextMode{ProcessingMode::Normal};
    int temporaryLength;
    float temporaryLengthRate;
    int monoInputChannel = 0;
    int monoOutputChannel = 0;
    TimeInfo const* timeInfo = nullptr;
    std::unique_ptr<SidechainBuffer[]> sidechainInputs;
};

template <>
inline AudioProcessor::DispatchEntries<float> const& AudioProcessor::dispatchEntries<float>() const noexcept
{
    return floatEntries;
}

template <>
inline AudioProcessor::DispatchEntries<double> const& AudioProcessor::dispatchEntries<double>() const noexcept
{
    return doubleEntries;
}

} // namespace Tavrel

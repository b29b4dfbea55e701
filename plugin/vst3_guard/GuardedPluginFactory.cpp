// The VST3 entry point of a plug-in bundle, in front of the toolkit's own.
//
// The toolkit's VST3 wrapper, built to replace a VST2 plug-in, parses the VST2 framing of a
// component state with lengths taken from the data and no check of them. So the host's stream
// never reaches it directly: the factory below hands out the wrapper's component behind a thin
// layer whose setState reads the host's bytes, refuses them unless every length the wrapper will
// follow lies inside them (Tavrel::HostStateFraming), and gives the wrapper the checked bytes from
// a stream of its own. Everything else goes straight through, and the class identifiers are the
// wrapper's, so hosts see the same classes as before.
//
// The build renames the wrapper's entry point (GetPluginFactory=tavrelWrappedGetPluginFactory,
// for the wrapper's sources and this file); this file exports the real name.
//
// The edit controller is handed out unchanged: the wrapper's controller reads no byte of the
// streams given to its setState and setComponentState.
//
// Blocks longer than the host announced in setupProcessing are split here into blocks of the
// announced size: the wrapper copies the host's channels into scratch buffers of that size and
// would write past them.

#include "tavrel_audio/host/AudioThreadMark.h"
#include "tavrel_audio/host/HostStateFraming.h"
#include "tavrel_audio/host/HostStateGate.h"

// VST3 interfaces have no virtual destructors: objects delete themselves in release().
#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#endif
#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstevents.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>
#include <pluginterfaces/vst/ivstunits.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#ifndef JucePlugin_VSTUniqueID
#error "The plug-in's VST2 unique id is needed to check bank headers"
#endif

namespace
{

using namespace Steinberg;

bool sameIid(TUID const a, TUID const b) noexcept
{
    return std::memcmp(a, b, sizeof(TUID)) == 0;
}

/** A reference-counted pointer to an interface obtained by queryInterface. */
template <class Interface>
class InterfacePtr
{
public:
    InterfacePtr() = default;
    InterfacePtr(FUnknown* from, TUID const iid) noexcept
    {
        void* obtained = nullptr;
        if (from != nullptr && from->queryInterface(iid, &obtained) == kResultOk)
            p = static_cast<Interface*>(obtained);
    }
    InterfacePtr(InterfacePtr const&) = delete;
    InterfacePtr& operator=(InterfacePtr const&) = delete;
    ~InterfacePtr()
    {
        if (p != nullptr)
            p->release();
    }
    Interface* operator->() const noexcept { return p; }
    Interface* get() const noexcept { return p; }

private:
    Interface* p = nullptr;
};

/** The checked bytes as a stream for the wrapper: readable, seekable, sized, not writable. */
class CheckedStateStream final : public IBStream, public ISizeableStream
{
public:
    explicit CheckedStateStream(std::vector<unsigned char> const& checked) noexcept : bytes(checked) {}

    tresult PLUGIN_API queryInterface(TUID const iid, void** obj) override
    {
        if (sameIid(iid, FUnknown_iid) || sameIid(iid, IBStream_iid))
            *obj = static_cast<IBStream*>(this);
        else if (sameIid(iid, ISizeableStream_iid))
            *obj = static_cast<ISizeableStream*>(this);
        else
        {
            *obj = nullptr;
            return kNoInterface;
        }
        addRef();
        return kResultOk;
    }
    // Lives on the stack of setState, which outlasts every reference the wrapper takes.
    uint32 PLUGIN_API addRef() override { return ++references; }
    uint32 PLUGIN_API release() override { return --references; }

    tresult PLUGIN_API read(void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        if (numBytes < 0 || (buffer == nullptr && numBytes > 0))
            return kInvalidArgument;
        auto const n = static_cast<std::size_t>(std::min<int64>(numBytes, size() - position));
        if (n > 0)
            std::memcpy(buffer, bytes.data() + position, n);
        position += static_cast<int64>(n);
        if (numBytesRead != nullptr)
            *numBytesRead = static_cast<int32>(n);
        return kResultOk;
    }
    tresult PLUGIN_API write(void*, int32, int32* numBytesWritten) override
    {
        if (numBytesWritten != nullptr)
            *numBytesWritten = 0;
        return kResultFalse;
    }
    tresult PLUGIN_API seek(int64 pos, int32 mode, int64* result) override
    {
        int64 const base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : mode == kIBSeekEnd ? size() : -1;
        if (base < 0 || pos < -base || pos > size() - base)
            return kInvalidArgument;
        position = base + pos;
        if (result != nullptr)
            *result = position;
        return kResultOk;
    }
    tresult PLUGIN_API tell(int64* pos) override
    {
        if (pos == nullptr)
            return kInvalidArgument;
        *pos = position;
        return kResultOk;
    }
    tresult PLUGIN_API getStreamSize(int64& streamSize) override
    {
        streamSize = size();
        return kResultOk;
    }
    tresult PLUGIN_API setStreamSize(int64) override { return kResultFalse; }

private:
    int64 size() const noexcept { return static_cast<int64>(bytes.size()); }

    std::vector<unsigned char> const& bytes;
    int64 position = 0;
    std::atomic<uint32> references{1};
};

/** Reads the host's stream from its start; false when it cannot be read or is too large. */
bool readWholeStream(IBStream& state, std::vector<unsigned char>& bytes)
{
    if (state.seek(0, IBStream::kIBSeekSet, nullptr) != kResultOk)
        return false;
    constexpr int32 piece = 64 * 1024;
    std::vector<unsigned char> buffer(piece);
    for (;;)
    {
        int32 got = 0;
        tresult const status = state.read(buffer.data(), piece, &got);
        if (got < 0 || got > piece)
            return false;
        if (got == 0)
            break;
        if (bytes.size() + static_cast<std::size_t>(got) > Tavrel::HostStateFraming::maxStateSize)
            return false;
        bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + got);
        if (status != kResultOk)
            break;
    }
    return true;
}

/** The events of one stretch of a block, [first, first + length), with offsets made relative to
    its start; lives on the audio thread's stack for one call. */
class EventListSlice : public Vst::IEventList
{
public:
    EventListSlice(Vst::IEventList* all, int32 first, int32 length) noexcept : events(all), start(first), count(length)
    {
        int32 const total = events != nullptr ? events->getEventCount() : 0;
        for (int32 i = 0; i < total && selectedCount < maximumEvents; ++i)
        {
            Vst::Event e{};
            if (events->getEvent(i, e) != kResultOk)
                continue;
            // The first stretch also takes events placed before the block (negative offsets).
            bool const inside = (e.sampleOffset >= start || start == 0) && e.sampleOffset < start + count;
            if (inside)
                selected[selectedCount++] = i;
        }
    }

    int32 PLUGIN_API getEventCount() override { return selectedCount; }
    tresult PLUGIN_API getEvent(int32 index, Vst::Event& e) override
    {
        if (index < 0 || index >= selectedCount || events->getEvent(selected[index], e) != kResultOk)
            return kResultFalse;
        e.sampleOffset = std::max<int32>(0, e.sampleOffset - start);
        return kResultOk;
    }
    tresult PLUGIN_API addEvent(Vst::Event&) override { return kResultFalse; }

    tresult PLUGIN_API queryInterface(TUID const iid, void** obj) override
    {
        if (sameIid(iid, FUnknown::iid) || sameIid(iid, Vst::IEventList::iid))
        {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

private:
    static constexpr int32 maximumEvents = 2048;
    Vst::IEventList* events;
    int32 start;
    int32 count;
    int32 selected[maximumEvents] = {};
    int32 selectedCount = 0;
};

/** The wrapper's component with a checked setState. It answers every interface the wrapper's
    component has itself, so a host asking one of them for another always comes back here;
    identifiers it doesn't know go to the wrapper's component. */
class GuardedComponent final : public Vst::IComponent,
                               public Vst::IAudioProcessor,
                               public Vst::IUnitInfo,
                               public Vst::IConnectionPoint,
                               public Vst::IProcessContextRequirements
{
public:
    explicit GuardedComponent(Vst::IComponent* wrapped) noexcept
        : component(wrapped, Vst::IComponent_iid),
          processor(wrapped, Vst::IAudioProcessor_iid),
          units(wrapped, Vst::IUnitInfo_iid),
          connection(wrapped, Vst::IConnectionPoint_iid),
          contextRequirements(wrapped, Vst::IProcessContextRequirements_iid)
    {}

    bool isComplete() const noexcept
    {
        return component.get() != nullptr && processor.get() != nullptr && units.get() != nullptr
               && connection.get() != nullptr && contextRequirements.get() != nullptr;
    }

    //==================================================================================================
    tresult PLUGIN_API queryInterface(TUID const iid, void** obj) override
    {
        if (obj == nullptr)
            return kInvalidArgument;
        if (sameIid(iid, FUnknown_iid) || sameIid(iid, IPluginBase_iid) || sameIid(iid, Vst::IComponent_iid))
            *obj = static_cast<Vst::IComponent*>(this);
        else if (sameIid(iid, Vst::IAudioProcessor_iid))
            *obj = static_cast<Vst::IAudioProcessor*>(this);
        else if (sameIid(iid, Vst::IUnitInfo_iid))
            *obj = static_cast<Vst::IUnitInfo*>(this);
        else if (sameIid(iid, Vst::IConnectionPoint_iid))
            *obj = static_cast<Vst::IConnectionPoint*>(this);
        else if (sameIid(iid, Vst::IProcessContextRequirements_iid))
            *obj = static_cast<Vst::IProcessContextRequirements*>(this);
        else
            return component->queryInterface(iid, obj);
        addRef();
        return kResultOk;
    }
    uint32 PLUGIN_API addRef() override { return ++references; }
    uint32 PLUGIN_API release() override
    {
        uint32 const left = --references;
        if (left == 0)
            delete this;
        return left;
    }

    //==================================================================================================
    tresult PLUGIN_API setState(IBStream* state) override
    {
        if (state == nullptr)
            return kInvalidArgument;
        std::vector<unsigned char> bytes;
        if (!readWholeStream(*state, bytes))
            return kResultFalse;
        if (Tavrel::HostStateFraming::refusal(bytes.data(), bytes.size(), JucePlugin_VSTUniqueID) != nullptr)
            return kResultFalse;
        CheckedStateStream checked(bytes);
        // The wrapper marks the restore on this thread; the bridge's message-thread rounds wait.
        std::lock_guard<std::recursive_mutex> const gate(Tavrel::HostStateGate::lock());
        return component->setState(&checked);
    }

    tresult PLUGIN_API initialize(FUnknown* context) override { return component->initialize(context); }
    tresult PLUGIN_API terminate() override { return component->terminate(); }
    tresult PLUGIN_API getControllerClassId(TUID classId) override { return component->getControllerClassId(classId); }
    tresult PLUGIN_API setIoMode(Vst::IoMode mode) override { return component->setIoMode(mode); }
    int32 PLUGIN_API getBusCount(Vst::MediaType type, Vst::BusDirection dir) override
    {
        return component->getBusCount(type, dir);
    }
    tresult PLUGIN_API getBusInfo(Vst::MediaType type, Vst::BusDirection dir, int32 index, Vst::BusInfo& bus) override
    {
        return component->getBusInfo(type, dir, index, bus);
    }
    tresult PLUGIN_API getRoutingInfo(Vst::RoutingInfo& inInfo, Vst::RoutingInfo& outInfo) override
    {
        return component->getRoutingInfo(inInfo, outInfo);
    }
    tresult PLUGIN_API activateBus(Vst::MediaType type, Vst::BusDirection dir, int32 index, TBool state) override
    {
        return component->activateBus(type, dir, index, state);
    }
    tresult PLUGIN_API setActive(TBool state) override { return component->setActive(state); }
    tresult PLUGIN_API getState(IBStream* state) override { return component->getState(state); }

    //==================================================================================================
    tresult PLUGIN_API setBusArrangements(Vst::SpeakerArrangement* inputs, int32 numIns,
                                          Vst::SpeakerArrangement* outputs, int32 numOuts) override
    {
        return processor->setBusArrangements(inputs, numIns, outputs, numOuts);
    }
    tresult PLUGIN_API getBusArrangement(Vst::BusDirection dir, int32 index, Vst::SpeakerArrangement& arr) override
    {
        return processor->getBusArrangement(dir, index, arr);
    }
    tresult PLUGIN_API canProcessSampleSize(int32 symbolicSampleSize) override
    {
        return processor->canProcessSampleSize(symbolicSampleSize);
    }
    uint32 PLUGIN_API getLatencySamples() override { return processor->getLatencySamples(); }
    tresult PLUGIN_API setupProcessing(Vst::ProcessSetup& setup) override
    {
        tresult const result = processor->setupProcessing(setup);
        if (result == kResultOk)
            maximumBlockSize.store(setup.maxSamplesPerBlock > 0 ? setup.maxSamplesPerBlock : 0);
        return result;
    }
    tresult PLUGIN_API setProcessing(TBool state) override { return processor->setProcessing(state); }
    tresult PLUGIN_API process(Vst::ProcessData& data) override
    {
        // The host's parameter changes reach the plug-in inside this call, on its audio thread.
        Tavrel::AudioThreadMark const processing;
        int32 const maximum = maximumBlockSize.load();
        if (maximum <= 0 || data.numSamples <= maximum)
            return processor->process(data);
        return processInStretches(data, maximum);
    }
    uint32 PLUGIN_API getTailSamples() override { return processor->getTailSamples(); }

    /** A block longer than announced, as consecutive blocks of at most `maximum` samples: the
        channel pointers move on, the events go to the stretch they fall in (offsets made relative
        to it), parameter changes go with the first stretch, the timeline moves on with each. A
        block with more buses or channels than the fixed tables here hold is refused. */
    tresult processInStretches(Vst::ProcessData& data, int32 maximum) noexcept
    {
        constexpr int32 maximumBuses = 8;
        constexpr int32 maximumChannels = 32;
        if (data.numInputs > maximumBuses || data.numOutputs > maximumBuses || data.numInputs < 0
            || data.numOutputs < 0)
            return kResultFalse;
        bool const doubles = data.symbolicSampleSize == Vst::kSample64;
        Vst::AudioBusBuffers inputs[maximumBuses];
        Vst::AudioBusBuffers outputs[maximumBuses];
        void* inputChannels[maximumBuses][maximumChannels];
        void* outputChannels[maximumBuses][maximumChannels];
        for (int32 direction = 0; direction < 2; ++direction)
        {
            int32 const buses = direction == 0 ? data.numInputs : data.numOutputs;
            Vst::AudioBusBuffers const* from = direction == 0 ? data.inputs : data.outputs;
            for (int32 b = 0; b < buses; ++b)
                if (from == nullptr || from[b].numChannels > maximumChannels || from[b].numChannels < 0)
                    return kResultFalse;
        }
        Vst::ProcessContext context{};
        if (data.processContext != nullptr)
            context = *data.processContext;

        tresult result = kResultOk;
        for (int32 done = 0; done < data.numSamples; done += maximum)
        {
            int32 const length = std::min(maximum, data.numSamples - done);
            auto shift = [&](Vst::AudioBusBuffers const* from, Vst::AudioBusBuffers* to,
                             void*(*channels)[maximumChannels], int32 buses) {
                for (int32 b = 0; b < buses; ++b)
                {
                    to[b] = from[b];
                    for (int32 c = 0; c < from[b].numChannels; ++c)
                    {
                        if (doubles)
                            channels[b][c] =
                                from[b].channelBuffers64[c] != nullptr ? from[b].channelBuffers64[c] + done : nullptr;
                        else
                            channels[b][c] =
                                from[b].channelBuffers32[c] != nullptr ? from[b].channelBuffers32[c] + done : nullptr;
                    }
                    if (doubles)
                        to[b].channelBuffers64 = reinterpret_cast<Vst::Sample64**>(channels[b]);
                    else
                        to[b].channelBuffers32 = reinterpret_cast<Vst::Sample32**>(channels[b]);
                }
            };
            shift(data.inputs, inputs, inputChannels, data.numInputs);
            shift(data.outputs, outputs, outputChannels, data.numOutputs);

            EventListSlice events(data.inputEvents, done, length);
            Vst::ProcessData stretch = data;
            stretch.numSamples = length;
            stretch.inputs = data.numInputs > 0 ? inputs : nullptr;
            stretch.outputs = data.numOutputs > 0 ? outputs : nullptr;
            stretch.inputEvents = data.inputEvents != nullptr ? &events : nullptr;
            stretch.inputParameterChanges = done == 0 ? data.inputParameterChanges : nullptr;
            if (data.processContext != nullptr)
            {
                stretch.processContext = &context;
                if (done > 0)
                {
                    context.projectTimeSamples += maximum;
                    context.continousTimeSamples += maximum;
                }
            }
            result = processor->process(stretch);
            if (result != kResultOk)
                break;
            // The wrapper reports silence per stretch; the host's block is silent only where
            // every stretch was.
            for (int32 b = 0; b < data.numOutputs; ++b)
                data.outputs[b].silenceFlags =
                    done == 0 ? outputs[b].silenceFlags : (data.outputs[b].silenceFlags & outputs[b].silenceFlags);
        }
        return result;
    }

    //==================================================================================================
    int32 PLUGIN_API getUnitCount() override { return units->getUnitCount(); }
    tresult PLUGIN_API getUnitInfo(int32 unitIndex, Vst::UnitInfo& info) override
    {
        return units->getUnitInfo(unitIndex, info);
    }
    int32 PLUGIN_API getProgramListCount() override { return units->getProgramListCount(); }
    tresult PLUGIN_API getProgramListInfo(int32 listIndex, Vst::ProgramListInfo& info) override
    {
        return units->getProgramListInfo(listIndex, info);
    }
    tresult PLUGIN_API getProgramName(Vst::ProgramListID listId, int32 programIndex, Vst::String128 name) override
    {
        return units->getProgramName(listId, programIndex, name);
    }
    tresult PLUGIN_API getProgramInfo(Vst::ProgramListID listId, int32 programIndex, Vst::CString attributeId,
                                      Vst::String128 attributeValue) override
    {
        return units->getProgramInfo(listId, programIndex, attributeId, attributeValue);
    }
    tresult PLUGIN_API hasProgramPitchNames(Vst::ProgramListID listId, int32 programIndex) override
    {
        return units->hasProgramPitchNames(listId, programIndex);
    }
    tresult PLUGIN_API getProgramPitchName(Vst::ProgramListID listId, int32 programIndex, int16 midiPitch,
                                           Vst::String128 name) override
    {
        return units->getProgramPitchName(listId, programIndex, midiPitch, name);
    }
    Vst::UnitID PLUGIN_API getSelectedUnit() override { return units->getSelectedUnit(); }
    tresult PLUGIN_API selectUnit(Vst::UnitID unitId) override { return units->selectUnit(unitId); }
    tresult PLUGIN_API getUnitByBus(Vst::MediaType type, Vst::BusDirection dir, int32 busIndex, int32 channel,
                                    Vst::UnitID& unitId) override
    {
        return units->getUnitByBus(type, dir, busIndex, channel, unitId);
    }
    tresult PLUGIN_API setUnitProgramData(int32 listOrUnitId, int32 programIndex, IBStream* data) override
    {
        return units->setUnitProgramData(listOrUnitId, programIndex, data);
    }

    //==================================================================================================
    tresult PLUGIN_API connect(Vst::IConnectionPoint* other) override { return connection->connect(other); }
    tresult PLUGIN_API disconnect(Vst::IConnectionPoint* other) override { return connection->disconnect(other); }
    tresult PLUGIN_API notify(Vst::IMessage* message) override { return connection->notify(message); }

    uint32 PLUGIN_API getProcessContextRequirements() override
    {
        return contextRequirements->getProcessContextRequirements();
    }

private:
    ~GuardedComponent() = default;

    InterfacePtr<Vst::IComponent> component;
    InterfacePtr<Vst::IAudioProcessor> processor;
    InterfacePtr<Vst::IUnitInfo> units;
    std::atomic<int32> maximumBlockSize{0};
    InterfacePtr<Vst::IConnectionPoint> connection;
    InterfacePtr<Vst::IProcessContextRequirements> contextRequirements;
    std::atomic<uint32> references{1};
};

/** The wrapper's factory, handing out the component behind GuardedComponent. */
class GuardedFactory final : public IPluginFactory3
{
public:
    /** Takes over the reference `wrapped` comes with. */
    explicit GuardedFactory(IPluginFactory* wrapped) noexcept
        : factory(wrapped),
          factory2(wrapped, IPluginFactory2_iid),
          factory3(wrapped, IPluginFactory3_iid)
    {
        for (int32 i = 0; i < factory->countClasses(); ++i)
        {
            PClassInfo info{};
            if (factory->getClassInfo(i, &info) == kResultOk && std::strcmp(info.category, kVstAudioEffectClass) == 0)
            {
                std::memcpy(componentClass, info.cid, sizeof(TUID));
                hasComponentClass = true;
            }
        }
    }

    tresult PLUGIN_API queryInterface(TUID const iid, void** obj) override
    {
        if (obj == nullptr)
            return kInvalidArgument;
        *obj = nullptr;
        if (sameIid(iid, FUnknown_iid) || sameIid(iid, IPluginFactory_iid)
            || (sameIid(iid, IPluginFactory2_iid) && factory2.get() != nullptr)
            || (sameIid(iid, IPluginFactory3_iid) && factory3.get() != nullptr))
        {
            *obj = static_cast<IPluginFactory3*>(this);
            addRef();
            return kResultOk;
        }
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return ++references; }
    uint32 PLUGIN_API release() override
    {
        uint32 const left = --references;
        if (left == 0)
            delete this;
        return left;
    }

    tresult PLUGIN_API getFactoryInfo(PFactoryInfo* info) override { return factory->getFactoryInfo(info); }
    int32 PLUGIN_API countClasses() override { return factory->countClasses(); }
    tresult PLUGIN_API getClassInfo(int32 index, PClassInfo* info) override
    {
        return factory->getClassInfo(index, info);
    }
    tresult PLUGIN_API getClassInfo2(int32 index, PClassInfo2* info) override
    {
        return factory2.get() != nullptr ? factory2->getClassInfo2(index, info) : kNotImplemented;
    }
    tresult PLUGIN_API getClassInfoUnicode(int32 index, PClassInfoW* info) override
    {
        return factory3.get() != nullptr ? factory3->getClassInfoUnicode(index, info) : kNotImplemented;
    }
    tresult PLUGIN_API setHostContext(FUnknown* context) override
    {
        return factory3.get() != nullptr ? factory3->setHostContext(context) : kNotImplemented;
    }

    tresult PLUGIN_API createInstance(FIDString cid, FIDString iid, void** obj) override
    {
        if (cid == nullptr || iid == nullptr || obj == nullptr)
            return kInvalidArgument;
        if (!hasComponentClass || std::memcmp(cid, componentClass, sizeof(TUID)) != 0)
            return factory->createInstance(cid, iid, obj);

        *obj = nullptr;
        void* created = nullptr;
        tresult const made = factory->createInstance(cid, reinterpret_cast<FIDString>(Vst::IComponent_iid), &created);
        if (made != kResultOk || created == nullptr)
            return made != kResultOk ? made : kNoInterface;
        auto* const wrapped = static_cast<Vst::IComponent*>(created);
        auto* const guarded = new GuardedComponent(wrapped);
        wrapped->release(); // the guard holds its own references
        if (!guarded->isComplete())
        {
            guarded->release();
            return kNoInterface;
        }
        TUID wanted;
        std::memcpy(wanted, iid, sizeof(TUID));
        tresult const answer = guarded->queryInterface(wanted, obj);
        guarded->release();
        return answer;
    }

private:
    ~GuardedFactory()
    {
        if (factory != nullptr)
            factory->release();
    }

    IPluginFactory* factory;
    InterfacePtr<IPluginFactory2> factory2;
    InterfacePtr<IPluginFactory3> factory3;
    TUID componentClass{};
    bool hasComponentClass = false;
    std::atomic<uint32> references{1};
};

} // namespace

// ipluginbase.h declared the wrapper's entry point under the name the build gave it.
#undef GetPluginFactory

extern "C" SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory();

extern "C" SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory()
{
    IPluginFactory* const wrapped = tavrelWrappedGetPluginFactory();
    if (wrapped == nullptr)
        return nullptr;
    return new GuardedFactory(wrapped);
}

// Under test: Host.
// The host bridge as a host sees it: the bridge's test application built as a VST3 bundle and
// loaded through JUCE's VST3 hosting (name, buses, parameters and their texts, the program list,
// block processing, state through the wrapper), and the class identifiers the plug-in's own
// bundle reports from its class factory.

#include "../OfflineHost.h"

#include "tavrel_audio/juce_ext/VST3ClassIds.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#pragma GCC diagnostic ignored "-Wpedantic"
#endif
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstunits.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{

namespace ids = Tavrel::juce_ext::VST3ClassIds;

const juce::File pluginBundle{juce::String(VELMORA_VST3_BUNDLE)};
const juce::File testBundle{juce::String(TAVREL_BRIDGE_TEST_VST3_BUNDLE)};

constexpr int numOwnParameters = 4;
constexpr int modeParameter = 3;

std::string hex(const void* bytes)
{
    std::string text;
    char byte[3];
    for (int i = 0; i < 16; ++i)
    {
        std::snprintf(byte, sizeof(byte), "%02X", static_cast<unsigned>(static_cast<const unsigned char*>(bytes)[i]));
        text += byte;
    }
    return text;
}

std::string hex(const ids::Id& id)
{
    return hex(id.data());
}

// The component of a hosted VST3 instance.
Steinberg::Vst::IComponent* componentOf(juce::AudioPluginInstance& instance)
{
    struct Visitor : juce::ExtensionsVisitor
    {
        void visitVST3Client(const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    } visitor;
    instance.getExtensions(visitor);
    return visitor.component;
}

juce::String fromString128(const Steinberg::Vst::String128 text)
{
    return juce::String(juce::CharPointer_UTF16(reinterpret_cast<const juce::CharPointer_UTF16::CharType*>(text)));
}

// Sets flush-to-zero and denormals-are-zero off on this thread for its lifetime, so that what the
// plug-in sees inside a block is the bridge's doing, not the host's.
struct DenormalsOffOnHostThread
{
    DenormalsOffOnHostThread() : saved(_mm_getcsr()) { _mm_setcsr(saved & ~0x8040u); }
    ~DenormalsOffOnHostThread() { _mm_setcsr(saved); }
    unsigned saved;
};

struct Loaded
{
    offline_host::Host host;
    juce::AudioPluginInstance* plugin = nullptr;
};

} // namespace

//======================================================================================================
// The plug-in's own bundle

TEST(BridgeBundle, ThePluginsClassFactoryReportsTheFixedIdentifiers)
{
    offline_host::Host host;
    ASSERT_EQ(host.load(pluginBundle, 48000.0, 512), juce::String());

    // JUCE's hosting has loaded and initialised the module; ask its factory directly.
    // The bundle holds one architecture folder ("x86_64-linux" here), named by the build machine.
    const auto architectures =
        pluginBundle.getChildFile("Contents").findChildFiles(juce::File::findDirectories, false, "*-linux");
    ASSERT_EQ(architectures.size(), 1) << pluginBundle.getFullPathName();
    const auto library = architectures.getFirst().getChildFile(pluginBundle.getFileNameWithoutExtension() + ".so");
    void* const module = dlopen(library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(module, nullptr) << library.getFullPathName();
    using GetFactory = Steinberg::IPluginFactory* (*)();
    const auto getFactory = reinterpret_cast<GetFactory>(dlsym(module, "GetPluginFactory"));
    ASSERT_NE(getFactory, nullptr);
    Steinberg::IPluginFactory* const factory = getFactory();
    ASSERT_NE(factory, nullptr);

    std::string component, controller;
    std::vector<std::string> all;
    for (Steinberg::int32 i = 0; i < factory->countClasses(); ++i)
    {
        Steinberg::PClassInfo info{};
        ASSERT_EQ(factory->getClassInfo(i, &info), Steinberg::kResultOk);
        all.push_back(hex(info.cid));
        if (std::strcmp(info.category, kVstAudioEffectClass) == 0)
            component = hex(info.cid);
        else if (std::strcmp(info.category, kVstComponentControllerClass) == 0)
            controller = hex(info.cid);
    }
    factory->release();
    dlclose(module);

    EXPECT_EQ(component, hex(ids::componentId()));
    EXPECT_EQ(controller, hex(ids::controllerId()));
    // JUCE 7's wrapper declares no compatibility class: that identifier is nowhere in the factory.
    EXPECT_EQ(std::count(all.begin(), all.end(), hex(ids::compatibilityId())), 0);

    // The component names its controller and answers the audio processor interface.
    Steinberg::Vst::IComponent* const vstComponent = componentOf(*host.instance());
    ASSERT_NE(vstComponent, nullptr);
    Steinberg::TUID controllerClass{};
    ASSERT_EQ(vstComponent->getControllerClassId(controllerClass), Steinberg::kResultOk);
    EXPECT_EQ(hex(controllerClass), hex(ids::controllerId()));

    Steinberg::TUID processorIid;
    std::memcpy(processorIid, ids::processorId().data(), 16);
    void* processor = nullptr;
    ASSERT_EQ(vstComponent->queryInterface(processorIid, &processor), Steinberg::kResultOk);
    ASSERT_NE(processor, nullptr);
    static_cast<Steinberg::FUnknown*>(processor)->release();

    // An identifier one byte off is refused, so the answer above is not a blanket yes.
    processorIid[15] = static_cast<Steinberg::int8>(processorIid[15] ^ 1);
    processor = nullptr;
    EXPECT_NE(vstComponent->queryInterface(processorIid, &processor), Steinberg::kResultOk);
    EXPECT_EQ(processor, nullptr);
}

//======================================================================================================
// The test application's bundle

TEST(BridgeBundle, NameBusesAndMidi)
{
    offline_host::Host host;
    ASSERT_EQ(host.load(testBundle, 48000.0, 512), juce::String());
    const auto r = host.report();
    EXPECT_EQ(r.name, juce::String("Brevanti Lumo OD"));
    EXPECT_EQ(r.numInputBuses, 1);
    EXPECT_EQ(r.numOutputBuses, 1);
    EXPECT_EQ(r.mainInputChannels, 2);
    EXPECT_EQ(r.mainOutputChannels, 2);
    EXPECT_TRUE(r.acceptsMidi);
    EXPECT_FALSE(r.producesMidi);
    // The bus layout the application declares, before the host changes anything.
    const auto layout = host.instance()->getBusesLayout();
    EXPECT_EQ(layout.getMainInputChannelSet(), juce::AudioChannelSet::stereo());
    EXPECT_EQ(layout.getMainOutputChannelSet(), juce::AudioChannelSet::stereo());
}

TEST(BridgeBundle, ParametersTheirTextsAndChoices)
{
    offline_host::Host host;
    ASSERT_EQ(host.load(testBundle, 48000.0, 512), juce::String());
    const auto& parameters = host.instance()->getParameters();
    ASSERT_GE(parameters.size(), numOwnParameters);

    // The application's parameters come first, in program order; the wrapper's own (bypass, the
    // MIDI controller emulation) follow and carry none of their names.
    const char* const names[numOwnParameters] = {"Gain", "Level", "Delay", "Mode"};
    const float defaults[numOwnParameters] = {0.5f, 0.25f, 0.1f, 0.0f};
    for (int i = 0; i < numOwnParameters; ++i)
    {
        EXPECT_EQ(parameters[i]->getName(100), juce::String(names[i])) << i;
        EXPECT_NEAR(parameters[i]->getDefaultValue(), defaults[i], 1.0e-6f) << i;
        EXPECT_NEAR(parameters[i]->getValue(), defaults[i], 1.0e-6f) << i;
    }
    for (int i = numOwnParameters; i < parameters.size(); ++i)
        for (const char* name : names)
            EXPECT_NE(parameters[i]->getName(100), juce::String(name)) << i;

    struct TextCase
    {
        int parameter;
        float value;
        const char* text;
    };
    const TextCase texts[] = {
        {0, 0.5f, "0.50 "}, // 0..1, two decimals, no unit: the number and one space
        {1, 0.0f, "0.00 "}, {1, 1.0f, "1.00 "},  {2, 0.123456f, "123.46 ms"}, {2, 0.1f, "100.00 ms"},
        {3, 0.0f, "Clean"}, {3, 0.5f, "Crunch"}, {3, 1.0f, "Lead"},
    };
    for (const auto& c : texts)
        EXPECT_EQ(parameters[c.parameter]->getText(c.value, 1024), juce::String(c.text))
            << parameters[c.parameter]->getName(100) << " at " << c.value;

    // The choice is discrete with one step per label; the continuous ones are not.
    EXPECT_TRUE(parameters[modeParameter]->isDiscrete());
    EXPECT_EQ(parameters[modeParameter]->getNumSteps(), 3);
    for (int i = 0; i < modeParameter; ++i)
        EXPECT_FALSE(parameters[i]->isDiscrete()) << i;
}

TEST(BridgeBundle, OneProgramNamedDefault)
{
    offline_host::Host host;
    ASSERT_EQ(host.load(testBundle, 48000.0, 512), juce::String());
    Steinberg::Vst::IComponent* const component = componentOf(*host.instance());
    ASSERT_NE(component, nullptr);

    Steinberg::Vst::IUnitInfo* units = nullptr;
    ASSERT_EQ(component->queryInterface(Steinberg::Vst::IUnitInfo_iid, reinterpret_cast<void**>(&units)),
              Steinberg::kResultOk);
    ASSERT_NE(units, nullptr);
    EXPECT_EQ(units->getProgramListCount(), 1);
    Steinberg::Vst::ProgramListInfo list{};
    ASSERT_EQ(units->getProgramListInfo(0, list), Steinberg::kResultOk);
    EXPECT_EQ(list.programCount, 1);
    Steinberg::Vst::String128 name{};
    ASSERT_EQ(units->getProgramName(list.id, 0, name), Steinberg::kResultOk);
    EXPECT_EQ(fromString128(name), juce::String("Default"));
    units->release();

    // With a single program the wrapper publishes no program-change parameter, so JUCE's host
    // lists no program to switch to; asking for one changes nothing.
    EXPECT_LE(host.numPrograms(), 1);
    host.selectProgram(0);
    EXPECT_NEAR(host.instance()->getParameters()[0]->getValue(), 0.5f, 1.0e-6f);
}

TEST(BridgeBundle, BlocksClearSurplusOutputsAndRunWithDenormalsOff)
{
    struct LayoutCase
    {
        const char* what;
        juce::AudioChannelSet input;
        bool probe;
    };
    const LayoutCase cases[] = {
        {"stereo in, pass-through", juce::AudioChannelSet::stereo(), false},
        {"mono in, pass-through", juce::AudioChannelSet::mono(), false},
        {"stereo in, probe", juce::AudioChannelSet::stereo(), true},
        {"mono in, probe", juce::AudioChannelSet::mono(), true},
    };
    constexpr int blockSize = 64;

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        offline_host::Host host;
        ASSERT_EQ(host.load(testBundle, 48000.0, blockSize), juce::String());
        auto& plugin = *host.instance();
        auto layout = plugin.getBusesLayout();
        layout.inputBuses.getReference(0) = c.input;
        ASSERT_TRUE(plugin.setBusesLayout(layout));
        host.prepare(48000.0, blockSize);
        plugin.getParameters()[modeParameter]->setValueNotifyingHost(c.probe ? 1.0f : 0.0f);

        const int numIn = plugin.getTotalNumInputChannels();
        const int numOut = plugin.getTotalNumOutputChannels();
        ASSERT_EQ(numIn, c.input.size());
        ASSERT_EQ(numOut, 2);

        // Several blocks: from the second on, what the previous block left in the wrapper's
        // buffers must not reach the hook.
        for (int block = 0; block < 3; ++block)
        {
            juce::AudioBuffer<float> buffer(2, blockSize);
            // Inputs carry a signal; a channel that is output only starts with rubbish in it.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample(ch, i, ch < numIn ? 0.25f + 0.001f * float(i) : 0.5f);
            juce::MidiBuffer midi;
            {
                DenormalsOffOnHostThread off;
                plugin.processBlock(buffer, midi);
                // The bridge restores the host's floating-point state after the block.
                EXPECT_EQ(_mm_getcsr() & 0x8040u, 0u);
            }

            SCOPED_TRACE("block " + std::to_string(block));
            const int firstPassed = c.probe ? 4 : 0;
            for (int i = firstPassed; i < blockSize; ++i)
                ASSERT_EQ(buffer.getSample(0, i), 0.25f + 0.001f * float(i)) << i;
            // An output-only channel is silent, or, in probe mode, carries the plug-in's 0.5 that
            // the bridge must clear again before the next block's hook.
            const float surplus = c.probe ? 0.5f : 0.0f;
            for (int i = 0; i < blockSize; ++i)
                ASSERT_EQ(buffer.getSample(1, i), numIn > 1 ? 0.25f + 0.001f * float(i) : surplus) << i;
            if (c.probe)
            {
                EXPECT_EQ(buffer.getSample(0, 0), 1.0f) << "flush-to-zero inside the block";
                EXPECT_EQ(buffer.getSample(0, 1), 1.0f) << "denormals-are-zero inside the block";
                EXPECT_EQ(buffer.getSample(0, 2), 1.0f) << "a denormal product flushed";
                EXPECT_EQ(buffer.getSample(0, 3), 1.0f) << "surplus outputs silent before the hook";
            }
        }
    }
}

TEST(BridgeBundle, StateGoesThroughTheWrapperAndBack)
{
    juce::MemoryBlock state;
    {
        offline_host::Host source;
        ASSERT_EQ(source.load(testBundle, 48000.0, 512), juce::String());
        auto& parameters = source.instance()->getParameters();
        parameters[0]->setValueNotifyingHost(0.125f);
        parameters[2]->setValueNotifyingHost(0.75f);
        parameters[modeParameter]->setValueNotifyingHost(0.5f);
        source.instance()->getStateInformation(state);
    }
    ASSERT_GT(state.getSize(), 0u);

    // The component's part is the VST2-compatible form: the "VstW" header (size 8, version 1, not
    // bypassed), then the 160-byte "CcnK"/"FBCh" bank header naming this plug-in, whose sizes
    // account for exactly the bytes after it, then the bridge's own chunk.
    {
        const auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize()));
        ASSERT_NE(xml, nullptr);
        const auto* const component = xml->getChildByName("IComponent");
        ASSERT_NE(component, nullptr);
        juce::MemoryBlock bytes;
        ASSERT_TRUE(bytes.fromBase64Encoding(component->getAllSubText()));
        constexpr size_t vstwHeader = 16, bankHeader = 160;
        ASSERT_GT(bytes.getSize(), vstwHeader + bankHeader);
        const auto* const data = static_cast<const char*>(bytes.getData());
        const auto word = [data](size_t at) { return juce::ByteOrder::bigEndianInt(data + at); };
        const auto chunkSize = static_cast<juce::uint32>(bytes.getSize() - vstwHeader - bankHeader);

        struct Field
        {
            const char* what;
            size_t at;
            juce::uint32 expected;
        };
        const Field fields[] = {
            {"VstW", 0, ids::fourCharCode("VstW")},
            {"VstW header size", 4, 8},
            {"VstW version", 8, 1},
            {"bypass", 12, 0},
            {"CcnK", 16, ids::fourCharCode("CcnK")},
            {"bank size after its first two fields", 20, static_cast<juce::uint32>(bankHeader - 8) + chunkSize},
            {"FBCh", 24, ids::fourCharCode("FBCh")},
            {"bank version", 28, 2},
            {"plug-in id", 32, ids::fourCharCode("Tbrt")},
            {"chunk size", vstwHeader + 156, chunkSize},
        };
        for (const auto& f : fields)
            EXPECT_EQ(word(f.at), f.expected) << f.what;
        EXPECT_EQ(data[vstwHeader + bankHeader], '{') << "the bridge's chunk follows the bank header";
    }

    offline_host::Host target;
    ASSERT_EQ(target.load(testBundle, 48000.0, 512), juce::String());
    target.instance()->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    const auto& parameters = target.instance()->getParameters();
    EXPECT_NEAR(parameters[0]->getValue(), 0.125f, 1.0e-6f);
    EXPECT_NEAR(parameters[1]->getValue(), 0.25f, 1.0e-6f);
    EXPECT_NEAR(parameters[2]->getValue(), 0.75f, 1.0e-6f);
    EXPECT_EQ(parameters[modeParameter]->getText(parameters[modeParameter]->getValue(), 100), juce::String("Crunch"));
}

// Under test: Host.
// Component states given to the built bundles through the VST3 interface, as a host restoring a
// session does: states written by the first release load, crafted ones are refused and leave the
// plug-in's state as it was, and the edit controller reads nothing from what it is given.

#include "../OfflineHost.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#endif
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <public.sdk/source/common/memorystream.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{

using Bytes = std::vector<unsigned char>;

const juce::File pluginBundle{juce::String(VELMORA_VST3_BUNDLE)};
const juce::File testBundle{juce::String(TAVREL_BRIDGE_TEST_VST3_BUNDLE)};
const juce::File fixtures{juce::String(OFFLINE_HOST_TEST_DATA_DIR)};

constexpr std::size_t bank = 16; // where the bank header starts in a stored state

Bytes fixture(const char* name)
{
    juce::MemoryBlock block;
    fixtures.getChildFile(name).loadFileAsData(block);
    const auto* p = static_cast<const unsigned char*>(block.getData());
    return Bytes(p, p + block.getSize());
}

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

Steinberg::tresult setState(Steinberg::Vst::IComponent& component, Bytes state)
{
    state.reserve(state.size() + 1); // a zero-length block still has an address
    Steinberg::MemoryStream stream(state.data(), static_cast<Steinberg::TSize>(state.size()));
    return component.setState(&stream);
}

Bytes stateOf(Steinberg::Vst::IComponent& component)
{
    Steinberg::MemoryStream stream;
    EXPECT_EQ(component.getState(&stream), Steinberg::kResultOk);
    const auto* p = reinterpret_cast<const unsigned char*>(stream.getData());
    return Bytes(p, p + stream.getSize());
}

void setBig(Bytes& b, std::size_t at, juce::uint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

/** The host's whole state of an instance with its component part replaced by `component`. */
juce::MemoryBlock hostStateWithComponent(juce::AudioPluginInstance& instance, const Bytes& component)
{
    juce::MemoryBlock state;
    instance.getStateInformation(state);
    auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize()));
    EXPECT_NE(xml, nullptr);
    if (xml == nullptr || xml->getChildByName("IComponent") == nullptr)
        return {};
    auto* const part = xml->getChildByName("IComponent");
    part->deleteAllTextElements();
    part->addTextElement(juce::MemoryBlock(component.data(), component.size()).toBase64Encoding());
    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary(*xml, result);
    return result;
}

struct Crafted
{
    std::string what;
    Bytes state;
};

/** Crafted states made from a stored one (`good`: "VstW" header, bank header, chunk with the
    wrapper's private data at its end). */
std::vector<Crafted> craftedFrom(const Bytes& good)
{
    if (good.size() < bank + 160 + 31)
    {
        ADD_FAILURE() << "the stored state is too short to craft from";
        return {};
    }
    auto with = [&good](std::size_t at, juce::uint32 v) {
        Bytes s = good;
        setBig(s, at, v);
        return s;
    };
    Bytes shortHuge(good.begin(), good.begin() + 16);
    setBig(shortHuge, 4, 0x7FFFFFF0);
    Bytes privateSizeHuge = good;
    std::fill(privateSizeHuge.end() - 23, privateSizeHuge.end() - 15, static_cast<unsigned char>(0xFF));
    // The private tree's property count made four bytes long, so the next bytes ("\xFFByp") give
    // about 1.9e9 (the tree starts after the 8 zero bytes that follow the plug-in's chunk, and
    // its type name "JUCEPrivateData" ends 16 bytes on).
    Bytes propertiesHuge = good;
    {
        const std::size_t treeSize = propertiesHuge[good.size() - 23];
        const std::size_t countAt = good.size() - 23 - treeSize + 16;
        propertiesHuge[countAt] = 0x04;
        propertiesHuge[countAt + 1] = 0xFF;
    }
    Bytes presetFile(48, 0);
    std::memcpy(presetFile.data(), "VST3", 4);
    presetFile[40] = 0xF0;
    presetFile[43] = 0x7F;

    std::vector<Crafted> crafted = {
        {"VstW and a huge header length, 16 bytes", shortHuge},
        {"VstW header length past the end", with(4, static_cast<juce::uint32>(good.size()))},
        {"VstW header length negative", with(4, 0xFFFFFFF8u)},
        {"bank header truncated", Bytes(good.begin(), good.begin() + bank + 100)},
        {"bank header alone, truncated", Bytes(good.begin() + bank, good.begin() + bank + 100)},
        {"chunk size negative", with(bank + 156, 0x80000000u)},
        {"chunk size huge", with(bank + 156, 0x7FFFFFFF)},
        {"chunk size one past the end", with(bank + 156, static_cast<juce::uint32>(good.size() - bank - 160 + 1))},
        {"bank of another plug-in", with(bank + 16, 0x41414141)},
        {"private data size huge", privateSizeHuge},
        {"private data property count of about 1.9e9", propertiesHuge},
        {"preset file whose chunk list lies past the end", presetFile},
    };
    for (std::size_t n = 4; n < good.size(); n += 7)
        crafted.push_back({"the stored state cut to " + std::to_string(n) + " bytes",
                           Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n))});
    return crafted;
}

} // namespace

TEST(BundleState, StatesWrittenByTheFirstReleaseStillLoad)
{
    offline_host::Host host;
    ASSERT_EQ(host.load(testBundle, 48000.0, 512), juce::String());
    auto& instance = *host.instance();
    const Bytes stored = fixture("bridge-test-component-1.0.0.state");
    ASSERT_GT(stored.size(), bank + 160);

    // Through the interface: taken, and what the component gives back is the same state.
    Steinberg::Vst::IComponent* const component = componentOf(instance);
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(setState(*component, stored), Steinberg::kResultOk);
    EXPECT_EQ(stateOf(*component), stored);

    // As a host restores a session: the parameters and the bypass come back.
    offline_host::Host fresh;
    ASSERT_EQ(fresh.load(testBundle, 48000.0, 512), juce::String());
    const auto session = hostStateWithComponent(*fresh.instance(), stored);
    fresh.instance()->setStateInformation(session.getData(), static_cast<int>(session.getSize()));
    const auto& parameters = fresh.instance()->getParameters();
    EXPECT_NEAR(parameters[0]->getValue(), 0.125f, 1.0e-6f);
    EXPECT_NEAR(parameters[2]->getValue(), 0.75f, 1.0e-6f);
    EXPECT_EQ(parameters[3]->getText(parameters[3]->getValue(), 100), juce::String("Crunch"));
    ASSERT_NE(fresh.instance()->getBypassParameter(), nullptr);
    EXPECT_EQ(fresh.instance()->getBypassParameter()->getValue(), 1.0f);

    // The plug-in's own bundle: the state of the first release (the bypass only, an empty chunk)
    // loads and leaves the application's own state in place; the state it then gives back loads
    // into a fresh instance and comes back unchanged.
    offline_host::Host plugin;
    ASSERT_EQ(plugin.load(pluginBundle, 48000.0, 512), juce::String());
    const Bytes pluginStored = fixture("plugin-component-1.0.0.state");
    Steinberg::Vst::IComponent* const pluginComponent = componentOf(*plugin.instance());
    ASSERT_NE(pluginComponent, nullptr);
    EXPECT_EQ(setState(*pluginComponent, pluginStored), Steinberg::kResultOk);
    EXPECT_NEAR(plugin.instance()->getParameters()[1]->getValue(), 0.175781f, 1.0e-5f);
    const Bytes current = stateOf(*pluginComponent);
    ASSERT_GT(current.size(), bank + 160);

    offline_host::Host again;
    ASSERT_EQ(again.load(pluginBundle, 48000.0, 512), juce::String());
    Steinberg::Vst::IComponent* const againComponent = componentOf(*again.instance());
    ASSERT_NE(againComponent, nullptr);
    EXPECT_EQ(setState(*againComponent, current), Steinberg::kResultOk);
    EXPECT_EQ(stateOf(*againComponent), current);
}

TEST(BundleState, CraftedStatesAreRefusedAndChangeNothing)
{
    offline_host::Host host;
    ASSERT_EQ(host.load(testBundle, 48000.0, 512), juce::String());
    Steinberg::Vst::IComponent* const component = componentOf(*host.instance());
    ASSERT_NE(component, nullptr);
    const Bytes before = stateOf(*component);

    for (const auto& c : craftedFrom(fixture("bridge-test-component-1.0.0.state")))
    {
        EXPECT_EQ(setState(*component, c.state), Steinberg::kResultFalse) << c.what;
        ASSERT_EQ(stateOf(*component), before) << c.what;
    }
    EXPECT_EQ(setState(*component, {}), Steinberg::kResultFalse) << "empty";

    // A valid frame around a chunk the plug-in's reader refuses: the wrapper takes the frame, the
    // reader ignores the chunk, and the state stays as it was.
    const char broken[] = "{ \"Parameters\" : [ { \"Gain\" : 7 ";
    ASSERT_GT(before.size(), bank + 160 + sizeof(broken));
    Bytes malformed = before;
    for (std::size_t i = 0; i + 1 < sizeof(broken); ++i)
        malformed.at(bank + 160 + i) = static_cast<unsigned char>(broken[i]);
    setState(*component, malformed);
    EXPECT_EQ(stateOf(*component), before);
}

TEST(BundleState, TheEditControllerReadsNothingFromAState)
{
    offline_host::Host host;
    ASSERT_EQ(host.load(testBundle, 48000.0, 512), juce::String());
    const auto architectures =
        testBundle.getChildFile("Contents").findChildFiles(juce::File::findDirectories, false, "*-linux");
    ASSERT_EQ(architectures.size(), 1);
    const auto library = architectures.getFirst().getChildFile(testBundle.getFileNameWithoutExtension() + ".so");
    void* const module = dlopen(library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(module, nullptr);
    using GetFactory = Steinberg::IPluginFactory* (*)();
    const auto getFactory = reinterpret_cast<GetFactory>(dlsym(module, "GetPluginFactory"));
    ASSERT_NE(getFactory, nullptr);
    Steinberg::IPluginFactory* const factory = getFactory();
    ASSERT_NE(factory, nullptr);

    Steinberg::Vst::IEditController* controller = nullptr;
    for (Steinberg::int32 i = 0; i < factory->countClasses() && controller == nullptr; ++i)
    {
        Steinberg::PClassInfo info{};
        ASSERT_EQ(factory->getClassInfo(i, &info), Steinberg::kResultOk);
        if (std::strcmp(info.category, kVstComponentControllerClass) == 0)
            factory->createInstance(info.cid, Steinberg::Vst::IEditController_iid,
                                    reinterpret_cast<void**>(&controller));
    }
    ASSERT_NE(controller, nullptr);
    ASSERT_EQ(controller->initialize(nullptr), Steinberg::kResultOk);

    std::vector<Crafted> crafted = craftedFrom(fixture("bridge-test-component-1.0.0.state"));
    crafted.push_back({"stored state", fixture("bridge-test-component-1.0.0.state")});
    for (const auto& c : crafted)
    {
        Bytes bytes = c.state;
        Steinberg::MemoryStream forState(bytes.data(), static_cast<Steinberg::TSize>(bytes.size()));
        EXPECT_NE(controller->setState(&forState), Steinberg::kResultOk) << c.what;
        Steinberg::int64 position = -1;
        forState.tell(&position);
        EXPECT_EQ(position, 0) << c.what;
        Steinberg::MemoryStream forComponentState(bytes.data(), static_cast<Steinberg::TSize>(bytes.size()));
        EXPECT_NE(controller->setComponentState(&forComponentState), Steinberg::kResultOk) << c.what;
        forComponentState.tell(&position);
        EXPECT_EQ(position, 0) << c.what;
    }
    controller->terminate();
    controller->release();
    factory->release();
    dlclose(module);
}

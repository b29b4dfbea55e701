// Feeds arbitrary bytes to a built VST3 bundle as a component state, through the VST3 interface
// a host uses: the module's factory makes the component and the edit controller, and each input
// goes to IComponent::setState and to the controller's setState and setComponentState. A state
// the component takes must come back from getState in a form it takes again.
//
// The bundle (its .vst3 folder) is named by the environment variable TAVREL_FUZZ_VST3_BUNDLE.
// The bundle is built without sanitizers, so faults inside it show as crashes, hangs (the
// fuzzer's -timeout) or excess memory (-rss_limit_mb / -malloc_limit_mb).

#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#endif
#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#include <dirent.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

using namespace Steinberg;

// The parameters decay to pointers, so the length has to come from the TUID type itself, which is
// the full 16-byte array.
bool sameIid(TUID const a, TUID const b) noexcept
{
    return std::memcmp(a, b, sizeof(TUID)) == 0;
}

/** A host's stream over a block of bytes: readable, writable (growing), seekable and sized. */
class ByteStream final : public IBStream, public ISizeableStream
{
public:
    ByteStream() = default;
    ByteStream(std::uint8_t const* data, std::size_t size) : bytes(data, data + size) {}

    tresult PLUGIN_API queryInterface(TUID const iid, void** obj) override
    {
        // FUnknown is reachable through both bases; answering it through IBStream each time gives
        // callers one stable identity pointer. No reference is added, as the stream does not count
        // them.
        if (sameIid(iid, FUnknown_iid) || sameIid(iid, IBStream_iid))
            *obj = static_cast<IBStream*>(this);
        else if (sameIid(iid, ISizeableStream_iid))
            *obj = static_cast<ISizeableStream*>(this);
        else
        {
            *obj = nullptr;
            return kNoInterface;
        }
        return kResultOk;
    }
    // The streams are local variables of the code that passes them on, so a release must not
    // delete them, and the count stays a constant 1.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API read(void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        if (numBytes < 0)
            return kInvalidArgument;
        // Position never exceeds the size, so the subtraction cannot wrap. A read at the end is
        // short but still succeeds: with 10 bytes and position 8, asking for 4 delivers 2 and
        // reports 2.
        std::size_t const n = std::min<std::size_t>(static_cast<std::size_t>(numBytes), bytes.size() - position);
        // An empty vector may have a null data pointer, which must not reach memcpy even with a
        // length of zero.
        if (n > 0)
            std::memcpy(buffer, bytes.data() + position, n);
        position += n;
        if (numBytesRead != nullptr)
            *numBytesRead = static_cast<int32>(n);
        return kResultOk;
    }
    tresult PLUGIN_API write(void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        if (numBytes < 0)
            return kInvalidArgument;
        auto const* p = static_cast<std::uint8_t const*>(buffer);
        // Grows only when the write passes the end, and otherwise overwrites in place: with 10
        // bytes and position 8, writing 4 replaces two, appends two and leaves size and position
        // at 12.
        if (bytes.size() < position + static_cast<std::size_t>(numBytes))
            bytes.resize(position + static_cast<std::size_t>(numBytes));
        std::copy(p, p + numBytes, bytes.begin() + static_cast<std::ptrdiff_t>(position));
        position += static_cast<std::size_t>(numBytes);
        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;
        return kResultOk;
    }
    tresult PLUGIN_API seek(int64 pos, int32 mode, int64* result) override
    {
        auto const size = static_cast<int64>(bytes.size());
        // Any mode other than set or current counts from the end.
        int64 const base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? static_cast<int64>(position) : size;
        // The end itself is a valid target, but nothing beyond it, which keeps the bound that
        // read() needs. A refused seek leaves the position as it was.
        if (base + pos < 0 || base + pos > size)
            return kInvalidArgument;
        position = static_cast<std::size_t>(base + pos);
        if (result != nullptr)
            *result = static_cast<int64>(position);
        return kResultOk;
    }
    tresult PLUGIN_API tell(int64* pos) override
    {
        *pos = static_cast<int64>(position);
        return kResultOk;
    }
    tresult PLUGIN_API getStreamSize(int64& size) override
    {
        size = static_cast<int64>(bytes.size());
        return kResultOk;
    }
    tresult PLUGIN_API setStreamSize(int64 size) override
    {
        // A negative size counts as zero. Shrinking pulls the position back to the new end, so
        // that read() can still subtract it from the size.
        bytes.resize(static_cast<std::size_t>(std::max<int64>(size, 0)));
        position = std::min(position, bytes.size());
        return kResultOk;
    }

    std::vector<std::uint8_t> bytes;

private:
    // Next byte to read or write, from 0 up to and including bytes.size().
    std::size_t position = 0;
};

struct Instances
{
    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
};

// Ends the whole process, so callers may use what they just checked without another branch. During
// a run libFuzzer reports the exit as a finding for the current input.
[[noreturn]] void fail(std::string const& why)
{
    std::fprintf(stderr, "bundle_fuzz_component_state: %s\n", why.c_str());
    std::exit(2);
}

/** The module inside a bundle folder: Contents/<architecture>-linux/<bundle name>.so. */
std::string moduleOf(std::string bundle)
{
    // With a trailing slash left on, the folder name taken below would be empty.
    while (bundle.size() > 1 && bundle.back() == '/')
        bundle.pop_back();
    // "out/Amp.vst3" gives the folder "Amp.vst3" and the name "Amp". Without any slash, npos + 1
    // wraps to 0 and the whole string is the folder.
    std::string const folder = bundle.substr(bundle.find_last_of('/') + 1);
    std::string const name = folder.substr(0, folder.rfind(".vst3"));
    std::string const contents = bundle + "/Contents";
    DIR* const dir = opendir(contents.c_str());
    if (dir == nullptr)
        fail("no Contents folder in " + bundle);
    std::string found;
    while (dirent* entry = readdir(dir))
    {
        std::string const e = entry->d_name;
        // The size test asks for at least one character before the suffix, as in "x86_64-linux".
        // If several folders match, the last one listed is used.
        if (e.size() > 6 && e.compare(e.size() - 6, 6, "-linux") == 0)
            found = contents + "/" + e + "/" + name + ".so";
    }
    closedir(dir);
    if (found.empty())
        fail("no *-linux folder in " + contents);
    return found;
}

// Loads the bundle and creates both objects on the first call, through the initialiser of a static
// local; later calls return the same pair. Each failed step ends the process, so a returned pair
// has two non-null, initialised pointers.
Instances& instances()
{
    static Instances made = [] {
        char const* const bundle = std::getenv("TAVREL_FUZZ_VST3_BUNDLE");
        if (bundle == nullptr || *bundle == 0)
            fail("set TAVREL_FUZZ_VST3_BUNDLE to the .vst3 folder to fuzz");
        std::string const path = moduleOf(bundle);
        // RTLD_NOW resolves the functions the module needs at load time, so a missing one is
        // reported here and not in the middle of a run.
        void* const module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr)
            fail(std::string("cannot load ") + path + ": " + dlerror());
        using Entry = bool (*)(void*);
        // The entry function is optional, but where it exists it has to run with the module handle
        // before the factory is fetched.
        if (auto const entry = reinterpret_cast<Entry>(dlsym(module, "ModuleEntry")))
            if (!entry(module))
                fail("ModuleEntry failed");
        using GetFactory = IPluginFactory* (*)();
        auto const getFactory = reinterpret_cast<GetFactory>(dlsym(module, "GetPluginFactory"));
        if (getFactory == nullptr)
            fail("no GetPluginFactory in " + path);
        IPluginFactory* const factory = getFactory();
        if (factory == nullptr)
            fail("no factory");

        Instances result;
        for (int32 i = 0; i < factory->countClasses(); ++i)
        {
            PClassInfo info{};
            if (factory->getClassInfo(i, &info) != kResultOk)
                continue;
            // The first class of each category wins. The result of createInstance is not looked
            // at, because a pointer that is still null is caught after the loop.
            if (std::strcmp(info.category, kVstAudioEffectClass) == 0 && result.component == nullptr)
                factory->createInstance(info.cid, Vst::IComponent_iid, reinterpret_cast<void**>(&result.component));
            else if (std::strcmp(info.category, kVstComponentControllerClass) == 0 && result.controller == nullptr)
                factory->createInstance(info.cid, Vst::IEditController_iid,
                                        reinterpret_cast<void**>(&result.controller));
        }
        // The created objects hold their own references, so the factory's can be given back.
        factory->release();
        if (result.component == nullptr || result.controller == nullptr)
            fail("the factory made no component or no controller");
        if (result.component->initialize(nullptr) != kResultOk || result.controller->initialize(nullptr) != kResultOk)
            fail("initialize failed");
        // Kept for the life of the process, as the module is.
        return result;
    }();
    return made;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Loading here makes a setup error stop the program before any input is tried.
    instances();
    return 0;
}

// The same component and controller serve each input, so what one input leaves in them is still
// there for the next. A refused state is a normal outcome; only a broken round trip calls fail().
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    Instances& made = instances();

    ByteStream state(data, size);
    tresult const taken = made.component->setState(&state);
    if (taken == kResultOk)
    {
        ByteStream written;
        if (made.component->getState(&written) != kResultOk)
            fail("a state was taken but none could be written");
        // Writing left the position at the end; without going back, the component would read an
        // empty state.
        written.seek(0, IBStream::kIBSeekSet, nullptr);
        if (made.component->setState(&written) != kResultOk)
            fail("the component refused the state it wrote itself");
    }

    // Each call gets a new stream, since reading moves the position. The controller's results are
    // ignored because it may refuse arbitrary bytes.
    ByteStream forController(data, size);
    made.controller->setState(&forController);
    ByteStream forComponentState(data, size);
    made.controller->setComponentState(&forComponentState);
    return 0;
}

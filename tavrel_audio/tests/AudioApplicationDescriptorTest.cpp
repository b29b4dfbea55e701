// The audio application descriptor: its defaults, its audio getters and setters, and the banks
// folder with its process-wide fallback.

#include "tavrel_audio/host/AudioApplicationDescriptor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdlib.h>
#include <string>
#include <system_error>

using namespace Tavrel;

namespace
{

/** An application's own descriptor, set up in its constructor as applications do. */
class OwnDescriptor : public AudioApplicationDescriptor
{
public:
    OwnDescriptor(char const* vendorName, char const* applicationName)
    {
        setVendor(vendorName);
        setName(applicationName);
        setVersion(1234);
    }
};

/** A fresh directory below the test's temporary folder, removed afterwards. */
struct ScratchFolder
{
    ScratchFolder()
    {
        std::string pattern = (std::filesystem::path(::testing::TempDir()) / "tavrel-descriptor-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr)
            path = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    File file(char const* child = nullptr) const
    {
        std::filesystem::path const p = child == nullptr ? path : path / child;
        return File(String(p.string().c_str()));
    }
    std::filesystem::path path;
};

} // namespace

TEST(AudioApplicationDescriptor, DefaultsAndTheAudioSetters)
{
    AudioApplicationDescriptor d;
    EXPECT_EQ(d.getNumInputChannels(), 2);
    EXPECT_EQ(d.getNumOutputChannels(), 2);
    EXPECT_FALSE(d.isDoublePrecision());
    EXPECT_TRUE(d.getProgramBanksExtension().equals("json"));
    // The base's values are untouched by the audio part.
    EXPECT_EQ(d.getVersion(), 100);
    EXPECT_EQ(d.getId(), 0);

    d.setNumInputChannels(1);
    d.setNumOutputChannels(6);
    d.setDoublePrecision(true);
    d.setProgramBanksExtension("bank");
    EXPECT_EQ(d.getNumInputChannels(), 1);
    EXPECT_EQ(d.getNumOutputChannels(), 6);
    EXPECT_TRUE(d.isDoublePrecision());
    EXPECT_TRUE(d.getProgramBanksExtension().equals("bank"));
    d.setDoublePrecision(false);
    EXPECT_FALSE(d.isDoublePrecision());

    // Each descriptor holds its own values.
    AudioApplicationDescriptor other;
    EXPECT_EQ(other.getNumOutputChannels(), 2);
    EXPECT_TRUE(other.getProgramBanksExtension().equals("json"));

    // The base's derived texts still follow its setters through the audio descriptor.
    OwnDescriptor own("Some Vendor", "Some Name");
    EXPECT_TRUE(own.getProductIdentifier().equals("com.somevendor.somename"));
    EXPECT_TRUE(own.getVersionAsString(true).equals("1.2.3.4"));
}

// The fallback is built once per process, so every case about it lives in this one test.
TEST(AudioApplicationDescriptor, BanksFolderAndTheSharedFallback)
{
    ScratchFolder scratch;
    File const existing = scratch.file();
    ASSERT_TRUE(existing.existsAsDirectory());

    // A folder that exists is the result, and asking for it builds no fallback.
    OwnDescriptor withFolder("Unused Vendor", "Unused Name");
    withFolder.setProgramBanksFolder(existing);
    EXPECT_EQ(withFolder.getProgramBanksFolder(), existing);

    // The first descriptor that falls back fixes the folder from its vendor and name.
    OwnDescriptor first("Tavrel Test Vendor", "Descriptor Test App");
    File const expected(String("${documents}/Tavrel Test Vendor/Descriptor Test App/Banks"));
    File const fallback = first.getProgramBanksFolder();
    EXPECT_EQ(fallback, expected);
    EXPECT_TRUE(fallback.getFullPath().endsWith("/Tavrel Test Vendor/Descriptor Test App/Banks"));
    EXPECT_FALSE(fallback.exists()); // not created here

    struct Case
    {
        char const* what;
        char const* vendor;
        char const* name;
        char const* folder; // below the scratch folder; null for none
        bool expectFallback;
    };
    Case const cases[] = {
        {"another vendor and name, no folder", "Other Vendor", "Other App", nullptr, true},
        {"a folder that does not exist", "Other Vendor", "Other App", "missing", true},
        {"the scratch folder itself", "Other Vendor", "Other App", "", false},
    };
    for (auto const& c : cases)
    {
        OwnDescriptor d(c.vendor, c.name);
        File const folder = c.folder == nullptr ? File() : (c.folder[0] == 0 ? existing : scratch.file(c.folder));
        if (c.folder != nullptr)
            d.setProgramBanksFolder(folder);
        EXPECT_EQ(d.getProgramBanksFolder(), c.expectFallback ? expected : folder) << c.what;
    }

    // Changing the first descriptor's identity afterwards does not move the fallback.
    first.setVendor("Renamed Vendor");
    first.setName("Renamed App");
    EXPECT_EQ(first.getProgramBanksFolder(), expected);

    // A folder that is removed falls back again; a file is not a folder.
    OwnDescriptor d("Other Vendor", "Other App");
    File const transient = scratch.file("transient");
    std::filesystem::create_directories(scratch.path / "transient");
    d.setProgramBanksFolder(transient);
    EXPECT_EQ(d.getProgramBanksFolder(), transient);
    std::filesystem::remove(scratch.path / "transient");
    EXPECT_EQ(d.getProgramBanksFolder(), expected);
    {
        std::ofstream(scratch.path / "plain-file") << "x";
    }
    d.setProgramBanksFolder(scratch.file("plain-file"));
    EXPECT_EQ(d.getProgramBanksFolder(), expected);
}

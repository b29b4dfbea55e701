/*
 * Holds an application's identity and keeps the texts derived from it in step with their source
 * fields. The setters for version, name and vendor store the new value and rebuild the dependent
 * texts at once, so the getters can return references to stored strings without composing
 * anything. A version given as dotted text is first packed into one integer and then takes the
 * same path as a numeric one.
 */
#include "tavrel_components/programs/ApplicationDescriptor.h"

#include "tavrel_core/text/StringTokenizer.h"

#include <cstdint>
#include <limits>

namespace Tavrel
{

namespace
{
char const* buildArchitecture()
{
#if defined(__x86_64__) || defined(_M_X64)
    return "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
    return "arm64";
#elif defined(__i386__) || defined(_M_IX86)
    return "i386";
#else
    return "unknown";
#endif
}

// Returns one of its two arguments by reference, so both must outlive the result; the getters pass
// members. The choice is made at each call, so an unset internal or short name follows later
// changes of the name.
String const& nameOr(String const& own, String const& fallback)
{
    return own.isNullOrEmpty() ? fallback : own;
}
} // namespace

ApplicationDescriptor::ApplicationDescriptor()
    : name("My Application"),
      description("My Application Description"),
      vendor("Tavrel Amps"),
      site("https://www.example.com"),
      email("contact@example.com"),
      versionString("0.1.0"),
      longVersionString("0.1.0.0"),
      fullProductDescriptor("My Application v0.1.0"),
      architecture(buildArchitecture()),
      internalId("0"),
      internalVersion("0.0.0")
{
    // The identifier is derived from the vendor and name set above. The version texts are spelled
    // out there instead, and must match the initial version number: 100 reads as 0.1.0 and
    // 0.1.0.0.
    updateProductIdentifier();
}

ApplicationDescriptor::~ApplicationDescriptor() = default;

bool ApplicationDescriptor::operator==(ApplicationDescriptor const& other) const
{
    return id == other.id && name.equals(other.name);
}

int ApplicationDescriptor::getId() const
{
    return id;
}
int ApplicationDescriptor::getVersion() const
{
    return version;
}
int ApplicationDescriptor::getNumParameters() const
{
    return numParameters;
}
String const& ApplicationDescriptor::getName() const
{
    return name;
}
String const& ApplicationDescriptor::getInternalName() const
{
    return nameOr(internalName, name);
}
String const& ApplicationDescriptor::getShortName() const
{
    return nameOr(shortName, name);
}
String const& ApplicationDescriptor::getDescription() const
{
    return description;
}
String const& ApplicationDescriptor::getVendor() const
{
    return vendor;
}
String const& ApplicationDescriptor::getSite() const
{
    return site;
}
String const& ApplicationDescriptor::getEmail() const
{
    return email;
}
String const& ApplicationDescriptor::getProductIdentifier() const
{
    return productIdentifier;
}
String const& ApplicationDescriptor::getFullProductDescriptor() const
{
    return fullProductDescriptor;
}
String const& ApplicationDescriptor::getVersionAsString(bool full) const
{
    return full ? longVersionString : versionString;
}
String const& ApplicationDescriptor::getInformations() const
{
    return informations;
}
String const& ApplicationDescriptor::getInternalId() const
{
    return internalId;
}
String const& ApplicationDescriptor::getInternalVersion() const
{
    return internalVersion;
}

void ApplicationDescriptor::setId(int newId)
{
    id = newId;
}

void ApplicationDescriptor::setVersion(int newVersion)
{
    version = newVersion;
    versionString = versionText(version, false);
    longVersionString = versionText(version, true);
    // Has to follow the two assignments above, because it reads versionString and would otherwise
    // show the previous version.
    updateFullProductDescriptor();
}

void ApplicationDescriptor::setNumParameters(int count)
{
    numParameters = count;
}

void ApplicationDescriptor::setName(String const& newName)
{
    name = newName;
    updateProductIdentifier();
    updateFullProductDescriptor();
}

void ApplicationDescriptor::setInternalName(String const& newName)
{
    internalName = newName;
}
void ApplicationDescriptor::setShortName(String const& newName)
{
    shortName = newName;
}
void ApplicationDescriptor::setDescription(String const& text)
{
    description = text;
}

void ApplicationDescriptor::setVendor(String const& newVendor)
{
    vendor = newVendor;
    updateProductIdentifier();
}

void ApplicationDescriptor::setSite(String const& text)
{
    site = text;
}
void ApplicationDescriptor::setEmail(String const& text)
{
    email = text;
}
void ApplicationDescriptor::setInformations(String const& text)
{
    informations = text;
}
void ApplicationDescriptor::setInternalId(String const& text)
{
    internalId = text;
}
void ApplicationDescriptor::setInternalVersion(String const& text)
{
    internalVersion = text;
}

void ApplicationDescriptor::setVersionFromString(String const& text)
{
    // Summed in 64 bits and limited to the int range, so absurd parts cannot overflow.
    std::int64_t sum = 0;
    std::int64_t weight = 1000;
    StringTokenizer tokens(text, '.', false);
    while (tokens.hasMoreTokens() && weight > 0)
    {
        sum += static_cast<std::int64_t>(tokens.nextToken().toInteger()) * weight;
        weight /= 10;
    }
    if (sum > std::numeric_limits<int>::max())
        sum = std::numeric_limits<int>::max();
    if (sum < std::numeric_limits<int>::min())
        sum = std::numeric_limits<int>::min();
    // Going through the virtual setter rebuilds the texts and lets a subclass that overrides
    // setVersion see this change too.
    setVersion(static_cast<int>(sum));
}

String ApplicationDescriptor::versionText(int v, bool full)
{
    // For 1234 the parts are 1234 / 1000 = 1, 234 / 100 = 2 and 34 / 10 = 3, with 4 left for the
    // long form. The major part is not cut to one digit, so 12345 gives 12.3.4.
    String text = String(v / 1000, "%i") + "." + String((v % 1000) / 100, "%i") + "." + String((v % 100) / 10, "%i");
    if (full)
        text = text + "." + String(v % 10, "%i");
    return text;
}

void ApplicationDescriptor::updateProductIdentifier()
{
    // Spaces and case are treated after joining, so vendor "My Co" and name "My App" give
    // com.myco.myapp.
    productIdentifier = (String("com.") + vendor + "." + name).replaceAll(" ", "").toLowerCase();
}

void ApplicationDescriptor::updateFullProductDescriptor()
{
    fullProductDescriptor = name + " v" + versionString + " " + architecture;
}

} // namespace Tavrel

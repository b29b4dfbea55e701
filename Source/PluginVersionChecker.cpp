#include "Source/PluginVersionChecker.h"

#include "Source/PluginProperties.h"
#include "Source/core/UpdateAnswer.h"

#include <mutex>

// The publisher's addresses are build settings (CMake cache variables); these are the defaults.
// Without a configured endpoint the update check asks no one.
#ifndef VELMORA_UPDATE_ENDPOINT
#define VELMORA_UPDATE_ENDPOINT ""
#endif
#ifndef VELMORA_DOWNLOAD_WINDOWS_URL
#define VELMORA_DOWNLOAD_WINDOWS_URL "https://www.velmora.audio/downloads/Brevanti Lumo OD Windows.zip"
#endif
#ifndef VELMORA_DOWNLOAD_MACOS_URL
#define VELMORA_DOWNLOAD_MACOS_URL "https://www.velmora.audio/downloads/Brevanti Lumo OD macOS.dmg"
#endif
#ifndef VELMORA_DOWNLOAD_OTHER_URL
#define VELMORA_DOWNLOAD_OTHER_URL "https://www.velmora.audio/downloads/Brevanti Lumo OD Linux.tar.gz"
#endif

namespace
{
char const* const serverErrorText = "Server replied with error";
char const* const unexpectedResponseText = "Unexpected response from server";
char const* const noEndpointText = "No update server configured";

juce::String runningVersion()
{
    return Tavrel::Singleton<PluginProperties const>::getInstance().getInternalVersion().toJuceString();
}

// The members of the publisher's answer that a check reads.
struct Answer
{
    juce::String version, lastUpdateSummary, content;
};

// A member as text: missing or null reads as empty; a string as it stands; any other type makes
// the answer unacceptable.
bool memberText(juce::var const& root, char const* name, juce::String& text)
{
    juce::var const& value = root[juce::Identifier(name)];
    if (value.isVoid() || value.isUndefined())
        text = {};
    else if (value.isString())
        text = value.toString();
    else
        return false;
    return true;
}

// Reads the answer: a JSON object within the size and nesting limits, whose members have the
// expected types and whose version, when present, has the form of a version. (JUCE's variant
// counts arrays as objects too, hence the test for a dynamic object.)
bool readAnswer(std::string const& body, Answer& answer)
{
    if (!Sarvik::UpdateAnswer::isAcceptableBody(body))
        return false;
    juce::var root;
    juce::String const text = juce::String::fromUTF8(body.data(), static_cast<int>(body.size()));
    if (juce::JSON::parse(text, root).failed() || root.getDynamicObject() == nullptr)
        return false;
    if (!memberText(root, "version", answer.version) || !memberText(root, "lastUpdateSummary", answer.lastUpdateSummary)
        || !memberText(root, "content", answer.content))
        return false;
    return answer.version.isEmpty() || Sarvik::UpdateAnswer::isVersionText(answer.version.toStdString());
}
} // namespace

PluginVersionChecker::PluginVersionChecker() : PluginVersionChecker(juce::String::fromUTF8(getConfiguredEndpoint())) {}

PluginVersionChecker::PluginVersionChecker(juce::String const& endpointAddress, int timeoutMs)
    : changelogErrorText(juce::translate("There was an error getting the changelog from the update server.")),
      noInformationText(juce::translate("No update information is available: this build checks no update server.")),
      latestVersion(runningVersion()),
      currentVersion(latestVersion),
      endpoint(endpointAddress),
      timeout(timeoutMs),
      jobPool(endpointAddress.isEmpty() ? nullptr : std::make_unique<juce::ThreadPool>(1))
{
    asyncRefresh();
}

PluginVersionChecker::~PluginVersionChecker()
{
    // A request in flight returns at once; the pool then waits for the check to end.
    client.cancel();
    if (jobPool != nullptr)
        jobPool->removeAllJobs(true, timeout + 1000);
}

char const* PluginVersionChecker::getConfiguredEndpoint() noexcept
{
    return VELMORA_UPDATE_ENDPOINT;
}

char const* PluginVersionChecker::getConfiguredDownloadAddress(bool windows, bool macOS) noexcept
{
    return windows ? VELMORA_DOWNLOAD_WINDOWS_URL : macOS ? VELMORA_DOWNLOAD_MACOS_URL : VELMORA_DOWNLOAD_OTHER_URL;
}

void PluginVersionChecker::asyncRefresh() const
{
    if (refreshing.exchange(true))
        return;
    if (jobPool != nullptr)
        jobPool->addJob([this] { runCheck(); });
    else
        runCheck(); // no request to wait for: the texts say so, and listeners hear it asynchronously
}

void PluginVersionChecker::addListener(juce::AsyncUpdater* listener) const
{
    if (listener == nullptr)
        return;
    juce::ScopedLock const lock(listenersLock);
    listeners.addIfNotAlreadyThere(listener);
    if (!refreshing.load())
        listener->triggerAsyncUpdate();
}

void PluginVersionChecker::removeListener(juce::AsyncUpdater* listener) const
{
    juce::ScopedLock const lock(listenersLock);
    listeners.removeAllInstancesOf(listener);
}

void PluginVersionChecker::runCheck() const
{
    if (endpoint.isEmpty())
    {
        // No publisher to ask: the latest version stays unknown, and the texts say so.
        juce::ScopedLock const lock(textsLock);
        latestVersion = {};
        lastUpdateSummary = noInformationText;
        changelog = noInformationText;
    }
    else if (!client.isCancelled())
    {
        refreshLatestVersion();
        refreshChangelog();
    }

    // The flag is cleared under the listeners' lock, so a listener added at any moment is
    // triggered exactly when the results are ready: here, or by addListener itself. Triggering
    // under the lock keeps a listener that is being removed from being triggered afterwards.
    juce::ScopedLock const lock(listenersLock);
    refreshing.store(false);
    if (client.isCancelled())
        return;
    for (auto* listener : listeners)
        listener->triggerAsyncUpdate();
}

PluginVersionChecker::Fetched PluginVersionChecker::fetch() const
{
    Fetched fetched;
    if (endpoint.isEmpty())
    {
        fetched.failure = noEndpointText;
        return fetched;
    }
    fetched.response = client.get(endpoint.toStdString(), {"Content-Type: application/json"}, timeout,
                                  Sarvik::UpdateAnswer::maximumBytes);
    using Outcome = Sarvik::HttpGetClient::Outcome;
    switch (fetched.response.outcome)
    {
        case Outcome::completed:
            fetched.ok = fetched.response.status == 200;
            if (!fetched.ok)
                fetched.failure = unexpectedResponseText;
            break;
        case Outcome::bodyTooLarge:
            fetched.failure = unexpectedResponseText;
            break;
        default:
            fetched.failure = serverErrorText;
            break;
    }
    return fetched;
}

juce::Result PluginVersionChecker::refreshLatestVersion() const
{
    Fetched const fetched = fetch();
    Answer answer;
    juce::String failure = fetched.failure;
    if (fetched.ok && !readAnswer(fetched.response.body, answer))
        failure = unexpectedResponseText;

    juce::ScopedLock const lock(textsLock);
    if (failure.isNotEmpty())
    {
        // Without an answer the latest version is unknown, which is not "up to date".
        latestVersion = {};
        return juce::Result::fail(failure);
    }
    latestVersion = answer.version;
    return juce::Result::ok();
}

juce::Result PluginVersionChecker::refreshChangelog() const
{
    Fetched const fetched = fetch();
    Answer answer;
    juce::String failure = fetched.failure;
    if (fetched.ok && !readAnswer(fetched.response.body, answer))
        failure = unexpectedResponseText;

    juce::ScopedLock const lock(textsLock);
    if (failure.isNotEmpty())
    {
        lastUpdateSummary = endpoint.isEmpty() ? noInformationText : changelogErrorText;
        changelog = lastUpdateSummary;
        return juce::Result::fail(failure);
    }
    lastUpdateSummary = answer.lastUpdateSummary;
    changelog = answer.content;
    return juce::Result::ok();
}

bool PluginVersionChecker::isLatest() const
{
    juce::ScopedLock const lock(textsLock);
    return latestVersion.isEmpty() || currentVersion.compareNatural(latestVersion, false) >= 0;
}

int PluginVersionChecker::getUpdateAvailability() const
{
    juce::ScopedLock const lock(textsLock);
    if (latestVersion.isEmpty())
        return undetermined;
    int const order = currentVersion.compareNatural(latestVersion, false);
    return order == 0 ? upToDate : order < 0 ? updateAvailable : runningNewer;
}

juce::String PluginVersionChecker::getLatestVersionDownloadURL() const
{
#if JUCE_WINDOWS
    char const* address = getConfiguredDownloadAddress(true, false);
#elif JUCE_MAC
    char const* address = getConfiguredDownloadAddress(false, true);
#else
    char const* address = getConfiguredDownloadAddress(false, false);
#endif
    return juce::String::fromUTF8(address).replaceCharacter(' ', '_');
}

juce::String PluginVersionChecker::getLatestVersion() const
{
    juce::ScopedLock const lock(textsLock);
    return latestVersion;
}

juce::String PluginVersionChecker::getLastUpdateSummary() const
{
    juce::ScopedLock const lock(textsLock);
    return lastUpdateSummary;
}

juce::String PluginVersionChecker::getChangelog() const
{
    juce::ScopedLock const lock(textsLock);
    return changelog;
}

//==================================================================================================
namespace
{
struct SharedChecker
{
    std::mutex lock;
    std::weak_ptr<SarvikVersionChecker const> instance;
    juce::String endpoint{juce::String::fromUTF8(PluginVersionChecker::getConfiguredEndpoint())};
};

SharedChecker& sharedChecker()
{
    // Only a weak reference and a text live for the whole process; the checker and its pool go
    // with their last holder.
    static SharedChecker shared;
    return shared;
}
} // namespace

std::shared_ptr<SarvikVersionChecker const> SarvikVersionChecker::acquire()
{
    auto& shared = sharedChecker();
    std::lock_guard<std::mutex> const guard(shared.lock);
    auto checker = shared.instance.lock();
    if (checker == nullptr)
    {
        checker = std::make_shared<SarvikVersionChecker const>(shared.endpoint);
        shared.instance = checker;
    }
    return checker;
}

void SarvikVersionChecker::setEndpoint(juce::String const& endpointAddress)
{
    auto& shared = sharedChecker();
    std::lock_guard<std::mutex> const guard(shared.lock);
    shared.endpoint = endpointAddress;
}

#pragma once

#include "Source/core/HttpGetClient.h"
#include "tavrel_core/runtime/Singleton.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

/** Finds out in the background whether a newer version of the plug-in has been published, and
    fetches the text that describes it.

    One check is two GETs of the publisher's update endpoint (a build setting), each bounded by
    requestTimeoutMs: the first reads the answer's "version", the second its "lastUpdateSummary"
    and "content". An answer is accepted only with status 200 and a JSON object body of at most
    Sarvik::UpdateAnswer::maximumBytes whose members have the expected form; it is only ever
    shown as text. A check whose version request fails leaves the latest version empty, so that
    the availability reads "undetermined" (3) rather than "up to date".

    Checks run on the checker's own one-thread pool, never two at a time, never on the message
    or audio thread; when a check ends every listener's asynchronous update is triggered, so the
    listeners learn of it on the message thread. Destroying the checker cancels a request in
    flight and waits for the check to stop. Every new instance starts a check at once.

    The endpoint is empty unless the build was configured with one. With an empty endpoint a
    check makes no request at all (nothing touches the network): the latest version stays empty
    and the summary and the changelog say that no update information is available. */
class PluginVersionChecker
{
public:
    /** The time-out of each of a check's two requests. */
    static constexpr int requestTimeoutMs = 5000;

    enum Availability
    {
        upToDate = 0,
        updateAvailable = 1,
        runningNewer = 2,
        undetermined = 3
    };

    /** Checks the update endpoint the build was configured with. */
    PluginVersionChecker();
    /** Checks `endpointAddress` instead (an "http://" or "https://" address), with the given
        time-out. */
    explicit PluginVersionChecker(juce::String const& endpointAddress, int timeoutMs = requestTimeoutMs);
    ~PluginVersionChecker();

    PluginVersionChecker(PluginVersionChecker const&) = delete;
    PluginVersionChecker& operator=(PluginVersionChecker const&) = delete;

    // Asking for a check and listening for its end change no result: they are open to the holders
    // of a const checker (the shared instance is handed out as one).

    /** Queues a check unless one is already queued or running. */
    void asyncRefresh() const;
    /** Adds the listener once; when no check is running, triggers it at once so that it learns
        the current result. */
    void addListener(juce::AsyncUpdater* listener) const;
    /** Removes the listener; once this returns, the checker no longer triggers it. */
    void removeListener(juce::AsyncUpdater* listener) const;

    /** True when the latest version is empty or not newer than the running one. */
    bool isLatest() const;
    /** 3 when the latest version is empty; otherwise 0 (equal), 1 (the running version is older)
        or 2 (the running version is newer), by natural order ignoring case. */
    int getUpdateAvailability() const;
    /** The download address for the operating system the plug-in runs on (a build setting), each
        space replaced by an underscore. */
    juce::String getLatestVersionDownloadURL() const;

    /** The two requests of one check; only the check job calls them. A check's results are the
        checker's changing state, kept under its lock, so the requests are open to a const
        checker too. */
    juce::Result refreshLatestVersion() const;
    juce::Result refreshChangelog() const;

    juce::String getLatestVersion() const;
    juce::String getCurrentVersion() const { return currentVersion; }
    juce::String getLastUpdateSummary() const;
    juce::String getChangelog() const;
    /** The text the summary and the changelog show after a failed changelog request. */
    juce::String const& getChangelogErrorText() const noexcept { return changelogErrorText; }
    /** The text the summary and the changelog show when there is no endpoint to ask. */
    juce::String const& getNoInformationText() const noexcept { return noInformationText; }
    /** Whether checks ask an endpoint at all. */
    bool hasEndpoint() const noexcept { return endpoint.isNotEmpty(); }
    /** Whether a check is queued or running. */
    bool isRefreshing() const noexcept { return refreshing.load(); }
    juce::String const& getEndpointAddress() const noexcept { return endpoint; }

    /** The build settings: the update endpoint (empty unless configured) and the three
        download addresses. */
    static char const* getConfiguredEndpoint() noexcept;
    static char const* getConfiguredDownloadAddress(bool windows, bool macOS) noexcept;

private:
    struct Fetched
    {
        bool ok = false;
        juce::String failure;
        Sarvik::HttpGetClient::Response response;
    };
    Fetched fetch() const;
    void runCheck() const;

    juce::String const changelogErrorText;
    juce::String const noInformationText;
    mutable juce::String latestVersion;
    juce::String const currentVersion;
    mutable juce::String lastUpdateSummary;
    mutable juce::String changelog;
    juce::String const endpoint;
    int const timeout;
    juce::CriticalSection textsLock;
    mutable std::atomic<bool> refreshing{false};
    mutable juce::Array<juce::AsyncUpdater*> listeners;
    juce::CriticalSection listenersLock;
    mutable Sarvik::HttpGetClient client;
    // Last, so that it is destroyed first: the running check stops before what it uses goes.
    // Only a checker with an endpoint has one: without one a check asks no one and runs at once.
    std::unique_ptr<juce::ThreadPool> const jobPool;
};

/** The process-wide checker whose result the editor's idle tick reads. It is shared, not a
    function-local static: its job pool must not outlive the plug-in framework, so each plug-in
    instance holds it (from its editor's first idle tick on) and it goes with the last holder.
    Destroying it cancels a request in flight, so that returns promptly even while the publisher
    does not answer. */
class SarvikVersionChecker : public PluginVersionChecker
{
public:
    explicit SarvikVersionChecker(juce::String const& endpointAddress) : PluginVersionChecker(endpointAddress) {}

    /** The shared instance, made (and its first check started) when no one holds it. */
    static std::shared_ptr<SarvikVersionChecker const> acquire();
    /** The address that instances made from now on check (the build's endpoint until set). An
        empty address makes no request. */
    static void setEndpoint(juce::String const& endpointAddress);
};

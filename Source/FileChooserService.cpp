/*
 * Shows JUCE's asynchronous file chooser and passes the answer back only while the component that
 * asked still exists. browse() wraps the caller's callback in that check and leaves the display to
 * the virtual show(). get() and ScopedOverride share one static pointer, where null selects the
 * built-in chooser.
 */
#include "Source/FileChooserService.h"

#include <memory>

namespace
{
class SystemFileChooserService final : public FileChooserService
{
protected:
    void show(Request const& request, Callback answer) override
    {
        auto chooser = std::make_shared<juce::FileChooser>(request.title, request.start, request.wildcard);
        int flags = juce::FileBrowserComponent::canSelectFiles;
        flags |= request.save
                     ? (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::warnAboutOverwriting)
                     : juce::FileBrowserComponent::openMode;
        // The chooser lives until it has answered: its callback holds the last reference.
        chooser->launchAsync(flags, [chooser, answer = std::move(answer)](juce::FileChooser const& shown) mutable {
            juce::File const chosen = shown.getResult();
            answer(chosen);
            // The chooser is still inside this callback, so releasing its last reference here
            // could destroy it while it runs; the reference moves into a posted message instead.
            juce::MessageManager::callAsync([chooser = std::move(chooser)]() mutable { chooser.reset(); });
        });
    }
};
} // namespace

void FileChooserService::browse(Request const& request, juce::Component& owner, Callback done)
{
    juce::Component::SafePointer<juce::Component> asker(&owner);
    show(request, [asker, done = std::move(done)](juce::File const& chosen) {
        if (asker != nullptr && done)
            done(chosen);
    });
}

FileChooserService*& FileChooserService::current()
{
    static FileChooserService* instance = nullptr;
    return instance;
}

FileChooserService& FileChooserService::get()
{
    static SystemFileChooserService system;
    FileChooserService* const replacement = current();
    return replacement != nullptr ? *replacement : system;
}

FileChooserService::ScopedOverride::ScopedOverride(FileChooserService& replacement) : previous(current())
{
    current() = &replacement;
}

// Nested overrides must end in reverse order: with B placed over A, B's end restores A, and A's
// end restores what stood before it.
FileChooserService::ScopedOverride::~ScopedOverride()
{
    current() = previous;
}

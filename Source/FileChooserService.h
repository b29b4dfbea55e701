#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Asks the user for a file to open or to save: the editor's one way to a file chooser.

    The process-wide instance shows JUCE's asynchronous chooser unless a test has put another in
    its place with ScopedOverride; a test double answers with a file or a cancel. The answer comes
    on the message thread, after browse() has returned. When the component that asked is deleted
    before the answer (its window closed with the chooser still open), the answer is dropped: the
    callback never runs. Message thread only. */
class FileChooserService
{
public:
    struct Request
    {
        juce::String title;
        /** Where the chooser starts: a folder, or a file whose folder and name it offers. */
        juce::File start;
        /** Patterns such as "*.vqmb"; empty: every file. */
        juce::String wildcard;
        /** A file to save (the chooser asks before replacing one) rather than one to open. */
        bool save = false;
        /** A folder to choose rather than a file (the wildcard is then not used). */
        bool folder = false;
    };
    /** Receives the chosen file, or File() when the user cancelled. */
    using Callback = std::function<void(juce::File const&)>;

    virtual ~FileChooserService() = default;

    /** Shows the chooser for `owner`; `done` runs once with the answer while `owner` still
        exists, and not at all once it has gone. */
    void browse(Request const& request, juce::Component& owner, Callback done);

    /** The instance in use. */
    static FileChooserService& get();

    /** Puts another instance in place for its lifetime (tests); the previous one returns after. */
    class ScopedOverride
    {
    public:
        explicit ScopedOverride(FileChooserService& replacement);
        ~ScopedOverride();
        ScopedOverride(ScopedOverride const&) = delete;
        ScopedOverride& operator=(ScopedOverride const&) = delete;

    private:
        FileChooserService* previous;
    };

protected:
    /** Shows the chooser; `answer` is called once, later, on the message thread. */
    virtual void show(Request const& request, Callback answer) = 0;

private:
    static FileChooserService*& current();
};

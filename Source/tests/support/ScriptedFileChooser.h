#pragma once

#include "Source/FileChooserService.h"

#include <vector>

namespace SarvikTestSupport
{
/** A file chooser that shows nothing: it records what it was asked and answers when the test
    says so, with a file or a cancel, on the message thread as the real one does. Put it in place
    with FileChooserService::ScopedOverride. */
class ScriptedFileChooser final : public FileChooserService
{
public:
    /** What each browse asked, oldest first. */
    std::vector<Request> requests;

    /** Whether a chooser is waiting for its answer. */
    bool isOpen() const { return pending != nullptr; }
    /** Answers the open chooser with `file` (File() cancels); false when none is open. */
    bool answer(juce::File const& file);
    bool cancel() { return answer({}); }

protected:
    void show(Request const& request, Callback answer) override;

private:
    Callback pending;
};
} // namespace SarvikTestSupport

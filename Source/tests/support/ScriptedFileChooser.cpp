/*
 * Keeps the callback of the latest request until the test answers it, once.
 */
#include "Source/tests/support/ScriptedFileChooser.h"

namespace SarvikTestSupport
{
void ScriptedFileChooser::show(Request const& request, Callback answerWith)
{
    requests.push_back(request);
    pending = std::move(answerWith);
}

bool ScriptedFileChooser::answer(juce::File const& file)
{
    if (pending == nullptr)
        return false;
    // Emptied before the call, so a chooser opened by the callback stays pending.
    Callback const waiting = std::move(pending);
    pending = nullptr;
    waiting(file);
    return true;
}
} // namespace SarvikTestSupport

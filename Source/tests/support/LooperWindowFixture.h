#pragma once

// The looper page's window tests: the application's window open over the application's engine,
// with the page and the engine at hand, and a recorder of the message boxes the page raises.

#include "Source/graphics/look_and_feel/AlertHelper.h"
#include "Source/integrations/kobal/graphics/KobalMainComponent.h"
#include "Source/tests/support/EditorFixtures.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace SarvikTestSupport
{
/** Records every message box and answers it with `answer` (1 the first button, 0 the last),
    for as long as it lives. */
struct ScopedBoxes
{
    std::vector<AlertHelper::Box> boxes;
    int answer = 0;
    ScopedBoxes()
    {
        AlertHelper::setTestResponder([this](AlertHelper::Box& box) {
            boxes.push_back(box);
            return answer;
        });
    }
    ~ScopedBoxes() { AlertHelper::setTestResponder({}); }
    ScopedBoxes(ScopedBoxes const&) = delete;
    ScopedBoxes& operator=(ScopedBoxes const&) = delete;
};

/** Opens the application's window (skipped without a display) and points at its looper page and
    the application's engine; the engine is stopped before the window and the application go. A
    test's own SetUp calls this one first and returns when the test was skipped. */
class LooperWindowTest : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        if (IsSkipped())
            return;
        rig = std::make_unique<EditorRig>();
        editor = &rig->open();
        view = &editor->getLooperView();
        engine = &rig->app->looper;
    }
    void TearDown() override
    {
        if (engine != nullptr)
            engine->setPlayingState(KobalAudioProcessor::PlayingState::stopped);
        rig.reset();
    }

    std::unique_ptr<EditorRig> rig;
    SarvikAudioApplicationEditor* editor = nullptr;
    KobalMainComponent* view = nullptr;
    KobalAudioProcessor* engine = nullptr;
};
} // namespace SarvikTestSupport

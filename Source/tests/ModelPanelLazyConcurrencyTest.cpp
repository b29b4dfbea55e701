// Under test: SarvikController with SarvikModuleEditor.
// Own panels built on the message thread for instances a host thread makes: while a host thread
// restores states over and over (each placing, replacing and parking stomp boxes and the
// amplifier), the message thread runs the posted builds and builds the awaited panels itself, and
// the audio thread processes the chain's blocks. Once the host thread stops, every instance shows
// its model's own panel, linked to its instance and slot, and the race detector sees no race.
// Run with a window whose own timer is stopped (its views are refreshed by the controller only)
// and without one, in an application made on the message thread and in one made by the host.

#include "Source/graphics/modules/amplifiers/BrevantiLumoOverdriveComponent.h"
#include "Source/graphics/modules/stompboxes/IbanezTS9Component.h"
#include "Source/graphics/modules/stompboxes/ProcoRatComponent.h"
#include "Source/tests/support/EditorFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

namespace
{
using App = SarvikAudioApplication;
using Editor = SarvikAudioApplicationEditor;
using Model = Sarvik::Model;
using Instance = SarvikModule::Instance;

::testing::Environment* const dataHome = SarvikTestSupport::addDataHomeAndJuce(
    "sarvik_model_panel_lazy_threads_", SarvikTestSupport::DataHome::Archive::withModels);

constexpr int ampSlot = Sarvik::Slot::Amplifier;

/** A state with the models placed in the first board slots (the others as the factory program has
    them), with the amplifier or without. */
juce::MemoryBlock makeState(std::vector<Model::Value> const& board, bool amplifier)
{
    App app;
    for (std::size_t i = 0; i < board.size(); ++i)
        EXPECT_NE(app.controller.insertModule(board[i], static_cast<int>(i), nullptr), nullptr);
    if (!amplifier)
        app.controller.removeModule(ampSlot);
    juce::MemoryBlock state;
    app.getStateInformation(state);
    return state;
}

std::type_info const* ownPanelType(int model)
{
    switch (model)
    {
        case Model::Scream:
            return &typeid(IbanezTS9Component);
        case Model::Rattus:
            return &typeid(ProcoRatComponent);
        case Model::BrevantiLumoOverdrive:
            return &typeid(BrevantiLumoOverdriveComponent);
        default:
            return nullptr;
    }
}

/** Every placed and cached instance, under the setter lock. */
std::vector<Instance*> everyInstance(App& app)
{
    auto const guard = app.lockParameterSetters();
    std::vector<Instance*> all;
    for (int slot = 0; slot < Sarvik::Slot::count; ++slot)
        if (Instance* const instance = app.controller.getInstance(slot))
            all.push_back(instance);
    for (int i = 0; i < app.controller.getNumCachedInstances(); ++i)
        all.push_back(app.controller.getCachedInstance(i));
    return all;
}

int countStandIns(App& app)
{
    auto const guard = app.lockParameterSetters();
    int n = 0;
    for (Instance* const instance : everyInstance(app))
        if (SarvikModuleEditor const* panel = SarvikModuleEditor::of(instance);
            panel != nullptr && panel->awaitsOwnPanel())
            ++n;
    return n;
}

/** The chain's blocks, inside what the wrappers do around each block (the callback lock and the
    suspension test), until told to stop. */
class AudioThread
{
public:
    explicit AudioThread(App& app) : thread([this, &app] { run(app); }) {}
    ~AudioThread() { stop(); }

    void stop()
    {
        stopping.store(true);
        if (thread.joinable())
            thread.join();
    }
    int getBlocks() const { return blocks.load(); }
    bool allFinite() const { return finite.load(); }

private:
    void run(App& app)
    {
        constexpr int n = 128;
        float in[n], outL[n], outR[n];
        int k = 0;
        while (!stopping.load())
        {
            for (int i = 0; i < n; ++i, ++k)
                in[i] = 0.2f * std::sin(0.03f * static_cast<float>(k));
            {
                juce::ScopedLock const callback(app.getCallbackLock());
                if (app.isSuspended())
                {
                    std::fill(outL, outL + n, 0.0f);
                    std::fill(outR, outR + n, 0.0f);
                }
                else
                {
                    app.audioProcessor.processMonoToStereo(in, outL, outR, n);
                }
            }
            for (int i = 0; i < n; ++i)
                if (!std::isfinite(outL[i]) || !std::isfinite(outR[i]))
                    finite.store(false);
            blocks.fetch_add(1);
        }
    }

    std::atomic<bool> stopping{false};
    std::atomic<int> blocks{0};
    std::atomic<bool> finite{true};
    std::thread thread;
};

class ModelPanelLazyThreads : public SarvikTestSupport::WindowTest
{};

TEST_F(ModelPanelLazyThreads, HostThreadRestoresWhileTheMessageThreadBuildsTheOwnPanels)
{
    // Two distortions and two overdrives on the board, then the other way round without the
    // amplifier: every restore replaces the board's pedals and places or parks the amplifier, and
    // the second and third instance of a model are new ones.
    std::vector<juce::MemoryBlock> const states = {
        makeState({Model::Scream, Model::Rattus, Model::Scream, Model::Rattus}, true),
        makeState({Model::Rattus, Model::Scream, Model::Rattus, Model::Scream}, false),
        makeState({Model::Rattus, Model::Rattus, Model::Rattus, Model::Scream}, true),
    };
    constexpr int restores = 12;
    static_assert(restores % 3 == 0);

    struct Scenario
    {
        char const* name;
        bool madeByHost;
        bool window;
    };
    Scenario const scenarios[] = {
        {"made on the message thread, no window", false, false},
        {"made on the message thread, window", false, true},
        {"made by the host, window", true, true},
    };
    for (Scenario const& s : scenarios)
    {
        SCOPED_TRACE(s.name);
        std::unique_ptr<App> app;
        auto restore = [&](int i) {
            juce::MemoryBlock const& state = states[static_cast<std::size_t>(i) % states.size()];
            app->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        };
        if (s.madeByHost)
        {
            std::thread([&] {
                app = std::make_unique<App>();
                restore(0);
            }).join();
        }
        else
        {
            app = std::make_unique<App>();
            std::thread([&] { restore(0); }).join();
        }
        app->prepareToPlay(48000.0, 128);
        ASSERT_GT(countStandIns(*app), 0) << "the first restore made instances on the host thread";

        std::unique_ptr<Editor> editor;
        if (s.window)
        {
            editor.reset(dynamic_cast<Editor*>(app->createEditorIfNeeded()));
            ASSERT_NE(editor, nullptr);
            // Only the controller refreshes the views here: the window's own tick reads the slots
            // without the lock.
            editor->stopTimer();
        }

        AudioThread audio(*app);
        std::atomic<bool> hostDone{false};
        std::thread host([&] {
            for (int i = 1; i <= restores; ++i)
                restore(i);
            hostDone.store(true);
        });
        while (!hostDone.load())
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
            app->controller.buildAwaitedPanels();
        }
        host.join();
        // The builds posted by the last restores.
        EXPECT_TRUE(SarvikTestSupport::pumpUntil([&] { return countStandIns(*app) == 0; }, 5000));
        int const seen = audio.getBlocks();
        for (int wait = 0; wait < 5000 && audio.getBlocks() < seen + 4; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        audio.stop();
        EXPECT_TRUE(audio.allFinite());
        EXPECT_GT(audio.getBlocks(), seen);

        // Every instance shows its own panel, linked to it and its slot.
        for (Instance* const instance : everyInstance(*app))
        {
            SarvikModuleEditor* const panel = SarvikModuleEditor::of(instance);
            ASSERT_NE(panel, nullptr);
            if (std::type_info const* own = ownPanelType(instance->getModel()))
                EXPECT_EQ(typeid(*panel), *own)
                    << "model " << instance->getModel() << ", slot " << instance->getSlotId();
            EXPECT_FALSE(panel->awaitsOwnPanel());
            EXPECT_EQ(panel->getModuleInstance(), instance);
            EXPECT_EQ(panel->getControlledInstance(0), instance->getProcessor(0));
            EXPECT_EQ(panel->getControlledInstance(1), instance->getProcessor(1));
            EXPECT_EQ(panel->getMasterEditor(), editor.get());
            EXPECT_EQ(panel->isLive(), s.window);
        }
        // The last restore's board: the first state's (the count is a multiple of 3).
        for (int slot = 0; slot < 4; ++slot)
        {
            Instance* const instance = app->controller.getInstance(slot);
            ASSERT_NE(instance, nullptr) << slot;
            EXPECT_EQ(instance->getSlotId(), slot);
            EXPECT_EQ(instance->getModel(), slot % 2 == 0 ? Model::Scream : Model::Rattus) << slot;
        }
        ASSERT_NE(app->controller.getInstance(ampSlot), nullptr);
        EXPECT_EQ(typeid(*SarvikModuleEditor::of(app->controller.getInstance(ampSlot))),
                  typeid(BrevantiLumoOverdriveComponent));
        if (editor != nullptr)
        {
            app->editorBeingDeleted(editor.get());
            editor.reset();
        }
        app.reset();
    }
}

} // namespace

// The pop-up panel base over the real editor window (run under xvfb-run -a): showing makes the
// pop-up modal with the veil directly behind it and hiding undoes both; where the pop-up lives
// (inside the window, under a hidden ancestor, with no editor among its ancestors) decides
// whether it turns modal, gets a veil and hears of the change; the veil covers the window at
// every scale, also when the pop-up sits in a view inside the window, while the pop-up's children
// follow its own height; the close button and Escape close it, and clicks outside it are refused.

#include "Source/graphics/popups/BasePopupComponent.h"

#include "Source/SarvikAudioApplicationEditor.h"
#include "Source/tests/support/EditorFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
using App = SarvikAudioApplication;
using Editor = SarvikAudioApplicationEditor;
using Rig = SarvikTestSupport::EditorRig;
using SarvikTestSupport::pumpUntil;

::testing::Environment* const dataHome = SarvikTestSupport::addDataHomeAndJuce("sarvik_base_popup_test_");

/** A pop-up of 400 × 200 units with one child laid out in them, a close button, and a record of
    its hook's calls (whether it was visible at each). */
struct ProbePopup : BasePopupComponent
{
    explicit ProbePopup(App& app) : BasePopupComponent(app, "ProbeView")
    {
        child.setSize(100, 50);
        close.setSize(28, 28);
        setUpCloseButton(close);
        addAndMakeVisible(child);
        addAndMakeVisible(close);
        setReferenceSize(400, 200);
    }
    void onResize() override
    {
        if (auto* helper = getResizeHelper())
        {
            helper->setCenter(child, 200, 100);
            helper->setCenter(close, 380, 20);
        }
    }
    void onVisibilityChanged() override { calls.push_back(isVisible()); }

    std::vector<bool> calls;
    juce::Component child;
    ButtonClose close;
};

/** A view inside the window that covers it from its origin, as the footer does, and centres the
    pop-up in its 1600 × 900 units. */
struct CoveringView : Tavrel::juce_ext::AudioApplicationEditor
{
    CoveringView(App& app, juce::Component& popup) : AudioApplicationEditor(app, "CoveringView"), popup(popup)
    {
        addChildComponent(popup);
        setReferenceSize(1600, 900);
    }
    void onResize() override
    {
        if (auto* helper = getResizeHelper())
            helper->setCenter(popup, 800, 450);
    }
    juce::Component& popup;
};

juce::Array<juce::Component*> childrenOf(juce::Component& c)
{
    return c.getChildren();
}

class BasePopupTest : public SarvikTestSupport::WindowTest
{};
} // namespace

TEST_F(BasePopupTest, ShowingMakesItModalWithTheVeilDirectlyBehindAndHidingUndoesBoth)
{
    Rig rig;
    Editor& editor = rig.open();
    ProbePopup probe(*rig.app);
    editor.addChildComponent(probe);
    probe.setCentrePosition(editor.getLocalBounds().getCentre());
    juce::Array<juce::Component*> const before = childrenOf(editor);
    ASSERT_FALSE(probe.isCurrentlyModal(false));

    probe.setVisible(true);
    EXPECT_TRUE(probe.isCurrentlyModal(true)) << "the topmost modal component";
    BackgroundDimmer& veil = probe.getBackgroundDimmer();
    ASSERT_EQ(veil.getParentComponent(), &editor);
    EXPECT_TRUE(veil.isVisible());
    EXPECT_EQ(editor.getIndexOfChildComponent(&veil), editor.getIndexOfChildComponent(&probe) - 1)
        << "directly behind the pop-up";
    EXPECT_EQ(veil.getBounds(), editor.getLocalBounds());
    EXPECT_EQ(probe.calls, std::vector<bool>{true});
    EXPECT_TRUE(pumpUntil([&] { return probe.hasKeyboardFocus(false); })) << "the pop-up itself takes the focus";

    probe.setVisible(false);
    EXPECT_FALSE(probe.isCurrentlyModal(false));
    EXPECT_EQ(veil.getParentComponent(), nullptr);
    EXPECT_EQ(childrenOf(editor), before);
    EXPECT_EQ(probe.calls, (std::vector<bool>{true, false}));

    // Shown again, it is modal again, with the veil behind it.
    probe.setVisible(true);
    EXPECT_TRUE(probe.isCurrentlyModal(false));
    EXPECT_EQ(veil.getParentComponent(), &editor);
    probe.setVisible(false);
    EXPECT_EQ(childrenOf(editor), before);
}

TEST_F(BasePopupTest, WhereThePopupLivesDecidesModalStateVeilAndHook)
{
    struct Case
    {
        char const* name;
        enum Place
        {
            inWindow,
            underHiddenAncestor,
            withoutEditor
        } place;
        bool modalWhenShown;
        bool veiled;
        std::vector<bool> callsWhenShown;
        std::vector<bool> callsWhenHidden;
    };
    std::vector<Case> const cases{
        {"inside the window", Case::inWindow, true, true, {true}, {true, false}},
        // Visible but not showing: the hiding branch runs, with the pop-up visible.
        {"under a hidden ancestor", Case::underHiddenAncestor, false, false, {true}, {true, false}},
        // Modal, but no veil and no word on showing; hiding is told.
        {"with no editor among its ancestors", Case::withoutEditor, true, false, {}, {false}},
    };
    for (Case const& c : cases)
    {
        Rig rig;
        Editor& editor = rig.open();
        juce::Component hiddenAncestor;
        juce::Component plainWindow;
        ProbePopup probe(*rig.app);
        juce::Component* parent = &editor;
        if (c.place == Case::underHiddenAncestor)
        {
            hiddenAncestor.setBounds(editor.getLocalBounds());
            editor.addChildComponent(hiddenAncestor);
            parent = &hiddenAncestor;
        }
        else if (c.place == Case::withoutEditor)
        {
            plainWindow.setBounds(0, 0, 640, 360);
            plainWindow.addToDesktop(0);
            plainWindow.setVisible(true);
            parent = &plainWindow;
        }
        parent->addChildComponent(probe);
        juce::Array<juce::Component*> const before = childrenOf(*parent);

        probe.setVisible(true);
        EXPECT_EQ(probe.isCurrentlyModal(false), c.modalWhenShown) << c.name;
        EXPECT_EQ(probe.getBackgroundDimmer().getParentComponent() != nullptr, c.veiled) << c.name;
        EXPECT_EQ(probe.calls, c.callsWhenShown) << c.name;

        probe.setVisible(false);
        EXPECT_FALSE(probe.isCurrentlyModal(false)) << c.name;
        EXPECT_EQ(probe.getBackgroundDimmer().getParentComponent(), nullptr) << c.name;
        EXPECT_EQ(probe.calls, c.callsWhenHidden) << c.name;
        EXPECT_EQ(childrenOf(*parent), before) << c.name << ": the parent's children are untouched";
        parent->removeChildComponent(&probe);
        if (plainWindow.isOnDesktop())
            plainWindow.removeFromDesktop();
    }
}

TEST_F(BasePopupTest, TheVeilCoversTheWindowAtEveryScaleWhileTheChildrenFollowThePopupsHeight)
{
    Rig rig;
    Editor& editor = rig.open();
    ProbePopup probe(*rig.app);
    CoveringView view(*rig.app, probe);
    editor.addAndMakeVisible(view);
    auto atScale = [&](double scale) {
        editor.setSize(static_cast<int>(1600 * scale), static_cast<int>(900 * scale));
        view.setBounds(editor.getLocalBounds());
    };
    for (double scale : {0.55, 1.0, 2.0})
    {
        atScale(scale);
        probe.setVisible(true);
        BackgroundDimmer& veil = probe.getBackgroundDimmer();
        ASSERT_EQ(veil.getParentComponent(), &view) << "the veil goes into the pop-up's own parent";
        EXPECT_EQ(veil.getBounds(), juce::Rectangle<int>(0, 0, editor.getWidth(), editor.getHeight()))
            << "at " << scale;
        EXPECT_EQ(view.getIndexOfChildComponent(&veil), view.getIndexOfChildComponent(&probe) - 1);
        double const r = probe.getHeight() / 200.0;
        EXPECT_NEAR(r, scale, 0.01);
        EXPECT_NEAR(probe.child.getWidth(), 100 * r, 1.0) << "at " << scale;
        EXPECT_NEAR(probe.child.getHeight(), 50 * r, 1.0) << "at " << scale;
        EXPECT_NEAR(probe.child.getBounds().getCentreX(), 200 * r, 1.0) << "at " << scale;
        EXPECT_NEAR(probe.close.getWidth(), 28 * r, 1.0) << "at " << scale;

        // Resized while it shows, the window keeps its veil over all of it.
        atScale(scale == 2.0 ? 0.75 : 1.5);
        EXPECT_EQ(veil.getBounds(), juce::Rectangle<int>(0, 0, editor.getWidth(), editor.getHeight()))
            << "after " << scale;
        probe.setVisible(false);
        EXPECT_EQ(veil.getParentComponent(), nullptr);
    }
    editor.removeChildComponent(&view);
}

TEST_F(BasePopupTest, TheCloseButtonAndEscapeCloseItAndClicksOutsideAreRefused)
{
    Rig rig;
    Editor& editor = rig.open();
    ProbePopup probe(*rig.app);
    editor.addChildComponent(probe);
    probe.setCentrePosition(editor.getLocalBounds().getCentre());
    juce::ComponentPeer* peer = editor.getPeer();
    ASSERT_NE(peer, nullptr);
    auto centreOf = [&](juce::Component& c) {
        return editor.getLocalPoint(&c, c.getLocalBounds().getCentre()).toFloat();
    };

    probe.setVisible(true);
    ASSERT_TRUE(probe.isCurrentlyModal(false));
    EXPECT_EQ(probe.close.getTitle(), "Close window");
    EXPECT_TRUE(probe.close.isRegisteredForShortcut(juce::KeyPress(juce::KeyPress::escapeKey)));

    // A click on the MIDI button under the veil is refused while the pop-up is modal.
    SarvikTestSupport::clickThroughPeer(*peer, centreOf(editor.getMidiButton()), {});
    pumpUntil([] { return false; }, 50);
    EXPECT_FALSE(editor.getMidiSettingsPopup().isVisible());
    EXPECT_TRUE(probe.isVisible());

    SarvikTestSupport::clickThroughPeer(*peer, centreOf(probe.close), {});
    EXPECT_TRUE(pumpUntil([&] { return !probe.isVisible(); })) << "the close button hides it";
    EXPECT_FALSE(probe.isCurrentlyModal(false));
    EXPECT_EQ(probe.getBackgroundDimmer().getParentComponent(), nullptr);

    probe.setVisible(true);
    ASSERT_TRUE(pumpUntil([&] { return probe.hasKeyboardFocus(true); }));
    EXPECT_TRUE(peer->handleKeyPress(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_FALSE(probe.isVisible()) << "Escape hides it";
    EXPECT_FALSE(probe.isCurrentlyModal(false));

    // With the pop-up closed, the window takes clicks again.
    SarvikTestSupport::clickThroughPeer(*peer, centreOf(editor.getMidiButton()), {});
    EXPECT_TRUE(pumpUntil([&] { return editor.getMidiSettingsPopup().isVisible(); }));
}

// The software-update pop-up in the real editor window over the real application (run under
// xvfb-run -a), its update checker asking a loopback server: each showing starts a check with
// only the spinner shown; the four states with their sizes, texts and buttons (natural order of
// versions); the summary's height; the changelog view and its keys; the download through the
// desktop services; a window resize that keeps the state's size; prompt closing while the server
// hangs; no request at all without an endpoint; review snapshots of every state.

#include "Source/graphics/popups/SoftwareUpdateViewComponent.h"

#include "Source/SarvikAudioApplicationEditor.h"
#include "Source/core/tests/LoopbackHttpServer.h"
#include "Source/tests/support/EditorFixtures.h"
#include "Source/tests/support/Snapshots.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

namespace
{
using Editor = SarvikAudioApplicationEditor;
using SarvikTestSupport::pumpUntil;

::testing::Environment* const dataHome = SarvikTestSupport::addDataHomeAndJuce("sarvik_update_popup_test_");

/** A loopback publisher whose answer the test sets; it counts the requests. */
struct Publisher
{
    // The handler counts the request first and then copies the reply under the lock. A test that
    // waits on the count can therefore see the request just before its reply has been picked.
    Publisher()
        : server([this](int, std::string const&) {
              ++requests;
              std::lock_guard<std::mutex> const lock(mutex);
              return reply;
          })
    {
        // The address comes from the running server, so this can only happen once the members are
        // built. Create the Publisher before the UpdateRig, because the rig's constructor already
        // waits for a first check, which should go to this server.
        SarvikVersionChecker::setEndpoint(juce::String(server.address("/update.json")));
    }
    // The endpoint is static and outlives the test, so it is emptied here for tests that expect
    // none. The destructor's body runs before the members are destroyed, so the address is
    // withdrawn while the server still exists.
    ~Publisher() { SarvikVersionChecker::setEndpoint({}); }

    // Sets the reply for requests that arrive from now on. The handler returns a copy, so a
    // request that already has its reply keeps the old one.
    void answer(LoopbackHttpServer::Reply r)
    {
        std::lock_guard<std::mutex> const lock(mutex);
        reply = std::move(r);
    }

    // The mutex, the reply and the counter stand before the server on purpose. Members are built
    // in order and destroyed in reverse, so what the handler uses exists for as long as the server
    // can call it.
    std::mutex mutex;
    // The default is the same version as the installed one, so the rig's first check finds no
    // update unless the test sets another answer beforehand.
    LoopbackHttpServer::Reply reply = LoopbackHttpServer::respond(200, R"({"version":"1.0.0"})");
    std::atomic<int> requests{0};
    LoopbackHttpServer server;
};

/** The window open (its tick has run once, so it keeps the shared checker). */
struct UpdateRig : SarvikTestSupport::EditorRig
{
    // Opens the window, runs one tick and waits for the check this starts, so that a test begins
    // with no check running. Tests that count requests depend on this: a late request from the
    // first check would spoil their totals.
    UpdateRig()
    {
        open().idle(true);
        EXPECT_TRUE(pumpUntil([&] { return !popup().getChecker().isRefreshing(); }, 8000)) << "the first check ends";
        pumpFor(50);
    }
    static void pumpFor(int ms) { SarvikTestSupport::pumpFor(ms); }

    SoftwareUpdateViewComponent& popup() { return editor->getSoftwareUpdateView(); }
    juce::ComponentPeer& peer() { return *editor->getPeer(); }

    /** Shows the pop-up as the window's update button does, and waits for the check to end. */
    bool showAndWait()
    {
        // The count of results is read before the click. The wait then needs a newer result, so
        // what an earlier check left behind cannot end it at once. The update button also closes
        // an open pop-up, so call this only while the pop-up is hidden.
        int const taken = popup().getResultsTaken();
        editor->getUpdateButton().triggerClick();
        return pumpUntil([&] { return popup().isVisible() && popup().getResultsTaken() > taken && !popup().isBusy(); },
                         8000);
    }
    /** Starts another check from the check button and waits for it to end. */
    bool checkAgain()
    {
        // Works as in showAndWait, but on a pop-up that is already open. The click is triggered in
        // code, so it also serves in the update state, where the check button is hidden.
        int const taken = popup().getResultsTaken();
        popup().getCheckButton().triggerClick();
        return pumpUntil([&] { return popup().getResultsTaken() > taken && !popup().isBusy(); }, 8000);
    }
};

class SoftwareUpdatePopupTest : public SarvikTestSupport::WindowTest
{};

// Builds the JSON by joining strings and escapes nothing: answerWith("1.1", "") begins
// {"version":"1.1","lastUpdateSummary":"". A quote or backslash in an argument becomes part of the
// JSON itself.
std::string answerWith(char const* version, std::string const& summary = "Faster amps",
                       char const* content = "- one\n- two")
{
    return std::string(R"({"version":")") + version + R"(","lastUpdateSummary":")" + summary + R"(","content":")"
           + content + R"("})";
}
} // namespace

TEST_F(SoftwareUpdatePopupTest, ShowingStartsACheckWithOnlyTheSpinnerShownUntilItEnds)
{
    Publisher publisher;
    UpdateRig rig;
    auto& p = rig.popup();
    EXPECT_FALSE(p.isVisible());
    // The rig's first check has already been counted, so the test compares with this number and
    // not with zero.
    int const before = publisher.requests.load();
    // A server that holds its answer keeps the check running.
    publisher.answer(LoopbackHttpServer::silence());
    // The button's handler, run at once: the pop-up shows only the spinner from its first frame.
    rig.editor->getUpdateButton().onClick();
    // The handler was called directly and no messages have been pumped since, so these two checks
    // see the state it leaves behind. A triggerClick would only have posted the click.
    EXPECT_TRUE(p.isVisible());
    EXPECT_TRUE(p.isBusy()) << "only the spinner from the first frame on";
    ASSERT_TRUE(pumpUntil([&] { return p.isBusy(); }));
    // False asks whether the pop-up is modal at all, not whether it is the foremost modal
    // component.
    EXPECT_TRUE(p.isCurrentlyModal(false));
    // Goes through all children instead of a fixed list, so a child added later that stays visible
    // during a check fails here too.
    for (juce::Component* c : p.getChildren())
        EXPECT_EQ(c->isVisible(), c == &p.getSpinner()) << c->getName() << " " << c->getTitle();
    // The held request must have reached the server before the answer is changed. Otherwise it
    // could pick up the normal reply and the check would not hang.
    ASSERT_TRUE(pumpUntil([&] { return publisher.requests.load() > before; }));
    publisher.answer(LoopbackHttpServer::respond(200, answerWith("1.0.0")));
    publisher.server.release();
    ASSERT_TRUE(pumpUntil([&] { return !p.isBusy(); }, 12000));
    EXPECT_EQ(p.getTitleLabel().getText(), "Connection Error") << "the held request ended without an answer";

    // Reopening starts another check.
    rig.editor->getUpdateButton().triggerClick();
    // A click on the update button while the pop-up is open hides it, so the next showing starts
    // from a closed pop-up.
    ASSERT_TRUE(pumpUntil([&] { return !p.isVisible(); }));
    int const afterFirst = publisher.requests.load();
    ASSERT_TRUE(rig.showAndWait());
    EXPECT_EQ(publisher.requests.load(), afterFirst + 2) << "one check is two requests";
}

TEST_F(SoftwareUpdatePopupTest, TheFourStatesHaveTheirSizesTextsAndButtons)
{
    struct Case
    {
        char const* name;
        LoopbackHttpServer::Reply reply;
        // The values expected here are 0 for the installed version, 1 for a newer one, 2 for an
        // older one and 3 when the check brought no usable answer.
        int availability;
        int height;
        char const* title;
        char const* message; // null: the message is hidden
        char const* latest;
        bool action, check, link;
        // Centre of each button as a share of the panel's width. Where the button is hidden the
        // share is 0 and is not compared.
        float actionX, checkX;
        // Distance from the buttons' centre line up to the panel's bottom edge, in unscaled units.
        // For the equal state 252 - 136 puts the centre 116 below the top.
        int aboveBottom;
        char const* actionText;
    };
    // The heights are unscaled. The newer case has an empty summary, so its 256 is the height of
    // the update state with nothing added for text.
    Case const cases[] = {
        {"equal", LoopbackHttpServer::respond(200, answerWith("1.0.0")), 0, 252, "No new updates available",
         "You already have the latest version of Brevanti Lumo OD installed.", "1.0.0", false, true, true, 0.0f, 0.5f,
         136, ""},
        {"newer in natural order", LoopbackHttpServer::respond(200, answerWith("1.0.10", "")), 1, 256,
         "A new Brevanti Lumo OD is available", nullptr, "1.0.10", true, false, true, 0.5f, 0.0f, 136,
         "Update for free"},
        {"older", LoopbackHttpServer::respond(200, answerWith("0.9.9")), 2, 270, "Beta Version",
         "You have a beta version of Brevanti Lumo OD installed.\nClick on \"Downgrade\" to get the latest release "
         "version.",
         "0.9.9", true, true, true, 0.3f, 0.7f, 136, "Downgrade"},
        {"server error", LoopbackHttpServer::respond(500, "{}", "Internal Server Error"), 3, 234, "Connection Error",
         "There is an error connecting to the update server.\nPlease check your internet connection and try again.",
         "-", false, true, false, 0.0f, 0.5f, 100, ""},
    };
    Publisher publisher;
    UpdateRig rig;
    auto& p = rig.popup();
    bool first = true;
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        publisher.answer(c.reply);
        // Only the first case opens the pop-up. The later ones check again inside it, so the
        // change from one state to the next is tested as well.
        ASSERT_TRUE(first ? rig.showAndWait() : rig.checkAgain());
        first = false;
        EXPECT_EQ(p.getAvailability(), c.availability);
        EXPECT_EQ(p.getStateHeight(), c.height);
        // At the window's scale (1200 × 675 over the reference 1600 × 900: 0.75) and centred.
        double const r = rig.editor->getResizeHelper()->getRatio();
        // At 0.75 the width is 530 * 0.75 = 397.5, which rounds to 398, and the equal state's
        // height is 252 * 0.75 = 189.
        EXPECT_EQ(p.getWidth(), juce::roundToInt(530 * r));
        EXPECT_EQ(p.getHeight(), juce::roundToInt(c.height * r));
        EXPECT_NEAR(p.getBounds().getCentreX(), rig.editor->getWidth() / 2, 1);
        EXPECT_NEAR(p.getBounds().getCentreY(), rig.editor->getHeight() / 2, 1);
        EXPECT_EQ(p.getTitleLabel().getText(), c.title);
        EXPECT_EQ(p.getMessageLabel().isVisible(), c.message != nullptr);
        if (c.message != nullptr)
        {
            EXPECT_EQ(p.getMessageLabel().getText(), c.message);
        }
        EXPECT_EQ(p.getLatestVersionLabel().getText(), c.latest);
        EXPECT_EQ(p.getInstalledVersionLabel().getText(), "1.0.0");
        EXPECT_EQ(p.getActionButton().isVisible(), c.action);
        EXPECT_EQ(p.getCheckButton().isVisible(), c.check);
        EXPECT_EQ(p.getChangelogLink().isVisible(), c.link);
        EXPECT_EQ(p.getSummaryView().isVisible(), c.availability == 1);
        EXPECT_EQ(p.getWhatsNewLabel().isVisible(), c.availability == 1);
        EXPECT_FALSE(p.getBackButton().isVisible());
        EXPECT_FALSE(p.getChangelogView().isVisible());
        EXPECT_TRUE(p.getCloseButton().isVisible());
        // The scale is taken from the real, rounded width: 398 / 530 is about 0.751 and not
        // exactly 0.75. The tolerance of 2 pixels below absorbs this and the rounding of the
        // buttons' own bounds.
        double const s = p.getWidth() / 530.0;
        // For the older state the action button is expected at x = 530 * 0.3 * 0.751, about 119,
        // and y = (270 - 136) * 0.751, about 101.
        auto expectCentre = [&](juce::Component& b, float xShare) {
            EXPECT_NEAR(b.getBounds().getCentreX(), 530 * xShare * s, 2) << b.getName();
            EXPECT_NEAR(b.getBounds().getCentreY(), (c.height - c.aboveBottom) * s, 2) << b.getName();
        };
        if (c.action)
        {
            EXPECT_EQ(p.getActionButton().getButtonText(), c.actionText);
            expectCentre(p.getActionButton(), c.actionX);
        }
        if (c.check)
            expectCentre(p.getCheckButton(), c.checkX);

        // A window resize keeps the state's size (at the new scale).
        rig.editor->setSize(1600, 900);
        // At 1600 × 900 the ratio is 1, so the sizes are compared exactly, without rounding.
        EXPECT_EQ(p.getHeight(), c.height);
        EXPECT_EQ(p.getWidth(), 530);
        EXPECT_EQ(p.getBounds().getCentre(), juce::Point<int>(800, 450));
        // Back to the starting size, since the next case expects the 0.75 scale again.
        rig.editor->setSize(1200, 675);
    }
}

TEST_F(SoftwareUpdatePopupTest, TheSummarySetsTheUpdateStatesHeightUpToTheViewsHeight)
{
    // 60 sentences of 41 characters make 2460 characters, enough to need more than the view's
    // greatest height.
    std::string longSummary;
    for (int i = 0; i < 60; ++i)
        longSummary += "Every amp model answers the pick faster. ";
    Publisher publisher;
    publisher.answer(LoopbackHttpServer::respond(200, answerWith("1.1", "")));
    UpdateRig rig;
    auto& p = rig.popup();
    ASSERT_TRUE(rig.showAndWait());
    EXPECT_EQ(p.getWhatsNewTextComponentContentHeight(), 0);
    EXPECT_EQ(p.getStateHeight(), 256);

    publisher.answer(LoopbackHttpServer::respond(200, answerWith("1.1", "One line")));
    ASSERT_TRUE(rig.checkAgain());
    // The height of one line depends on the font, so it is only held within a range. The pop-up's
    // height is then checked against the measured value.
    int const oneLine = p.getWhatsNewTextComponentContentHeight();
    EXPECT_GT(oneLine, 10);
    EXPECT_LT(oneLine, 40);
    EXPECT_EQ(p.getStateHeight(), 256 + oneLine);

    publisher.answer(LoopbackHttpServer::respond(200, answerWith("1.1", longSummary)));
    ASSERT_TRUE(rig.checkAgain());
    // The text's share stops growing at 120, which gives 256 + 120 = 376 for the whole state.
    EXPECT_EQ(p.getWhatsNewTextComponentContentHeight(), 120);
    EXPECT_EQ(p.getStateHeight(), 376);
    EXPECT_EQ(p.getSummaryView().getText().toStdString(), longSummary) << "the server's text, as it stands";
    EXPECT_TRUE(SarvikTestSupport::writeSnapshot("SoftwareUpdatePopup", "update_long_summary",
                                                 SarvikTestSupport::render(*rig.editor)));
}

TEST_F(SoftwareUpdatePopupTest, TheChangelogViewOpensFromTheLinkAndBackspaceOrBackReturns)
{
    Publisher publisher;
    // The doubled backslash puts \n into the JSON as an escape, which the parser turns into the
    // line break expected below. The tags are there to show that the view does not interpret
    // markup.
    publisher.answer(LoopbackHttpServer::respond(200, answerWith("1.0.1", "Faster", "- <b>one</b>\\n- two")));
    UpdateRig rig;
    auto& p = rig.popup();
    ASSERT_TRUE(rig.showAndWait());

    struct Step
    {
        char const* name;
        std::function<void()> leave;
    };
    // Both ways out run through the same checks. The lambdas refer to the local rig and pop-up, so
    // they are valid only inside this test.
    Step const steps[] = {
        {"back button", [&] { p.getBackButton().triggerClick(); }},
        {"Backspace", [&] { rig.peer().handleKeyPress(juce::KeyPress(juce::KeyPress::backspaceKey)); }}};
    for (Step const& step : steps)
    {
        SCOPED_TRACE(step.name);
        p.getChangelogLink().triggerClick();
        ASSERT_TRUE(pumpUntil([&] { return p.getViewMode() == SoftwareUpdateViewComponent::changelogMode; }));
        EXPECT_EQ(p.getTitleLabel().getText(), "Changelog");
        EXPECT_TRUE(p.getChangelogView().isVisible());
        EXPECT_TRUE(p.getBackButton().isVisible());
        EXPECT_EQ(p.getChangelogView().getText(), "- <b>one</b>\n- two") << "plain text";
        for (juce::Component* hidden :
             {static_cast<juce::Component*>(&p.getMessageLabel()), static_cast<juce::Component*>(&p.getSummaryView()),
              static_cast<juce::Component*>(&p.getActionButton()), static_cast<juce::Component*>(&p.getCheckButton()),
              static_cast<juce::Component*>(&p.getChangelogLink()),
              static_cast<juce::Component*>(&p.getLatestVersionLabel())})
            EXPECT_FALSE(hidden->isVisible());
        step.leave();
        ASSERT_TRUE(pumpUntil([&] { return p.getViewMode() == SoftwareUpdateViewComponent::stateMode; }));
        EXPECT_EQ(p.getTitleLabel().getText(), "A new Brevanti Lumo OD is available");
        EXPECT_FALSE(p.getChangelogView().isVisible());
        EXPECT_TRUE(p.getActionButton().isVisible());
    }

    // Escape closes the pop-up from either view.
    p.getChangelogLink().triggerClick();
    ASSERT_TRUE(pumpUntil([&] { return p.getChangelogView().isVisible(); }));
    // Escape in the changelog closes the whole pop-up, unlike Backspace, which only goes back to
    // the state view.
    rig.peer().handleKeyPress(juce::KeyPress(juce::KeyPress::escapeKey));
    ASSERT_TRUE(pumpUntil([&] { return !p.isVisible(); }));
    // A hidden pop-up that stayed modal would keep blocking input to the window.
    EXPECT_FALSE(p.isCurrentlyModal(false));
    ASSERT_TRUE(rig.showAndWait());
    rig.peer().handleKeyPress(juce::KeyPress(juce::KeyPress::escapeKey));
    ASSERT_TRUE(pumpUntil([&] { return !p.isVisible(); }));
}

TEST_F(SoftwareUpdatePopupTest, TheDownloadOpensTheCheckersAddressThroughTheDesktop)
{
    // Declared before the override that refers to it, so it is destroyed after the override has
    // ended.
    SarvikTestSupport::RecordingDesktop desktop;
    DesktopServices::ScopedOverride const scoped(desktop);
    Publisher publisher;
    publisher.answer(LoopbackHttpServer::respond(200, answerWith("2.0.0")));
    UpdateRig rig;
    auto& p = rig.popup();
    ASSERT_TRUE(rig.showAndWait());
    ASSERT_TRUE(p.getActionButton().isVisible());
    p.getActionButton().triggerClick();
    ASSERT_TRUE(pumpUntil([&] { return desktop.urls.size() == 1; }));
    // The expected text goes through juce::URL too, with its parameters included, so both sides
    // have the same form.
    EXPECT_EQ(desktop.urls[0], juce::URL(p.getChecker().getLatestVersionDownloadURL()).toString(true));
    EXPECT_TRUE(desktop.urls[0].startsWith("https://"));
    EXPECT_FALSE(desktop.urls[0].containsChar(' '));
}

TEST_F(SoftwareUpdatePopupTest, ClosingThePopupOrTheWindowWhileTheServerHangsReturnsPromptly)
{
    Publisher publisher;
    UpdateRig rig;
    auto& p = rig.popup();
    // Set only after the rig is built, because the rig's constructor waits for its first check to
    // end and a silent server would hold it up.
    publisher.answer(LoopbackHttpServer::silence());
    int const before = publisher.requests.load();
    rig.editor->getUpdateButton().triggerClick();
    // Both conditions are needed: the pop-up is waiting and the request has really reached the
    // silent server, so the closing below meets a request in flight.
    ASSERT_TRUE(pumpUntil([&] { return p.isBusy() && publisher.requests.load() > before; }));

    auto const start = std::chrono::steady_clock::now();
    rig.peer().handleKeyPress(juce::KeyPress(juce::KeyPress::escapeKey));
    // No messages are pumped after the key press, so the pop-up must hide within the key's own
    // handling.
    EXPECT_FALSE(p.isVisible());
    rig.close();
    // The application still holds the checker; letting it go cancels the hung request.
    rig.app.reset();
    auto const took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // Half the request's time-out is the limit: a close that sat out the whole time-out could not
    // pass.
    EXPECT_LT(took, PluginVersionChecker::requestTimeoutMs / 2) << "no wait for the request's time-out";
    // Released only after the time is taken, so the server's letting go cannot be what made the
    // closing quick.
    publisher.server.release();
}

TEST_F(SoftwareUpdatePopupTest, WithoutAnEndpointNoRequestIsMadeAndThePopupSaysSo)
{
    // The test environment configures no endpoint, as the build's default does.
    UpdateRig rig;
    auto& p = rig.popup();
    EXPECT_FALSE(p.getChecker().hasEndpoint());
    EXPECT_TRUE(p.getChecker().getEndpointAddress().isEmpty());
    // A check without an endpoint still has to deliver a result, or this wait would run out.
    ASSERT_TRUE(rig.showAndWait());
    // The availability is the same 3 as after a failed request, so the title and the message are
    // what tell the two cases apart.
    EXPECT_EQ(p.getAvailability(), 3);
    EXPECT_EQ(p.getMessageLabel().getText(), "No update information is available: this build checks no update server.");
    EXPECT_NE(p.getTitleLabel().getText(), "Connection Error");
    EXPECT_FALSE(p.getCheckButton().isVisible()) << "checking again cannot help";
    EXPECT_FALSE(p.getChangelogLink().isVisible());
    EXPECT_EQ(p.getLatestVersionLabel().getText(), "-");
    // Only a check that asked no one leaves these texts (a failed request leaves the error text).
    EXPECT_EQ(p.getChecker().getLastUpdateSummary(), p.getChecker().getNoInformationText());
    EXPECT_EQ(p.getChecker().getChangelog(), p.getChecker().getNoInformationText());
    EXPECT_TRUE(
        SarvikTestSupport::writeSnapshot("SoftwareUpdatePopup", "no_endpoint", SarvikTestSupport::render(*rig.editor)));
}

TEST_F(SoftwareUpdatePopupTest, Snapshots)
{
    struct Shot
    {
        char const* name;
        LoopbackHttpServer::Reply reply;
    };
    Shot const shots[] = {
        {"up_to_date", LoopbackHttpServer::respond(200, answerWith("1.0.0"))},
        {"update_available", LoopbackHttpServer::respond(200, answerWith("1.0.10", "Faster amps and a new cabinet."))},
        {"beta", LoopbackHttpServer::respond(200, answerWith("0.9.9"))},
        {"connection_error", LoopbackHttpServer::respond(500, "{}", "Internal Server Error")}};
    Publisher publisher;
    UpdateRig rig;
    auto& p = rig.popup();
    bool first = true;
    for (Shot const& s : shots)
    {
        publisher.answer(s.reply);
        ASSERT_TRUE(first ? rig.showAndWait() : rig.checkAgain()) << s.name;
        first = false;
        // One more tick before rendering, so the picture shows the window after its regular
        // update.
        rig.editor->idle(true);
        juce::Image const image = SarvikTestSupport::render(*rig.editor);
        // The panel is painted: its centre is not the veiled window.
        juce::Point<int> const centre = p.getBounds().getCentre();
        // The sample lies 4 pixels below the panel's top edge, at its horizontal middle, where
        // plain background is expected.
        EXPECT_EQ(image.getPixelAt(centre.x, p.getY() + 4), p.findColour(juce::ResizableWindow::backgroundColourId))
            << s.name;
        EXPECT_TRUE(SarvikTestSupport::writeSnapshot("SoftwareUpdatePopup", s.name, image));
    }
    // The last shot leaves the connection-error state, in which the link is hidden, so the test
    // shows it before clicking.
    p.getChangelogLink().setVisible(true);
    p.getChangelogLink().triggerClick();
    ASSERT_TRUE(pumpUntil([&] { return p.getChangelogView().isVisible(); }));
    EXPECT_TRUE(
        SarvikTestSupport::writeSnapshot("SoftwareUpdatePopup", "changelog", SarvikTestSupport::render(*rig.editor)));
}

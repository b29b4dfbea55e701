#pragma once

#include "Source/PluginVersionChecker.h"
#include "Source/graphics/look_and_feel/CommonWidgets.h"
#include "Source/graphics/popups/BasePopupComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** A turning arc that says that something is under way; it moves on every display refresh while
    it shows. */
class BusySpinner : public juce::Component
{
public:
    explicit BusySpinner(juce::Colour colour);
    void paint(juce::Graphics& g) override;

private:
    juce::Colour colour;
    juce::VBlankAttachment vBlank;
};

/** The software-update pop-up: whether a newer release of the plug-in has been published.

    Each showing starts a check of the process-wide update checker (the one the window's tick
    keeps) and shows only a busy spinner until the check ends; the finished check shows one of
    four states: up to date, an update available (with the release's summary), a beta build
    (running version newer than the published one) or no answer. The state view links to the
    full changelog, whose view Backspace or the back button leave; Escape or the close button
    closes the pop-up from either view. The download button opens the checker's download address
    through DesktopServices. The server's texts are shown as plain text only.

    The pop-up is 530 reference units wide; its height depends on the state. It decides its own
    size and centres itself on its parent: placeInParent() gives it the state's size at the
    parent window's scale, and the window's layout calls it instead of placing the pop-up
    through its resize helper, so a window resize keeps the state's size.

    Without an update endpoint in the build the checker asks no one; the pop-up then says that
    no update information is available instead of reporting a connection error.

    Message thread only; it learns of finished checks through its juce::AsyncUpdater. */
class SoftwareUpdateViewComponent : public BasePopupComponent, private juce::AsyncUpdater
{
public:
    static constexpr int referenceWidth = 530;
    static constexpr int initialHeight = 360;
    static constexpr int summaryHeight = 120;

    enum ViewMode
    {
        stateMode = 0,
        changelogMode = 1
    };

    SoftwareUpdateViewComponent(SarvikAudioApplication& application, juce::String const& name);
    /** Stops listening to the checker and drops a pending update. */
    ~SoftwareUpdateViewComponent() override;

    /** Sizes the pop-up to its state's reference size at the parent window's scale and centres it
        on the parent. */
    void placeInParent();
    /** The current state's size in reference units. */
    int getStateHeight() const noexcept { return stateHeight; }

    /** The height the summary's text needs (0 for no text), at most the summary view's height. */
    int getWhatsNewTextComponentContentHeight() const;

    int getViewMode() const noexcept { return viewMode; }
    int getAvailability() const noexcept { return availability; }
    bool isBusy() const noexcept { return spinner.isVisible(); }
    /** How many finished checks the pop-up has taken in. */
    int getResultsTaken() const noexcept { return resultsTaken; }
    PluginVersionChecker const& getChecker() const noexcept { return *checker; }

    // The controls, for the tests.
    juce::Button& getCloseButton() noexcept { return closeButton; }
    juce::Button& getBackButton() noexcept { return backButton; }
    juce::Label& getTitleLabel() noexcept { return titleLabel; }
    juce::Label& getMessageLabel() noexcept { return messageLabel; }
    juce::Label& getWhatsNewLabel() noexcept { return whatsNewLabel; }
    juce::TextEditor& getSummaryView() noexcept { return summaryView; }
    juce::TextButton& getActionButton() noexcept { return actionButton; }
    juce::TextButton& getCheckButton() noexcept { return checkButton; }
    juce::HyperlinkButton& getChangelogLink() noexcept { return changelogLink; }
    juce::TextEditor& getChangelogView() noexcept { return changelogView; }
    juce::Component& getSpinner() noexcept { return spinner; }
    juce::Label& getInstalledVersionLabel() noexcept { return installedValue; }
    juce::Label& getLatestVersionLabel() noexcept { return latestValue; }

    void paint(juce::Graphics& g) override;
    void resized() override;
    bool keyPressed(juce::KeyPress const& key) override;
    void onVisibilityChanged() override;

private:
    void handleAsyncUpdate() override;
    void startCheck();
    void configureView();
    void setVisibilityOfPrimaryComponents(bool visible);
    void setStateHeight(int height);
    /** Pixels per reference unit. */
    double scale() const;
    void place(juce::Component& c, double width, double height, double centreX, double centreY, double s);

    std::shared_ptr<SarvikVersionChecker const> checker;
    int viewMode = stateMode;
    int availability = 0;
    int stateHeight = initialHeight;
    int resultsTaken = 0;
    /** Where the action and check buttons are centred, in reference units (x as a share of the
        width, y above the bottom edge). */
    float actionX = 0.5f, checkX = 0.5f;
    int buttonsAboveBottom = 136;

    ButtonClose closeButton;
    ButtonPrev backButton;
    juce::Label titleLabel;
    juce::Label messageLabel;
    juce::Label whatsNewLabel;
    juce::TextEditor summaryView;
    juce::TextButton actionButton;
    juce::TextButton checkButton;
    juce::HyperlinkButton changelogLink;
    juce::TextEditor changelogView;
    BusySpinner spinner;
    juce::Label installedCaption;
    juce::Label latestCaption;
    juce::Label installedValue;
    juce::Label latestValue;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SoftwareUpdateViewComponent)
};

/*
 * Builds the pop-up that tells whether a newer release is published, and the turning ring it shows
 * while waiting. Showing it hides everything but the ring and clicks the check button, which asks
 * the shared checker to refresh; the result comes back through handleAsyncUpdate(), which stores
 * the availability and has configureView() build the matching view. Each state sets its texts,
 * visible controls and button positions first and calls setStateHeight() last, because that call
 * lays everything out from those members. Positions are kept in reference units, and scale() turns
 * them into pixels from the current width.
 */
#include "Source/graphics/popups/SoftwareUpdateViewComponent.h"

#include "Source/DesktopServices.h"
#include "Source/SarvikAudioApplication.h"
#include "Source/graphics/look_and_feel/SarvikLookAndFeel.h"

#include <cmath>

namespace
{
char const* const productName = "Brevanti Lumo OD";
constexpr juce::uint32 primaryColour = 0xFFDB2727;
constexpr juce::uint32 textColour = 0xFFE0E0E0;
constexpr juce::uint32 secondaryColour = 0xFF959595;

/** A fixed lead and tail, translated, around the product name, which is not. */
juce::String withProductName(char const* lead, char const* tail)
{
    // Lead and tail are looked up as two separate entries, spaces included, so a translation needs
    // a key for each, such as "A new " and " is available".
    return juce::translate(lead) + productName + juce::translate(tail);
}

// Shared by the summary and the changelog. The background colour is left to the callers: the
// summary's is transparent, the changelog's is set in paint().
void setUpReadOnlyView(juce::TextEditor& view, float fontHeight)
{
    view.setReadOnly(true);
    view.setMultiLine(true, true);
    view.setPopupMenuEnabled(false);
    view.setCaretVisible(false);
    view.setFont(SarvikLookAndFeelImpl::Fonts::getDefaultFont().withHeight(fontHeight));
    view.setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    view.setColour(juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    // Read-only text can still be selected with the mouse; this keeps a highlight box from being
    // painted behind it.
    view.setColour(juce::TextEditor::highlightColourId, juce::Colours::transparentBlack);
    // Read-only text is left to the pop-up's keys (Backspace, Escape).
    view.setWantsKeyboardFocus(false);
}
} // namespace

//==================================================================================================
BusySpinner::BusySpinner(juce::Colour c) : colour(c), vBlank(this, [this] { repaint(); })
{
    // Clicks on the ring fall through to whatever lies beneath it.
    setInterceptsMouseClicks(false, false);
}

// No angle is stored: each frame takes it from the millisecond clock, so dropped frames make the
// turn coarser but not slower.
void BusySpinner::paint(juce::Graphics& g)
{
    // A three-quarter ring that turns once a second.
    auto const area = getLocalBounds().toFloat().reduced(4.0f);
    // A tenth of the inset width, at least 2 pixels: a 64 pixel spinner leaves 56 after the inset,
    // which gives a 5.6 pixel line.
    float const thickness = juce::jmax(2.0f, area.getWidth() * 0.1f);
    // A stroke is centred on its path, so the path moves in by half the thickness to keep the
    // outer edge inside the area.
    auto const ring = area.reduced(thickness * 0.5f);
    // 250 ms into a second gives 0.25, a quarter turn.
    float const turn = static_cast<float>(juce::Time::getMillisecondCounter() % 1000u) / 1000.0f;
    float const start = turn * juce::MathConstants<float>::twoPi;
    juce::Path arc;
    // Angles run clockwise from twelve o'clock; the arc covers 1.5 pi, or 270 degrees, from the
    // current start.
    arc.addCentredArc(ring.getCentreX(), ring.getCentreY(), ring.getWidth() * 0.5f, ring.getHeight() * 0.5f, 0.0f,
                      start, start + juce::MathConstants<float>::pi * 1.5f, true);
    // A faint full circle goes down first, so the open quarter of the arc still shows its track.
    g.setColour(colour.withAlpha(0.2f));
    g.drawEllipse(ring, thickness);
    g.setColour(colour);
    g.strokePath(arc, juce::PathStrokeType(thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

//==================================================================================================
SoftwareUpdateViewComponent::SoftwareUpdateViewComponent(SarvikAudioApplication& app, juce::String const& name)
    : BasePopupComponent(app, name),
      // The process-wide instance, which the window's tick keeps in the application too.
      checker(app.versionChecker != nullptr ? app.versionChecker : SarvikVersionChecker::acquire()),
      spinner(juce::Colour(primaryColour))
{
    // Added without being made visible: it shows only once a check is under way.
    addChildComponent(spinner);
    spinner.setTitle(juce::translate("Checking..."));

    setUpCloseButton(closeButton);
    backButton.setTitle("Back");
    backButton.addShortcut(juce::KeyPress(juce::KeyPress::backspaceKey));
    // Going back starts no new check; configureView() rebuilds the state from the stored
    // availability.
    backButton.onClick = [this] {
        viewMode = stateMode;
        configureView();
    };
    // The title label spans the full width at the same height as these buttons and is added after
    // them; without this it would lie over both and take their clicks.
    closeButton.setAlwaysOnTop(true);
    backButton.setAlwaysOnTop(true);

    titleLabel.setFont(SarvikLookAndFeelImpl::Fonts::getDefaultFontBold().withHeight(19.0f));
    titleLabel.setJustificationType(juce::Justification::centred);
    messageLabel.setFont(SarvikLookAndFeelImpl::Fonts::getDefaultFont().withHeight(13.0f));
    messageLabel.setJustificationType(juce::Justification::centredTop);
    whatsNewLabel.setFont(SarvikLookAndFeelImpl::Fonts::getDefaultFontBold().withHeight(16.0f));
    whatsNewLabel.setJustificationType(juce::Justification::centred);
    whatsNewLabel.setText(juce::translate("What's new:"), juce::dontSendNotification);

    setUpReadOnlyView(summaryView, 13.0f);
    summaryView.setJustification(juce::Justification::centredTop);
    // A factor of the line height. getWhatsNewTextComponentContentHeight() measures with the same
    // spacing, so change both together.
    summaryView.setLineSpacing(1.5f);
    summaryView.setColour(juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);

    // Serves both "Update for free" and "Downgrade"; configureView() changes only the caption. The
    // address is read at the click, so it is the one the checker holds by then.
    actionButton.onClick = [this] {
        // The address is the build's, but it still goes through the desktop's checks.
        (void)DesktopServices::get().openUrlInBrowser(juce::URL(checker->getLatestVersionDownloadURL()));
    };
    checkButton.setButtonText(juce::translate("Check For Updates"));
    checkButton.onClick = [this] { startCheck(); };

    changelogLink.setButtonText(juce::translate("View the full changelog"));
    // The false keeps the given font height instead of fitting the text to the button's height.
    changelogLink.setFont(
        SarvikLookAndFeelImpl::Fonts::getDefaultFont().withHeight(11.0f).withStyle(juce::Font::underlined), false,
        juce::Justification::centred);
    changelogLink.setColour(juce::HyperlinkButton::textColourId, juce::Colour(textColour));
    // The link is given no URL; its click only switches the view inside the pop-up.
    changelogLink.onClick = [this] {
        viewMode = changelogMode;
        configureView();
    };

    setUpReadOnlyView(changelogView, 11.0f);

    auto versionLabel = [](juce::Label& label, juce::String const& text, juce::Justification justification) {
        label.setFont(SarvikLookAndFeelImpl::Fonts::getDefaultFont().withHeight(12.0f));
        label.setJustificationType(justification);
        label.setColour(juce::Label::textColourId, juce::Colour(secondaryColour));
        label.setText(text, juce::dontSendNotification);
    };
    versionLabel(installedCaption, juce::translate("Installed version:"), juce::Justification::centredRight);
    versionLabel(latestCaption, juce::translate("Latest version:"), juce::Justification::centredRight);
    // The installed version is filled in once here, while the latest one is rewritten by
    // configureView() for each result.
    versionLabel(installedValue, checker->getCurrentVersion(), juce::Justification::centredLeft);
    versionLabel(latestValue, {}, juce::Justification::centredLeft);

    // A new control belongs both here and in the list in setVisibilityOfPrimaryComponents(), or it
    // would stay visible beside the spinner during a check.
    for (juce::Component* c :
         {static_cast<juce::Component*>(&closeButton), static_cast<juce::Component*>(&backButton),
          static_cast<juce::Component*>(&titleLabel), static_cast<juce::Component*>(&messageLabel),
          static_cast<juce::Component*>(&whatsNewLabel), static_cast<juce::Component*>(&summaryView),
          static_cast<juce::Component*>(&actionButton), static_cast<juce::Component*>(&checkButton),
          static_cast<juce::Component*>(&changelogLink), static_cast<juce::Component*>(&changelogView),
          static_cast<juce::Component*>(&installedCaption), static_cast<juce::Component*>(&latestCaption),
          static_cast<juce::Component*>(&installedValue), static_cast<juce::Component*>(&latestValue)})
        addAndMakeVisible(c);

    // A size change calls resized() at once, so this comes after the children have been set up.
    setSize(referenceWidth, initialHeight);
    // When no check is running this triggers the update at once.
    checker->addListener(this);
}

SoftwareUpdateViewComponent::~SoftwareUpdateViewComponent()
{
    // Leaving the checker's listeners comes first, so that no further update is queued after the
    // pending one is cancelled.
    checker->removeListener(this);
    cancelPendingUpdate();
}

// Derived from the actual width, so 795 pixels give 1.5. A pop-up that has no width yet counts as
// unscaled.
double SoftwareUpdateViewComponent::scale() const
{
    return getWidth() > 0 ? static_cast<double>(getWidth()) / referenceWidth : 1.0;
}

void SoftwareUpdateViewComponent::placeInParent()
{
    auto* parent = getParentComponent();
    if (parent == nullptr)
    {
        setSize(referenceWidth, stateHeight);
        return;
    }
    // Stays 1 when the parent is not an editor or has no resize helper.
    double ratio = 1.0;
    if (auto* editor = dynamic_cast<Tavrel::juce_ext::AudioApplicationEditor*>(parent))
        if (auto* helper = editor->getResizeHelper())
            ratio = helper->getRatio();
    // At a ratio of 1.5, a state 252 units high becomes 795 by 378 pixels.
    int const width = juce::roundToInt(referenceWidth * ratio);
    int const height = juce::roundToInt(stateHeight * ratio);
    setBounds(parent->getWidth() / 2 - width / 2, parent->getHeight() / 2 - height / 2, width, height);
}

void SoftwareUpdateViewComponent::setStateHeight(int height)
{
    stateHeight = height;
    placeInParent();
    // setBounds() lays out only when the size changes. Two results may have the same height but
    // different button positions, so the layout is also run explicitly.
    resized();
}

void SoftwareUpdateViewComponent::onVisibilityChanged()
{
    if (!isVisible())
        return;
    // Only the spinner from the first frame on; the check starts asynchronously, as a click on
    // the check button starts it, once the showing is done.
    setVisibilityOfPrimaryComponents(false);
    spinner.setVisible(true);
    // The button has just been hidden, but triggerClick() posts its click message regardless of
    // visibility.
    checkButton.triggerClick();
}

void SoftwareUpdateViewComponent::startCheck()
{
    setVisibilityOfPrimaryComponents(false);
    spinner.setVisible(true);
    checker->asyncRefresh();
}

// Runs on the message thread. Triggers that pile up before it runs arrive as a single call, and
// the availability is read from the checker at that moment.
void SoftwareUpdateViewComponent::handleAsyncUpdate()
{
    availability = checker->getUpdateAvailability();
    ++resultsTaken;
    // Everything is shown first because configureView() never shows the close button or the title
    // itself; it then hides what the state does not need.
    setVisibilityOfPrimaryComponents(true);
    spinner.setVisible(false);
    // A result always leads to the state view, even if the changelog was open.
    viewMode = stateMode;
    configureView();
}

// The spinner is not in this list; callers switch it the opposite way.
void SoftwareUpdateViewComponent::setVisibilityOfPrimaryComponents(bool visible)
{
    for (juce::Component* c :
         {static_cast<juce::Component*>(&closeButton), static_cast<juce::Component*>(&backButton),
          static_cast<juce::Component*>(&titleLabel), static_cast<juce::Component*>(&messageLabel),
          static_cast<juce::Component*>(&whatsNewLabel), static_cast<juce::Component*>(&summaryView),
          static_cast<juce::Component*>(&actionButton), static_cast<juce::Component*>(&checkButton),
          static_cast<juce::Component*>(&changelogLink), static_cast<juce::Component*>(&changelogView),
          static_cast<juce::Component*>(&installedCaption), static_cast<juce::Component*>(&latestCaption),
          static_cast<juce::Component*>(&installedValue), static_cast<juce::Component*>(&latestValue)})
        c->setVisible(visible);
}

// Makes the controls match viewMode and availability. It can be called repeatedly, since it sets
// the visibility of each control that differs between the views.
void SoftwareUpdateViewComponent::configureView()
{
    if (viewMode == changelogMode)
    {
        titleLabel.setText(juce::translate("Changelog"), juce::dontSendNotification);
        backButton.setVisible(true);
        changelogView.setVisible(true);
        changelogView.setText(checker->getChangelog(), false);
        for (juce::Component* c :
             {static_cast<juce::Component*>(&messageLabel), static_cast<juce::Component*>(&whatsNewLabel),
              static_cast<juce::Component*>(&summaryView), static_cast<juce::Component*>(&actionButton),
              static_cast<juce::Component*>(&checkButton), static_cast<juce::Component*>(&changelogLink),
              static_cast<juce::Component*>(&installedCaption), static_cast<juce::Component*>(&latestCaption),
              static_cast<juce::Component*>(&installedValue), static_cast<juce::Component*>(&latestValue)})
            c->setVisible(false);
        // The height is left alone, so the changelog fills the panel at the size the last state
        // gave it.
        return;
    }
    // A result that arrives while the pop-up is hidden is stored but builds no view; the next
    // showing starts a check of its own.
    if (viewMode != stateMode || !isVisible())
        return;

    // Starts with the optional controls hidden, so each case below only has to show its own.
    for (juce::Component* c :
         {static_cast<juce::Component*>(&backButton), static_cast<juce::Component*>(&changelogView),
          static_cast<juce::Component*>(&messageLabel), static_cast<juce::Component*>(&whatsNewLabel),
          static_cast<juce::Component*>(&summaryView), static_cast<juce::Component*>(&actionButton),
          static_cast<juce::Component*>(&checkButton), static_cast<juce::Component*>(&changelogLink)})
        c->setVisible(false);
    for (juce::Component* c :
         {static_cast<juce::Component*>(&installedCaption), static_cast<juce::Component*>(&latestCaption),
          static_cast<juce::Component*>(&installedValue), static_cast<juce::Component*>(&latestValue)})
        c->setVisible(true);
    latestValue.setText(availability == PluginVersionChecker::undetermined ? juce::String("-")
                                                                           : checker->getLatestVersion(),
                        juce::dontSendNotification);

    switch (availability)
    {
        case PluginVersionChecker::upToDate:
            titleLabel.setText(juce::translate("No new updates available"), juce::dontSendNotification);
            messageLabel.setText(withProductName("You already have the latest version of ", " installed."),
                                 juce::dontSendNotification);
            messageLabel.setVisible(true);
            checkButton.setVisible(true);
            checkX = 0.5f;
            buttonsAboveBottom = 136;
            setStateHeight(252);
            break;
        case PluginVersionChecker::updateAvailable:
            titleLabel.setText(withProductName("A new ", " is available"), juce::dontSendNotification);
            whatsNewLabel.setVisible(true);
            summaryView.setVisible(true);
            // Must precede the height calculation below, which measures the text held by this
            // view.
            summaryView.setText(checker->getLastUpdateSummary(), true);
            actionButton.setButtonText(juce::translate("Update for free"));
            actionButton.setVisible(true);
            actionX = 0.5f;
            buttonsAboveBottom = 136;
            // The summary starts at 80 and the button's top edge lies at height - 156, so adding
            // 256 keeps the button 20 units below the text: 40 units of text give a height of 296
            // and a button top of 140.
            setStateHeight(getWhatsNewTextComponentContentHeight() + 256);
            break;
        case PluginVersionChecker::runningNewer:
            titleLabel.setText(juce::translate("Beta Version"), juce::dontSendNotification);
            messageLabel.setText(withProductName("You have a beta version of ", " installed.") + "\n"
                                     + juce::translate("Click on \"Downgrade\" to get the latest release version."),
                                 juce::dontSendNotification);
            messageLabel.setVisible(true);
            actionButton.setButtonText(juce::translate("Downgrade"));
            actionButton.setVisible(true);
            checkButton.setVisible(true);
            // Shares of 0.3 and 0.7 centre the two 180 unit buttons at 159 and 371, which leaves a
            // gap of 32 between them.
            actionX = 0.3f;
            checkX = 0.7f;
            buttonsAboveBottom = 136;
            setStateHeight(270);
            break;
        default:
            if (checker->hasEndpoint())
            {
                titleLabel.setText(juce::translate("Connection Error"), juce::dontSendNotification);
                messageLabel.setText(juce::translate("There is an error connecting to the update server.") + "\n"
                                         + juce::translate("Please check your internet connection and try again."),
                                     juce::dontSendNotification);
                checkButton.setVisible(true);
            }
            else
            {
                // A build without an update server: no connection failed, and checking again cannot help.
                titleLabel.setText(juce::translate("No Update Information"), juce::dontSendNotification);
                messageLabel.setText(checker->getNoInformationText(), juce::dontSendNotification);
            }
            messageLabel.setVisible(true);
            checkX = 0.5f;
            // The buttons can sit lower here because the changelog link is hidden in this state.
            // At a height of 234 the button covers 114 to 154, where the link's row would begin at
            // 137.
            buttonsAboveBottom = 100;
            setStateHeight(234);
            break;
    }
    changelogLink.setVisible(availability != PluginVersionChecker::undetermined);
}

// Measures in reference units with the unscaled font, so the state's height does not depend on the
// window's scale.
int SoftwareUpdateViewComponent::getWhatsNewTextComponentContentHeight() const
{
    if (summaryView.getText().isEmpty())
        return 0;
    // The text laid out as the view lays it out, at the view's reference width.
    juce::TextLayout layout;
    juce::AttributedString text;
    text.append(summaryView.getText(), SarvikLookAndFeelImpl::Fonts::getDefaultFont().withHeight(13.0f));
    text.setJustification(juce::Justification::centredTop);
    // This is an amount added to each line, whereas the view takes a factor: 1.5 times 13 is the
    // same as 6.5 extra.
    text.setLineSpacing(13.0f * 0.5f);
    text.setWordWrap(juce::AttributedString::byWord);
    // The summary view is 430 units wide, less the indent on both sides; an indent of 4 would
    // leave 422 for the text.
    float const width =
        static_cast<float>(referenceWidth - 100) - 2.0f * static_cast<float>(summaryView.getLeftIndent());
    layout.createLayout(text, juce::jmax(1.0f, width));
    int const needed = static_cast<int>(std::ceil(layout.getHeight())) + summaryView.getTopIndent();
    // Capped at the view's own 120 units; longer text has to be scrolled.
    return juce::jmin(needed, summaryHeight);
}

// Turns a centre and size in reference units into pixel bounds. At a scale of 1.5 the close
// button, 28 wide and centred at 510, 20, becomes 42 wide with its corner at 744, 9.
void SoftwareUpdateViewComponent::place(juce::Component& c, double width, double height, double centreX, double centreY,
                                        double s)
{
    int const w = juce::roundToInt(width * s);
    int const h = juce::roundToInt(height * s);
    c.setBounds(juce::roundToInt(centreX * s) - w / 2, juce::roundToInt(centreY * s) - h / 2, w, h);
}

// Places hidden controls too, whatever the view mode, so configureView() can switch visibility
// without another layout.
void SoftwareUpdateViewComponent::resized()
{
    double const s = scale();
    double const w = referenceWidth;
    // Taken from the state, not from getHeight(): a height set from outside without stateHeight
    // would not move the controls.
    double const h = stateHeight;
    double const cx = static_cast<int>(w * 0.5);
    double const cy = static_cast<int>(h * 0.5);

    place(spinner, 64, 64, cx, cy, s);
    place(closeButton, 28, 28, w - 20, 20, s);
    place(backButton, 28, 28, 20, 20, s);
    place(titleLabel, w, 40, cx, 20, s);
    // This label reaches down to 156 and so can extend behind the buttons, which are added later
    // and therefore lie on top.
    place(messageLabel, w - 50, 100, cx, 106, s);
    place(whatsNewLabel, w, 40, cx, 68, s);
    place(summaryView, w - 100, summaryHeight, cx, 140, s);
    place(actionButton, 180, 40, w * actionX, h - buttonsAboveBottom, s);
    place(checkButton, 180, 40, w * checkX, h - buttonsAboveBottom, s);
    place(changelogLink, w - 50, 24, cx, h - 85, s);
    // With a state height of 252 this gives 466 by 160 units, below the title.
    changelogView.setBounds(juce::roundToInt(32 * s), juce::roundToInt(60 * s), juce::roundToInt((w - 64) * s),
                            juce::roundToInt((h - 92) * s));
    // Captions end at the centre line and values begin there, so each pair reads as one line: 25
    // to 265 and 265 to 505 at a scale of 1.
    auto topRight = [s](juce::Component& c, double right, double top) {
        int const width = juce::roundToInt(240 * s);
        c.setBounds(juce::roundToInt(right * s) - width, juce::roundToInt(top * s), width, juce::roundToInt(24 * s));
    };
    auto topLeft = [s](juce::Component& c, double left, double top) {
        c.setBounds(juce::roundToInt(left * s), juce::roundToInt(top * s), juce::roundToInt(240 * s),
                    juce::roundToInt(24 * s));
    };
    topRight(installedCaption, cx, h - 60);
    topRight(latestCaption, cx, h - 40);
    topLeft(installedValue, cx, h - 60);
    topLeft(latestValue, cx, h - 40);

    // The fonts follow the scale.
    auto font = [s](juce::Label& label, float height) {
        // Starts from the fixed reference height, not the label's present one, so repeated layouts
        // do not compound the scale.
        label.setFont(label.getFont().withHeight(height * static_cast<float>(s)));
    };
    font(titleLabel, 19.0f);
    font(messageLabel, 13.0f);
    font(whatsNewLabel, 16.0f);
    for (juce::Label* label : {&installedCaption, &latestCaption, &installedValue, &latestValue})
        font(*label, 12.0f);
    // setFont() would affect only text added later; this also restyles what the view already
    // holds.
    summaryView.applyFontToAllText(
        SarvikLookAndFeelImpl::Fonts::getDefaultFont().withHeight(13.0f * static_cast<float>(s)));
    changelogView.applyFontToAllText(
        SarvikLookAndFeelImpl::Fonts::getDefaultFont().withHeight(11.0f * static_cast<float>(s)));
    changelogLink.setFont(SarvikLookAndFeelImpl::Fonts::getDefaultFont()
                              .withHeight(11.0f * static_cast<float>(s))
                              .withStyle(juce::Font::underlined),
                          false, juce::Justification::centred);
}

void SoftwareUpdateViewComponent::paint(juce::Graphics& g)
{
    juce::Colour const background = findColour(juce::ResizableWindow::backgroundColourId);
    g.setColour(background);
    // The corner radius is in pixels and does not follow the scale.
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 8.0f);
    // Only on a change: a new colour repaints the view, which would paint the pop-up again.
    juce::Colour const darker = background.darker(0.4f);
    if (changelogView.findColour(juce::TextEditor::backgroundColourId) != darker)
        changelogView.setColour(juce::TextEditor::backgroundColourId, darker);
}

// Backspace counts as the back button only while that button shows, that is, in the changelog
// view. In other cases the key goes to the base class.
bool SoftwareUpdateViewComponent::keyPressed(juce::KeyPress const& key)
{
    if (key == juce::KeyPress(juce::KeyPress::backspaceKey) && isVisible() && backButton.isVisible())
    {
        backButton.triggerClick();
        return true;
    }
    return BasePopupComponent::keyPressed(key);
}

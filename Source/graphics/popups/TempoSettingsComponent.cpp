/*
 * Builds a pop-up that edits the preset tempo and the metronome, keeping its state in the
 * application's metadata and the metronome rather than in the controls. A user action goes from a
 * control's callback to a metadata write. The way back is split in two: onVisibilityChanged fills
 * the fields when the pop-up appears, and onIdle repeats the part that can change while it is
 * open. Refreshes from stored state use dontSendNotification, so showing a value does not write it
 * again. The tempo lock is itself a stored tempo, and a null value means unlocked.
 */
#include "Source/graphics/popups/TempoSettingsComponent.h"

#include "Source/SarvikAudioApplication.h"
#include "Source/SarvikAudioApplicationEditor.h"
#include "Source/graphics/look_and_feel/SarvikLookAndFeel.h"
#include "Source/graphics/resources/BinaryResources.h"

#include <cmath>

namespace
{
using App = SarvikAudioApplication;
using Session = App::Metadata::Session;
using Tavrel::String;
using Tavrel::Variant;

constexpr int tapTempoTarget = 0x10005;
constexpr int metronomeTarget = 0x10004;
constexpr juce::uint32 beatColour = 0xFF008000;
constexpr float iconScale = 0.75f;

// Both targets get the same 0 to 1 range with tap off, so the two bindings differ only in their
// index.
MidiLearnRequest::Data learnData(int target)
{
    MidiLearnRequest::Data data;
    data.parameterIndex = target;
    data.min = 0.0f;
    data.max = 1.0f;
    data.tap = false;
    return data;
}

// Integers are widened; any other type, a NaN or an infinity gives 0.0, so the result is finite in
// every case. Callers for whom 0 would be a wrong answer, such as the unlock in onLockClicked,
// test the type first.
double numberOf(Variant const& value)
{
    double const number = value.isDouble()    ? value.doubleValue()
                          : value.isInteger() ? static_cast<double>(value.intValue())
                                              : 0.0;
    return std::isfinite(number) ? number : 0.0;
}
} // namespace

// The text scales with the square: at 56 pixels the font is 16.8 high, and the integer division 56
// / 10 trims 5 pixels from each side, leaving 46 by 46 for the text.
void TempoSettingsComponent::TapButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    auto& lf = getLookAndFeel();
    lf.drawButtonBackground(g, *this, findColour(getToggleState() ? buttonOnColourId : buttonColourId), highlighted,
                            down);
    g.setFont(SarvikLookAndFeelImpl::Fonts::getDefaultFont().withHeight(0.3f * static_cast<float>(getHeight())));
    juce::Colour colour = findColour(textColourOffId);
    // onIdle disables the button while the tempo is locked; the half-strength text makes that
    // visible.
    if (!isEnabled())
        colour = colour.withMultipliedAlpha(0.5f);
    g.setColour(colour);
    g.drawFittedText(getButtonText(), getLocalBounds().reduced(getWidth() / 10), juce::Justification::centred, 1);
}

// Sets up the controls without reading any stored value; those arrive with onVisibilityChanged and
// onIdle. The sizes given here are in the same reference units as the centres in onResize.
TempoSettingsComponent::TempoSettingsComponent(SarvikAudioApplication& app, juce::String const& name)
    : BasePopupComponent(app, name),
      lockKey(Session::TempoLocked),
      statusKey(Session::MetronomeStatus),
      closeButton(BinaryResources::getImage("IconClose.png"), iconScale, "TempoSettingsClose"),
      tapButton("TempoSettingsTap"),
      metronomeButton(BinaryResources::getImage("ButtonMute.png"), iconScale, true, "TempoSettingsMetronome"),
      levelKnob(BinaryResources::getImage("KnobDefault.png"), 129, false, "TempoSettingsMetronomeLevel"),
      lockButton(BinaryResources::getImage("ButtonLock.png"), iconScale, false, "TempoSettingsLock"),
      beatIndicator(juce::Colour(beatColour), juce::Colour(beatColour), "TempoSettingsBeat")
{
    titleLabel.setText(juce::translate("Tempo Settings"), juce::dontSendNotification);
    titleLabel.setJustificationType(juce::Justification::centred);
    titleLabel.setFont(SarvikLookAndFeelImpl::Fonts::getDefaultFontBold().withHeight(16.0f));
    titleLabel.setAccessible(false);
    titleLabel.setSize(360, 24);

    // The icon buttons draw their pictures only.
    closeButton.setButtonText({});
    metronomeButton.setButtonText({});
    lockButton.setButtonText({});
    closeButton.setTooltip({});
    closeButton.setSize(28, 28);
    setUpCloseButton(closeButton);

    tapButton.setButtonText("TAP");
    tapButton.setTooltip("Tap Global Tempo");
    tapButton.setTitle("Tap Global Tempo");
    tapButton.setSize(56, 56);

    metronomeButton.setTooltip({});
    metronomeButton.setTitle("Metronome");
    metronomeButton.setSize(56, 56);

    levelKnob.setRange(0.0, 1.0);
    levelKnob.setTitle("Metronome Level");
    // One film-strip frame drawn at a third of its size.
    levelKnob.setSize(juce::jmax(1, levelKnob.getFrameWidth() / 3), juce::jmax(1, levelKnob.getFrameHeight() / 3));

    lockButton.setTooltip("Lock BPM on Preset change");
    lockButton.setTitle("Lock BPM on Preset change");
    lockButton.setSize(56, 56);

    auto caption = [](juce::Label& label, char const* text) {
        label.setText(text, juce::dontSendNotification);
        label.setJustificationType(juce::Justification::centred);
        // Lets a long caption such as "METRONOME" be squeezed to half its width before it is cut
        // short.
        label.setMinimumHorizontalScale(0.5f);
        label.setFont(SarvikLookAndFeelImpl::Fonts::getDefaultFont().withHeight(16.0f));
        label.setSize(128, 36);
    };
    caption(tempoCaption, "BPM");
    caption(metronomeCaption, "METRONOME");

    auto field = [this](juce::Label& label, char const* title) {
        // No edit on a single click, edit on a double click, and losing the focus discards the
        // typed text. Only a confirmed edit therefore reaches onTextChange.
        label.setEditable(false, true, true);
        label.setJustificationType(juce::Justification::centred);
        label.setFont(SarvikLookAndFeelImpl::Fonts::getDefaultFont().withHeight(29.0f));
        label.setColour(juce::Label::outlineColourId, findColour(juce::ComboBox::outlineColourId));
        label.setColour(juce::Label::backgroundColourId, findColour(juce::ComboBox::backgroundColourId));
        label.setTitle(title);
        label.setSize(128, 64);
    };
    field(tempoLabel, "Tempo");
    field(signatureLabel, "Time signature");

    beatIndicator.setSize(36, 36);

    // 1. The shown children; the beat indicator is not among them.
    for (juce::Component* c :
         {static_cast<juce::Component*>(&titleLabel), static_cast<juce::Component*>(&closeButton),
          static_cast<juce::Component*>(&tempoCaption), static_cast<juce::Component*>(&tempoLabel),
          static_cast<juce::Component*>(&tapButton), static_cast<juce::Component*>(&lockButton),
          static_cast<juce::Component*>(&metronomeCaption), static_cast<juce::Component*>(&signatureLabel),
          static_cast<juce::Component*>(&metronomeButton), static_cast<juce::Component*>(&levelKnob)})
        addAndMakeVisible(c);

    // 4. MIDI learn: global bindings only.
    tapButton.setConfigurationMenuItemChecker(MidiConfigurableControl::getGlobalOnlyMenuItemStatusChecker());
    tapButton.setMidiLearn(&app, learnData(tapTempoTarget), nullptr);
    metronomeButton.setConfigurationMenuItemChecker(MidiConfigurableControl::getGlobalOnlyMenuItemStatusChecker());
    metronomeButton.setMidiLearn(&app, learnData(metronomeTarget), nullptr);

    // 5. The callbacks.
    tempoLabel.onTextChange = [this] { applyTempoText(); };
    signatureLabel.onTextChange = [this] { applySignatureText(); };
    tapButton.onClick = [this] { tapAt(juce::Time::currentTimeMillis()); };
    lockButton.onClick = [this] { onLockClicked(); };
    metronomeButton.onClick = [this] { onMetronomeClicked(); };
    // The value passes through float before it is stored as a double, so it is kept at float
    // precision: 0.1 is stored as about 0.1000000015.
    levelKnob.onValueChange = [this] {
        (void)getApplication().setSessionMetadataValue(
            String(Session::MetronomeLevel), Variant(static_cast<double>(static_cast<float>(levelKnob.getValue()))));
    };

    setReferenceSize(referenceWidth, referenceHeight);
}

TempoSettingsComponent::~TempoSettingsComponent() = default;

// Typed tempos, taps and the unlock all end here. There is no range check, so the caller must pass
// a usable tempo.
void TempoSettingsComponent::storeTempo(double bpm)
{
    (void)getApplication().setMetadataValue(String(App::Metadata::PresetBPM), Variant(bpm));
}

void TempoSettingsComponent::applyTempoText()
{
    // The header's tempo field reads its text by the same rule.
    std::optional<double> const bpm = SarvikAudioApplicationEditor::parseTempoText(tempoLabel.getText());
    if (!bpm.has_value())
    {
        storeTempo(fallbackTempo);
        // Sent without notification, because a notifying setText would run onTextChange and so
        // enter this method again.
        tempoLabel.setText(juce::String(fallbackTempo, 1), juce::dontSendNotification);
        return;
    }
    storeTempo(*bpm);
}

void TempoSettingsComponent::applySignatureText()
{
    // The application hands the text to the metronome, which keeps its signature when it
    // refuses the text.
    (void)getApplication().setSessionMetadataValue(String(Session::MetronomeSignature),
                                                   Variant(String(signatureLabel.getText().toRawUTF8())));
    // Must follow the write: reading the metronome back gives the field the signature in force,
    // whether the typed text was taken or refused.
    signatureLabel.setText(getApplication().metronome.getSignatureAsString(String("/")).toJuceString(),
                           juce::dontSendNotification);
}

void TempoSettingsComponent::tapAt(long long timeMs)
{
    // One TAP history for the process, shared with the window's header.
    auto& calculator = SarvikAudioApplicationEditor::getTapTempoCalculator();
    // A tap stores a tempo only when the calculator reports one; otherwise the preset tempo stays
    // untouched.
    if (calculator.tapAsync(timeMs))
        storeTempo(calculator.getBpm());
}

// Switching on copies the preset tempo into the session; switching off clears the copy and makes
// it the preset tempo again. For example, lock at 120, load a preset with 90, unlock: 120 is
// written to the preset tempo.
void TempoSettingsComponent::onLockClicked()
{
    auto& app = getApplication();
    if (lockButton.getToggleState())
    {
        Variant const current = app.getMetadataValue(String(App::Metadata::PresetBPM));
        // Without a preset tempo there is nothing to keep: the lock stays off.
        if (!current.isDouble() && !current.isInteger())
        {
            // Takes back the toggle that the click has just made, so the button agrees with the
            // session, where nothing was stored.
            lockButton.setToggleState(false, juce::dontSendNotification);
            return;
        }
        (void)app.setSessionMetadataValue(lockKey, current);
        return;
    }
    // Taken by value before the next statement overwrites the key with null; the tempo to restore
    // would otherwise be lost.
    Variant const locked = app.getSessionMetadataValue(lockKey);
    (void)app.setSessionMetadataValue(lockKey, Variant());
    // The type test matters because numberOf turns anything that is not a number into 0.0, which
    // would then be stored as the tempo.
    if (locked.isDouble() || locked.isInteger())
        storeTempo(numberOf(locked));
}

bool TempoSettingsComponent::followsPlayHead() const
{
    auto& app = getApplication();
    return juce::JUCEApplicationBase::isStandaloneApp() && app.isRunningStandalone() && app.getPlayHead() != nullptr;
}

// A missing or non-boolean value counts as off, so the first click on a fresh session switches the
// metronome on.
bool TempoSettingsComponent::metronomeOn() const
{
    Variant const& status = getApplication().getSessionMetadataValue(statusKey);
    return status.isBoolean() && status.boolValue();
}

// The new state is the opposite of the session's, not of the button's, so a switch made through
// MIDI since the last tick is still toggled correctly. The button is then set from what the
// session holds.
void TempoSettingsComponent::onMetronomeClicked()
{
    (void)getApplication().setSessionMetadataValue(statusKey, Variant(!metronomeOn()));
    metronomeButton.setToggleState(metronomeOn(), juce::dontSendNotification);
}

// The tempo counts quarter notes, so it is scaled by beatUnit / 4 to get beats per minute. At 120
// a unit of 4 gives 500 ms, and a unit of 8 gives 240 beats and 250 ms. A product of zero or
// below, or NaN, gives 0.0 instead of a division.
double TempoSettingsComponent::beatIntervalMillis(float tempo, int beatUnit)
{
    double const quarterNotes = static_cast<double>(tempo) * static_cast<double>(beatUnit) * 0.25;
    return quarterNotes > 0.0 ? 60000.0 / quarterNotes : 0.0;
}

// Runs its refresh on showing only. The signature and the level are read here and not in onIdle.
void TempoSettingsComponent::onVisibilityChanged()
{
    if (!isVisible())
        return;
    auto& app = getApplication();
    // In a plug-in host no tick writes the value: it shows the preset's tempo from the start.
    if (!followsPlayHead())
    {
        Variant const& bpm = app.getMetadataValue(String(App::Metadata::PresetBPM));
        // Without a numeric preset tempo the field keeps its earlier text rather than showing 0.0.
        if (bpm.isDouble() || bpm.isInteger())
            tempoLabel.setText(juce::String(numberOf(bpm), 1), juce::dontSendNotification);
    }
    signatureLabel.setText(app.metronome.getSignatureAsString(String("/")).toJuceString(), juce::dontSendNotification);
    metronomeButton.setToggleState(metronomeOn(), juce::dontSendNotification);
    // A missing level puts the knob at 0, and without notification that 0 is not written to the
    // session.
    levelKnob.setValue(numberOf(app.getSessionMetadataValue(String(Session::MetronomeLevel))),
                       juce::dontSendNotification);
}

void TempoSettingsComponent::onIdle()
{
    auto& app = getApplication();
    // 1. In the stand-alone holder the value follows the play head's tempo.
    if (followsPlayHead())
        if (auto const& position = app.getCurrentPositionInfo(); position.hasValue())
        {
            // A position that carries no tempo shows 120.0; with no position at all the field is
            // left alone.
            double const tempo = position->getBpm().orFallback(fallbackTempo);
            // Writes only on a change. Label::setText also closes an open editor and drops its
            // text, so writing on every tick would make the field impossible to edit.
            if (tempo != lastShownTempo)
            {
                tempoLabel.setText(juce::String(tempo, 1), juce::dontSendNotification);
                lastShownTempo = tempo;
            }
        }

    // 2. The lock, and what it disables.
    bool const locked = !app.getSessionMetadataValue(lockKey).isNull();
    // Any non-null value counts as locked. This also corrects the button when the lock was changed
    // somewhere other than by a click here.
    if (lockButton.getToggleState() != locked)
        lockButton.setToggleState(locked, juce::dontSendNotification);
    // True when the state is wrong: enabled while locked, or disabled while unlocked. setEnabled
    // is thus called on a change only, here and for the TAP button below.
    if (tempoLabel.isEnabled() == locked)
        tempoLabel.setEnabled(!locked);
    if (tapButton.isEnabled() == locked)
        tapButton.setEnabled(!locked);

    // The metronome switch shows the session's state, however it was switched.
    bool const on = metronomeOn();
    if (metronomeButton.getToggleState() != on)
        metronomeButton.setToggleState(on, juce::dontSendNotification);

    // Uses the metronome's own tempo and beat unit, not the text in the fields, which may be half
    // edited.
    beatIndicator.setBeatIntervalMillis(beatIntervalMillis(app.metronome.getBpm(), app.metronome.getBeatUnit()), false);
}

// Places each control by its centre in the 400 by 300 reference space. The columns lie at 90, 200
// and 310, with the tempo row at 120 and the metronome row at 240. Without a helper nothing is
// moved.
void TempoSettingsComponent::onResize()
{
    auto* helper = getResizeHelper();
    if (helper == nullptr)
        return;
    int const W = referenceWidth;
    helper->setCenter(titleLabel, W / 2, 20);
    helper->resizeLabelFont(titleLabel, 19.0f);
    helper->setCenter(closeButton, W - 20, 20);
    helper->setCenter(tempoCaption, W / 2, 70);
    helper->resizeLabelFont(tempoCaption, 16.0f);
    helper->setCenter(tempoLabel, W / 2, 120);
    helper->resizeLabelFont(tempoLabel, 29.0f);
    helper->setCenter(tapButton, 90, 120);
    helper->setCenter(lockButton, 310, 120);
    helper->setCenter(metronomeCaption, W / 2, 190);
    helper->resizeLabelFont(metronomeCaption, 16.0f);
    helper->setCenter(signatureLabel, W / 2, 240);
    helper->resizeLabelFont(signatureLabel, 29.0f);
    helper->setCenter(metronomeButton, 90, 240);
    helper->setCenter(levelKnob, 310, 240);
    // Placed although it is not a visible child, so it would already have its position if it were
    // added.
    helper->setCenter(beatIndicator, 360, 240);
}

/*
 * Lets the user choose the transposers' algorithm and shift mode, and keeps the selectors in step
 * with the session. A choice travels from a selector's onChange to a session value; onIdle carries
 * the session values back. The synchronizer sits between the two directions: the callbacks tell it
 * when a choice has been delivered, and the tick goes through it instead of setting the selectors
 * directly. A new selector therefore needs a key, a delivered call in its callback and a line in
 * onIdle.
 */
#include "Source/graphics/popups/TransposeSettingsComponent.h"

#include "Source/SarvikAudioApplication.h"
#include "Source/graphics/look_and_feel/SarvikLookAndFeel.h"
#include "Source/graphics/resources/BinaryResources.h"
#include "models/transposer/Transposer.h"

namespace
{
using Session = SarvikAudioApplication::Metadata::Session;
using Algorithms = Tavrel::Transposer::Metadata::Value;

char const* const descriptionText =
    "Transpose algorithms are categorized by their quality and the delay introduced (latency).\n"
    "For real-time performance, low-latency algorithms are preferred, while higher-quality algorithms, which typically "
    "have "
    "more latency, yield the best results for rendering.\n\n"
    "HQ = High Quality\nMQ = Medium Quality\nLQ = Low Quality\n\n"
    "HL = High Latency\nML = Medium Latency\nLL = Low Latency\n\n";

void setUpCaption(juce::Label& label, char const* text)
{
    label.setText(text, juce::dontSendNotification);
    label.setJustificationType(juce::Justification::centred);
    label.setFont(SarvikLookAndFeelImpl::Fonts::getDefaultFont().withHeight(10.0f));
    label.setSize(200, 24);
}
} // namespace

// The selections made here are placeholders until the first tick. With nothing stored, for
// instance, the shift mode starts on "Semitones" and the tick moves it to "Continuous", because
// boolOf reads a missing value as false.
TransposeSettingsComponent::TransposeSettingsComponent(SarvikAudioApplication& app)
    : BasePopupComponent(app, "TransposeSettingsView"),
      algorithmKey(Session::TransposerAlgorithm),
      semitoneModeKey(Session::TransposerSemitoneMode),
      positionKey(Session::TransposerPosition),
      closeButton(BinaryResources::getImage("IconClose.png"), 0.75f, {})
{
    using Fonts = SarvikLookAndFeelImpl::Fonts;

    title.setText("Transpose Settings", juce::dontSendNotification);
    title.setJustificationType(juce::Justification::centred);
    title.setFont(Fonts::getDefaultFontBold().withHeight(16.0f));
    title.setAccessible(false);
    title.setSize(798, 32);

    closeButton.setSize(28, 28);
    setUpCloseButton(closeButton);

    description.setText(descriptionText, juce::dontSendNotification);
    description.setJustificationType(juce::Justification::topLeft);
    description.setFont(Fonts::getDefaultFont().withHeight(10.0f));
    description.setSize(399, 336);

    setUpCaption(algorithmLabel, "ALGORITHM");
    setUpCaption(shiftModeLabel, "SHIFT MODE");
    setUpCaption(positionLabel, "POSITION");

    // The item text is what gets stored and what onIdle matches, so it must stay the transposer's
    // own name for the algorithm. The ids stay inside this selector: they need only be unique and
    // not 0, and need not follow the menu order.
    algorithmSelector.addItem(Algorithms::AlgorithmPhaseLockedVocoderHL, 3);
    algorithmSelector.addItem(Algorithms::AlgorithmPhaseLockedVocoderML, 2);
    algorithmSelector.addSeparator();
    algorithmSelector.addItem(Algorithms::AlgorithmCorvelPitchShifterMQ, 4);
    // Id 1 names no item: the selector shows nothing until the first tick.
    algorithmSelector.setSelectedId(1, juce::dontSendNotification);
    algorithmSelector.setTitle("Transpose algorithm");
    algorithmSelector.setSize(260, 32);

    shiftModeSelector.addItem("Continuous", 1);
    shiftModeSelector.addItem("Semitones", 2);
    shiftModeSelector.setSelectedId(2, juce::dontSendNotification);
    shiftModeSelector.setTitle("Shift mode");
    shiftModeSelector.setSize(260, 32);

    positionSelector.addItem("Shift Input", 1);
    positionSelector.addItem("Shift Output", 2);
    positionSelector.setSelectedId(2, juce::dontSendNotification);
    positionSelector.setSize(260, 32);

    // Reports the initial selections as delivered, so that they do not count as user choices still
    // waiting for their callback.
    for (juce::ComboBox* box : {&algorithmSelector, &shiftModeSelector, &positionSelector})
        synchronizer.delivered(*box);

    algorithmSelector.onChange = [this] {
        // A ComboBox calls onChange asynchronously after the user picks an item, so a tick can
        // fall in between. This call ends that interval, and it comes before the id test so that
        // an empty selection ends it too.
        synchronizer.delivered(algorithmSelector);
        // Id 0 means that no item is selected. Skipping it keeps a stored algorithm that this list
        // does not offer from being replaced by an empty name.
        if (algorithmSelector.getSelectedId() != 0)
            (void)getApplication().setSessionMetadataValue(
                algorithmKey, Tavrel::Variant(Tavrel::String(algorithmSelector.getText().toRawUTF8())));
    };
    shiftModeSelector.onChange = [this] {
        synchronizer.delivered(shiftModeSelector);
        // Id 2, "Semitones", is stored as true and id 1, "Continuous", as false; onIdle uses the
        // same mapping in reverse.
        if (shiftModeSelector.getSelectedId() != 0)
            (void)getApplication().setSessionMetadataValue(semitoneModeKey,
                                                           Tavrel::Variant(shiftModeSelector.getSelectedId() == 2));
    };
    positionSelector.onChange = [this] {
        synchronizer.delivered(positionSelector);
        // Stored as true for id 2, "Shift Output", and false for id 1, "Shift Input".
        if (positionSelector.getSelectedId() != 0)
            (void)getApplication().setSessionMetadataValue(positionKey,
                                                           Tavrel::Variant(positionSelector.getSelectedId() == 2));
    };

    // The position's caption and selector are never shown, so the position is not changed here.
    addAndMakeVisible(title);
    addAndMakeVisible(closeButton);
    addAndMakeVisible(description);
    addAndMakeVisible(algorithmSelector);
    addAndMakeVisible(shiftModeSelector);
    addAndMakeVisible(algorithmLabel);
    addAndMakeVisible(shiftModeLabel);

    setReferenceSize(referenceWidth, referenceHeight);
}

TransposeSettingsComponent::~TransposeSettingsComponent() = default;

// A missing or non-boolean value reads as false, which selects id 1 in both selectors that use it.
bool TransposeSettingsComponent::boolOf(Tavrel::Variant const& value)
{
    return value.isBoolean() && value.boolValue();
}

void TransposeSettingsComponent::onIdle()
{
    SarvikAudioApplication& app = getApplication();
    Tavrel::Variant const& algorithm = app.getSessionMetadataValue(algorithmKey);
    // A value that is not a string becomes empty text. The text is then shown without
    // notification, so a tick does not send the algorithm back to the session.
    juce::String const algorithmText = algorithm.isString() ? algorithm.stringValue().toJuceString() : juce::String();
    (void)synchronizer.synchronizeToText(algorithmSelector, algorithmText, juce::dontSendNotification, false);
    (void)synchronizer.synchronizeToId(positionSelector, boolOf(app.getSessionMetadataValue(positionKey)) ? 2 : 1);
    (void)synchronizer.synchronizeToId(shiftModeSelector, boolOf(app.getSessionMetadataValue(semitoneModeKey)) ? 2 : 1);
}

// Places the controls by their centres in the 798 by 360 reference space: selectors in the left
// half around 199, the description in the right half. The captions at 68, 158 and 248 are 90 units
// apart, and each selector sits 28 units below its caption, as in 68 + 28 = 96.
void TransposeSettingsComponent::onResize()
{
    auto* helper = getResizeHelper();
    if (helper == nullptr)
        return;
    helper->setCenter(title, 399, 20);
    helper->resizeLabelFont(title, 19.0f);
    helper->setCenter(closeButton, 778, 20);
    helper->setCenter(description, 578, 224);
    helper->resizeLabelFont(description, 16.0f);
    helper->setCenter(algorithmLabel, 199, 68);
    helper->resizeLabelFont(algorithmLabel, 11.0f);
    helper->setCenter(algorithmSelector, 199, 96);
    helper->setCenter(shiftModeLabel, 199, 158);
    helper->resizeLabelFont(shiftModeLabel, 11.0f);
    helper->setCenter(shiftModeSelector, 199, 186);
    // The position pair is laid out like the others although neither part is a visible child,
    // which keeps the third row reserved for it.
    helper->setCenter(positionLabel, 199, 248);
    helper->resizeLabelFont(positionLabel, 11.0f);
    helper->setCenter(positionSelector, 199, 276);
}

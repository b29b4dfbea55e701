#include "Source/integrations/kobal/graphics/AudioTrackComponent.h"

#include "Source/integrations/kobal/graphics/KobalLookAndFeel.h"
#include "Source/integrations/kobal/graphics/KobalMainComponent.h"

juce::String const AudioTrackComponent::Action::SoloStateChanged{"AudioTrackComponent_SoloStateChanged"};
juce::String const AudioTrackComponent::Action::RecordStateChanged{"AudioTrackComponent_RecordStateChanged"};

AudioTrackComponent::AudioTrackComponent(AudioTrack& t, KobalAudioProcessor& e, KobalMainComponent& o)
    : track(t),
      engine(e),
      owner(o)
{
    setOpaque(true);
    labelName.setText(track.getName(), juce::dontSendNotification);
    labelName.setInterceptsMouseClicks(false, false);
    addAndMakeVisible(labelName);
    for (auto* button : {&buttonSolo, &buttonRecord})
    {
        button->setClickingTogglesState(true);
        button->setWantsKeyboardFocus(false);
        button->addListener(this);
        button->setLookAndFeel(&owner.buttonLook);
        addAndMakeVisible(*button);
    }
    buttonRecord.setColour(juce::TextButton::buttonOnColourId, juce::Colour(0xffff0000));
    buttonSolo.setColour(juce::TextButton::buttonOnColourId, KobalLookAndFeel::getThemePrimaryColour().darker(0.5f));
    buttonSolo.setToggleState(track.isSoloed(), juce::dontSendNotification);
    buttonRecord.setToggleState(track.isRecordingArmed(), juce::dontSendNotification);
}

AudioTrackComponent::~AudioTrackComponent() = default;

void AudioTrackComponent::setRecordArmed(bool armed)
{
    track.setRecordingState(armed);
    buttonRecord.setToggleState(track.isRecordingArmed(), juce::dontSendNotification);
    sendActionMessage(Action::RecordStateChanged);
}

void AudioTrackComponent::buttonClicked(juce::Button* button)
{
    if (button == &buttonRecord)
        setRecordArmed(buttonRecord.getToggleState());
    else if (button == &buttonSolo)
    {
        track.setSoloState(buttonSolo.getToggleState());
        sendActionMessage(Action::SoloStateChanged);
    }
}

void AudioTrackComponent::refreshComponent()
{
    labelName.setText(track.getName(), juce::dontSendNotification);
    buttonSolo.setToggleState(track.isSoloed(), juce::dontSendNotification);
    buttonRecord.setToggleState(track.isRecordingArmed(), juce::dontSendNotification);
    repaint();
}

void AudioTrackComponent::updateUi()
{
    // Toggle setters repaint only on a change.
    buttonSolo.setToggleState(track.isSoloed(), juce::dontSendNotification);
    buttonRecord.setToggleState(track.isRecordingArmed(), juce::dontSendNotification);
}

void AudioTrackComponent::actionListenerCallback(juce::String const& message)
{
    if (message == AudioTrack::Action::AudioTakesUpdated)
        repaint();
    else if (message == AudioTrack::Action::SoloStateChanged)
    {
        buttonSolo.setToggleState(track.isSoloed(), juce::dontSendNotification);
        sendActionMessage(Action::SoloStateChanged);
    }
}

void AudioTrackComponent::resized()
{
    auto const column = owner.getSizingHelper().getAudioTrackControllerBounds(false).withX(0);
    auto row = column.withTrimmedRight(4).reduced(0, 4).withHeight(std::min(24, column.getHeight() - 8));
    buttonRecord.setBounds(row.removeFromRight(24));
    row.removeFromRight(2);
    buttonSolo.setBounds(row.removeFromRight(24));
    row.removeFromRight(2);
    labelName.setBounds(row);
}

void AudioTrackComponent::paint(juce::Graphics& g)
{
    auto const& sizing = owner.getSizingHelper();
    g.fillAll(KobalLookAndFeel::getThemeBackgroundColour());
    auto const column = sizing.getAudioTrackControllerBounds(false).withX(0).withHeight(getHeight());
    g.setColour(KobalLookAndFeel::getThemeWidgetBackgroundColour());
    g.fillRect(column.reduced(0, 1));

    // The takes as blocks on the timeline, in strip coordinates.
    int const left = sizing.getTimelineLeft() - getX();
    double const rate = engine.sampleRate > 0.0f ? engine.sampleRate : 44100.0;
    auto const lane = juce::Rectangle<int>(left, 1, sizing.timelineWidth, getHeight() - 2);
    g.setColour(KobalLookAndFeel::getThemeBackgroundColourDarker());
    g.fillRect(lane);
    g.saveState();
    g.reduceClipRegion(lane);
    g.setColour(KobalLookAndFeel::getThemePrimaryColour().withAlpha(0.6f));
    for (auto const* take : track.getAudioTakes())
    {
        if (take == nullptr)
            continue;
        double const x0 = sizing.secondsToX(static_cast<double>(take->getVisibleStart()) / rate) - getX();
        double const x1 = sizing.secondsToX(static_cast<double>(take->getVisibleEnd()) / rate) - getX();
        if (x1 > x0)
            g.fillRect(juce::Rectangle<double>(x0, 3.0, x1 - x0, getHeight() - 6.0).toFloat());
    }
    g.restoreState();
}

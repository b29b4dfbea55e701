#pragma once

#include "Source/integrations/kobal/core/KobalAudioProcessor.h"
#include "Source/integrations/kobal/graphics/AudioTrackComponent.h"
#include "Source/integrations/kobal/graphics/KobalIconButtons.h"
#include "Source/integrations/kobal/graphics/LevelMeterComponent.h"
#include "Source/integrations/kobal/graphics/LooperJobRunner.h"
#include "Source/integrations/kobal/graphics/RenderOptionsComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The looper page: the engine's transport bar, the time bar with the loop region, eight track
    lanes, the scroll bar and zoom tools, master and click levels, the output meters and the
    project name; it hosts the render dialog and a "Please wait" box while the engine loads, saves
    or renders a project.

    It keeps no transport state of its own: each tick (60 Hz) reads the engine. What the audio
    thread writes (play head, levels, playing state) is read from the engine's atomics; the tick
    never waits on the audio thread. Its children's tooltips show through the window's tooltip
    window (700 ms): a second one of its own would show every tip twice. While the view lives,
    the engine's messages to the user (refused projects, missing takes) show as boxes over the
    window. */
class KobalMainComponent : public juce::Component,
                           public juce::Button::Listener,
                           public juce::Slider::Listener,
                           public juce::ScrollBar::Listener,
                           public juce::ActionListener,
                           public juce::ActionBroadcaster,
                           public juce::KeyListener,
                           public juce::Timer,
                           private LooperJobRunner::Listener
{
public:
    /** Margins and the current time-to-pixel scale of the view. */
    struct SizingHelper
    {
        int marginLeft = 4;
        int marginRight = 4;
        int marginTop = 72;
        int marginBottom = 96;
        int timeBarHeight = 24;
        int timelineWidth = 0;
        double pixelsPerSecond = 0.0;
        double viewSizeSeconds = 20.0;
        KobalMainComponent* owner = nullptr;

        /** max(256, 0.1 × width), the tenth in single precision. */
        double getControllerWidth() const;
        int getTimelineLeft() const;
        int getTrackHeight() const;
        /** Time bar and lanes right of the controller column. */
        juce::Rectangle<int> getTimelineArea() const;
        /** The controller column of a strip, relative to the strip. */
        juce::Rectangle<int> getAudioTrackControllerBounds(bool fullWidth) const;
        /** The loop region in the time bar (view coordinates); empty at 0, 0 without a loop. */
        juce::Rectangle<int> getTimeBarLoopBounds() const;
        /** The x of a time in seconds, and the time at an x. */
        double secondsToX(double seconds) const;
        double xToSeconds(double x) const;
        /** Recomputes the timeline width and takes the engine's view size. */
        void update();
    };

    KobalMainComponent(KobalAudioProcessor& engine, LooperJobRunner& jobs);
    ~KobalMainComponent() override;

    KobalAudioProcessor& getEngine() const noexcept { return processor; }
    float getWaveformViewOffsetInSeconds() const noexcept { return processor.waveformViewOffsetSeconds; }
    float getWaveformViewSizeInSeconds() const noexcept { return processor.waveformViewSizeSeconds; }
    SizingHelper const& getSizingHelper() const noexcept { return sizingHelper; }

    void refreshTimeLabels();
    void refreshButtonsState();
    void refreshComponent();
    /** The areas the timer repaints to move the play head, in view coordinates: a strip around
        the current and one around the previous play head, and, while an enabled loop holds the
        head, one around the loop end (where the head jumps back from). Each strip is 0.2 s of
        timeline wide, at least 24 pixels, over the time bar and the lanes; strips that miss the
        view are left out. */
    struct PlayHeadRepaintAreas
    {
        juce::Rectangle<int> areas[3];
        int size = 0;
        juce::Rectangle<int> const* begin() const noexcept { return areas; }
        juce::Rectangle<int> const* end() const noexcept { return areas + size; }
    };
    PlayHeadRepaintAreas getPlayHeadRepaintAreas() const;
    /** Repaints the areas of getPlayHeadRepaintAreas(). */
    void repaintPlayHead();

    /** Sees every repaint the tick asks for: the view's own areas, the meters' strips and the
        lanes' (their meters, the display of a lane that records), each in view coordinates (tests
        count them). */
    std::function<void(juce::Rectangle<int>)> repaintObserver;

    void visibilityChanged() override;
    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    void resized() override;
    void actionListenerCallback(juce::String const& message) override;
    void buttonClicked(juce::Button* button) override;
    void sliderValueChanged(juce::Slider* slider) override;
    void sliderDragStarted(juce::Slider* slider) override;
    void sliderDragEnded(juce::Slider* slider) override;
    void scrollBarMoved(juce::ScrollBar* bar, double newRangeStart) override;
    /** Zooms about the time under the mouse (vertical wheel) and scrolls (horizontal wheel). */
    void mouseWheelMove(juce::MouseEvent const& event, juce::MouseWheelDetails const& wheel) override;
    bool keyPressed(juce::KeyPress const&, juce::Component*) override { return false; }
    void timerCallback() override;

    /** Shows the wait box with a message; hides it. */
    void showWaitBox(juce::String const& message);
    void hideWaitBox();
    bool isWaitBoxShown() const { return waitAlertWindow.isVisible(); }
    juce::Component const& getWaitBox() const noexcept { return waitAlertWindow; }
    juce::String const& getWaitBoxMessage() const noexcept { return waitAlertWindow.getMessage(); }

    /** Moves the play head to the loop start; with followPlayHead, centres the view on it when
        it is out of view. */
    void resetPlayHeadPositionToLoopStartIndex(bool followPlayHead);
    void refreshValueLabelMasterLevel();
    /** A tap of the tap-tempo button at a time in milliseconds (the button passes the clock's). */
    void tapTempo(double nowMilliseconds);
    /** The project menu as the menu button shows it; its items are disabled while a looper job
        (save, load, render, the window's project restore) runs. */
    juce::PopupMenu createProjectMenu();
    /** Ask for a project file, then save or load it through the application's looper jobs. Both
        do nothing while a job runs. A save adds ".kbp" to a name without it; a load over takes
        that are not saved asks first. */
    void openFileBrowserForProjectSave();
    void openFileBrowserForProjectLoad();
    /** Whether the takes may be edited: not while a looper job runs. */
    bool canEditTakes() const noexcept { return !jobs.isBusy(); }

    static juce::File lastUsedFolder;

private:
    /** A meter whose repaints the view's observer sees. */
    class Meter : public LevelMeterComponent
    {
    public:
        Meter(KobalMainComponent& view);
        KobalMainComponent& view;

    protected:
        void requestRepaint(juce::Rectangle<int> area) override;
    };
    /** The wait box's indicator: an arc turning while the box shows. */
    class Spinner : public juce::Component, private juce::Timer
    {
    public:
        Spinner() { setSize(48, 48); }
        void paint(juce::Graphics& g) override;
        void visibilityChanged() override;

    private:
        void timerCallback() override;
        int phase = 0;
    };
    /** The "Please wait" box: a title, a message and the spinner, in a child of the page (a
        top-level alert window would be a window of its own beside the editor's). */
    class WaitBox : public juce::Component
    {
    public:
        WaitBox();
        void setMessage(juce::String const& text);
        juce::String const& getMessage() const noexcept { return message; }
        void paint(juce::Graphics& g) override;
        void resized() override;

    private:
        juce::String message;
        Spinner spinner;
        juce::DropShadower shadower{juce::DropShadow(juce::Colours::black.withAlpha(0.5f), 12, {0, 2})};
    };

    void requestRepaint(juce::Rectangle<int> area);
    void post(std::function<void(KobalMainComponent&)> reaction);
    void looperJobStateChanged(LooperJobRunner& runner) override;
    /** The engine's view size (clamped to 1 … 120 s) and offset (0 or more) taken, the scroll bar
        and the zoom slider following without notification. */
    void setView(float size, float offset);
    /** The zoom slider and the scroll bar from the engine's view. */
    void refreshNavigationControls();
    void rewind();
    void tempoTextEdited();
    void timeSignatureTextEdited();
    void startProjectSave(juce::File const& file);
    void confirmProjectLoad(juce::File const& file);
    void startProjectLoad(juce::File const& file);
    void showError(juce::String const& text);
    juce::Component* boxParent();

    KobalAudioProcessor& processor;
    LooperJobRunner& jobs;

public:
    /** The buttons' look: the framework's, which shows a toggled button in its on-colour (the
        window's look draws every state alike). Outlives the children that use it. */
    juce::LookAndFeel_V4 buttonLook;
    juce::OwnedArray<AudioTrackComponent> audioTrackComponents;
    int dragShiftSamples = 0;
    bool fileDragOver = false;
    SizingHelper sizingHelper;
    juce::ScrollBar scrollBar{false};
    RenderOptionsComponent renderOptionsComponent;
    KobalUI::ButtonMetronome buttonMetronome;
    KobalUI::ButtonCountIn buttonCountIn;
    KobalUI::ButtonRewind buttonRewind;
    KobalUI::ButtonPlay buttonPlay;
    KobalUI::ButtonRecord buttonRecord;
    KobalUI::ButtonLoop buttonLoop;
    juce::TextButton buttonTapTempo{"TAP"};
    KobalUI::ButtonSnap buttonSnap;
    KobalUI::ButtonScissors buttonScissors;
    KobalUI::ButtonZoomIn buttonZoomIn;
    KobalUI::ButtonZoomOut buttonZoomOut;
    juce::Slider sliderZoom;
    juce::Slider sliderMetronomeLevel;
    juce::Slider sliderMasterLevel;
    KobalUI::ButtonMenu buttonMenu;
    juce::Label labelTime;
    juce::Label labelBars;
    juce::Label labelTempo;
    juce::Label labelTimeSignature;
    juce::Label labelProjectName;
    juce::Label labelMasterLevelValue;
    Meter levelMeterLeft{*this};
    Meter levelMeterRight{*this};
    bool scissorsMode = false;
    float loopMoveStartSeconds = -1.0f;
    /** The selected takes, in the order they were selected (not owned): outlined in their lanes. */
    juce::Array<AudioTake*> selectedAudioTakes;
    /** The lane last clicked, washed lighter; null when none. */
    AudioTrackComponent* selectedTrackComponent = nullptr;

    // Gestures of the timeline that the overlay previews.
    /** The take pressed when a selection drag began; set while a move or copy is pending. */
    AudioTake* draggedAudioTake = nullptr;
    /** The strip whose controller column is being dragged to another lane. */
    AudioTrackComponent* draggedTrackComponent = nullptr;
    /** Lanes by which the selection being dragged moves: none while takes only move in time. */
    int getCurrentDraggingAudioTakeVerticalIndexShift() const { return 0; }
    /** The x where dropped files would start: the pointer's own while drops do not snap. */
    int snapPixel(int x) const { return x; }

private:
    WaitBox waitAlertWindow;
    /** Where the last paint drew the play head (view x), once it has been drawn. */
    float paintedPlayHeadX = 0.0f;
    bool playHeadPainted = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KobalMainComponent)
};

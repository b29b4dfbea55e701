#pragma once

#include "Source/integrations/kobal/core/KobalAudioProcessor.h"
#include "Source/integrations/kobal/graphics/AudioTrackComponent.h"
#include "Source/integrations/kobal/graphics/KobalIconButtons.h"
#include "Source/integrations/kobal/graphics/LevelMeterComponent.h"
#include "Source/integrations/kobal/graphics/LooperJobRunner.h"
#include "Source/integrations/kobal/graphics/RenderOptionsComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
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
                           public juce::FileDragAndDropTarget,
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

    /** The takes copied or cut on any looper page of the process, for pasting on any other (one
        per process, shared by every page, freed with the last). Owns its copies, which share
        their audio with the takes they were made from. Message thread only. */
    struct Clipboard
    {
        juce::OwnedArray<AudioTake> takes;
        /** The rate of the engine the takes came from: a paste into another converts them. */
        double sampleRate = 0.0;
        void clear()
        {
            takes.clear(true);
            sampleRate = 0.0;
        }
    };

    /** The pointer as the cursor and the vertical shift of a drag read it: position in view
        coordinates, the keys and buttons held. By default the desktop's own; tests set their own. */
    struct PointerState
    {
        juce::Point<int> position;
        juce::ModifierKeys modifiers;
    };
    std::function<PointerState()> pointerState;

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
    void timerCallback() override;

    // Timeline editing (mouse, keys, dropped files, cursor).
    void mouseMove(juce::MouseEvent const& event) override;
    void mouseDown(juce::MouseEvent const& event) override;
    void mouseDrag(juce::MouseEvent const& event) override;
    void mouseUp(juce::MouseEvent const& event) override;
    juce::MouseCursor getMouseCursor() override;
    /** The kind of cursor getMouseCursor() shows for the pointer as it is now. */
    juce::MouseCursor::StandardCursorType getMouseCursorType() const;
    /** Delete (while stopped), and cut, paste and copy of the selected takes with the command key. */
    bool keyPressed(juce::KeyPress const& key, juce::Component* origin) override;
    bool isInterestedInFileDrag(juce::StringArray const& files) override;
    void fileDragEnter(juce::StringArray const& files, int x, int y) override;
    void fileDragMove(juce::StringArray const& files, int x, int y) override;
    void fileDragExit(juce::StringArray const& files) override;
    /** Adds each readable file as a take at the drop time, one lane per file from the lane under
        the drop (the last lane takes the rest). Files that cannot be added are named in one box. */
    void filesDropped(juce::StringArray const& files, int x, int y) override;
    /** The take under a point of the view (lanes only), or null. */
    AudioTake* getAudioTakeAtPosition(juce::Point<int> position, bool useFullExtent) const;
    /** Moves a track and its strip to another position; every track and take is renumbered. */
    void moveAudioTrack(int from, int to);
    /** Lanes by which the selection being dragged moves (from the pointer's y). */
    int getCurrentDraggingAudioTakeVerticalIndexShift() const;
    /** x moved onto the nearest beat when snap is on. */
    int snapPixel(int x) const;
    /** Empties the selection and every gesture's take when the engine has replaced its takes
        since the view last looked (a project loaded), so that no pointer outlives its take. */
    void forgetReplacedTakes();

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

    // Editing state of the timeline (the gestures of the mouse code; the painting shows them).
    /** The take pressed when a selection drag began; set while a move or copy is pending. */
    AudioTake* draggedAudioTake = nullptr;
    /** The take the last command-press added to the selection. */
    AudioTake* lastAddedAudioTake = nullptr;
    /** The take whose start or end is being trimmed, and its offset when the trim began. */
    AudioTake* trimStartAudioTake = nullptr;
    AudioTake* trimEndAudioTake = nullptr;
    int trimStartOriginalOffset = 0;
    int trimEndOriginalOffset = 0;
    /** The strip whose controller column is being dragged to another lane. */
    AudioTrackComponent* draggedTrackComponent = nullptr;
    /** Which loop-region drag runs (loopMoveStartSeconds is -1 unless a loop move runs). */
    bool creatingLoop = false;
    bool draggingLoopStart = false;
    bool draggingLoopEnd = false;
    juce::SharedResourcePointer<Clipboard> clipboard;

private:
    WaitBox waitAlertWindow;
    /** Where the last paint drew the play head (view x), once it has been drawn. */
    float paintedPlayHeadX = 0.0f;
    bool playHeadPainted = false;
    /** The engine's count of take replacements the editing state was last checked against. */
    std::uint64_t seenTakesReplaced = 0;

    PointerState currentPointer() const;
    /** Time (single precision) and sample at a view x, and the x of a sample. */
    float timeAtX(int x) const;
    int sampleAtX(int x) const;
    double xOfSample(double sample) const;
    /** The lane under a view y (0 … 7) and a lane's rectangle for handles and previews. */
    int laneAtY(int y) const;
    juce::Rectangle<int> laneRectangle(int track) const;
    juce::Rectangle<int> lanesArea() const;
    bool inControllerColumn(juce::Point<int> p) const;
    /** The loop rectangle's start and end handles. */
    juce::Rectangle<int> loopStartHandle() const;
    juce::Rectangle<int> loopEndHandle() const;
    /** The strip region around the loop, for repainting after a loop gesture. */
    juce::Rectangle<int> loopRepaintStrip() const;
    /** Applies a selection drag's time shift to a take (clamped at sample 0). */
    void applyShift(AudioTake& take, int shift) const;
    void repaintStripsOf(juce::Array<AudioTake*> const& takes);
    void clearEditingState();
    void deleteSelectedTakes();
    void copySelectionToClipboard();
    void pasteClipboard();
    void commitSelectionDrag(bool copy);
    bool isRecording() const noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KobalMainComponent)
};

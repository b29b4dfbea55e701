// Timeline editing of the looper page: selecting, moving, copying and trimming takes, cut mode,
// the loop region's gestures, the play head, track reordering, the take keys, dropped audio files
// and the cursor. Everything runs on the message thread. Edits that change take fields or take
// lists directly publish each changed track's view afterwards (the audio thread reads only those);
// many takes changed at once are published once per track.

#include "Source/graphics/look_and_feel/AlertHelper.h"
#include "Source/integrations/kobal/graphics/KobalMainComponent.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <set>

namespace
{
using State = KobalAudioProcessor::PlayingState;

// Shared by the take edges, the loop edges and the cursor tests, so changing it moves the grab
// zones and the cursor feedback together.
constexpr int handleWidth = 8;
constexpr int lastTrack = KobalAudioProcessor::numTracks - 1;

int clampToInt(double value) noexcept
{
    // NaN is the one value unequal to itself. It has to be caught first, because both range tests
    // below are false for it and it would reach the cast.
    if (!(value == value))
        return 0;
    if (value >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

// Looks at the extension only, ignoring case. Whether the contents can be read is found out later,
// when readDroppedFile opens the file.
bool isDroppableName(juce::String const& path)
{
    return path.endsWithIgnoreCase(".wav") || path.endsWithIgnoreCase(".mp3");
}

/** The tracks an edit changed, each published and told once at the end. */
class ChangedTracks
{
public:
    explicit ChangedTracks(KobalAudioProcessor& e) : engine(e) {}
    // Publishing from the destructor means that an edit which returns early still publishes what
    // it had changed. The scope of the object therefore decides when the new views go out.
    ~ChangedTracks() { publish(); }
    void add(int track) { tracks.insert(track); }
    // Goes through a set, so a track touched by ten takes is published once. The view is published
    // before the message is sent, so whoever reacts to the message finds the new takes in place.
    void publish()
    {
        for (int t : tracks)
            if (t >= 0 && t < engine.tracks.size())
            {
                AudioTrack& track = *engine.tracks.getUnchecked(t);
                track.publishAudioTakes();
                track.sendActionMessage(AudioTrack::Action::AudioTakesUpdated);
            }
        // Emptying the set makes a second call harmless: pasteClipboard publishes explicitly, and
        // the destructor then finds nothing left to do.
        tracks.clear();
    }

private:
    KobalAudioProcessor& engine;
    std::set<int> tracks;
};
} // namespace

//==================================================================================================
KobalMainComponent::PointerState KobalMainComponent::currentPointer() const
{
    // A supplied pointerState function takes precedence over the real mouse. Otherwise the screen
    // position is converted to this component's coordinates, which the other geometry methods
    // expect.
    if (pointerState)
        return pointerState();
    auto const screen = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition();
    return {getLocalPoint(nullptr, screen).roundToInt(), juce::ModifierKeys::getCurrentModifiersRealtime()};
}

bool KobalMainComponent::isRecording() const noexcept
{
    return processor.getPlayingState() == State::recording;
}

// Maps a pixel linearly onto the visible time window. With the timeline starting at 200, 1000
// pixels wide, showing 10 s from 5 s on, x = 450 gives 250 / 1000 * 10 + 5 = 7.5 s. The result
// isn't clamped, so an x left of the timeline gives a time before the view and possibly below
// zero. A zero width returns the view's offset instead of dividing by it.
float KobalMainComponent::timeAtX(int x) const
{
    auto const& s = sizingHelper;
    if (s.timelineWidth <= 0)
        return processor.waveformViewOffsetSeconds;
    return (static_cast<float>(x) - static_cast<float>(s.getTimelineLeft())) / static_cast<float>(s.timelineWidth)
               * processor.waveformViewSizeSeconds
           + processor.waveformViewOffsetSeconds;
}

int KobalMainComponent::sampleAtX(int x) const
{
    return clampToInt(std::trunc(static_cast<double>(timeAtX(x) * processor.sampleRate)));
}

// The inverse of sampleAtX, kept in double so that the callers choose the rounding. With the
// timeline starting at 200, a view offset of 5 s and 100 pixels per second, the origin is -300,
// and sample 330750 at 44100 Hz (7.5 s) lands on 450. The fallback rate avoids a division by zero
// before a rate is set.
double KobalMainComponent::xOfSample(double sample) const
{
    auto const& s = sizingHelper;
    double const originX =
        static_cast<double>(s.getTimelineLeft()) - processor.waveformViewOffsetSeconds * s.pixelsPerSecond;
    double const sr = processor.sampleRate > 0.0f ? processor.sampleRate : 44100.0;
    return originX + sample * s.pixelsPerSecond / sr;
}

// The lane height is rounded down, so a few pixels can be left over at the bottom. With 803 usable
// pixels a lane is 100 high, and offset 802 would give lane 8; the limit keeps the result a valid
// track index. A y above or below the lanes gives the nearest one.
int KobalMainComponent::laneAtY(int y) const
{
    auto const& s = sizingHelper;
    int const lane = (getHeight() - s.marginTop - s.marginBottom) / 8;
    if (lane <= 0)
        return 0;
    return juce::jlimit(0, lastTrack, (y - s.marginTop) / lane);
}

// Multiplies before dividing, which spreads the rounding over the lanes: with 803 pixels lane 7
// starts at 702, while laneAtY already reports it from 700. This is why the trim and cursor code
// checks the y again against this rectangle after finding a take.
juce::Rectangle<int> KobalMainComponent::laneRectangle(int track) const
{
    auto const& s = sizingHelper;
    int const h = getHeight() - s.marginTop - s.marginBottom;
    return {s.getTimelineLeft(), s.marginTop + (track * h) / 8, s.timelineWidth, h / 8};
}

// Covers the controller column as well as the timeline, so a point inside it isn't necessarily
// over audio. Use inControllerColumn or the timeline area to tell the two apart.
juce::Rectangle<int> KobalMainComponent::lanesArea() const
{
    auto const& s = sizingHelper;
    int const width = static_cast<int>(s.timelineWidth + s.getControllerWidth());
    return {s.marginLeft, s.marginTop, width, getHeight() - s.marginTop - s.marginBottom};
}

bool KobalMainComponent::inControllerColumn(juce::Point<int> p) const
{
    auto const& s = sizingHelper;
    return lanesArea().contains(p) && p.x < s.marginLeft + static_cast<int>(s.getControllerWidth());
}

// The handles are the first and last handleWidth pixels of the loop bar, and both are empty when
// there is no loop bar. On a loop narrower than 16 pixels they overlap, and mouseDrag tests the
// start handle first.
juce::Rectangle<int> KobalMainComponent::loopStartHandle() const
{
    auto const loop = sizingHelper.getTimeBarLoopBounds();
    return loop.isEmpty() ? juce::Rectangle<int>() : loop.withWidth(handleWidth);
}

juce::Rectangle<int> KobalMainComponent::loopEndHandle() const
{
    auto const loop = sizingHelper.getTimeBarLoopBounds();
    return loop.isEmpty() ? juce::Rectangle<int>() : loop.withLeft(loop.getRight() - handleWidth);
}

// Two pixels wider than the loop on each side and the full height of the component. mouseDrag
// takes this strip before and after a change, so that both the old and the new position are
// redrawn.
juce::Rectangle<int> KobalMainComponent::loopRepaintStrip() const
{
    auto const loop = sizingHelper.getTimeBarLoopBounds();
    if (loop.isEmpty())
        return {};
    return {loop.getX() - 2, 0, loop.getWidth() + 4, getHeight()};
}

// Turns the y into a track and the x into a sample, then asks that track for the take. The result
// is a pointer to the track's own take, not a copy, and is null outside the lanes or where the
// track reports no take.
AudioTake* KobalMainComponent::getAudioTakeAtPosition(juce::Point<int> position, bool useFullExtent) const
{
    if (!lanesArea().contains(position))
        return nullptr;
    int const track = laneAtY(position.y);
    if (track >= processor.tracks.size())
        return nullptr;
    double const sample =
        std::trunc(static_cast<double>(processor.sampleRate) * static_cast<double>(timeAtX(position.x)));
    return processor.tracks.getUnchecked(track)->getAudioTakeAtPlayHeadIndex(clampToInt(sample), useFullExtent, true);
}

// Goes from pixel to sample, snaps there, and comes back to a pixel, because the grid is defined
// in samples. With snapping off, x is returned untouched and so avoids the rounding of the round
// trip.
int KobalMainComponent::snapPixel(int x) const
{
    if (!processor.snapEnabled)
        return x;
    int const s = processor.snap(clampToInt(std::trunc(timeAtX(x) * processor.sampleRate)));
    auto const& h = sizingHelper;
    float const sr = processor.sampleRate > 0.0f ? processor.sampleRate : 44100.0f;
    float const originX = static_cast<float>(static_cast<double>(h.getTimelineLeft())
                                             - processor.waveformViewOffsetSeconds * h.pixelsPerSecond);
    return clampToInt(std::trunc(originX + static_cast<float>(s) * static_cast<float>(h.pixelsPerSecond) / sr));
}

// Gives how many tracks the whole selection moves, limited so that no selected take leaves the
// track range. With takes on tracks 2 and 5, the one on 2 being dragged, and a last track of 7,
// pointing at lane 7 asks for +5. The limit is 7 - 5 = 2, so the takes land on 4 and 7 and keep
// their spacing.
int KobalMainComponent::getCurrentDraggingAudioTakeVerticalIndexShift() const
{
    if (draggedAudioTake == nullptr || selectedAudioTakes.isEmpty())
        return 0;
    int const y = currentPointer().position.y;
    // The value used when no strip covers the pointer: the first lane above the strips, the last
    // one otherwise. The loop below counts a strip's bottom edge as inside, so on a shared edge
    // the upper strip wins.
    int lane = y < (audioTrackComponents.isEmpty() ? 0 : audioTrackComponents[0]->getY()) ? 0 : lastTrack;
    for (int i = 0; i < audioTrackComponents.size(); ++i)
    {
        auto const b = audioTrackComponents[i]->getBounds();
        if (b.getY() <= y && y <= b.getBottom())
        {
            lane = i;
            break;
        }
    }
    int lowest = lastTrack, highest = 0;
    for (auto* take : selectedAudioTakes)
    {
        lowest = std::min(lowest, take->trackIndex);
        highest = std::max(highest, take->trackIndex);
    }
    return juce::jlimit(-lowest, lastTrack - highest, lane - draggedAudioTake->trackIndex);
}

// The selection and the gesture fields hold plain pointers to takes owned by the tracks. When the
// processor's count shows that takes were replaced, those pointers may dangle, so they are dropped
// without being read. The press, drag and release handlers, keyPressed and filesDropped call this
// before anything else; a new handler that uses these pointers must do the same.
void KobalMainComponent::forgetReplacedTakes()
{
    std::uint64_t const replaced = processor.getTakesReplacedCount();
    if (replaced == seenTakesReplaced)
        return;
    seenTakesReplaced = replaced;
    clearEditingState();
    repaint();
}

// Resets only what refers to takes. The loop gesture flags, the dragged strip and the clipboard,
// which holds its own copies, stay as they are.
void KobalMainComponent::clearEditingState()
{
    selectedAudioTakes.clear();
    lastAddedAudioTake = nullptr;
    draggedAudioTake = nullptr;
    dragShiftSamples = 0;
    trimStartAudioTake = trimEndAudioTake = nullptr;
    trimStartOriginalOffset = trimEndOriginalOffset = 0;
}

// Reads each take's trackIndex, so the takes must still be alive: call it before freeing them, and
// before clearing the list that is passed in.
void KobalMainComponent::repaintStripsOf(juce::Array<AudioTake*> const& takes)
{
    for (auto* take : takes)
        if (take != nullptr && take->trackIndex >= 0 && take->trackIndex < audioTrackComponents.size())
            audioTrackComponents[take->trackIndex]->repaint();
}

// Moves both ends by the same amount, so the length and the trim offsets are kept. The shift is
// cut back so that the visible start stays at zero or later: a take visible from 1000 shifted by
// -1500 moves by -1000. The sums are done in 64 bits because an int sum could overflow before the
// limits apply.
void KobalMainComponent::applyShift(AudioTake& take, int shift) const
{
    std::int64_t s = shift;
    if (take.getVisibleStart() + s < 0)
        s = -take.getVisibleStart();
    // Never past the end of the timeline: the take would wrap.
    s = std::min<std::int64_t>(s, std::int64_t(std::numeric_limits<int>::max())
                                      - std::max(take.endIndex, take.startIndex));
    take.startIndex = static_cast<int>(take.startIndex + s);
    take.endIndex = static_cast<int>(take.endIndex + s);
}

//==================================================================================================
void KobalMainComponent::mouseMove(juce::MouseEvent const&)
{
    if (scissorsMode)
        repaint(sizingHelper.getTimelineArea());
}

// Updates the selection on the press so that a drag can start at once. Choices that depend on
// whether a drag follows, such as reducing a group to one take, are left to mouseUp.
void KobalMainComponent::mouseDown(juce::MouseEvent const& event)
{
    forgetReplacedTakes();
    if (!canEditTakes())
        return;
    auto const p = event.getEventRelativeTo(this).getPosition();
    if (!sizingHelper.getTimelineArea().contains(p))
        return;
    AudioTake* take = getAudioTakeAtPosition(p, false);
    if (take == nullptr)
        return;
    // A copy of the old selection, because takes dropped from it below need their strips redrawn
    // too.
    auto const before = selectedAudioTakes;
    if (event.mods.isCommandDown())
    {
        // lastAddedAudioTake tells mouseUp what a command-click meant. A take added by this press
        // is remembered, so the release leaves it selected. One that was already selected clears
        // the marker, so the release removes it.
        if (selectedAudioTakes.contains(take))
            lastAddedAudioTake = nullptr;
        else
        {
            lastAddedAudioTake = take;
            selectedAudioTakes.add(take);
        }
    }
    else if (selectedAudioTakes.size() <= 1)
    {
        // Several selected takes stay selected, so that the group can be dragged.
        selectedAudioTakes.clearQuick();
        selectedAudioTakes.add(take);
    }
    repaintStripsOf(before);
    repaintStripsOf({take});
}

// Picks one gesture from the press point, in this order: dragging a strip, trimming, moving the
// selection, then the loop. Each event recomputes its result from the press point and the values
// saved at the start, so a long drag gathers no rounding error.
void KobalMainComponent::mouseDrag(juce::MouseEvent const& event)
{
    forgetReplacedTakes();
    if (!canEditTakes())
        return;
    auto const e = event.getEventRelativeTo(this);
    auto const d = e.getMouseDownPosition();
    auto const c = e.getPosition();
    float const sr = processor.sampleRate;
    AudioTake* pressTake = getAudioTakeAtPosition(d, false);
    AudioTrackComponent* pressStrip = inControllerColumn(d) ? audioTrackComponents[laneAtY(d.y)] : nullptr;
    // The difference in samples between the pointer and the press point. The pointer's time stops
    // at zero, so dragging further left past the start of the timeline has no more effect.
    float const delta = (std::max(0.0f, timeAtX(c.x)) - timeAtX(d.x)) * sr;
    int const distance = clampToInt(std::trunc(static_cast<double>(delta)));

    if (pressStrip != nullptr && !scissorsMode)
    {
        draggedTrackComponent = pressStrip;
        repaint();
        return;
    }

    if (!scissorsMode)
    {
        auto startTrim = [&] {
            AudioTake& take = *trimStartAudioTake;
            // Starts from the offset saved at the beginning of the gesture, not the current one,
            // which earlier events have already changed. Where snapping leaves the values alone,
            // an original offset of 1000 dragged by 500 gives 1500, and dragged by -1500 gives
            // -500, which is limited to 0: the start can't be pulled out before the recorded
            // audio.
            std::int64_t n = std::int64_t(processor.snap(distance)) + processor.snap(trimStartOriginalOffset);
            n = juce::jlimit<std::int64_t>(0, std::numeric_limits<int>::max(), n);
            // A trim that would reach the visible end is ignored, so the last valid offset stays
            // and the take can't become empty. The track is published only if the offset really
            // changed.
            if (std::int64_t(take.startIndex) + n < take.getVisibleEnd() && n != take.startIndexOffset)
            {
                take.startIndexOffset = static_cast<int>(n);
                processor.tracks[take.trackIndex]->publishAudioTakes();
            }
            repaint();
        };
        auto endTrim = [&] {
            AudioTake& take = *trimEndAudioTake;
            // End offsets are zero or negative, so the original is negated to hand snap a positive
            // value and subtracted again. With values snap leaves alone, -300 dragged by 100 gives
            // -200, and dragged by 500 gives 200, limited to 0.
            std::int64_t n = std::int64_t(processor.snap(distance)) - processor.snap(-trimEndOriginalOffset);
            // The lower limit is one above the smallest int, because this offset may become the
            // original of a later trim, where it is negated; negating the smallest int would
            // overflow.
            n = juce::jlimit<std::int64_t>(std::numeric_limits<int>::min() + 1, 0, n);
            if (std::int64_t(take.endIndex) + n > take.getVisibleStart() && n != take.endIndexOffset)
            {
                take.endIndexOffset = static_cast<int>(n);
                processor.tracks[take.trackIndex]->publishAudioTakes();
            }
            repaint();
        };

        // A running trim goes on whatever now lies under the press point. Trimming moves the edge
        // away from there, so pressTake may be null or another take by now. The null branch
        // further down continues an end trim for the same reason.
        if (trimStartAudioTake != nullptr)
        {
            startTrim();
            return;
        }
        if (pressTake != nullptr)
        {
            double const startXExact = xOfSample(static_cast<double>(pressTake->getVisibleStart()));
            double const endXExact = xOfSample(static_cast<double>(pressTake->getVisibleEnd()));
            int const startX = clampToInt(std::nearbyint(startXExact));
            // Rounds the width rather than the end position, so the grab zone's width doesn't
            // depend on where the start was rounded. Edges at 100.4 and 200.6 give 100 and 100 +
            // 100 = 200, where rounding the end alone would give 201. getMouseCursorType does the
            // same sums; change both together or the cursor will promise a trim at the wrong
            // pixel.
            int const endX = startX + clampToInt(std::nearbyint(endXExact - startXExact));
            auto const lane = laneRectangle(pressTake->trackIndex);
            bool const inLane = d.y >= lane.getY() && d.y < lane.getBottom();
            if (inLane && d.x >= startX && d.x < startX + handleWidth)
            {
                // The original offset and the take must both be set before startTrim runs, since
                // it reads them from the fields.
                trimStartOriginalOffset = pressTake->startIndexOffset;
                trimStartAudioTake = pressTake;
                startTrim();
                return;
            }
            if (trimEndAudioTake != nullptr)
            {
                endTrim();
                return;
            }
            if (inLane && d.x >= endX - handleWidth && d.x < endX)
            {
                trimEndOriginalOffset = pressTake->endIndexOffset;
                trimEndAudioTake = pressTake;
                endTrim();
                return;
            }
        }
        else if (trimEndAudioTake != nullptr)
        {
            endTrim();
            return;
        }

        if (pressTake != nullptr && selectedAudioTakes.contains(pressTake))
        {
            if (isRecording())
                return;
            // The leftmost selected take limits the shift for the group, so that the takes keep
            // their distances when one of them reaches zero.
            AudioTake const* earliest = selectedAudioTakes.getFirst();
            for (auto* take : selectedAudioTakes)
                if (take->getVisibleStart() < earliest->getVisibleStart())
                    earliest = take;
            int const e0 = clampToInt(double(pressTake->getVisibleStart()));
            // Brings the pressed take onto the grid and adds the snapped distance. If snap turns a
            // start of 130 into 100 and a distance of 260 into 300, the shift is 300 + 100 - 130 =
            // 270 and the take ends up at 400. The other takes get the same shift and keep their
            // place relative to it.
            std::int64_t shift = std::int64_t(processor.snap(distance)) + processor.snap(e0) - e0;
            if (earliest->getVisibleStart() + shift < 0)
                shift = -earliest->getVisibleStart();
            // Nothing is written to the takes yet. These two fields describe the move, and
            // commitSelectionDrag applies it on release.
            dragShiftSamples = clampToInt(double(shift));
            draggedAudioTake = pressTake;
            repaint();
            return;
        }
    }

    // Loop gestures.
    bool const recording = isRecording();
    auto const before = loopRepaintStrip();
    auto const loop = sizingHelper.getTimeBarLoopBounds();
    bool changed = false;
    // A gesture keeps its kind to its release: a moved loop whose edge comes under the press
    // point goes on moving rather than turning into an edge drag.
    bool const loopMoving = loopMoveStartSeconds != -1.0f;
    // Only when no loop gesture is running does the press point choose one. In cut mode the
    // existing loop can still be resized and moved, but no new one is drawn.
    bool const fresh = !creatingLoop && !loopMoving && !draggingLoopStart && !draggingLoopEnd;
    if (draggingLoopStart || (fresh && loopStartHandle().contains(d)))
    {
        if (!recording)
        {
            draggingLoopStart = true;
            processor.setLoopStartPositionSeconds(timeAtX(c.x));
            changed = true;
        }
    }
    else if (draggingLoopEnd || (fresh && loopEndHandle().contains(d)))
    {
        if (!recording)
        {
            draggingLoopEnd = true;
            processor.setLoopEndPositionSeconds(timeAtX(c.x));
            changed = true;
        }
    }
    else if (loopMoving || (fresh && loop.contains(d)))
    {
        if (!recording && sizingHelper.pixelsPerSecond > 0.0)
        {
            int const start = processor.loopStartIndex.load();
            int const end = processor.loopEndIndex.load();
            // -1 marks that no move is running. The start is saved on the first event only, so
            // later events add the whole pointer distance to the original start instead of to one
            // already moved.
            if (loopMoveStartSeconds == -1.0f)
                loopMoveStartSeconds = static_cast<float>(start) / sr;
            // Limits the start at zero, and the end is derived from it, so the loop stops at the
            // left edge with its length kept. At 100 pixels per second, a loop from 2 s to 5 s
            // dragged 300 pixels left would start at -1 s and becomes 0 s to 3 s.
            auto const newStart =
                std::max(0.0f, loopMoveStartSeconds + static_cast<float>((c.x - d.x) / sizingHelper.pixelsPerSecond));
            processor.setLoopRegionSeconds(newStart, newStart + static_cast<float>(end - start) / sr, true);
            changed = true;
        }
    }
    else if (!scissorsMode && sizingHelper.getTimelineArea().contains(d) && !recording)
    {
        creatingLoop = true;
        processor.setLoopRegionSeconds(timeAtX(d.x), timeAtX(c.x), false);
        changed = true;
    }
    if (changed)
    {
        repaint(before);
        repaint(loopRepaintStrip());
    }
}

void KobalMainComponent::mouseUp(juce::MouseEvent const& event)
{
    forgetReplacedTakes();
    // Trim and loop gestures have already taken effect while dragging, so ending them is just a
    // reset. It comes before the canEditTakes test so that they end even if editing was disabled
    // in the meantime.
    trimStartAudioTake = trimEndAudioTake = nullptr;
    trimStartOriginalOffset = trimEndOriginalOffset = 0;
    loopMoveStartSeconds = -1.0f;
    creatingLoop = draggingLoopStart = draggingLoopEnd = false;
    if (!canEditTakes())
        return;

    auto const e = event.getEventRelativeTo(this);
    auto const d = e.getMouseDownPosition();
    auto const r = e.getPosition();

    if (isRecording())
    {
        // A gesture released while recording is cancelled: its preview snaps back rather than
        // being committed by some later release.
        if (draggedAudioTake != nullptr || dragShiftSamples != 0 || draggedTrackComponent != nullptr)
            repaint();
        draggedAudioTake = nullptr;
        dragShiftSamples = 0;
        draggedTrackComponent = nullptr;
        return;
    }

    if (scissorsMode)
    {
        // The cut is made where the button went down, not where it was released, so a slight slip
        // of the mouse doesn't move it.
        if (lanesArea().contains(d))
        {
            int const sample = processor.snap(sampleAtX(d.x));
            int const lane = laneAtY(d.y);
            processor.tracks[lane]->cutAudioTakeAtSampleIndex(sample);
            auto* strip = audioTrackComponents[lane];
            strip->refreshComponent();
            repaint(strip->getBounds());
        }
        return;
    }

    auto const loop = sizingHelper.getTimeBarLoopBounds();
    // A click on the loop bar toggles strict mode. Checking originalComponent leaves out clicks
    // that began on a child component, and a release after a drag isn't taken for a click.
    if (event.originalComponent == this && loop.contains(r) && !event.mouseWasDraggedSinceMouseDown())
    {
        processor.setLoopStrictMode(!processor.isLoopStrictMode());
        int const lanes = getHeight() - sizingHelper.marginTop - sizingHelper.marginBottom;
        repaint(loop.getX() - 12, 0, loop.getWidth() + 24, sizingHelper.timeBarHeight + lanes);
        repaint();
        return;
    }

    if (draggedTrackComponent != nullptr)
    {
        // Brings the release point into the lanes first, so dropping a strip above or below them
        // moves it to the first or last track.
        int const y = juce::jlimit(sizingHelper.marginTop, getHeight() - sizingHelper.marginBottom - 1, r.y);
        auto* target = audioTrackComponents[laneAtY(y)];
        if (target != draggedTrackComponent && target != nullptr)
        {
            moveAudioTrack(draggedTrackComponent->getTrack().getIndex(), target->getTrack().getIndex());
            resized();
        }
        repaint();
        draggedTrackComponent = nullptr;
    }

    if (dragShiftSamples != 0 || draggedAudioTake != nullptr)
    {
        // The command key counts at the release, so the choice between copying and moving can
        // change during the drag. The two fields are reset afterwards because the commit reads
        // both, draggedAudioTake by way of the vertical shift.
        commitSelectionDrag(event.mods.isCommandDown());
        dragShiftSamples = 0;
        draggedAudioTake = nullptr;
        repaint();
        return;
    }

    // A release exactly on the press point counts as a click, whatever the first test reports.
    bool const dragged = event.mouseWasDraggedSinceMouseDown() && event.getDistanceFromDragStart() > 0;
    auto const timeline = sizingHelper.getTimelineArea();
    if (timeline.contains(r) && !dragged)
    {
        AudioTake* take = getAudioTakeAtPosition(r, false);
        if (take != nullptr && selectedAudioTakes.contains(take))
        {
            auto const before = selectedAudioTakes;
            // A plain click on one take of a group reduces the selection to it. This waits for the
            // release because the same press could have begun a drag of the whole group.
            if (!event.mods.isCommandDown())
            {
                selectedAudioTakes.clearQuick();
                selectedAudioTakes.add(take);
            }
            else if (take != lastAddedAudioTake)
                selectedAudioTakes.removeFirstMatchingValue(take);
            repaintStripsOf(before);
            repaintStripsOf({take});
        }

        if (!event.mods.isAnyModifierKeyDown())
        {
            double const sample = std::trunc(static_cast<double>(processor.sampleRate) * timeAtX(r.x));
            // With a strict loop enabled, a click outside it doesn't place the play head there but
            // sends it to the loop start. Both loop ends count as inside: for a loop from 1000 to
            // 5000, a click at 5000 is followed and one at 6000 isn't.
            if (processor.isLoopEnabled() && processor.isLoopStrictMode()
                && !(processor.loopStartIndex.load() <= sample && sample <= processor.loopEndIndex.load()))
                resetPlayHeadPositionToLoopStartIndex(true);
            else
            {
                processor.setPlayHeadPositionSeconds(timeAtX(r.x));
                refreshTimeLabels();
                repaint();
            }
            if (take == nullptr)
            {
                repaintStripsOf(selectedAudioTakes);
                selectedAudioTakes.clear();
                lastAddedAudioTake = nullptr;
            }
        }
    }

    if (lanesArea().contains(r) && !dragged)
    {
        // The selected strip is also where pasteClipboard puts its lowest take. A click in the
        // lanes that hits no strip leaves none selected, and pasting then starts at the first
        // track.
        AudioTrackComponent* previous = selectedTrackComponent;
        selectedTrackComponent = nullptr;
        for (auto* strip : audioTrackComponents)
            if (strip->getBounds().contains(r))
            {
                selectedTrackComponent = strip;
                break;
            }
        if (previous != nullptr)
            previous->repaint();
        if (selectedTrackComponent != nullptr)
            selectedTrackComponent->repaint();
    }
}

// Applies a finished drag to the selected takes, moving them by dragShiftSamples and by the common
// track shift. ChangedTracks publishes the affected tracks when the method returns. A copy leaves
// the originals in place and selected; a move keeps the same take objects, so the selection
// pointers stay valid.
void KobalMainComponent::commitSelectionDrag(bool copy)
{
    int const v = getCurrentDraggingAudioTakeVerticalIndexShift();
    int const shift = dragShiftSamples;
    ChangedTracks changed(processor);
    if (copy)
    {
        for (auto* take : selectedAudioTakes)
        {
            auto copyOfTake = std::make_unique<AudioTake>(*take); // shares the audio
            copyOfTake->trackIndex = juce::jlimit(0, lastTrack, take->trackIndex + v);
            applyShift(*copyOfTake, shift);
            int const target = copyOfTake->trackIndex;
            // A successful insert hands the copy to the track, so the pointer is released only
            // then. If the insert is refused, the copy is freed when it goes out of scope.
            if (processor.tracks[target]->insertAudioTakeUnpublished(copyOfTake.get()))
            {
                copyOfTake.release();
                changed.add(target);
            }
        }
        return;
    }
    for (auto* take : selectedAudioTakes)
    {
        int const from = take->trackIndex;
        if (v != 0)
        {
            int const to = juce::jlimit(0, lastTrack, from + v);
            // A null result means the track didn't give the take up; it is skipped and stays
            // unshifted.
            AudioTake* moved = processor.tracks[from]->removeAudioTakeUnpublished(take);
            if (moved == nullptr)
                continue;
            applyShift(*moved, shift);
            if (!processor.tracks[to]->insertAudioTakeUnpublished(moved))
            {
                // Never lost: back where it was.
                applyShift(*moved, -shift);
                processor.tracks[from]->insertAudioTakeUnpublished(moved);
                continue;
            }
            changed.add(from);
            changed.add(to);
        }
        else if (shift != 0)
        {
            // On the same track the take stays in its list and only its fields change, but the
            // track still has to be published.
            applyShift(*take, shift);
            changed.add(from);
        }
    }
}

// Moves the strips and the processor's tracks with the same pair of indices, because other code
// here uses one index for both lists. The strips are refreshed afterwards; their positions change
// only when the caller lays them out again, as mouseUp does with resized().
void KobalMainComponent::moveAudioTrack(int from, int to)
{
    int const n = audioTrackComponents.size();
    if (from < 0 || from >= n || to < 0 || to >= n || from == to)
        return;
    audioTrackComponents.move(from, to);
    processor.moveTrack(from, to);
    for (auto* strip : audioTrackComponents)
        strip->refreshComponent();
}

//==================================================================================================
bool KobalMainComponent::keyPressed(juce::KeyPress const& key, juce::Component*)
{
    forgetReplacedTakes();
    if (!canEditTakes())
        return false;
#if JUCE_MAC
    // The key labelled delete on a Mac keyboard reports itself as backspace.
    int const deleteCode = juce::KeyPress::backspaceKey;
#else
    int const deleteCode = juce::KeyPress::deleteKey;
#endif
    if (key.getKeyCode() == deleteCode && processor.getPlayingState() == State::stopped)
    {
        deleteSelectedTakes();
        return true;
    }
    if (!key.getModifiers().isCommandDown())
        return false;
    // Converted to upper case so that the key matches whichever case its code arrives in.
    auto const letter = juce::CharacterFunctions::toUpperCase(static_cast<juce::juce_wchar>(key.getKeyCode()));
    if (letter == 'X')
    {
        if (!selectedAudioTakes.isEmpty())
        {
            // The copy has to come first, because deleting frees the takes and empties the
            // selection. With nothing selected, neither cut nor copy touches the clipboard, so its
            // earlier contents survive.
            copySelectionToClipboard();
            deleteSelectedTakes();
        }
        return true;
    }
    if (letter == 'V')
    {
        pasteClipboard();
        return true;
    }
    if (letter == 'C')
    {
        if (!selectedAudioTakes.isEmpty())
            copySelectionToClipboard();
        return true;
    }
    return false;
}

void KobalMainComponent::deleteSelectedTakes()
{
    // Declared outside the inner block on purpose. The takes are handed over here, the block's end
    // publishes the tracks without them, and they are freed only when the method returns. That
    // also keeps them readable for the repaint below.
    juce::OwnedArray<AudioTake> removed;
    {
        ChangedTracks changed(processor);
        for (auto* take : selectedAudioTakes)
        {
            int const t = take->trackIndex;
            if (t < 0 || t >= processor.tracks.size())
                continue;
            // The take being recorded is never removed.
            if (AudioTake* out = processor.tracks[t]->removeAudioTakeUnpublished(take))
            {
                removed.add(out);
                changed.add(t);
            }
        }
    }
    // Freed only once out of every list and every published view; a gesture on one of them ends.
    for (auto* gone : removed)
    {
        if (trimStartAudioTake == gone)
            trimStartAudioTake = nullptr;
        if (trimEndAudioTake == gone)
            trimEndAudioTake = nullptr;
    }
    repaintStripsOf(selectedAudioTakes);
    selectedAudioTakes.clear();
    lastAddedAudioTake = nullptr;
    draggedAudioTake = nullptr;
    dragShiftSamples = 0;
}

// Stores copies of the takes, so later moving, trimming or deleting the originals doesn't affect
// what is pasted. The sample rate is kept with them because their positions and lengths are
// counted in samples.
void KobalMainComponent::copySelectionToClipboard()
{
    clipboard->clear();
    for (auto* take : selectedAudioTakes)
        clipboard->takes.add(new AudioTake(*take)); // shares the audio
    clipboard->sampleRate = processor.sampleRate;
}

// Pastes the group with its spacing in time and across tracks. The earliest visible start goes to
// the play head and the lowest track to the selected strip. With the play head at 10000 and takes
// at 4000 and 5000, the shift is 6000, giving 10000 and 11000.
void KobalMainComponent::pasteClipboard()
{
    auto& board = *clipboard;
    if (board.takes.isEmpty())
        return;
    double const engineRate = processor.sampleRate;
    // Copies first, at this engine's rate (takes copied in a looper at another rate are converted).
    std::vector<std::unique_ptr<AudioTake>> copies;
    int lowest = lastTrack;
    for (auto* take : board.takes)
    {
        auto copyOfTake = std::make_unique<AudioTake>(*take);
        // Each copy is converted before positions are compared, so the shift is worked out in this
        // engine's samples. A take that can't be converted is left out and doesn't count toward
        // the lowest track.
        if (board.sampleRate > 0.0 && board.sampleRate != engineRate
            && !KobalAudioProcessor::resample(copyOfTake.get(), board.sampleRate, engineRate, true))
            continue;
        lowest = std::min(lowest, take->trackIndex);
        copies.push_back(std::move(copyOfTake));
    }
    repaintStripsOf(selectedAudioTakes);
    selectedAudioTakes.clear();
    lastAddedAudioTake = nullptr;
    if (copies.empty())
        return;
    AudioTake const* earliest = copies.front().get();
    for (auto const& c : copies)
        if (c->getVisibleStart() < earliest->getVisibleStart())
            earliest = c.get();
    int const base = selectedTrackComponent != nullptr ? selectedTrackComponent->getTrack().getIndex() : 0;
    // Subtracted in double, then limited, since the difference of two ints can overflow an int.
    int const shift = clampToInt(double(processor.playHeadPosition.load()) - double(earliest->getVisibleStart()));
    ChangedTracks changed(processor);
    for (auto& c : copies)
    {
        applyShift(*c, shift);
        // Takes from tracks 3 and 5 pasted with strip 1 selected go to 1 and 3. Those that would
        // land beyond the last track are all put on it.
        int const target = juce::jlimit(0, lastTrack, c->trackIndex + base - lowest);
        if (processor.tracks[target]->insertAudioTakeUnpublished(c.get()))
        {
            // The pasted takes become the new selection, so they can be dragged or deleted right
            // away.
            selectedAudioTakes.add(c.release());
            changed.add(target);
        }
    }
    changed.publish();
    repaintStripsOf(selectedAudioTakes);
}

//==================================================================================================
bool KobalMainComponent::isInterestedInFileDrag(juce::StringArray const& files)
{
    // One file with another extension turns down the whole drag, while an empty list is accepted.
    // filesDropped still tests each name by itself.
    for (auto const& f : files)
        if (!isDroppableName(f))
            return false;
    return true;
}

void KobalMainComponent::fileDragEnter(juce::StringArray const&, int, int)
{
    fileDragOver = true;
    repaint(sizingHelper.getTimelineArea());
}

void KobalMainComponent::fileDragMove(juce::StringArray const&, int, int)
{
    repaint(sizingHelper.getTimelineArea());
}

void KobalMainComponent::fileDragExit(juce::StringArray const&)
{
    fileDragOver = false;
    repaint(sizingHelper.getTimelineArea());
}

namespace
{
/** A dropped file's audio as a new take at the engine's rate, or the reason why not. */
std::unique_ptr<AudioTake> readDroppedFile(juce::AudioFormatManager& formats, juce::File const& file, int start,
                                           double engineRate, juce::String& reason)
{
    if (!file.existsAsFile())
    {
        reason = "it couldn't be found";
        return nullptr;
    }
    std::unique_ptr<juce::AudioFormatReader> reader{formats.createReaderFor(file)};
    if (reader == nullptr)
    {
        reason = "it isn't an audio file that can be read";
        return nullptr;
    }
    double const fileRate = reader->sampleRate;
    std::int64_t const frames = reader->lengthInSamples;
    // These values come from the file's header, so they are tested before any arithmetic. A rate
    // of zero, infinity or NaN would spoil the length conversion below.
    if (reader->numChannels < 1 || !std::isfinite(fileRate) || fileRate <= 0.0)
    {
        reason = "it is damaged";
        return nullptr;
    }
    if (frames <= 0)
    {
        reason = "it holds no audio";
        return nullptr;
    }
    std::int64_t const converted =
        fileRate == engineRate ? frames : KobalAudioProcessor::resampledLength64(frames, fileRate, engineRate);
    // Both the length as read and the length after conversion must fit, because the take first
    // exists at the file's rate and is then resampled. The tests on each length come before the
    // sum, which adds the drop position to the longer of the two.
    if (frames > KobalAudioProcessor::maximumTakeFrames || converted <= 0
        || converted > KobalAudioProcessor::maximumTakeFrames
        || std::int64_t(start) + std::max(frames, converted) - 1 > KobalAudioProcessor::maximumTakeFrames)
    {
        reason = "it is longer than the looper can hold";
        return nullptr;
    }
    // Uncompressed audio whose header claims more than the file holds was cut short.
    if (reader->getFormatName() == "WAV file" && reader->bitsPerSample >= 8)
    {
        // For example, 1000 frames of 16-bit stereo need 1000 * 2 * 2 = 4000 bytes, so a file
        // smaller than that can't hold them. Requiring at least 8 bits above keeps the division
        // from giving zero bytes per sample.
        std::int64_t const bytes = frames * std::int64_t(reader->numChannels) * (reader->bitsPerSample / 8);
        if (bytes > file.getSize())
        {
            reason = "it is damaged (shorter than its header says)";
            return nullptr;
        }
    }
    std::shared_ptr<juce::AudioBuffer<float>> audio;
    try
    {
        // The size comes from the file, so running out of memory is treated as a reason to skip
        // this file and not as a failure of the whole drop.
        audio = std::make_shared<juce::AudioBuffer<float>>(2, static_cast<int>(frames));
    }
    catch (std::bad_alloc const&)
    {
        reason = "there isn't enough memory to hold it";
        return nullptr;
    }
    // The first two channels; a mono file fills both.
    if (!reader->read(audio.get(), 0, static_cast<int>(frames), 0, true, true))
    {
        reason = "it is damaged";
        return nullptr;
    }
    auto take = std::make_unique<AudioTake>();
    take->file = file;
    take->buffer = std::move(audio);
    take->startIndex = start;
    // The end index is inclusive: 50 frames from sample 100 end at 149.
    take->endIndex = static_cast<int>(std::int64_t(start) + frames - 1);
    take->consolidated = true;
    take->imported = true;
    if (fileRate != engineRate && !KobalAudioProcessor::resample(take.get(), fileRate, engineRate, false))
    {
        reason = "it can't be converted from " + juce::String(fileRate) + " Hz to " + juce::String(engineRate) + " Hz";
        return nullptr;
    }
    return take;
}
} // namespace

// Puts the files on successive tracks from the lane under the pointer, all starting at the same
// snapped sample. Files that would go past the last track share it: dropped on lane 6 of 0 to 7,
// three files go to 6, 7 and 7. A file that is skipped still uses up its track number.
void KobalMainComponent::filesDropped(juce::StringArray const& files, int x, int y)
{
    forgetReplacedTakes();
    fileDragOver = false;
    if (!lanesArea().contains(juce::Point<int>(x, y)) || !canEditTakes())
    {
        repaint();
        return;
    }
    int const base = laneAtY(y);
    int const start = processor.snap(clampToInt(std::trunc(timeAtX(x) * processor.sampleRate)));
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    juce::StringArray skipped;
    {
        // The block ends before the message box is shown, so the added takes are published without
        // waiting for the user to close it.
        ChangedTracks changed(processor);
        for (int m = 0; m < files.size(); ++m)
        {
            juce::String const& path = files[m];
            juce::String reason;
            std::unique_ptr<AudioTake> take;
            // juce::File expects an absolute path, so anything else is turned away before a File
            // is built from it.
            if (!juce::File::isAbsolutePath(path))
                reason = "it couldn't be found";
            else if (!isDroppableName(path))
                reason = "it isn't a WAV or MP3 file";
            else
                take = readDroppedFile(formats, juce::File(path), start, processor.sampleRate, reason);
            if (take == nullptr)
            {
                skipped.add(juce::File::createFileWithoutCheckingPath(path).getFileName() + ": " + reason);
                continue;
            }
            int const track = std::min(base + m, lastTrack);
            take->trackIndex = track;
            if (processor.tracks[track]->insertAudioTakeUnpublished(take.get()))
            {
                take.release();
                changed.add(track);
            }
        }
    }
    repaint();
    if (!skipped.isEmpty())
        AlertHelper::showMessageBox(juce::MessageBoxIconType::WarningIcon, "Files not added",
                                    "These files were not added to the looper:\n\n" + skipped.joinIntoString("\n"),
                                    "Close", boxParent());
}

//==================================================================================================
juce::MouseCursor KobalMainComponent::getMouseCursor()
{
    return getMouseCursorType();
}

// The first matching test wins, so the order sets the priority: a running take drag, cut mode,
// takes under the pointer, a strip drag, the loop bar, then the empty timeline. It changes no
// state, and takes the pointer from currentPointer rather than from a mouse event.
juce::MouseCursor::StandardCursorType KobalMainComponent::getMouseCursorType() const
{
    auto const pointer = currentPointer();
    auto const m = pointer.position;
    bool const command = pointer.modifiers.isCommandDown();
    auto const& s = sizingHelper;
    auto const timeline = s.getTimelineArea();
    auto const lanes = lanesArea();

    if (draggedAudioTake != nullptr)
        return command ? juce::MouseCursor::CopyingCursor : juce::MouseCursor::UpDownLeftRightResizeCursor;
    if (scissorsMode && m.x >= timeline.getX() && m.x < timeline.getRight() && m.y >= lanes.getY()
        && m.y < lanes.getBottom())
        return juce::MouseCursor::NormalCursor;
    if (lanes.contains(m))
    {
        int const track = laneAtY(m.y);
        float const sample = std::trunc(timeAtX(m.x) * processor.sampleRate);
        AudioTake const* take =
            processor.tracks[track]->getAudioTakeAtPlayHeadIndex(clampToInt(double(sample)), false, true);
        if (take != nullptr)
        {
            if (command)
                return juce::MouseCursor::CopyingCursor;
            double const startXExact = xOfSample(static_cast<double>(take->getVisibleStart()));
            double const endXExact = xOfSample(static_cast<double>(take->getVisibleEnd()));
            int const startX = clampToInt(std::nearbyint(startXExact));
            int const endX = startX + clampToInt(std::nearbyint(endXExact - startXExact));
            auto const lane = laneRectangle(take->trackIndex);
            bool const inLane = m.y >= lane.getY() && m.y < lane.getBottom();
            // Uses the same edge zones as mouseDrag, so the resize cursor shows where a press
            // would start a trim.
            if (inLane && ((m.x >= startX && m.x < startX + handleWidth) || (m.x >= endX - handleWidth && m.x < endX)))
                return juce::MouseCursor::LeftRightResizeCursor;
            return pointer.modifiers.isAnyMouseButtonDown() ? juce::MouseCursor::UpDownLeftRightResizeCursor
                                                            : juce::MouseCursor::NormalCursor;
        }
    }
    if (draggedTrackComponent != nullptr)
        return juce::MouseCursor::UpDownLeftRightResizeCursor;
    // The dragging flags keep the resize cursor while a loop edge is being dragged, even when the
    // pointer has left the handle.
    if (loopStartHandle().contains(m) || loopEndHandle().contains(m) || draggingLoopStart || draggingLoopEnd)
        return juce::MouseCursor::LeftRightResizeCursor;
    if (s.getTimeBarLoopBounds().contains(m))
        return juce::MouseCursor::DraggingHandCursor;
    if (timeline.contains(m))
        return juce::MouseCursor::IBeamCursor;
    return juce::MouseCursor::NormalCursor;
}

// What the looper page draws itself: the background under its children and, over the eight track
// strips, the time bar with its beat grid and bar numbers, the lane outlines, the loop region, the
// play head and the previews of the timeline's gestures (cut line, drop line, dragged takes, track
// move); and the strips the timer repaints to move the play head. The strips draw the takes and
// the lane grid themselves. Painting keeps no state: every pass reads the engine and the editing
// state anew.

#include "Source/integrations/kobal/graphics/KobalLookAndFeel.h"
#include "Source/integrations/kobal/graphics/KobalMainComponent.h"
#include "Source/integrations/kobal/graphics/LooperTimeGrid.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace
{
/** The truncation toward zero of v, held inside the range of int (0 for NaN), so that a point far
    outside the view still gives a coordinate far outside it. */
int truncated(double v) noexcept
{
    if (!(v == v))
        return 0;
    constexpr double lowest = std::numeric_limits<int>::lowest();
    constexpr double highest = std::numeric_limits<int>::max();
    return static_cast<int>(std::clamp(v, lowest, highest));
}

/** round() with halves to even, held inside the range of int. */
int roundedToEven(double v) noexcept
{
    return truncated(std::nearbyint(v));
}

/** The pixel column that holds the point x. */
int columnOf(double x) noexcept
{
    return truncated(std::floor(x));
}

/** The view's geometry and the engine's timeline for one paint pass. */
struct Timeline
{
    explicit Timeline(KobalMainComponent const& view)
    {
        auto const& s = view.getSizingHelper();
        auto const& engine = view.getEngine();
        width = view.getWidth();
        height = view.getHeight();
        marginTop = s.marginTop;
        marginBottom = s.marginBottom;
        timeBarHeight = s.timeBarHeight;
        timelineLeft = s.getTimelineLeft();
        timelineWidth = s.timelineWidth;
        pixelsPerSecond = s.pixelsPerSecond;
        controllerWidth = s.getControllerWidth();
        lanesHeight = height - marginTop - marginBottom;
        laneHeight = lanesHeight / 8;
        y0 = marginTop - timeBarHeight;
        area = s.getTimelineArea();
        sampleRate = engine.sampleRate > 0.0f ? engine.sampleRate : 44100.0f;
        viewSize = engine.waveformViewSizeSeconds;
        viewOffset = engine.waveformViewOffsetSeconds;
        originX = static_cast<double>(timelineLeft) - viewOffset * pixelsPerSecond;
        auto const& strips = view.audioTrackComponents;
        lanesBottom = strips.isEmpty() ? marginTop : strips.getLast()->getBottom();
    }

    /** The x of a sample index: the quotient in single precision, the sum in double, the result
        rounded to single precision (as the loop bounds of the time bar are computed). */
    float xOfSample(std::int64_t sample) const noexcept
    {
        float const q = static_cast<float>(sample) / (viewSize * sampleRate);
        return static_cast<float>(originX + static_cast<float>(timelineWidth) * q);
    }

    /** The time in seconds at a view x, in single precision. */
    float timeAtX(int x) const noexcept
    {
        if (timelineWidth <= 0)
            return viewOffset;
        return (static_cast<float>(x) - static_cast<float>(timelineLeft)) / static_cast<float>(timelineWidth) * viewSize
               + viewOffset;
    }

    /** The lane (0 … 7) under a view y. */
    int laneAtY(int y) const noexcept
    {
        if (laneHeight <= 0)
            return 0;
        return std::clamp((y - marginTop) / laneHeight, 0, 7);
    }

    int width = 0, height = 0;
    int marginTop = 0, marginBottom = 0, timeBarHeight = 0;
    int timelineLeft = 0, timelineWidth = 0;
    int lanesHeight = 0, laneHeight = 0, y0 = 0, lanesBottom = 0;
    double pixelsPerSecond = 0.0, originX = 0.0, controllerWidth = 0.0;
    float sampleRate = 44100.0f, viewSize = 20.0f, viewOffset = 0.0f;
    juce::Rectangle<int> area;
};

/** A vertical line one pixel wide from y top to y bottom. */
void verticalLine(juce::Graphics& g, int x, int top, int bottom)
{
    if (bottom > top)
        g.drawVerticalLine(x, static_cast<float>(top), static_cast<float>(bottom));
}

void fillTriangle(juce::Graphics& g, juce::Point<float> a, juce::Point<float> b, juce::Point<float> c)
{
    juce::Path p;
    p.addTriangle(a, b, c);
    g.fillPath(p);
}

/** The time bar, the beat lines and the bar numbers, in the clip that the caller reduced to the
    timeline. A beat is one note of the signature's note value, as the position labels and the
    click count it, so the numbers drawn are the bars the labels show. */
void paintTimeBar(juce::Graphics& g, Timeline const& t, KobalAudioProcessor const& engine)
{
    g.setColour(KobalLookAndFeel::getThemeBackgroundColourBrighter().brighter(0.05f));
    g.fillRect(t.timelineLeft, t.y0, t.timelineWidth, t.timeBarHeight);

    double const spb = LooperTimeGrid::beatLengthSamples(1.0, engine.bpm, engine.timeSignatureDenominator);
    int const n = engine.timeSignatureNumerator;
    double const viewSize = t.viewSize;
    if (!(spb > 0.0) || n < 1 || !(viewSize > 0.0) || t.timelineWidth <= 0)
        return;
    double const q = static_cast<double>(t.viewOffset) / spb;
    auto const i = static_cast<std::int64_t>(q);
    double const f = q - static_cast<double>(i);
    double const k = spb * t.timelineWidth / viewSize;
    double const beatsInView = viewSize / spb;
    if (!(k > 0.0) || !std::isfinite(beatsInView))
        return;

    // Only the beats whose line or bar number can reach the area being painted (the timer repaints
    // narrow strips): a number reaches up to one bar right of its line.
    auto const clip = g.getClipBounds();
    double const clipFirst = (clip.getX() - t.timelineLeft) / k + f;
    double const clipLast = (clip.getRight() - t.timelineLeft) / k + f;
    auto const jFirst = static_cast<std::int64_t>(std::max(0.0, std::floor(clipFirst) - n - 1.0));
    auto const jLast = static_cast<std::int64_t>(std::min(std::floor(beatsInView), std::ceil(clipLast) + 1.0));

    int const y1 = truncated(t.marginTop - 0.65 * t.timeBarHeight);
    auto const base = KobalLookAndFeel::getThemeBackgroundColour();
    auto const barColour = base.brighter(0.6f);
    auto const beatColour = base.brighter(0.4f);
    g.setFont(12.0f);
    // Lines that fall into one pixel column (beats closer than a pixel) are drawn once, as the last
    // of them would leave the column: the bar's colour down to the beat lines' top when one of them
    // starts a bar, and below that the colour of the last.
    int pendingColumn = std::numeric_limits<int>::lowest();
    bool pendingBar = false, pendingLastIsBar = false;
    auto const flush = [&] {
        if (pendingColumn == std::numeric_limits<int>::lowest())
            return;
        if (pendingBar)
        {
            g.setColour(barColour);
            verticalLine(g, pendingColumn, y1, t.marginTop);
        }
        if (!pendingLastIsBar)
        {
            g.setColour(beatColour);
            verticalLine(g, pendingColumn, y1 + 12, t.marginTop);
        }
        pendingColumn = std::numeric_limits<int>::lowest();
        pendingBar = false;
    };
    for (std::int64_t j = jFirst; j <= jLast; ++j)
    {
        double const offset = (static_cast<double>(j) - f) * k;
        if (offset < 0.0)
            continue; // a bar that began before the view still has its own number below
        std::int64_t const beat = i + j;
        bool const barStart = beat % n == 0;
        auto const x = static_cast<float>(t.timelineLeft + offset);
        int const column = columnOf(x);
        if (column != pendingColumn)
        {
            flush();
            pendingColumn = column;
        }
        pendingBar = pendingBar || barStart;
        pendingLastIsBar = barStart;
        if (!barStart)
            continue;
        int const labelWidth = truncated(n * k - 4.0);
        if (labelWidth > 0)
        {
            flush();
            g.setColour(barColour);
            g.drawFittedText(juce::String(beat / n + 1), truncated(t.timelineLeft + offset + 4.0), y1, labelWidth, 10,
                             juce::Justification::left, 1);
        }
    }
    flush();
}
} // namespace

void KobalMainComponent::paint(juce::Graphics& g)
{
    g.fillAll(KobalLookAndFeel::getThemeBackgroundColour());
}

void KobalMainComponent::paintOverChildren(juce::Graphics& g)
{
    Timeline const t(*this);
    auto const& engine = processor;
    auto const& primary = KobalLookAndFeel::getThemePrimaryColour();
    // The pointer only for the gestures that follow it (asking the desktop is a round trip).
    auto const mouse = scissorsMode || fileDragOver || draggedTrackComponent != nullptr ? currentPointer().position
                                                                                        : juce::Point<int>();

    // Nothing of the overlay over the render dialog or the wait box.
    if (renderOptionsComponent.isVisible())
        g.excludeClipRegion(renderOptionsComponent.getBounds());
    if (waitAlertWindow.isVisible())
        g.excludeClipRegion(waitAlertWindow.getBounds());

    // Cut line: exactly where a click would cut.
    if (scissorsMode && mouse.y >= t.marginTop && mouse.y < t.height - t.marginBottom
        && !audioTrackComponents.isEmpty())
    {
        juce::Graphics::ScopedSaveState keep(g);
        g.reduceClipRegion(t.area);
        int const sample = engine.snap(truncated(t.timeAtX(mouse.x) * t.sampleRate));
        int const x = truncated(t.xOfSample(sample));
        auto const* strip = audioTrackComponents[std::min(t.laneAtY(mouse.y), audioTrackComponents.size() - 1)];
        g.setColour(primary);
        verticalLine(g, x, strip->getY(), strip->getBottom());
    }

    {
        juce::Graphics::ScopedSaveState keep(g);
        g.reduceClipRegion(t.area);
        paintTimeBar(g, t, engine);
    }

    // The lane outlines, side by side as Graphics::drawRect lays them out, each filled on its own:
    // a narrow repaint then fills only what lies in it.
    g.setColour(KobalLookAndFeel::getThemeBackgroundColourDarker());
    for (auto const* strip : audioTrackComponents)
    {
        if (!g.clipRegionIntersects(strip->getBounds()))
            continue;
        auto const r = strip->getBounds().toFloat();
        float const w = static_cast<float>(strip->getHeight()) * 0.01f;
        g.fillRect(r.withHeight(w));
        g.fillRect(r.withTop(r.getBottom() - w));
        g.fillRect(juce::Rectangle<float>(r.getX(), r.getY() + w, w, r.getHeight() - 2.0f * w));
        g.fillRect(juce::Rectangle<float>(r.getRight() - w, r.getY() + w, w, r.getHeight() - 2.0f * w));
    }

    // The loop spans the time bar and all lanes, armed or not; its ends are marked at the top.
    if (engine.isLoopSizeValid())
    {
        juce::Graphics::ScopedSaveState keep(g);
        g.reduceClipRegion(t.area);
        float const startX = t.xOfSample(engine.loopStartIndex.load());
        float const endX = t.xOfSample(engine.loopEndIndex.load());
        auto const top = static_cast<float>(t.y0);
        g.setColour(primary.withAlpha(0.1f));
        g.fillRect(juce::Rectangle<float>(std::min(startX, endX), top, std::abs(endX - startX),
                                          static_cast<float>(std::max(0, t.lanesBottom - t.y0))));
        g.setColour(engine.isLoopStrictMode() ? juce::Colour(0xffff0000) : primary.withAlpha(0.75f));
        fillTriangle(g, {startX, top}, {startX + 8.0f, top}, {startX, top + 8.0f});
        fillTriangle(g, {endX, top}, {endX - 8.0f, top}, {endX, top + 8.0f});
    }

    // The play head: its line only inside the timeline and clear of the right edge; its marker is
    // left to the clip.
    {
        juce::Graphics::ScopedSaveState keep(g);
        g.reduceClipRegion(t.area);
        float const headX = t.xOfSample(engine.playHeadPosition.load());
        auto const top = static_cast<float>(t.y0);
        g.setColour(primary);
        if (static_cast<float>(t.timelineLeft) <= headX && headX <= static_cast<float>(t.width - 8))
            verticalLine(g, columnOf(headX), t.y0, t.lanesBottom);
        fillTriangle(g, {headX, top + 8.0f}, {headX - 8.0f, top}, {headX + 8.0f, top});
        // Where the head now shows, when this pass drew all of it (a repaint elsewhere leaves the
        // head where it was).
        auto const shown =
            juce::Rectangle<int>(truncated(headX) - 9, t.y0, 19, t.lanesBottom - t.y0).getIntersection(t.area);
        if (shown.isEmpty() || g.getClipBounds().contains(shown))
        {
            paintedPlayHeadX = headX;
            playHeadPainted = true;
        }
    }

    // Where dropped files would start.
    if (fileDragOver)
    {
        juce::Graphics::ScopedSaveState keep(g);
        g.reduceClipRegion(t.area);
        g.setColour(primary);
        verticalLine(g, snapPixel(mouse.x), t.marginTop, t.height - t.marginBottom);
    }

    // Where a release would put the dragged takes; the takes still show at their old places. From
    // here on the clip stays on the timeline.
    if (draggedAudioTake != nullptr)
    {
        int const v = getCurrentDraggingAudioTakeVerticalIndexShift();
        g.reduceClipRegion(t.area);
        g.setColour(primary.withAlpha(0.5f));
        auto const pps = static_cast<float>(t.pixelsPerSecond);
        auto const originX = static_cast<float>(t.originX);
        int const shiftPx = truncated(static_cast<float>(dragShiftSamples) * pps / t.sampleRate);
        int const firstStripHeight = audioTrackComponents.isEmpty() ? 0 : audioTrackComponents[0]->getHeight();
        int const h = t.laneHeight > 2 ? t.laneHeight - 2 : 0;
        for (auto const* take : selectedAudioTakes)
        {
            if (take == nullptr)
                continue;
            float const x0 = originX + static_cast<float>(take->getVisibleStart()) * pps / t.sampleRate;
            float const x1 = originX + static_cast<float>(take->getVisibleEnd()) * pps / t.sampleRate;
            int x = roundedToEven(x0) + shiftPx;
            if (static_cast<double>(x) < t.originX)
                x += truncated(t.originX - x); // no preview starts before time 0
            int const y = t.marginTop + (take->trackIndex * t.lanesHeight) / 8 + firstStripHeight * v + 1;
            int const w = std::max(0, roundedToEven(x1 - x0));
            g.fillRect(x, y, w, h);
        }
    }

    // A strip dragged to another lane: its controller column washed, and a mark where it would go.
    if (draggedTrackComponent != nullptr)
    {
        int const y = std::clamp(mouse.y, t.marginTop, std::max(t.marginTop, t.height - t.marginBottom - 1));
        int const lane = t.laneAtY(y);
        auto const* dragged = draggedTrackComponent;
        auto const* target = lane < audioTrackComponents.size() ? audioTrackComponents[lane] : nullptr;
        int const columnWidth = std::max(0, static_cast<int>(t.controllerWidth));
        g.setColour(primary.withAlpha(0.2f));
        g.fillRect(dragged->getX(), dragged->getY(), columnWidth, dragged->getHeight());
        if (target != nullptr && target != dragged)
        {
            bool const down = target->getTrack().getIndex() > dragged->getTrack().getIndex();
            g.setColour(primary);
            g.fillRect(target->getX(), down ? target->getBottom() : target->getY(), columnWidth, 2);
        }
    }
}

//==================================================================================================
KobalMainComponent::PlayHeadRepaintAreas KobalMainComponent::getPlayHeadRepaintAreas() const
{
    Timeline const t(*this);
    int const w = std::max(24, truncated(t.pixelsPerSecond * 0.2));
    int const y = t.y0 - 4;
    int const h = t.timeBarHeight + t.lanesHeight + 4;
    auto const bounds = getLocalBounds();
    PlayHeadRepaintAreas result;
    auto const around = [&](float x) {
        return juce::Rectangle<int>(truncated(x - static_cast<float>(w / 2)), y, w, h).getIntersection(bounds);
    };
    auto const add = [&](juce::Rectangle<int> r) {
        if (!r.isEmpty() && result.size < 3)
            result.areas[result.size++] = r;
    };
    add(around(t.xOfSample(processor.playHeadPosition.load())));
    add(around(t.xOfSample(processor.previousPlayHeadPosition.load())));
    if (processor.isLoopEnabled() && processor.isPlayHeadInsideLoop())
        add(around(t.xOfSample(processor.loopEndIndex.load())));
    return result;
}

void KobalMainComponent::repaintPlayHead()
{
    auto const areas = getPlayHeadRepaintAreas();
    for (auto const& r : areas)
        requestRepaint(r);
    // The engine's previous position is one audio block behind; after a stall of the message
    // thread the head was last drawn further back than that: that line and its marker go as well.
    if (playHeadPainted)
    {
        Timeline const t(*this);
        int const w = std::max(24, truncated(t.pixelsPerSecond * 0.2));
        int const y = t.y0 - 4;
        int const h = t.timeBarHeight + t.lanesHeight + 4;
        auto const bounds = getLocalBounds();
        // The old line and its marker, 8 pixels either side, and one for antialiasing.
        auto const drawn = juce::Rectangle<int>(truncated(paintedPlayHeadX) - 9, y, 19, h).getIntersection(bounds);
        bool covered = drawn.isEmpty();
        for (auto const& r : areas)
            covered = covered || r.contains(drawn);
        if (!covered)
            requestRepaint(juce::Rectangle<int>(truncated(paintedPlayHeadX - static_cast<float>(w / 2)), y, w, h)
                               .getIntersection(bounds));
    }
}

/*
 * Keeps one thumbnail per distinct audio buffer of a track's takes and paints the lane from them
 * in three layers: grid, takes, recording. refreshWaveform() is where thumbnails are made, carried
 * over or dropped; painting just looks them up by buffer address, so a take with new audio is a
 * plain block until the next refresh. Takes and the recording are placed through sampleToX(),
 * which reads the engine's view offset and the page's scale at each call, so a scroll or zoom
 * needs a repaint but no refresh.
 */
#include "Source/integrations/kobal/graphics/WaveformDisplayComponent.h"

#include "Source/integrations/kobal/graphics/AudioTrackComponent.h"
#include "Source/integrations/kobal/graphics/KobalLookAndFeel.h"
#include "Source/integrations/kobal/graphics/KobalMainComponent.h"
#include "Source/integrations/kobal/graphics/LooperTimeGrid.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
/** A horizontal span kept a little outside the display, so that far-away edges never reach the
    renderer as huge coordinates. */
juce::Rectangle<float> spanRect(double x0, double x1, float y, float height, int width)
{
    // With a width of 800, a span from -1000000 to 300 becomes -4 to 300, so the rectangle is 304
    // wide. The 4 pixels of margin keep a cut edge out of sight.
    double const lo = std::max(x0, -4.0);
    double const hi = std::min(x1, static_cast<double>(width) + 4.0);
    // Written as a negation so that a NaN edge, as well as an empty or reversed span, ends in an
    // empty rectangle.
    if (!(hi > lo))
        return {};
    return {static_cast<float>(lo), y, static_cast<float>(hi - lo), height};
}
} // namespace

WaveformDisplayComponent::WaveformDisplayComponent(AudioTrackComponent& strip, KobalAudioProcessor& engine,
                                                   AudioTrack& t)
    : parentStrip(strip),
      processor(engine),
      track(t)
{
    setInterceptsMouseClicks(false, false);
}

WaveformDisplayComponent::~WaveformDisplayComponent()
{
    // The thumbnails before the cache and the format manager they were made with.
    thumbnails.clear();
}

int WaveformDisplayComponent::thumbnailFrames(AudioTake const& take) noexcept
{
    // The take's index span, but never more than its buffer holds: after a rate conversion the
    // span and the buffer may disagree.
    std::int64_t const span = std::int64_t(take.endIndex) - take.startIndex + 1;
    // The end index is inclusive, hence the + 1 above: start 1000 and end 1999 span 1000 frames.
    // If the buffer holds 900, the result is 900.
    std::int64_t const held = take.getNumFrames();
    // A reversed span gives 0, which refreshWaveform() takes as nothing to show.
    return static_cast<int>(std::max<std::int64_t>(0, std::min(span, held)));
}

WaveformDisplayComponent::Thumbnail const*
WaveformDisplayComponent::findThumbnail(juce::AudioBuffer<float> const* audio) const noexcept
{
    // The result points into the vector, so it is good until the next refreshWaveform() replaces
    // the contents. A null argument matches no entry.
    for (auto const& t : thumbnails)
        if (t.isOf(audio))
            return &t;
    return nullptr;
}

juce::AudioThumbnail const*
WaveformDisplayComponent::getThumbnailFor(juce::AudioBuffer<float> const* audio) const noexcept
{
    auto const* t = findThumbnail(audio);
    return t != nullptr ? t->thumbnail.get() : nullptr;
}

void WaveformDisplayComponent::refreshWaveform()
{
    double const rate = processor.sampleRate;
    std::vector<Thumbnail> next;
    for (auto const* take : track.getAudioTakes())
    {
        if (take == nullptr || !take->isValid() || take->buffer == nullptr)
            continue;
        int const frames = thumbnailFrames(*take);
        if (frames <= 0 || take->buffer->getNumChannels() < 1)
            continue;
        auto const sameAudio = [&](Thumbnail const& t) { return t.isOf(take->buffer.get()); };
        // Checked against the new list, not the old one: a first copy may already have moved its
        // thumbnail over, and a second would otherwise build another for the same audio.
        if (std::any_of(next.begin(), next.end(), sameAudio))
            continue; // a copy of a take already shown
        // Frames and rate must match too. A take whose span changed, or a new engine rate, gets a
        // rebuilt thumbnail, since the old one maps time to samples by the old values.
        auto kept = std::find_if(thumbnails.begin(), thumbnails.end(), [&](Thumbnail const& t) {
            return t.isOf(take->buffer.get()) && t.frames == frames && t.rate == rate && t.thumbnail != nullptr;
        });
        if (kept != thumbnails.end())
        {
            // Move first, then erase: erasing invalidates the iterator, and a moved-from entry
            // left behind would hold a null thumbnail.
            next.push_back(std::move(*kept));
            thumbnails.erase(kept);
            continue;
        }
        Thumbnail made;
        made.source = take->buffer.get();
        made.audio = take->buffer;
        made.frames = frames;
        made.rate = rate;
        made.thumbnail =
            std::make_unique<juce::AudioThumbnail>(samplesPerThumbnailSample, formatManager, thumbnailCache);
        // At most two channels are shown, and the length starts at 0 because the block added next
        // extends it.
        made.thumbnail->reset(std::min(2, take->buffer->getNumChannels()), rate, 0);
        made.thumbnail->addBlock(0, *take->buffer, 0, frames);
        next.push_back(std::move(made));
    }
    // What no take holds any more goes here.
    thumbnails = std::move(next);
    repaint();
}

double WaveformDisplayComponent::sampleToX(double sampleIndex) const noexcept
{
    auto const& sizing = parentStrip.getMainComponent().getSizingHelper();
    // The fallback rate avoids a division by zero while the engine has no rate. At 44100 with an
    // offset of 2 s and 100 pixels per second, sample 132300 is at 3 s and so at x 100; sample
    // 44100 is at x -100.
    double const rate = processor.sampleRate > 0.0f ? processor.sampleRate : 44100.0;
    // In double precision throughout: at close zoom a long timeline's x needs more than a float's
    // 24 bits.
    return (sampleIndex / rate - static_cast<double>(processor.waveformViewOffsetSeconds)) * sizing.pixelsPerSecond;
}

void WaveformDisplayComponent::mouseDown(juce::MouseEvent const& e)
{
    // The event is translated into the parent's coordinates first; without a parent it is dropped.
    if (auto* parent = getParentComponent())
        parent->mouseDown(e.getEventRelativeTo(parent));
}

void WaveformDisplayComponent::mouseDrag(juce::MouseEvent const& e)
{
    if (auto* parent = getParentComponent())
        parent->mouseDrag(e.getEventRelativeTo(parent));
}

void WaveformDisplayComponent::mouseUp(juce::MouseEvent const& e)
{
    if (auto* parent = getParentComponent())
        parent->mouseUp(e.getEventRelativeTo(parent));
}

void WaveformDisplayComponent::paint(juce::Graphics& g)
{
    auto const clip = g.getClipBounds().getIntersection(getLocalBounds());
    if (clip.isEmpty())
        return;
    // Later layers cover earlier ones: grid lines lie under the takes, and the growing recording
    // lies over both.
    paintGrid(g);
    paintTakes(g, clip);
    paintRecording(g);
}

void WaveformDisplayComponent::paintGrid(juce::Graphics& g) const
{
    auto const& sizing = parentStrip.getMainComponent().getSizingHelper();
    double const rate = processor.sampleRate > 0.0f ? processor.sampleRate : 44100.0;
    double const spb =
        LooperTimeGrid::beatLengthSamples(rate, processor.bpm, processor.timeSignatureDenominator) / rate;
    double const viewSize = sizing.viewSizeSeconds;
    // The values tested here are divisors or scales below; the negated comparisons turn away NaN
    // along with zero and negatives.
    if (!(spb > 0.0) || !(viewSize > 0.0) || sizing.timelineWidth <= 0)
        return;
    // Pixels per beat. Beats of 0.5 s in an 8 s view 800 pixels wide are 50 pixels apart.
    double const k = spb * sizing.timelineWidth / viewSize;
    // Beats from time zero to the left edge. With the same 0.5 s beats and an offset of 1.25 s, q
    // is 2.5, i is 2 and firstX is -25, the last beat at or before the edge.
    double const q = static_cast<double>(processor.waveformViewOffsetSeconds) / spb;
    auto const i = static_cast<std::int64_t>(q);
    auto const firstX = static_cast<float>(-(q - static_cast<double>(i)) * k);
    int const numerator = processor.timeSignatureNumerator;
    auto const base = KobalLookAndFeel::getThemeBackgroundColourBrighter();
    auto const barColour = base.brighter(0.125f);
    auto const beatColour = base.brighter(0.05f);
    float const h = static_cast<float>(getHeight());
    for (std::int64_t j = 0; static_cast<double>(j) < viewSize / spb; ++j)
    {
        // Counted from time zero, so bar lines stay on their beats while the view scrolls: with 4
        // beats to a bar and i = 2, j = 2 is a bar start. The test on the numerator comes first to
        // avoid a modulo by zero.
        bool const barStart = numerator > 0 && (i + j) % numerator == 0;
        // Beats closer than 3 pixels would only fill the lane: then the bars alone.
        if (!barStart && k < 3.0)
            continue;
        float const x = static_cast<float>(j) * static_cast<float>(k) + firstX;
        g.setColour(barStart ? barColour : beatColour);
        g.drawVerticalLine(static_cast<int>(std::floor(x)), 0.0f, h);
    }
}

void WaveformDisplayComponent::paintTakes(juce::Graphics& g, juce::Rectangle<int> clip)
{
    auto const& owner = parentStrip.getMainComponent();
    double const rate = processor.sampleRate > 0.0f ? processor.sampleRate : 44100.0;
    int const index = track.getIndex();
    auto const dark = AudioTrackComponent::getTrackColour(index, false);
    auto const bright = AudioTrackComponent::getTrackColour(index, true);
    int const width = getWidth();
    int const h = getHeight();
    for (auto const* take : track.getAudioTakes())
    {
        if (take == nullptr || !take->isValid())
            continue;
        double const x0 = sampleToX(static_cast<double>(take->getVisibleStart()));
        double const x1 = sampleToX(static_cast<double>(take->getVisibleEnd()));
        double const w = x1 - x0;
        bool const selected = owner.selectedAudioTakes.contains(const_cast<AudioTake*>(take));
        if (x1 < -4.0 || x0 > width + 4.0)
            continue; // outside the display: neither block nor outline shows

        g.setColour(dark.withAlpha(0.75f));
        g.fillRect(spanRect(x0, x1, 0.0f, static_cast<float>(h), width));

        // The waveform of the audible part, drawn only where the take meets the area being painted.
        auto const* entry = take->buffer != nullptr ? findThumbnail(take->buffer.get()) : nullptr;
        // The block above is drawn in any case; the waveform needs finished data and a positive w,
        // which timeAt divides by.
        if (entry != nullptr && entry->thumbnail->getNumSamplesFinished() > 0 && w > 0.0)
        {
            double const visibleX0 = std::max(x0, static_cast<double>(clip.getX()));
            double const visibleX1 = std::min(x1, static_cast<double>(clip.getRight()));
            // Edges are rounded to whole pixels and the times are then computed from the rounded
            // edges, so separate partial repaints line up with each other.
            auto const left = static_cast<int>(std::nearbyint(visibleX0));
            auto const right = static_cast<int>(std::nearbyint(visibleX1));
            if (right > left)
            {
                // Times within the take's audio, not on the timeline. At 44100 with a start index
                // of 44100, an offset of 22050 and a visible end of 132299, t0 is 0.5 s and t1 is
                // 2 s.
                double const t0 = take->startIndexOffset / rate;
                double const t1 = (static_cast<double>(take->getVisibleEnd()) - take->startIndex + 1.0) / rate;
                auto const timeAt = [&](double x) { return t0 + (x - x0) / w * (t1 - t0); };
                g.setColour(bright.withAlpha(0.75f));
                entry->thumbnail->drawChannels(g, {left, 0, right - left, h}, timeAt(left), timeAt(right), 1.0f);
            }
        }

        if (selected)
        {
            g.setColour(bright.brighter(0.75f));
            // Cut 8 pixels outside the display, so the 2 pixel stroke of a cut side stays out of
            // view instead of suggesting that the take ends there.
            auto const outline = juce::Rectangle<float>(
                static_cast<float>(std::max(x0, -8.0)), 1.0f,
                static_cast<float>(std::max(0.0, std::min(x1, width + 8.0) - std::max(x0, -8.0))),
                static_cast<float>(std::max(h - 2, 0)));
            g.drawRect(outline, 2.0f);
        }
    }
}

void WaveformDisplayComponent::paintRecording(juce::Graphics& g) const
{
    auto const& takes = track.getAudioTakes();
    auto const* last = takes.getLast();
    auto const* recording = track.getRecording();
    if (last == nullptr || last->consolidated || recording == nullptr)
        return;
    // The engine writes a recording's progress here, not into the pending take.
    std::int64_t const start = recording->getStartIndex();
    if (start < 0)
        return;
    // The lesser of the two channels' counts, so the block covers frames that both have.
    std::int64_t const n = std::min(recording->getFramesWritten(0), recording->getFramesWritten(1));
    std::int64_t const loopStart = processor.loopStartIndex.load();
    std::int64_t const loopEnd = processor.loopEndIndex.load();
    // With a loop from 1000 to 5000 and a start of 3000, 1000 frames give one block up to 4000.
    // After 3000 frames the recording has passed the loop end and is drawn in two parts: 3000 to
    // 5000, and 1000 to 2000.
    bool const wrapped = processor.isLoopEnabled() && start <= loopEnd && loopEnd <= start + n;
    int const width = getWidth();
    auto const h = static_cast<float>(getHeight());
    g.setColour(AudioTrackComponent::getTrackColour(track.getIndex(), false));
    if (wrapped)
    {
        // Capped at the loop end, so further passes leave the loop filled rather than running
        // beyond it.
        std::int64_t const after = std::min(start + n - loopEnd + loopStart, loopEnd);
        g.fillRect(
            spanRect(sampleToX(static_cast<double>(loopStart)), sampleToX(static_cast<double>(after)), 0.0f, h, width));
    }
    std::int64_t const end = wrapped ? loopEnd : start + n;
    g.fillRect(spanRect(sampleToX(static_cast<double>(start)), sampleToX(static_cast<double>(end)), 0.0f, h, width));
}

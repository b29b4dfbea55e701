// Draws the stand-in pictures of the editor with JUCE graphics and writes the resource archives:
// the main archive "Brevanti Lumo OD.rsc" and one archive per model, named after the model's
// display name. The build runs it; the install step copies the archives into the resources
// folder. The same program gives the same bytes on every run: the pictures are drawn by JUCE's
// software renderer, encoded by the project's own PNG writer and stored in a zip archive whose
// entries carry a fixed date, in a fixed order.
//
// Film strips stack their frames vertically. Every frame carries its index in its top-left pixel
// (SarvikResourceArchiveFormat::frameMarkerBlue), so that tests can tell which frame a control
// draws.
//
//   sarvik_resource_art OUTPUT_FOLDER

#include "Source/core/ResourceArchiveFormat.h"
#include "tavrel_core/resources/PngEncoder.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace
{
namespace Format = SarvikResourceArchiveFormat;

using FrameDrawer = std::function<void(juce::Graphics&, juce::Rectangle<float> frame, int index, int count)>;

/** The PNG bytes of a strip of `count` frames of `w` × `h`, each drawn by `draw`. */
std::vector<std::uint8_t> strip(int w, int h, int count, FrameDrawer const& draw)
{
    juce::Image image(juce::Image::ARGB, w, h * count, true, juce::SoftwareImageType());
    {
        juce::Graphics g(image);
        for (int i = 0; i < count; ++i)
        {
            juce::Graphics::ScopedSaveState const state(g);
            g.reduceClipRegion(0, i * h, w, h);
            draw(g, juce::Rectangle<float>(0.0f, float(i * h), float(w), float(h)), i, count);
        }
    }
    for (int i = 0; i < count; ++i)
        image.setPixelAt(
            0, i * h,
            juce::Colour(std::uint8_t(i & 255), std::uint8_t(count & 255), Format::frameMarkerBlue, std::uint8_t(255)));

    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(image.getWidth())
                                   * static_cast<std::size_t>(image.getHeight()) * 4);
    juce::Image::BitmapData const pixels(image, juce::Image::BitmapData::readOnly);
    std::size_t o = 0;
    for (int y = 0; y < image.getHeight(); ++y)
    {
        for (int x = 0; x < image.getWidth(); ++x)
        {
            juce::PixelARGB p = *reinterpret_cast<juce::PixelARGB const*>(pixels.getPixelPointer(x, y));
            p.unpremultiply();
            rgba[o++] = p.getRed();
            rgba[o++] = p.getGreen();
            rgba[o++] = p.getBlue();
            rgba[o++] = p.getAlpha();
        }
    }
    return Tavrel::PngEncoder::encodeRgba(image.getWidth(), image.getHeight(), rgba.data());
}

std::vector<std::uint8_t> picture(int w, int h,
                                  std::function<void(juce::Graphics&, juce::Rectangle<float>)> const& draw)
{
    return strip(w, h, 1, [&](juce::Graphics& g, juce::Rectangle<float> r, int, int) { draw(g, r); });
}

juce::Font font(float height, bool bold = false)
{
    return juce::Font(juce::Font::getDefaultSansSerifFontName(), height, bold ? juce::Font::bold : juce::Font::plain);
}

void caption(juce::Graphics& g, juce::String const& text, juce::Rectangle<float> r, float height, juce::Colour colour,
             juce::Justification j = juce::Justification::centred)
{
    g.setColour(colour);
    g.setFont(font(height, true));
    g.drawText(text, r, j, false);
}

/** A knob of 129 positions: body, rim and a pointer from −135° (frame 0) to +135° (last frame). */
FrameDrawer knob(juce::Colour body, juce::Colour pointer, bool raised)
{
    return [=](juce::Graphics& g, juce::Rectangle<float> f, int index, int count) {
        auto const r = f.reduced(f.getWidth() * 0.08f);
        if (raised)
        {
            g.setColour(juce::Colours::black.withAlpha(0.35f));
            g.fillEllipse(r.translated(0.0f, f.getHeight() * 0.03f));
        }
        g.setGradientFill(juce::ColourGradient(body.brighter(0.5f), r.getX(), r.getY(), body.darker(0.6f), r.getRight(),
                                               r.getBottom(), false));
        g.fillEllipse(r);
        g.setColour(body.darker(0.8f));
        g.drawEllipse(r, f.getWidth() * 0.03f);
        float const t = count > 1 ? float(index) / float(count - 1) : 0.0f;
        float const angle = juce::degreesToRadians(-135.0f + 270.0f * t);
        juce::Path line;
        line.addRoundedRectangle(-f.getWidth() * 0.03f, -r.getHeight() * 0.46f, f.getWidth() * 0.06f,
                                 r.getHeight() * 0.3f, f.getWidth() * 0.03f);
        g.setColour(pointer);
        g.fillPath(line, juce::AffineTransform::rotation(angle).translated(r.getCentreX(), r.getCentreY()));
    };
}

/** The microphone seen from above, turned with the frame index (a quarter turn over the strip). */
void microphone(juce::Graphics& g, juce::Rectangle<float> f, int index, int count)
{
    float const t = count > 1 ? float(index) / float(count - 1) : 0.0f;
    float const s = f.getWidth();
    juce::Path mic;
    mic.addRoundedRectangle(-s * 0.07f, -s * 0.32f, s * 0.14f, s * 0.5f, s * 0.05f);
    mic.addEllipse(-s * 0.11f, -s * 0.42f, s * 0.22f, s * 0.22f);
    auto const transform = juce::AffineTransform::rotation(juce::MathConstants<float>::halfPi * t)
                               .translated(f.getCentreX(), f.getCentreY());
    g.setColour(juce::Colour(0xff2b2b2e));
    g.fillPath(mic, transform);
    g.setColour(juce::Colour(0xffc8c8c8));
    g.strokePath(mic, juce::PathStrokeType(s * 0.015f), transform);
}

/** A two-state switch: frame 0 off, frame 1 on (a lamp that lights). */
FrameDrawer switchFrames(juce::Colour lamp, juce::String const& label)
{
    return [=](juce::Graphics& g, juce::Rectangle<float> f, int index, int) {
        bool const on = index == 1;
        auto const r = f.reduced(f.getHeight() * 0.08f);
        g.setColour(juce::Colour(0xff2a2a2d));
        g.fillRoundedRectangle(r, r.getHeight() * 0.2f);
        g.setColour(juce::Colour(0xff5a5a60));
        g.drawRoundedRectangle(r, r.getHeight() * 0.2f, juce::jmax(1.0f, f.getHeight() * 0.03f));
        float const d = juce::jmin(r.getWidth(), r.getHeight()) * 0.36f;
        auto const led =
            label.isEmpty()
                ? juce::Rectangle<float>(d, d).withCentre(r.getCentre())
                : juce::Rectangle<float>(d * 0.6f, d * 0.6f).withCentre({r.getX() + d * 0.6f, r.getCentreY()});
        g.setColour(on ? lamp : lamp.darker(2.5f));
        g.fillEllipse(led);
        if (label.isNotEmpty())
            caption(g, label, r.withTrimmedLeft(d * 1.1f), r.getHeight() * 0.42f,
                    on ? juce::Colours::white : juce::Colour(0xff9a9aa0));
    };
}

/** A padlock on a clear ground: frame 0 open and grey, frame 1 shut and lit. The glyph keeps to
    the middle 56 % of the frame, so a button that draws the picture half as large again as itself
    still shows all of it, with nothing drawn over what lies beside the button. */
FrameDrawer padlockFrames(juce::Colour lit)
{
    return [=](juce::Graphics& g, juce::Rectangle<float> f, int index, int) {
        bool const shut = index == 1;
        auto const glyph = f.withSizeKeepingCentre(f.getWidth() * 0.56f, f.getHeight() * 0.56f);
        float const w = glyph.getWidth();
        float const h = glyph.getHeight();
        juce::Colour const colour = shut ? lit : juce::Colour(0xff8a8a90);
        auto const body =
            juce::Rectangle<float>(glyph.getX() + w * 0.1f, glyph.getY() + h * 0.46f, w * 0.8f, h * 0.54f);
        float const stroke = w * 0.11f;
        float const legLeft = body.getX() + w * 0.18f;
        float const legRight = body.getRight() - w * 0.18f;
        float const radius = (legRight - legLeft) / 2.0f;
        // Shut, the shackle's legs end in the body; open, it stands raised and its right leg is free.
        float const top = glyph.getY() + stroke / 2.0f + (shut ? h * 0.12f : 0.0f);
        float const rightEnd = shut ? body.getY() : top + radius + h * 0.08f;
        juce::Path shackle;
        shackle.startNewSubPath(legLeft, body.getY());
        shackle.lineTo(legLeft, top + radius);
        shackle.addCentredArc(legLeft + radius, top + radius, radius, radius, 0.0f, -juce::MathConstants<float>::halfPi,
                              juce::MathConstants<float>::halfPi);
        shackle.lineTo(legRight, rightEnd);
        g.setColour(colour);
        g.strokePath(shackle,
                     juce::PathStrokeType(stroke, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        g.fillRoundedRectangle(body, w * 0.1f);
        g.setColour(juce::Colour(0xff1e1e20));
        g.fillEllipse(juce::Rectangle<float>(w * 0.14f, w * 0.14f).withCentre(body.getCentre()));
    };
}

/** A lamp alone: dark when off, lit when on. */
FrameDrawer lampFrames(juce::Colour lamp)
{
    return [=](juce::Graphics& g, juce::Rectangle<float> f, int index, int) {
        auto const r = f.reduced(f.getWidth() * 0.12f);
        g.setColour(juce::Colour(0xff1c1c1c));
        g.fillEllipse(r);
        g.setColour(index == 1 ? lamp : lamp.darker(2.5f));
        g.fillEllipse(r.reduced(r.getWidth() * 0.15f));
    };
}

/** A footswitch: frame 0 released, frame 1 pressed (lower and darker). */
void footswitch(juce::Graphics& g, juce::Rectangle<float> f, int index, int)
{
    auto const r = f.reduced(f.getWidth() * 0.1f).translated(0.0f, index == 1 ? f.getHeight() * 0.04f : 0.0f);
    g.setColour(juce::Colour(0xff7d7d82));
    g.fillEllipse(r);
    g.setColour(index == 1 ? juce::Colour(0xff8c8c90) : juce::Colour(0xffd6d6da));
    g.fillEllipse(r.reduced(r.getWidth() * 0.14f));
}

/** A small square icon: a glyph over a transparent ground. */
std::vector<std::uint8_t> icon(juce::String const& glyph)
{
    return picture(64, 64, [&](juce::Graphics& g, juce::Rectangle<float> r) {
        g.setColour(juce::Colour(0xffe6e6e6));
        if (glyph == "<" || glyph == ">")
        {
            juce::Path p;
            float const dir = glyph == ">" ? 1.0f : -1.0f;
            p.addTriangle(32.0f - 12.0f * dir, 14.0f, 32.0f - 12.0f * dir, 50.0f, 32.0f + 14.0f * dir, 32.0f);
            g.fillPath(p);
        }
        else if (glyph == "x")
        {
            g.drawLine(16.0f, 16.0f, 48.0f, 48.0f, 6.0f);
            g.drawLine(48.0f, 16.0f, 16.0f, 48.0f, 6.0f);
        }
        else
        {
            g.drawEllipse(r.reduced(4.0f), 3.0f);
            caption(g, glyph, r.reduced(8.0f), glyph.length() > 2 ? 16.0f : 28.0f, juce::Colour(0xffe6e6e6));
        }
    });
}

/** A panel background with its name written in its upper part. */
std::vector<std::uint8_t> background(int w, int h, juce::Colour top, juce::Colour bottom, juce::String const& title)
{
    return picture(w, h, [&](juce::Graphics& g, juce::Rectangle<float> r) {
        g.setGradientFill(juce::ColourGradient(top, 0.0f, 0.0f, bottom, 0.0f, r.getHeight(), false));
        g.fillRect(r);
        g.setColour(juce::Colours::white.withAlpha(0.12f));
        g.drawRect(r.reduced(2.0f), 3.0f);
        if (title.isNotEmpty())
            caption(g, title, r.withHeight(juce::jmin(80.0f, r.getHeight() * 0.18f)),
                    juce::jmin(40.0f, r.getHeight() * 0.1f), juce::Colours::white.withAlpha(0.7f));
    });
}

/** The graphic EQ page's background: the panel with the nine faders' slots and their dB ticks
    drawn where the page lays the faders out (centres 424 + 94 k, 440; tracks 780 × 0.35 long, the
    thumbs' centres travelling 25 units short of either end). */
std::vector<std::uint8_t> equalizerBackground()
{
    return picture(1600, 900, [](juce::Graphics& g, juce::Rectangle<float> r) {
        g.setGradientFill(juce::ColourGradient(juce::Colour(0xff23262c), 0.0f, 0.0f, juce::Colour(0xff0e0f12), 0.0f,
                                               r.getHeight(), false));
        g.fillRect(r);
        g.setColour(juce::Colours::white.withAlpha(0.12f));
        g.drawRect(r.reduced(2.0f), 3.0f);
        caption(g, "EQUALIZER", r.withHeight(80.0f), 40.0f, juce::Colours::white.withAlpha(0.7f));
        float const centreY = 440.0f;
        float const halfTrack = 780.0f * 0.35f / 2.0f;
        float const halfTravel = halfTrack - 25.0f;
        for (int band = 0; band < 9; ++band)
        {
            float const x = 424.0f + 94.0f * float(band);
            g.setColour(juce::Colour(0xff050607));
            g.fillRoundedRectangle(x - 4.0f, centreY - halfTrack, 8.0f, 2.0f * halfTrack, 4.0f);
            for (int tick = -2; tick <= 2; ++tick)
            {
                float const y = centreY + halfTravel * float(tick) / 2.0f;
                g.setColour(juce::Colours::white.withAlpha(tick == 0 ? 0.45f : 0.2f));
                float const length = tick == 0 ? 14.0f : 9.0f;
                g.fillRect(x - 24.0f - length, y - 1.0f, length, 2.0f);
                g.fillRect(x + 24.0f, y - 1.0f, length, 2.0f);
            }
        }
    });
}

/** The tuner pop-up's picture, with the captions that the pop-up leaves to it. It is drawn at
    twice the pop-up's reference size (880 × 419), in the pop-up's own units, so everything lines
    up with the pop-up's widgets: the close cross under the (unfilled) close button at (840, 40),
    the meter's track under the meter (880 × 45 at (440, 220)) with the in-tune zone marked,
    "-50" and "+50" over the track's ends, and the captions over the mute switch (49, 370), the
    sensitivity knob (440, 370) and the reference field (805, 370), whose box it draws. */
std::vector<std::uint8_t> tunerView()
{
    static constexpr float W = 880.0f, H = 419.0f, scale = 2.0f;
    return picture(int(W * scale), int(H * scale), [](juce::Graphics& g, juce::Rectangle<float>) {
        g.addTransform(juce::AffineTransform::scale(scale));
        juce::Rectangle<float> const r(0.0f, 0.0f, W, H);
        g.setColour(juce::Colour(0xff19191c));
        g.fillRoundedRectangle(r, 8.0f);
        g.setColour(juce::Colour(0xff3c3c42));
        g.drawRoundedRectangle(r.reduced(1.0f), 8.0f, 1.5f);
        juce::Colour const text(0xffd0d0d6);
        juce::Colour const dim(0xff8a8a92);
        caption(g, "TUNER", juce::Rectangle<float>(798.0f, 32.0f).withCentre({W / 2.0f, 24.0f}), 19.0f, text);
        g.setColour(dim);
        g.drawLine(832.0f, 32.0f, 848.0f, 48.0f, 2.0f);
        g.drawLine(848.0f, 32.0f, 832.0f, 48.0f, 2.0f);

        // The meter's track: a pill as wide as the pop-up, the in-tune zone (±2.5 % of it) and
        // marks at a quarter, half and three quarters.
        juce::Rectangle<float> const track(0.0f, 220.0f - 22.5f, W, 45.0f);
        g.setColour(juce::Colour(0xff2c2c32));
        g.fillRoundedRectangle(track.reduced(4.0f, 1.0f), 21.5f);
        g.setColour(juce::Colour(0xff4fd36a).withAlpha(0.18f));
        g.fillRect(juce::Rectangle<float>(W * 0.05f, 41.0f).withCentre({W / 2.0f, 220.0f}));
        g.setColour(dim);
        for (float share : {0.25f, 0.5f, 0.75f})
        {
            float const x = W * share;
            float const length = share == 0.5f ? 10.0f : 6.0f;
            g.fillRect(x - 1.0f, track.getY() - 4.0f - length, 2.0f, length);
            g.fillRect(x - 1.0f, track.getBottom() + 4.0f, 2.0f, length);
        }
        caption(g, "-50", juce::Rectangle<float>(80.0f, 16.0f).withCentre({100.0f, 172.0f}), 13.0f, dim,
                juce::Justification::centredLeft);
        caption(g, "+50", juce::Rectangle<float>(80.0f, 16.0f).withCentre({W - 100.0f, 172.0f}), 13.0f, dim,
                juce::Justification::centredRight);

        caption(g, "MUTE", juce::Rectangle<float>(120.0f, 16.0f).withCentre({49.0f, 322.0f}), 13.0f, text);
        caption(g, "SENSITIVITY", juce::Rectangle<float>(120.0f, 16.0f).withCentre({440.0f, 322.0f}), 13.0f, text);
        caption(g, "REFERENCE (Hz)", juce::Rectangle<float>(140.0f, 16.0f).withCentre({805.0f, 322.0f}), 13.0f, text);
        g.setColour(juce::Colour(0xff2c2c32));
        g.fillRoundedRectangle(juce::Rectangle<float>(120.0f, 60.0f).withCentre({805.0f, 370.0f}), 8.0f);
    });
}

std::vector<std::uint8_t> speaker()
{
    return picture(400, 400, [](juce::Graphics& g, juce::Rectangle<float> r) {
        for (int ring = 0; ring < 6; ++ring)
        {
            float const inset = float(ring) * 30.0f;
            g.setColour(juce::Colour(0xff202022).brighter(0.1f * float(ring % 2)));
            g.fillEllipse(r.reduced(inset));
        }
        g.setColour(juce::Colour(0xff3a3a3e));
        g.fillEllipse(r.reduced(170.0f));
    });
}

std::vector<std::uint8_t> thumb(int w, int h)
{
    return picture(w, h, [](juce::Graphics& g, juce::Rectangle<float> r) {
        g.setColour(juce::Colour(0xffd8d8dc));
        g.fillRoundedRectangle(r.reduced(2.0f), 6.0f);
        g.setColour(juce::Colour(0xff303034));
        if (r.getWidth() < r.getHeight())
            g.fillRect(r.getCentreX() - 1.5f, r.getY() + 6.0f, 3.0f, r.getHeight() - 12.0f);
        else
            g.fillRect(r.getX() + 6.0f, r.getCentreY() - 1.5f, r.getWidth() - 12.0f, 3.0f);
    });
}

std::vector<std::uint8_t> tunerMarker(juce::Colour colour)
{
    return picture(24, 60, [colour](juce::Graphics& g, juce::Rectangle<float> r) {
        g.setColour(colour);
        g.fillRoundedRectangle(r.reduced(6.0f, 2.0f), 4.0f);
    });
}

/** A model's picture for the model selector: a small panel with the model's name. The card
    draws it into its top three quarters and puts the name at 70 % of its height, so the panel
    leaves the picture's lowest eighth clear; a long name takes two lines. */
std::vector<std::uint8_t> selector(juce::String const& name, juce::Colour colour)
{
    return picture(240, 160, [&](juce::Graphics& g, juce::Rectangle<float> r) {
        auto const panel = r.reduced(8.0f).withTrimmedBottom(12.0f);
        g.setColour(colour);
        g.fillRoundedRectangle(panel, 14.0f);
        g.setColour(juce::Colours::white.withAlpha(0.8f));
        g.drawRoundedRectangle(panel, 14.0f, 3.0f);
        g.setColour(juce::Colours::white);
        g.setFont(font(24.0f, true));
        g.drawFittedText(name, panel.reduced(10.0f).toNearestInt(), juce::Justification::centred, 2, 0.9f);
    });
}

constexpr int knobFrames = 129;

std::vector<Format::Entry> mainArchive()
{
    juce::Colour const grey(0xff4a4a50);
    std::vector<Format::Entry> e;
    e.emplace_back("Background.png", background(1600, 900, juce::Colour(0xff2a2a30), juce::Colour(0xff101013), ""));
    e.emplace_back("BackgroundEq.png", equalizerBackground());
    for (auto const& [name, label] :
         std::vector<std::pair<char const*, char const*>>{{"ButtonAmpModule.png", "AMP"},
                                                          {"ButtonCabModule.png", "CAB"},
                                                          {"ButtonEqModule.png", "EQ"},
                                                          {"ButtonFxModule.png", "FX"},
                                                          {"ButtonStompModule.png", "STOMP"},
                                                          {"ButtonTunerModule.png", "TUNER"}})
        e.emplace_back(name, strip(200, 72, 2, switchFrames(juce::Colour(0xff4fd36a), label)));
    e.emplace_back("ButtonEqPower.png", strip(240, 240, 2, switchFrames(juce::Colour(0xffe8433b), "")));
    e.emplace_back("ButtonLink.png", strip(64, 64, 2, switchFrames(juce::Colour(0xff4aa8ff), "")));
    e.emplace_back("ButtonLock.png", strip(64, 64, 2, padlockFrames(juce::Colour(0xffffc23a))));
    e.emplace_back("ButtonMute.png", strip(64, 64, 2, switchFrames(juce::Colour(0xffe8433b), "")));
    e.emplace_back("ButtonPhase.png", strip(64, 64, 2, switchFrames(juce::Colour(0xffb06cff), "")));
    e.emplace_back("ButtonPower.png", strip(64, 64, 2, switchFrames(juce::Colour(0xff4fd36a), "")));
    // The cabinet page draws the rail at 0.3 of its size under the blend slider, whose 1320-unit
    // track it draws at 0.25: 1100 units wide, the rail ends where the track does.
    e.emplace_back("CabinetHorizontalSliderRail.png",
                   picture(1100, 24, [](juce::Graphics& g, juce::Rectangle<float> r) {
                       g.setColour(juce::Colour(0xff3a3a40));
                       g.fillRoundedRectangle(r.reduced(2.0f, 6.0f), 6.0f);
                   }));
    for (auto const& [name, glyph] : std::vector<std::pair<char const*, char const*>>{{"IconAddFolder.png", "+"},
                                                                                      {"IconClose.png", "x"},
                                                                                      {"IconEqualizer.png", "EQ"},
                                                                                      {"IconGear.png", "*"},
                                                                                      {"IconHome.png", "H"},
                                                                                      {"IconInfo.png", "i"},
                                                                                      {"IconLockClosedSmall.png", "L"},
                                                                                      {"IconMenu.png", "="},
                                                                                      {"IconMetronome.png", "M"},
                                                                                      {"IconMidi.png", "MIDI"},
                                                                                      {"IconMono.png", "1"},
                                                                                      {"IconMonoToStereo.png", "1>2"},
                                                                                      {"IconNext.png", ">"},
                                                                                      {"IconPrev.png", "<"},
                                                                                      {"IconQuestionMark.png", "?"},
                                                                                      {"IconResize.png", "[]"},
                                                                                      {"IconSave.png", "S"},
                                                                                      {"IconStereo.png", "2"},
                                                                                      {"IconSwap.png", "<>"},
                                                                                      {"IconTapeRecorder.png", "oo"},
                                                                                      {"IconTimerSmall.png", "T"},
                                                                                      {"IconTuner.png", "#"},
                                                                                      {"IconUpdate.png", "U"},
                                                                                      {"IconUpload.png", "^"},
                                                                                      {"IconWarning.png", "!"}})
        e.emplace_back(name, icon(glyph));
    e.emplace_back("KnobDefault.png", strip(120, 120, knobFrames, knob(grey, juce::Colours::white, false)));
    e.emplace_back("KnobDefault3d.png",
                   strip(120, 120, knobFrames, knob(juce::Colour(0xff6a6a72), juce::Colour(0xffffc23a), true)));
    e.emplace_back("KnobDefaultWhite.png",
                   strip(120, 120, knobFrames, knob(juce::Colour(0xffdedee2), juce::Colour(0xff202024), false)));
    e.emplace_back("KnobMicrophone.png", strip(192, 192, knobFrames, microphone));
    e.emplace_back("KnobTuner.png",
                   strip(120, 120, knobFrames, knob(juce::Colour(0xff35353b), juce::Colour(0xff4fd36a), false)));
    e.emplace_back("SliderThumbDefaultHorizontal.png", thumb(60, 40));
    e.emplace_back("SliderThumbDefaultVertical.png", thumb(96, 144));
    e.emplace_back("Speaker.png", speaker());
    e.emplace_back("TunerMarker.png", tunerMarker(juce::Colour(0xffe8433b)));
    e.emplace_back("TunerMarkerInTune.png", tunerMarker(juce::Colour(0xff4fd36a)));
    e.emplace_back("TunerView.png", tunerView());
    return e;
}

struct ModelArt
{
    char const* name;
    juce::Colour colour;
    enum Kind
    {
        King,
        Pedal,
        Amplifier,
        Delay,
        RackEffect
    } kind;
    /** Pedals: the picture's width and, inside it, the body's left edge and width (pixels). Rack
        effects: the screen's left edge and width behind the panel's screen keys. */
    int pictureWidth = 0, bodyLeft = 0, bodyWidth = 0;
};

// The reverb's and the chorus's panels lay out a 1240 × 304 area and fit their background into
// it, aspect kept: the picture is that size, so it is drawn one to one. The rim lamp frames the
// whole area at 0.512 of its frame (2422 × 594 gives 1240 × 304); knobs and the power button are
// drawn at half their frame, 50 and 32 units.
constexpr int rackWidth = 1240;
constexpr int rackHeight = 304;
constexpr int rackRimWidth = 2422;
constexpr int rackRimHeight = 594;
constexpr float rackRowY = 172.0f;

std::vector<std::uint8_t> rackBackground(ModelArt const& model)
{
    return picture(rackWidth, rackHeight, [&](juce::Graphics& g, juce::Rectangle<float> r) {
        g.setGradientFill(juce::ColourGradient(model.colour.brighter(0.2f), 0.0f, 0.0f, model.colour.darker(0.9f), 0.0f,
                                               r.getHeight(), false));
        g.fillRoundedRectangle(r.reduced(4.0f), 10.0f);
        g.setColour(juce::Colours::black.withAlpha(0.25f));
        g.fillRoundedRectangle(juce::Rectangle<float>(40.0f, rackRowY - 44.0f, r.getWidth() - 80.0f, 88.0f), 8.0f);
        // The screen behind the keys, in the digital display's salmon.
        juce::Rectangle<float> const screen(float(model.bodyLeft), rackRowY - 16.0f, float(model.bodyWidth), 32.0f);
        g.setColour(juce::Colour(0xff1a0f0e));
        g.fillRoundedRectangle(screen, 4.0f);
        g.setColour(juce::Colour(0xfff08c7a).withAlpha(0.6f));
        g.drawRoundedRectangle(screen, 4.0f, 1.5f);
        caption(g, model.name, juce::Rectangle<float>(40.0f, 22.0f, 400.0f, 48.0f), 34.0f,
                juce::Colours::white.withAlpha(0.75f), juce::Justification::centredLeft);
    });
}

// A pedal's panel fits its background, aspect kept, into an 800 × 800 reference area (the
// two-channel and the "Scream" panels into a rectangle shifted left) and the board embeds that
// area centred on a 360-unit column. The picture is therefore as high as the area, so it is
// drawn one to one, at most as wide as the column, and the body is painted where the panel puts
// its controls (knobs from y = 224, the footswitch down to y = 538), below the board's buttons
// at the top of the column; the rest stays transparent.
constexpr int pedalPictureHeight = 800;
constexpr float pedalBodyTop = 160.0f;
constexpr float pedalBodyBottom = 630.0f;

/** A stomp box seen from above on a transparent picture: the enclosure with its rim, the name
    between the knobs and the footswitch. */
std::vector<std::uint8_t> pedalBackground(ModelArt const& model)
{
    return picture(model.pictureWidth, pedalPictureHeight, [&](juce::Graphics& g, juce::Rectangle<float>) {
        juce::Rectangle<float> const body(float(model.bodyLeft), pedalBodyTop, float(model.bodyWidth),
                                          pedalBodyBottom - pedalBodyTop);
        g.setColour(juce::Colours::black.withAlpha(0.35f));
        g.fillRoundedRectangle(body.translated(0.0f, 6.0f), 18.0f);
        g.setGradientFill(juce::ColourGradient(model.colour.brighter(0.25f), 0.0f, body.getY(),
                                               model.colour.darker(0.8f), 0.0f, body.getBottom(), false));
        g.fillRoundedRectangle(body, 18.0f);
        g.setColour(juce::Colours::white.withAlpha(0.18f));
        g.drawRoundedRectangle(body.reduced(3.0f), 15.0f, 3.0f);
        caption(g, model.name, body.withTrimmedTop(220.0f).withHeight(50.0f), 30.0f,
                juce::Colours::white.withAlpha(0.8f));
    });
}

// The dual delay's panel lays itself out on 1240 × 304 units and draws its rim lamp at 0.512 of
// the lamp's frame, centred: a frame of 2422 × 594 pixels frames the whole panel. The background
// has the panel's own proportions and a dark screen behind the middle column of controls (the
// type, mode, tempo and tap keys and the two times, x 480 to 760).
constexpr int delayWidth = 1240;
constexpr int delayHeight = 304;
constexpr int delayRimWidth = 2422;
constexpr int delayRimHeight = 594;

std::vector<std::uint8_t> delayBackground(ModelArt const& model)
{
    return picture(delayWidth, delayHeight, [&](juce::Graphics& g, juce::Rectangle<float> r) {
        g.setGradientFill(
            juce::ColourGradient(model.colour, 0.0f, 0.0f, model.colour.darker(0.8f), 0.0f, r.getHeight(), false));
        g.fillRect(r);
        g.setColour(juce::Colours::white.withAlpha(0.12f));
        g.drawRect(r.reduced(2.0f), 3.0f);
        juce::Rectangle<float> const screen(480.0f, 40.0f, 280.0f, 220.0f);
        g.setColour(juce::Colour(0xff160606));
        g.fillRoundedRectangle(screen, 10.0f);
        g.setColour(juce::Colour(0xff5a1a1a));
        g.drawRoundedRectangle(screen, 10.0f, 2.0f);
        caption(g, model.name, juce::Rectangle<float>(40.0f, 16.0f, 300.0f, 40.0f), 24.0f,
                juce::Colours::white.withAlpha(0.7f), juce::Justification::centredLeft);
    });
}

std::vector<Format::Entry> modelArchive(ModelArt const& model)
{
    juce::String const name(model.name);
    std::vector<Format::Entry> e;
    e.emplace_back("Selector.png", selector(name, model.colour));
    switch (model.kind)
    {
        case ModelArt::King:
        case ModelArt::Pedal:
            e.emplace_back("Background.png", pedalBackground(model));
            e.emplace_back("Knob.png",
                           strip(100, 100, knobFrames, knob(juce::Colour(0xff1e1e20), juce::Colours::white, true)));
            e.emplace_back("ButtonFootswitch.png", strip(120, 120, 2, footswitch));
            if (model.kind == ModelArt::King)
            {
                e.emplace_back("IndicatorPowerRed.png", strip(40, 40, 2, lampFrames(juce::Colour(0xffff3b30))));
                e.emplace_back("IndicatorPowerYellow.png", strip(40, 40, 2, lampFrames(juce::Colour(0xffffd23a))));
            }
            else
            {
                e.emplace_back("IndicatorPower.png", strip(40, 40, 2, lampFrames(juce::Colour(0xffff3b30))));
            }
            break;
        case ModelArt::Amplifier:
            e.emplace_back("Background.png", background(1600, 900, model.colour, model.colour.darker(1.0f), name));
            for (char const* knobName : {"KnobL1.png", "KnobL2.png", "KnobC1.png", "KnobR1.png", "KnobR2.png"})
                e.emplace_back(knobName, strip(120, 120, knobFrames,
                                               knob(juce::Colour(0xff1a1a1a), juce::Colour(0xffe8e0c8), true)));
            e.emplace_back("ButtonBig.png", strip(96, 96, 2, switchFrames(juce::Colour(0xffffc23a), "")));
            e.emplace_back("ButtonSmall.png", strip(64, 64, 2, switchFrames(juce::Colour(0xffffc23a), "")));
            e.emplace_back("IndicatorStatus.png", strip(48, 48, 2, lampFrames(juce::Colour(0xffff3b30))));
            break;
        case ModelArt::Delay:
            e.emplace_back("Background.png", delayBackground(model));
            e.emplace_back("Knob.png",
                           strip(100, 100, knobFrames, knob(juce::Colour(0xff2a2a2e), juce::Colour(0xffff4a3a), true)));
            e.emplace_back("ButtonPower.png", strip(64, 64, 2, switchFrames(juce::Colour(0xff4fd36a), "")));
            e.emplace_back("BackgroundRim.png",
                           strip(delayRimWidth, delayRimHeight, 2,
                                 [](juce::Graphics& g, juce::Rectangle<float> f, int index, int) {
                                     g.setColour(index == 1 ? juce::Colour(0xffff4a3a) : juce::Colour(0xff3a3a40));
                                     g.drawRoundedRectangle(f.reduced(6.0f), 20.0f, 10.0f);
                                 }));
            break;
        case ModelArt::RackEffect:
            e.emplace_back("Background.png", rackBackground(model));
            e.emplace_back("Knob.png",
                           strip(100, 100, knobFrames, knob(juce::Colour(0xff2a2a2e), juce::Colour(0xff4aa8ff), true)));
            e.emplace_back("ButtonPower.png", strip(64, 64, 2, switchFrames(juce::Colour(0xff4fd36a), "")));
            e.emplace_back(
                "BackgroundRim.png",
                strip(rackRimWidth, rackRimHeight, 2, [](juce::Graphics& g, juce::Rectangle<float> f, int index, int) {
                    g.setColour(index == 1 ? juce::Colour(0xff4aa8ff) : juce::Colour(0xff3a3a40));
                    g.drawRoundedRectangle(f.reduced(8.0f), 20.0f, 12.0f);
                }));
            break;
    }
    return e;
}

bool writeFile(juce::File const& file, std::vector<std::uint8_t> const& bytes)
{
    juce::TemporaryFile temporary(file);
    {
        juce::FileOutputStream out(temporary.getFile());
        if (!out.openedOk() || !out.write(bytes.data(), bytes.size()))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}
} // namespace

int main(int argc, char** argv)
{
    // With an archive's name, only that archive is drawn (the build draws them side by side).
    if (argc != 2 && argc != 3)
    {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER [ARCHIVE_NAME]\n", argv[0]);
        return 2;
    }
    juce::String const only = argc == 3 ? juce::String::fromUTF8(argv[2]) : juce::String();
    juce::ScopedJuceInitialiser_GUI const juce;
    juce::File const folder = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(argv[1]));
    if (!folder.createDirectory())
    {
        std::fprintf(stderr, "%s: cannot create %s\n", argv[0], argv[1]);
        return 1;
    }

    std::vector<std::pair<juce::String, std::vector<Format::Entry>>> archives;
    if (only.isEmpty() || only == "Brevanti Lumo OD")
        archives.emplace_back("Brevanti Lumo OD", mainArchive());
    // The pedals' pictures, in panel units: the two-channel pedal centred at x = 366 spans 182 to
    // 550, its body 194 to 550 around both stages (its outer Gain knob at x = 222 leaves no room
    // to keep it inside the column, which starts at 220); "Scream" centred at x = 332 spans 220 to
    // 444, its body 236 to 428; "Comp" and "Rattus" centred at x = 400 span the column, 220 to
    // 580, their bodies 280 to 520.
    for (ModelArt const& model : {ModelArt{"King", juce::Colour(0xff2f5fb3), ModelArt::King, 368, 12, 356},
                                  ModelArt{"Comp", juce::Colour(0xff3d8f5a), ModelArt::Pedal, 360, 60, 240},
                                  ModelArt{"Scream", juce::Colour(0xff2f9a4a), ModelArt::Pedal, 224, 16, 192},
                                  ModelArt{"Rattus", juce::Colour(0xff2a2a2a), ModelArt::Pedal, 360, 60, 240},
                                  ModelArt{"Brevanti Lumo Overdrive", juce::Colour(0xff5a1c18), ModelArt::Amplifier},
                                  ModelArt{"Dual Delay", juce::Colour(0xff23405e), ModelArt::Delay},
                                  ModelArt{"Chorus", juce::Colour(0xff3f2a5e), ModelArt::RackEffect, 0, 572, 96},
                                  ModelArt{"Reverb", juce::Colour(0xff1f4f4f), ModelArt::RackEffect, 0, 500, 240}})
        if (only.isEmpty() || only == model.name)
            archives.emplace_back(model.name, modelArchive(model));
    if (archives.empty())
    {
        std::fprintf(stderr, "%s: no archive is named %s\n", argv[0], argv[2]);
        return 2;
    }

    for (auto const& [name, entries] : archives)
    {
        juce::File const file = folder.getChildFile(name + ".rsc");
        if (!writeFile(file, Format::writeStoredZip(entries)))
        {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], file.getFullPathName().toRawUTF8());
            return 1;
        }
    }
    return 0;
}

#pragma once

// Film strips drawn by the tests like the generated resource art: frames stacked vertically,
// each with its index in its top-left pixel (red = index, green = frame count, blue = marker).

#include "Source/core/ResourceArchiveFormat.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

namespace MidiAwareTesting
{
/** A strip of `count` frames of w × h: a knob with a pointer from −135° (frame 0) to +135°
    (last frame), or for two frames a dark (0) and a lit (1) lamp. */
inline juce::Image drawStrip(int w, int h, int count)
{
    juce::Image image(juce::Image::ARGB, w, h * count, true, juce::SoftwareImageType());
    {
        juce::Graphics g(image);
        for (int i = 0; i < count; ++i)
        {
            auto const f = juce::Rectangle<float>(0.0f, float(i * h), float(w), float(h)).reduced(2.0f);
            if (count == 2)
            {
                g.setColour(i == 1 ? juce::Colour(0xff4fd36a) : juce::Colour(0xff2a2a2e));
                g.fillRoundedRectangle(f, 4.0f);
                continue;
            }
            g.setColour(juce::Colour(0xff3a3a40));
            g.fillEllipse(f);
            float const t = count > 1 ? float(i) / float(count - 1) : 0.0f;
            float const a = juce::degreesToRadians(-135.0f + 270.0f * t);
            auto const c = f.getCentre();
            float const r = f.getWidth() * 0.42f;
            g.setColour(juce::Colours::white);
            g.drawLine(c.x, c.y, c.x + r * std::sin(a), c.y - r * std::cos(a), 3.0f);
        }
    }
    for (int i = 0; i < count; ++i)
        image.setPixelAt(0, i * h,
                         juce::Colour(juce::uint8(i & 255), juce::uint8(count & 255),
                                      SarvikResourceArchiveFormat::frameMarkerBlue, juce::uint8(255)));
    return image;
}

/** The frame index in the top-left pixel of a render; -1 when that pixel is no frame marker. */
inline int frameIndexAt(juce::Image const& render, int x = 0, int y = 0)
{
    if (!render.isValid() || x >= render.getWidth() || y >= render.getHeight())
        return -1;
    auto const c = render.getPixelAt(x, y);
    if (c.getBlue() != SarvikResourceArchiveFormat::frameMarkerBlue || c.getAlpha() != 255)
        return -1;
    return c.getRed();
}
} // namespace MidiAwareTesting

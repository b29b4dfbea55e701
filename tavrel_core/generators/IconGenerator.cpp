// Draws the stand-in application icons and writes them, as PNG files, into a C++ source that
// defines the compiled-in resources of tavrel_core/resources/BinaryData.h. The build runs it, so
// that loading the module finds the bytes ready instead of drawing them during static
// initialisation.
//
//   tavrel_icon_generator OUTPUT.cpp

#include "tavrel_core/resources/PngEncoder.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
/** How much of a pixel a shape covers, from the signed distance (in pixels) of the pixel's
    centre to the shape's edge: 1 inside, 0 outside, a one-pixel ramp across the edge. */
double coverage(double signedDistance)
{
    double const c = 0.5 - signedDistance;
    return c < 0.0 ? 0.0 : (c > 1.0 ? 1.0 : c);
}

struct Colour
{
    double r, g, b, a;
};

/** `top` painted over `below` with the given coverage (straight alpha). */
Colour over(Colour below, Colour top, double amount)
{
    if (amount <= 0.0)
        return below;
    if (amount >= 1.0 && top.a >= 1.0)
        return top;
    double const a = top.a * amount;
    double const outAlpha = a + below.a * (1.0 - a);
    if (outAlpha <= 0.0)
        return {0.0, 0.0, 0.0, 0.0};
    auto mix = [&](double t, double u) { return (t * a + u * below.a * (1.0 - a)) / outAlpha; };
    return {mix(top.r, below.r), mix(top.g, below.g), mix(top.b, below.b), outAlpha};
}

std::uint8_t toByte(double v)
{
    double const scaled = std::floor(v * 255.0 + 0.5);
    return static_cast<std::uint8_t>(scaled < 0.0 ? 0.0 : (scaled > 255.0 ? 255.0 : scaled));
}

/** The icon at `size` pixels: a dark red rounded panel with a vertical shade, a cream knob with
    a rim and a pointer. Everything is measured in fractions of the size, so both icons show the
    same picture. */
std::vector<std::uint8_t> drawIcon(int size)
{
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 4);
    double const s = size;
    double const margin = s * 0.04;
    double const corner = s * 0.18;
    double const knobX = s * 0.5;
    double const knobY = s * 0.54;
    double const knobRadius = s * 0.27;
    double const rimWidth = s * 0.035;
    double const pointerHalfWidth = s * 0.022;
    double const pointerLength = knobRadius * 0.78;
    double const pointerDx = std::sqrt(0.5);
    double const pointerDy = -std::sqrt(0.5);

    for (int y = 0; y < size; ++y)
    {
        double const py = y + 0.5;
        double const shade = py / s;
        Colour const panel{0.36 - 0.22 * shade, 0.10 - 0.06 * shade, 0.09 - 0.05 * shade, 1.0};
        for (int x = 0; x < size; ++x)
        {
            double const px = x + 0.5;
            // Rounded square: distance to the rectangle shrunk by the corner radius.
            double const qx = std::fabs(px - s * 0.5) - (s * 0.5 - margin - corner);
            double const qy = std::fabs(py - s * 0.5) - (s * 0.5 - margin - corner);
            double const ox = qx > 0.0 ? qx : 0.0;
            double const oy = qy > 0.0 ? qy : 0.0;
            double const inside = qx > qy ? qx : qy;
            double const panelDistance = std::sqrt(ox * ox + oy * oy) + (inside < 0.0 ? inside : 0.0) - corner;

            Colour c{0.0, 0.0, 0.0, 0.0};
            c = over(c, panel, coverage(panelDistance));

            std::uint8_t* p =
                pixels.data()
                + (static_cast<std::size_t>(y) * static_cast<std::size_t>(size) + static_cast<std::size_t>(x)) * 4;
            double const dx = px - knobX;
            double const dy = py - knobY;
            if (std::fabs(dx) > knobRadius + 2.0 || std::fabs(dy) > knobRadius + 2.0)
            {
                // Outside the knob's square only the panel shows.
                p[0] = toByte(c.r);
                p[1] = toByte(c.g);
                p[2] = toByte(c.b);
                p[3] = toByte(c.a);
                continue;
            }

            double const knobDistance = std::sqrt(dx * dx + dy * dy) - knobRadius;
            c = over(c, Colour{0.16, 0.12, 0.11, 1.0}, coverage(knobDistance));
            c = over(c, Colour{0.90, 0.86, 0.77, 1.0}, coverage(knobDistance + rimWidth));

            // Pointer: a capsule from the centre towards the upper right.
            double t = dx * pointerDx + dy * pointerDy;
            t = t < 0.0 ? 0.0 : (t > pointerLength ? pointerLength : t);
            double const ex = dx - t * pointerDx;
            double const ey = dy - t * pointerDy;
            double const pointerDistance = std::sqrt(ex * ex + ey * ey) - pointerHalfWidth;
            c = over(c, Colour{0.16, 0.12, 0.11, 1.0}, coverage(pointerDistance));

            p[0] = toByte(c.r);
            p[1] = toByte(c.g);
            p[2] = toByte(c.b);
            p[3] = toByte(c.a);
        }
    }
    return pixels;
}

/** `bytes` as the initialiser of a char array, 16 bytes a line. */
std::string charArray(std::vector<std::uint8_t> const& bytes)
{
    std::ostringstream out;
    static char const digits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < bytes.size(); ++i)
    {
        out << (i % 16 == 0 ? "\n    " : " ") << "'\\x" << digits[bytes[i] >> 4] << digits[bytes[i] & 15] << "',";
    }
    out << "\n";
    return out.str();
}

struct Icon
{
    char const* name; // the resource name, as BinaryData.h declares it
    int size;
};
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s OUTPUT.cpp\n", argv[0]);
        return 2;
    }
    std::ostringstream source;
    source << "// Generated by tavrel_icon_generator (tavrel_core/generators/IconGenerator.cpp) while building.\n"
              "// The stand-in application icons as PNG files. Do not edit.\n\n"
              "#include \"tavrel_core/resources/BinaryData.h\"\n\n"
              "namespace BinaryData\n{\n";
    for (Icon const& icon : {Icon{"VQ_Icon_Mac_512x512_png", 512}, Icon{"VQ_Icon_Win_256x256_png", 256}})
    {
        std::vector<std::uint8_t> const pixels = drawIcon(icon.size);
        std::vector<std::uint8_t> const png = Tavrel::PngEncoder::encodeRgba(icon.size, icon.size, pixels.data());
        source << "namespace\n{\nchar const " << icon.name << "_bytes[] = {" << charArray(png) << "};\n} // namespace\n"
               << "char const* const " << icon.name << " = " << icon.name << "_bytes;\n"
               << "int const " << icon.name << "Size = static_cast<int>(sizeof(" << icon.name << "_bytes));\n\n";
    }
    source << "} // namespace BinaryData\n";

    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    file << source.str();
    file.close();
    if (!file)
    {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}

#include <gtest/gtest.h>

#include <juce_graphics/juce_graphics.h>

#include "OrvaAssets.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

// The panel artwork as the editor gets it: decoded from the embedded bytes through the image cache.
namespace
{
struct Asset
{
    const char* name;
    const char* data;
    int size;
    int width;
    int height;
    int frames;
    bool jpeg;
};

const std::array<Asset, 12> kAssets { {
    { "panel_grey.jpg", OrvaAssets::panel_grey_jpg, OrvaAssets::panel_grey_jpgSize, 1520, 940, 1, true },
    { "panel_mint.jpg", OrvaAssets::panel_mint_jpg, OrvaAssets::panel_mint_jpgSize, 1520, 940, 1, true },
    { "panel_sky.jpg", OrvaAssets::panel_sky_jpg, OrvaAssets::panel_sky_jpgSize, 1520, 940, 1, true },
    { "panel_rose.jpg", OrvaAssets::panel_rose_jpg, OrvaAssets::panel_rose_jpgSize, 1520, 940, 1, true },
    { "knob_drive.png", OrvaAssets::knob_drive_png, OrvaAssets::knob_drive_pngSize, 212, 12480, 64, false },
    { "knob_output.png", OrvaAssets::knob_output_png, OrvaAssets::knob_output_pngSize, 212, 12480, 64, false },
    { "switch_source.png", OrvaAssets::switch_source_png, OrvaAssets::switch_source_pngSize, 115, 136, 2, false },
    { "switch_load.png", OrvaAssets::switch_load_png, OrvaAssets::switch_load_pngSize, 115, 210, 3, false },
    { "switch_mod.png", OrvaAssets::switch_mod_png, OrvaAssets::switch_mod_pngSize, 59, 250, 2, false },
    { "lamp_core.png", OrvaAssets::lamp_core_png, OrvaAssets::lamp_core_pngSize, 144, 284, 2, false },
    { "glow_tube.png", OrvaAssets::glow_tube_png, OrvaAssets::glow_tube_pngSize, 326, 221, 1, false },
    { "tape_programs.png", OrvaAssets::tape_programs_png, OrvaAssets::tape_programs_pngSize, 333, 882, 9, false },
} };

juce::Image load(const Asset& a)
{
    return juce::ImageCache::getFromMemory(a.data, a.size);
}

const Asset& asset(const char* name)
{
    for (const auto& a : kAssets)
        if (juce::String(a.name) == name)
            return a;
    throw std::runtime_error(name);
}

bool startsWith(const Asset& a, std::initializer_list<unsigned char> magic)
{
    size_t i = 0;
    for (auto b : magic)
        if (static_cast<unsigned char>(a.data[i++]) != b)
            return false;
    return true;
}

float luma(juce::Colour c)
{
    return 0.2126f * c.getFloatRed() + 0.7152f * c.getFloatGreen() + 0.0722f * c.getFloatBlue();
}

// The editor's rectangle at width 1520 (two pixels per panel unit): floor of the origin, ceiling of the far edge.
juce::Rectangle<int> atFullSize(float x, float y, float w, float h)
{
    const float s = 1520.0f / 760.0f;
    const int l = static_cast<int>(std::floor(x * s)), t = static_cast<int>(std::floor(y * s));
    const int r = static_cast<int>(std::ceil(x * s + w * s)), b = static_cast<int>(std::ceil(y * s + h * s));
    return { l, t, r - l, b - t };
}

juce::Image frameOf(const juce::Image& strip, int frames, int index)
{
    const int fh = strip.getHeight() / frames;
    return strip.getClippedImage({ 0, index * fh, strip.getWidth(), fh });
}

// The photograph with one frame of a strip drawn over it the way the editor draws it at 1520 wide.
juce::Image composite(const juce::Image& photo, const juce::Image& frame, juce::Rectangle<int> where)
{
    juce::Image out(juce::Image::RGB, photo.getWidth(), photo.getHeight(), false);
    juce::Graphics g(out);
    g.drawImageAt(photo, 0, 0);
    g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
    g.drawImage(frame, where.toFloat());
    return out;
}

struct Point2
{
    double x = 0, y = 0;
};

// Least-squares circle through points (algebraic fit): returns the centre.
Point2 fitCircleCentre(const std::vector<Point2>& p)
{
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0, sxz = 0, syz = 0, sz = 0;
    for (const auto& q : p)
    {
        const double z = q.x * q.x + q.y * q.y;
        sx += q.x; sy += q.y; sxx += q.x * q.x; syy += q.y * q.y; sxy += q.x * q.y;
        sxz += q.x * z; syz += q.y * z; sz += z;
    }
    const double n = static_cast<double>(p.size());
    // solve [sxx sxy sx; sxy syy sy; sx sy n] [a b c] = [-sxz -syz -sz], centre = (-a/2, -b/2)
    const double m[3][4] = { { sxx, sxy, sx, -sxz }, { sxy, syy, sy, -syz }, { sx, sy, n, -sz } };
    double a[3][4];
    std::copy(&m[0][0], &m[0][0] + 12, &a[0][0]);
    for (int c = 0; c < 3; ++c)
    {
        int piv = c;
        for (int r = c + 1; r < 3; ++r)
            if (std::abs(a[r][c]) > std::abs(a[piv][c]))
                piv = r;
        std::swap(a[c], a[piv]);
        for (int r = 0; r < 3; ++r)
            if (r != c)
            {
                const double f = a[r][c] / a[c][c];
                for (int k = c; k < 4; ++k)
                    a[r][k] -= f * a[c][k];
            }
    }
    return { -0.5 * a[0][3] / a[0][0], -0.5 * a[1][3] / a[1][1] };
}

// The printed dial's centre, from its rim: walk in from far outside along rays around a first guess and
// take the first run of dial-coloured pixels on each ray, then fit a circle through those rim points.
template <typename IsDial>
Point2 dialCentre(const juce::Image& photo, Point2 guess, IsDial isDial)
{
    std::vector<Point2> rim;
    for (int k = 0; k < 180; ++k)
    {
        const double t = juce::MathConstants<double>::twoPi * k / 180.0;
        int run = 0;
        for (double r = 150.0; r > 20.0; r -= 0.5)
        {
            const int x = juce::roundToInt(guess.x + r * std::cos(t)), y = juce::roundToInt(guess.y + r * std::sin(t));
            if (x < 0 || y < 0 || x >= photo.getWidth() || y >= photo.getHeight())
                continue;
            run = isDial(photo.getPixelAt(x, y)) ? run + 1 : 0;
            if (run == 4)
            {
                rim.push_back({ guess.x + (r + 1.5) * std::cos(t), guess.y + (r + 1.5) * std::sin(t) });
                break;
            }
        }
    }
    EXPECT_GT(rim.size(), 150u) << "the dial's rim was not found on most rays";
    return fitCircleCentre(rim);
}

// Centre of the opaque part of a frame (where the part itself is, not its shadow), in frame pixels.
Point2 opaqueCentroid(const juce::Image& frame)
{
    double sx = 0, sy = 0, n = 0;
    for (int y = 0; y < frame.getHeight(); ++y)
        for (int x = 0; x < frame.getWidth(); ++x)
            if (frame.getPixelAt(x, y).getAlpha() > 247)
            {
                sx += x + 0.5; sy += y + 0.5; n += 1;
            }
    EXPECT_GT(n, 20.0);
    return { sx / std::max(n, 1.0), sy / std::max(n, 1.0) };
}

// Centre of the darkest pixels of the photograph in an area (the hole of a bushing or the lamp's socket).
Point2 darkestCentroid(const juce::Image& photo, juce::Rectangle<int> area, float maxLuma)
{
    double sx = 0, sy = 0, n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (luma(photo.getPixelAt(x, y)) < maxLuma)
            {
                sx += x + 0.5; sy += y + 0.5; n += 1;
            }
    EXPECT_GT(n, 4.0);
    return { sx / std::max(n, 1.0), sy / std::max(n, 1.0) };
}

double distance(Point2 a, Point2 b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

bool isCreamDial(juce::Colour c)
{
    const float r = c.getFloatRed(), b = c.getFloatBlue();
    return luma(c) > 0.70f && r - b < 0.16f && r >= b;
}

bool isGreenDial(juce::Colour c)
{
    return c.getFloatGreen() - std::max(c.getFloatRed(), c.getFloatBlue()) > 0.06f;
}
} // namespace

TEST(PanelArtwork, EveryImageDecodesWithItsFormatSizeAndWholeFrames)
{
    for (const auto& a : kAssets)
    {
        SCOPED_TRACE(a.name);
        ASSERT_GT(a.size, 1000);
        const auto img = load(a);
        ASSERT_TRUE(img.isValid());
        EXPECT_EQ(img.getWidth(), a.width);
        EXPECT_EQ(img.getHeight(), a.height);
        EXPECT_EQ(img.getHeight() % a.frames, 0);
        if (a.jpeg)
        {
            EXPECT_TRUE(startsWith(a, { 0xFF, 0xD8, 0xFF }));
            EXPECT_FALSE(img.hasAlphaChannel());
        }
        else
        {
            EXPECT_TRUE(startsWith(a, { 0x89, 'P', 'N', 'G' }));
            EXPECT_TRUE(img.hasAlphaChannel());
        }
    }
}

TEST(PanelArtwork, StripFramesAreTransparentAtTheirCornersAndShowThePartInside)
{
    for (const auto& a : kAssets)
    {
        if (a.jpeg)
            continue;
        SCOPED_TRACE(a.name);
        const auto strip = load(a);
        for (int f = 0; f < a.frames; ++f)
        {
            const auto fr = frameOf(strip, a.frames, f);
            const int w = fr.getWidth(), h = fr.getHeight();
            for (auto [x, y] : { std::pair { 0, 0 }, { w - 1, 0 }, { 0, h - 1 }, { w - 1, h - 1 } })
                EXPECT_EQ(fr.getPixelAt(x, y).getAlpha(), 0) << "frame " << f << " corner " << x << "," << y;
            int opaque = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    opaque += fr.getPixelAt(x, y).getAlpha() > 128 ? 1 : 0;
            EXPECT_GT(opaque, w * h / 50) << "frame " << f << " is nearly empty";
        }
    }
}

TEST(PanelArtwork, OnlyTheEnamelDiffersBetweenTheFourColours)
{
    const auto grey = load(asset("panel_grey.jpg"));
    // the nameplate, the DRIVE dial and the top bar belong to every box; the strip below the plate is enamel
    const std::array<juce::Rectangle<int>, 3> shared { { { 600, 160, 300, 110 }, { 230, 560, 140, 140 }, { 0, 0, 1520, 80 } } };
    const juce::Rectangle<int> enamel { 420, 860, 680, 60 };

    auto meanColour = [](const juce::Image& img, juce::Rectangle<int> r) {
        double s[3] = { 0, 0, 0 };
        for (int y = r.getY(); y < r.getBottom(); ++y)
            for (int x = r.getX(); x < r.getRight(); ++x)
            {
                const auto c = img.getPixelAt(x, y);
                s[0] += c.getFloatRed(); s[1] += c.getFloatGreen(); s[2] += c.getFloatBlue();
            }
        const double n = r.getWidth() * r.getHeight();
        return std::array<double, 3> { s[0] / n, s[1] / n, s[2] / n };
    };
    // compared in 10 x 10 blocks, so that the photographs' own grain and JPEG noise average out
    auto meanAbsDiff = [](const juce::Image& a, const juce::Image& b, juce::Rectangle<int> r) {
        double d = 0;
        int blocks = 0;
        for (int by = r.getY(); by + 10 <= r.getBottom(); by += 10)
            for (int bx = r.getX(); bx + 10 <= r.getRight(); bx += 10)
            {
                double sa = 0, sb = 0;
                for (int y = by; y < by + 10; ++y)
                    for (int x = bx; x < bx + 10; ++x)
                    {
                        sa += luma(a.getPixelAt(x, y));
                        sb += luma(b.getPixelAt(x, y));
                    }
                d += std::abs(sa - sb) / 100.0;
                ++blocks;
            }
        return d / std::max(blocks, 1);
    };

    const auto g = meanColour(grey, enamel);
    EXPECT_LT(std::abs(g[0] - g[2]), 0.06) << "grey enamel should be nearly neutral";
    struct Expect { const char* name; int strongest; int weakest; };
    for (const auto& e : { Expect { "panel_mint.jpg", 1, 0 }, Expect { "panel_sky.jpg", 2, 0 }, Expect { "panel_rose.jpg", 0, 2 } })
    {
        SCOPED_TRACE(e.name);
        const auto img = load(asset(e.name));
        for (const auto& r : shared)
            EXPECT_LT(meanAbsDiff(grey, img, r), 0.008) << "region " << r.toString();
        const auto c = meanColour(img, enamel);
        EXPECT_GT(c[e.strongest] - c[e.weakest], 0.05) << "enamel hue";
        EXPECT_GT(meanAbsDiff(grey, img, enamel), 0.02);
    }
}

TEST(PanelArtwork, KnobCentresSitOnTheDialCentresInEveryFrame)
{
    struct Case { const char* photo; const char* strip; float x, y, w, h; bool greenDial; };
    const Case cases[] = {
        { "panel_grey.jpg", "knob_drive.png", 96.5f, 266.5f, 106.0f, 97.5f, false },
        { "panel_rose.jpg", "knob_output.png", 564.5f, 266.5f, 106.0f, 97.5f, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.strip);
        const auto photo = load(asset(c.photo));
        const auto strip = load(asset(c.strip));
        const auto where = atFullSize(c.x, c.y, c.w, c.h);
        const Point2 guess { where.getCentreX() + 0.0, where.getCentreY() + 0.0 };
        const auto dial = c.greenDial ? dialCentre(photo, guess, isGreenDial) : dialCentre(photo, guess, isCreamDial);
        for (int f : { 0, 16, 32, 48, 63 })
        {
            const auto fr = frameOf(strip, 64, f);
            const auto shown = composite(photo, fr, where);
            // the knob body: the frame's opaque pixels (its shadow is translucent), where the editor draws it
            const auto inFrame = opaqueCentroid(fr);
            const Point2 knob { where.getX() + inFrame.x, where.getY() + inFrame.y };
            EXPECT_LT(distance(knob, dial), 2.0) << "frame " << f << ": knob at " << knob.x << "," << knob.y
                                                 << ", dial at " << dial.x << "," << dial.y;
            // and the drawn picture really shows the black knob there, over the light dial
            const int kx = static_cast<int>(knob.x), ky = static_cast<int>(knob.y);
            const auto off = juce::Point<int> { 0, 12 }; // beside the pointer line's own colour
            const auto drawn = shown.getPixelAt(kx + off.x, ky + off.y), under = photo.getPixelAt(kx + off.x, ky + off.y);
            EXPECT_LT(luma(drawn), 0.2f) << "frame " << f;
            EXPECT_GT(luma(under) - luma(drawn), 0.1f) << "frame " << f;
        }
    }
}

TEST(PanelArtwork, KnobPointerTurnsClockwiseFromLowerLeftThroughTopToLowerRight)
{
    // The direction of the cream pointer line from the knob's centre gives the angle each frame shows;
    // frame i shows 225 + 270 i / 63 degrees clockwise from twelve o'clock (frame 32 is just past the top).
    const auto strip = load(asset("knob_drive.png"));
    auto pointerAngle = [&](int f) {
        const auto fr = frameOf(strip, 64, f);
        const auto centre = opaqueCentroid(fr);
        double sx = 0, sy = 0;
        for (int y = 0; y < fr.getHeight(); ++y)
            for (int x = 0; x < fr.getWidth(); ++x)
            {
                const auto p = fr.getPixelAt(x, y);
                // the pointer is cream; the knob's specular highlight is white and must not count
                if (p.getAlpha() > 247 && luma(p) > 0.3f && p.getFloatRed() - p.getFloatBlue() > 0.08f)
                {
                    sx += x + 0.5 - centre.x; sy += y + 0.5 - centre.y;
                }
            }
        // clockwise from twelve o'clock, in degrees, 0..360
        double deg = juce::radiansToDegrees(std::atan2(sx, -sy));
        return deg < 0 ? deg + 360.0 : deg;
    };
    for (int f = 0; f < 64; ++f)
    {
        const double expected = std::fmod(225.0 + 270.0 * f / 63.0, 360.0);
        double err = std::abs(pointerAngle(f) - expected);
        err = std::min(err, 360.0 - err);
        EXPECT_LT(err, 2.0) << "frame " << f;
    }
}

TEST(PanelArtwork, LeverAndLampSitOverTheirPlacesInThePhotograph)
{
    // LOAD's middle frame points the lever straight at the viewer, so its ball covers the bushing's hole;
    // the unlit lamp glass fills the bezel's dark socket.
    struct Case { const char* strip; int frames; int frame; float x, y, w, h; };
    const Case cases[] = {
        { "switch_load.png", 3, 1, 436.5f, 336.0f, 57.5f, 35.0f },
        { "lamp_core.png", 2, 0, 578.0f, 77.5f, 72.0f, 71.0f },
    };
    const auto photo = load(asset("panel_sky.jpg"));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.strip);
        const auto where = atFullSize(c.x, c.y, c.w, c.h);
        const auto hole = darkestCentroid(photo, where, 0.05f);
        const auto part = opaqueCentroid(frameOf(load(asset(c.strip)), c.frames, c.frame));
        const Point2 placed { where.getX() + part.x, where.getY() + part.y };
        EXPECT_LT(distance(placed, hole), 2.0) << "part at " << placed.x << "," << placed.y << ", hole at " << hole.x << "," << hole.y;
    }
}

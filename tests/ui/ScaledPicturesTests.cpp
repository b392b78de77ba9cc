#include "ui/ScaledPictures.h"

#include "PixelProbe.h"

#include <gtest/gtest.h>

namespace
{
using wendrel::ui::drawPicturePart;
using wendrel::ui::reducedPart;
using wendrel::ui::resampled;

/** One-pixel black and white columns: the finest detail a picture can hold (brushed metal, fine print). */
juce::Image stripes (int width, int height, juce::Image::PixelFormat format = juce::Image::RGB)
{
    juce::Image image (format, width, height, true, juce::SoftwareImageType());
    for (int x = 0; x < width; ++x)
        image.clear ({ x, 0, 1, height }, (x % 2) != 0 ? juce::Colours::white : juce::Colours::black);
    return image;
}

int spread (const juce::Image& image, juce::Rectangle<int> area)
{
    int lo = 255, hi = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const int v = image.getPixelAt (x, y).getGreen();
            lo = std::min (lo, v);
            hi = std::max (hi, v);
        }
    return hi - lo;
}

//==============================================================================
// Reduced to two thirds or less, the columns must average to an even grey: sampling them would pick black or white
// pixels in a beat pattern, which is what breaks brushed metal up at small sizes.
TEST (ScaledPictures, FinestDetailAveragesOutInsteadOfAliasing)
{
    const auto source = stripes (300, 40);
    for (const int width : { 120, 180, 200 }) // 608, 912 and 1013 px wide panels
    {
        SCOPED_TRACE (width);
        const auto small = resampled (source, source.getBounds(), width, 16);
        ASSERT_EQ (small.getWidth(), width);
        ASSERT_EQ (small.getHeight(), 16);
        // away from the picture's left and right ends, every pixel is the mean grey
        EXPECT_LE (spread (small, { 3, 0, width - 6, 16 }), 12);
        EXPECT_NEAR (small.getPixelAt (width / 2, 8).getGreen(), 128, 6);
    }
}

TEST (ScaledPictures, FlatPicturesStayFlatUpToTheirEdgesInEveryFormat)
{
    for (const auto format : { juce::Image::RGB, juce::Image::ARGB })
    {
        juce::Image flat (format, 151, 97, false, juce::SoftwareImageType());
        flat.clear (flat.getBounds(), juce::Colour (0xff3c8a5e));
        const auto small = resampled (flat, flat.getBounds(), 61, 40);
        EXPECT_EQ (small.getFormat(), format);
        for (const auto p : { juce::Point<int> (0, 0), { 60, 39 }, { 30, 20 }, { 0, 39 } })
            EXPECT_EQ (small.getPixelAt (p.x, p.y).getARGB(), 0xff3c8a5eu) << p.toString();
    }
}

// A smooth ramp keeps its values: each output pixel is the mean of the source pixels it covers.
TEST (ScaledPictures, RampKeepsItsValues)
{
    juce::Image ramp (juce::Image::RGB, 200, 10, false, juce::SoftwareImageType());
    for (int x = 0; x < 200; ++x)
        ramp.clear ({ x, 0, 1, 10 }, juce::Colour::greyLevel ((float) x / 199.0f));

    const auto small = resampled (ramp, ramp.getBounds(), 80, 4);
    for (int x = 2; x < 78; ++x)
    {
        const auto centre = ((float) x + 0.5f) * 2.5f - 0.5f; // in source pixels
        EXPECT_NEAR (small.getPixelAt (x, 2).getGreen(), 255.0f * centre / 199.0f, 1.5f) << x;
    }
}

// A frame of a strip is filtered from that frame only: nothing of its neighbours bleeds in at its edges.
TEST (ScaledPictures, PartOfAPictureReadsOnlyThatPart)
{
    juce::Image strip (juce::Image::ARGB, 40, 80, true, juce::SoftwareImageType());
    strip.clear ({ 0, 0, 40, 40 }, juce::Colours::white);
    strip.clear ({ 0, 40, 40, 40 }, juce::Colours::black);

    const auto top = resampled (strip, { 0, 0, 40, 40 }, 17, 17);
    const auto bottom = resampled (strip, { 0, 40, 40, 40 }, 17, 17);
    for (int y = 0; y < 17; ++y)
    {
        EXPECT_EQ (top.getPixelAt (8, y).getARGB(), 0xffffffffu) << y;
        EXPECT_EQ (bottom.getPixelAt (8, y).getARGB(), 0xff000000u) << y;
    }
}

// The filter's overshoot at a hard edge must not leave a premultiplied pixel brighter than it is opaque.
TEST (ScaledPictures, HardEdgesStayValidPremultipliedPixels)
{
    juce::Image part (juce::Image::ARGB, 90, 90, true, juce::SoftwareImageType());
    part.clear ({ 20, 20, 50, 50 }, juce::Colours::white);
    part.clear ({ 30, 30, 30, 30 }, juce::Colour (0x80ff2000));

    const auto small = resampled (part, part.getBounds(), 37, 37);
    juce::Image::BitmapData data (const_cast<juce::Image&> (small), juce::Image::BitmapData::readOnly);
    int transparent = 0;
    for (int y = 0; y < 37; ++y)
        for (int x = 0; x < 37; ++x)
        {
            const auto* p = reinterpret_cast<const juce::PixelARGB*> (data.getPixelPointer (x, y));
            EXPECT_LE (p->getRed(), p->getAlpha());
            EXPECT_LE (p->getGreen(), p->getAlpha());
            EXPECT_LE (p->getBlue(), p->getAlpha());
            transparent += p->getAlpha() == 0 ? 1 : 0;
        }
    EXPECT_GT (transparent, 37 * 4) << "the clear border stays clear";
}

TEST (ScaledPictures, NothingForAnEmptyRequest)
{
    const auto source = stripes (10, 10);
    EXPECT_FALSE (resampled ({}, { 0, 0, 10, 10 }, 5, 5).isValid());
    EXPECT_FALSE (resampled (source, { 20, 20, 5, 5 }, 5, 5).isValid());
    EXPECT_FALSE (resampled (source, source.getBounds(), 0, 5).isValid());
    EXPECT_FALSE (reducedPart ({}, { 0, 0, 10, 10 }, 5, 5).isValid());
}

//==============================================================================
// A reduced copy is made once per picture, part and size and then shared; the copies of one picture stay
// within its own size, the least recently used going first.
TEST (ScaledPictures, CopiesAreMadeOncePerSizeAndKeptWithinThePicturesSize)
{
    const auto source = stripes (200, 100); // 60 000 bytes
    const auto first = reducedPart (source, source.getBounds(), 120, 60);
    EXPECT_EQ (reducedPart (source, source.getBounds(), 120, 60).getPixelData(), first.getPixelData());
    EXPECT_NE (reducedPart (source, { 0, 0, 100, 100 }, 120, 60).getPixelData(), first.getPixelData());

    // a copy of another handle on the same picture is the same copy
    auto sameSource = source;
    EXPECT_EQ (reducedPart (sameSource, source.getBounds(), 120, 60).getPixelData(), first.getPixelData());

    // three more copies of 21 600 bytes do not fit beside it: the oldest go
    for (const int w : { 121, 122, 123 })
        reducedPart (source, source.getBounds(), w, 60);
    EXPECT_NE (reducedPart (source, source.getBounds(), 120, 60).getPixelData(), first.getPixelData());
}

//==============================================================================
TEST (ScaledPictures, DrawsSmallerPartsFromTheirFilteredCopyAndFullSizeOnesAsTheyAre)
{
    const auto source = stripes (100, 20);

    // at its own size: the picture itself, one to one
    {
        juce::Image out (juce::Image::RGB, 100, 20, true, juce::SoftwareImageType());
        juce::Graphics g (out);
        drawPicturePart (g, source, source.getBounds(), { 0.0f, 0.0f, 100.0f, 20.0f });
        EXPECT_EQ (spread (out, { 0, 0, 100, 20 }), 255);
    }

    // at 0.4 on whole pixels: exactly the filtered copy
    {
        juce::Image out (juce::Image::RGB, 60, 20, true, juce::SoftwareImageType());
        juce::Graphics g (out);
        drawPicturePart (g, source, source.getBounds(), { 10.0f, 6.0f, 40.0f, 8.0f });
        const auto copy = resampled (source, source.getBounds(), 40, 8);
        for (int x = 0; x < 40; ++x)
            EXPECT_EQ (out.getPixelAt (10 + x, 9).getARGB(), copy.getPixelAt (x, 3).getARGB()) << x;
    }

    // half size in a context that draws two device pixels per unit: the device sees the full picture
    {
        juce::Image out (juce::Image::RGB, 100, 20, true, juce::SoftwareImageType());
        juce::Graphics g (out);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        drawPicturePart (g, source, source.getBounds(), { 0.0f, 0.0f, 50.0f, 10.0f });
        EXPECT_EQ (spread (out, { 10, 5, 80, 10 }), 255);
    }
}

} // namespace

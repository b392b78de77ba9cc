#include "ui/ScaledPictures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace wendrel::ui
{
namespace
{
// Lanczos-3: a sinc windowed by a wider sinc over three lobes each side; passes what the smaller picture can
// hold and stops what it cannot, so fine stripes turn grey instead of into a beat pattern.
constexpr float kLobes = 3.0f;

// A part drawn at this share of its size or more is handed to the framework as it is.
constexpr float kNoReduction = 0.999f;

const juce::Identifier kCopiesKey { "wendrelReducedCopies" };

float lanczos (float x)
{
    x = std::abs (x);
    if (x < 1.0e-5f)
        return 1.0f;
    if (x >= kLobes)
        return 0.0f;
    const auto px = juce::MathConstants<float>::pi * x;
    return kLobes * std::sin (px) * std::sin (px / kLobes) / (px * px);
}

/** For each output pixel along one axis: the first source pixel it reads and the weights of the source pixels
    from there on. The filter is stretched by the reduction, so its lobes are output pixels wide; near the
    picture's edge the weights are renormalised. */
struct Taps
{
    std::vector<int> first, count;
    std::vector<float> weights; // maxCount per output pixel
    int maxCount = 0;

    Taps (int sourceSize, int outputSize)
    {
        const auto scale = (float) outputSize / (float) sourceSize;
        const auto stretch = std::min (1.0f, scale); // enlarging keeps the plain kernel
        const auto support = kLobes / stretch;       // in source pixels
        maxCount = (int) std::ceil (2.0f * support) + 1;

        first.resize ((size_t) outputSize);
        count.resize ((size_t) outputSize);
        weights.assign ((size_t) outputSize * (size_t) maxCount, 0.0f);

        for (int i = 0; i < outputSize; ++i)
        {
            const auto centre = ((float) i + 0.5f) / scale - 0.5f; // in source pixel centres
            const auto lo = std::max (0, (int) std::ceil (centre - support));
            const auto hi = std::min (sourceSize - 1, (int) std::floor (centre + support));
            const auto n = std::min (maxCount, std::max (1, hi - lo + 1));
            auto* w = &weights[(size_t) i * (size_t) maxCount];

            auto sum = 0.0f;
            for (int k = 0; k < n; ++k)
            {
                w[k] = lanczos (((float) (lo + k) - centre) * stretch);
                sum += w[k];
            }

            if (std::abs (sum) < 1.0e-6f) // cannot happen for a sane size; keep the nearest pixel
            {
                std::fill (w, w + n, 0.0f);
                w[std::clamp ((int) std::lround (centre) - lo, 0, n - 1)] = 1.0f;
                sum = 1.0f;
            }

            for (int k = 0; k < n; ++k)
                w[k] /= sum;

            first[(size_t) i] = std::min (lo, sourceSize - 1);
            count[(size_t) i] = n;
        }
    }
};

// The filter's inner loops, written so the compiler runs them four or more floats at a time.
void toFloats (float* __restrict out, const juce::uint8* __restrict row, int length)
{
    for (int j = 0; j < length; ++j)
        out[j] = (float) row[j];
}

void accumulateRow (float* __restrict sum, const float* __restrict row, float weight, int length)
{
    for (int j = 0; j < length; ++j)
        sum[j] += weight * row[j];
}

void spreadToQuads (float* __restrict quads, const float* __restrict packed, int pixels, int channels)
{
    if (channels == 4)
    {
        std::copy (packed, packed + pixels * 4, quads);
        return;
    }

    for (int i = 0; i < pixels; ++i)
        for (int c = 0; c < 4; ++c)
            quads[i * 4 + c] = c < channels ? packed[i * channels + c] : 0.0f;
}

struct Quad
{
    float v[4];
};

#if defined(__GNUC__) || defined(__clang__)
// the four channels of a pixel in one vector register
using Lanes = float __attribute__ ((vector_size (16)));

Quad weightedQuads (const float* __restrict quads, const float* __restrict weights, int taps)
{
    Lanes sum = { 0.0f, 0.0f, 0.0f, 0.0f };
    for (int k = 0; k < taps; ++k)
    {
        Lanes q;
        std::memcpy (&q, quads + k * 4, sizeof (q));
        sum += weights[k] * q;
    }
    Quad out;
    std::memcpy (out.v, &sum, sizeof (out.v));
    return out;
}
#else
Quad weightedQuads (const float* __restrict quads, const float* __restrict weights, int taps)
{
    Quad out { { 0.0f, 0.0f, 0.0f, 0.0f } };
    for (int k = 0; k < taps; ++k)
        for (int c = 0; c < 4; ++c)
            out.v[c] += weights[k] * quads[k * 4 + c];
    return out;
}
#endif

/** One output row from the row of quads: the horizontal filter, then the store in the picture's layout. */
template <int channels>
void filterRow (juce::uint8* dest, const float* quads, const Taps& taps, int width, bool premultiplied)
{
    for (int x = 0; x < width; ++x)
    {
        const auto sum = weightedQuads (quads + (size_t) taps.first[(size_t) x] * 4,
                                        &taps.weights[(size_t) x * (size_t) taps.maxCount], taps.count[(size_t) x]);
        const auto* pixel = sum.v;

        // the filter's small overshoot must not leave a premultiplied colour brighter than its alpha
        const auto ceiling = premultiplied ? std::clamp (pixel[juce::PixelARGB::indexA], 0.0f, 255.0f) : 255.0f;

        for (int c = 0; c < channels; ++c)
            dest[x * channels + c] = (juce::uint8) (std::clamp (pixel[c], 0.0f, ceiling) + 0.5f);
    }
}

/** The reduced copies of one picture, kept in the picture's own properties. */
struct ReducedCopies : juce::ReferenceCountedObject
{
    struct Copy
    {
        juce::Rectangle<int> area;
        int width, height;
        juce::Image image;
        juce::uint64 lastUse;
    };

    std::vector<Copy> copies;

    static juce::uint64 nextUse()
    {
        static juce::uint64 counter = 0;
        return ++counter;
    }
};

size_t bytesOf (juce::Image image) // a second handle on the same pixels: BitmapData wants a non-const one
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    return (size_t) image.getWidth() * (size_t) image.getHeight() * (size_t) data.pixelStride;
}
} // namespace

//==============================================================================
juce::Image resampled (const juce::Image& source, juce::Rectangle<int> area, int width, int height)
{
    area = area.getIntersection (source.getBounds());

    if (! source.isValid() || area.isEmpty() || width <= 0 || height <= 0)
        return {};

    auto pixels = source; // a second handle on the same pixels: BitmapData wants a non-const one
    const juce::Image::BitmapData in (pixels, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                      juce::Image::BitmapData::readOnly);
    const auto channels = in.pixelStride;
    const auto rowLength = area.getWidth() * channels;

    juce::Image out (source.getFormat(), width, height, false, juce::SoftwareImageType());
    juce::Image::BitmapData outData (out, juce::Image::BitmapData::writeOnly);

    const Taps vertical (area.getHeight(), height);
    const Taps horizontal (area.getWidth(), width);
    const auto premultiplied = source.getFormat() == juce::Image::ARGB;

    // one output row, still at the source's width: first as the source lays it out, then four floats a pixel
    std::vector<float> column ((size_t) rowLength);
    std::vector<float> quads ((size_t) area.getWidth() * 4);

    // the source rows in floats, each converted once: a ring holding the rows one output row reads
    const auto ringRows = vertical.maxCount;
    std::vector<float> ring ((size_t) ringRows * (size_t) rowLength);
    std::vector<int> ringHolds ((size_t) ringRows, -1);

    const auto sourceRow = [&] (int row) {
        const auto slot = (size_t) (row % ringRows);
        auto* floats = &ring[slot * (size_t) rowLength];
        if (ringHolds[slot] != row)
        {
            toFloats (floats, in.getLinePointer (row), rowLength);
            ringHolds[slot] = row;
        }
        return floats;
    };

    for (int y = 0; y < height; ++y)
    {
        // down the columns first: a plain weighted sum of whole source rows
        std::fill (column.begin(), column.end(), 0.0f);
        const auto* wy = &vertical.weights[(size_t) y * (size_t) vertical.maxCount];

        for (int k = 0; k < vertical.count[(size_t) y]; ++k)
            accumulateRow (column.data(), sourceRow (vertical.first[(size_t) y] + k), wy[k], rowLength);

        spreadToQuads (quads.data(), column.data(), area.getWidth(), channels);

        // then along the row, four channels at a time
        auto* dest = outData.getLinePointer (y);

        switch (channels)
        {
            case 4: filterRow<4> (dest, quads.data(), horizontal, width, premultiplied); break;
            case 3: filterRow<3> (dest, quads.data(), horizontal, width, false); break;
            default: filterRow<1> (dest, quads.data(), horizontal, width, false); break;
        }
    }

    return out;
}

namespace
{
/** The copies kept with a picture; null when it has none yet and `create` is false. */
ReducedCopies* copiesOf (const juce::Image& source, bool create)
{
    auto* properties = source.getProperties();
    if (properties == nullptr)
        return nullptr;

    auto* store = dynamic_cast<ReducedCopies*> ((*properties)[kCopiesKey].getObject());
    if (store == nullptr && create)
    {
        store = new ReducedCopies();
        properties->set (kCopiesKey, juce::var (store));
    }
    return store;
}
} // namespace

juce::Image findReducedPart (const juce::Image& source, juce::Rectangle<int> area, int width, int height)
{
    area = area.getIntersection (source.getBounds());

    if (auto* store = copiesOf (source, false))
        for (auto& copy : store->copies)
            if (copy.area == area && copy.width == width && copy.height == height)
            {
                copy.lastUse = ReducedCopies::nextUse();
                return copy.image;
            }

    return {};
}

void keepReducedPart (const juce::Image& source, juce::Rectangle<int> area, const juce::Image& copy)
{
    area = area.getIntersection (source.getBounds());
    auto* store = copiesOf (source, true);

    if (store == nullptr || area.isEmpty() || ! copy.isValid()
        || findReducedPart (source, area, copy.getWidth(), copy.getHeight()).isValid())
        return;

    // keep the copies of one picture within the picture's own size: the least recently drawn go first
    const auto budget = bytesOf (source);
    auto used = bytesOf (copy);
    for (const auto& c : store->copies)
        used += bytesOf (c.image);

    while (used > budget && ! store->copies.empty())
    {
        const auto oldest = std::min_element (store->copies.begin(), store->copies.end(),
                                              [] (const auto& a, const auto& b) { return a.lastUse < b.lastUse; });
        used -= bytesOf (oldest->image);
        store->copies.erase (oldest);
    }

    store->copies.push_back ({ area, copy.getWidth(), copy.getHeight(), copy, ReducedCopies::nextUse() });
}

juce::Image reducedPart (const juce::Image& source, juce::Rectangle<int> area, int width, int height)
{
    if (auto kept = findReducedPart (source, area, width, height); kept.isValid())
        return kept;

    auto copy = resampled (source, area, width, height);
    keepReducedPart (source, area, copy);
    return copy;
}

juce::Point<int> reducedSizeFor (juce::Point<int> partSize, juce::Point<float> targetSize, float pixelScale)
{
    const auto deviceWidth = targetSize.x * pixelScale;
    const auto deviceHeight = targetSize.y * pixelScale;

    if (deviceWidth >= kNoReduction * (float) partSize.x && deviceHeight >= kNoReduction * (float) partSize.y)
        return {};

    return { std::max (1, juce::roundToInt (deviceWidth)), std::max (1, juce::roundToInt (deviceHeight)) };
}

void drawPicturePart (juce::Graphics& g, const juce::Image& source, juce::Rectangle<int> area,
                      juce::Rectangle<float> target)
{
    area = area.getIntersection (source.getBounds());

    if (! source.isValid() || area.isEmpty() || target.isEmpty())
        return;

    // the size the part really lands at on the screen: a Retina context draws two device pixels per unit
    const auto size = reducedSizeFor ({ area.getWidth(), area.getHeight() }, { target.getWidth(), target.getHeight() },
                                      g.getInternalContext().getPhysicalPixelScaleFactor());

    if (size.isOrigin())
    {
        g.drawImageTransformed (source.getClippedImage (area),
                                juce::AffineTransform::scale (target.getWidth() / (float) area.getWidth(),
                                                              target.getHeight() / (float) area.getHeight())
                                    .translated (target.getX(), target.getY()));
        return;
    }

    const auto copy = reducedPart (source, area, size.x, size.y);

    if (! copy.isValid())
        return;

    // one to one on the device where the target sits on whole pixels; otherwise a shift or stretch of under a pixel
    g.drawImageTransformed (copy, juce::AffineTransform::scale (target.getWidth() / (float) size.x,
                                                                target.getHeight() / (float) size.y)
                                      .translated (target.getX(), target.getY()));
}

} // namespace wendrel::ui

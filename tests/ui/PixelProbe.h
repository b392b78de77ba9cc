#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <string>

// Helpers for tests that draw into an image and look at single pixels.
namespace probe
{

inline juce::Image blank (int width, int height)
{
    return juce::Image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
}

inline std::string hex (juce::Colour c)
{
    return c.toDisplayString (true).toStdString();
}

inline juce::Colour at (const juce::Image& image, float x, float y)
{
    return image.getPixelAt ((int) std::floor (x), (int) std::floor (y));
}

/** Amber of any brightness: red well above blue, green in between. The knob greys and black never are. */
inline bool isAmberish (juce::Colour c)
{
    return c.getAlpha() > 0 && c.getRed() > 140 && c.getRed() - c.getBlue() > 80 && c.getGreen() > c.getBlue()
        && c.getGreen() < c.getRed();
}

struct Box
{
    int left = 0, top = 0, right = -1, bottom = -1; // inclusive; right < left when nothing matched

    bool empty() const { return right < left; }
    int width() const { return empty() ? 0 : right - left + 1; }
    int height() const { return empty() ? 0 : bottom - top + 1; }
};

/** The bounding box of the pixels that match, inside the given columns. */
inline Box boxOf (const juce::Image& image, const std::function<bool (juce::Colour)>& matches, int fromX = 0,
                  int toX = -1)
{
    Box box { image.getWidth(), image.getHeight(), -1, -1 };
    const auto lastX = toX < 0 ? image.getWidth() - 1 : toX;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = fromX; x <= lastX; ++x)
            if (matches (image.getPixelAt (x, y)))
            {
                box.left = std::min (box.left, x);
                box.right = std::max (box.right, x);
                box.top = std::min (box.top, y);
                box.bottom = std::max (box.bottom, y);
            }

    return box;
}

inline bool inked (juce::Colour c)
{
    return c.getAlpha() > 0;
}

inline int countMatching (const juce::Image& image, const std::function<bool (juce::Colour)>& matches)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            n += matches (image.getPixelAt (x, y)) ? 1 : 0;
    return n;
}

} // namespace probe

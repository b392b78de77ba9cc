#pragma once

#include <juce_graphics/juce_graphics.h>

/** Photographs drawn smaller than they were taken.

    The framework's image drawing samples a picture bilinearly, which at less than about two thirds of its size
    skips pixels: fine print and brushed metal break up into jagged noise. Here a picture (or a part of it, such
    as one frame of a film strip) is filtered down to the size it is drawn at once, with a filter as wide as the
    reduction, and that copy is drawn one to one.

    The copies hang off the picture's own pixel data, so they live exactly as long as the picture: every editor
    that shares a decoded picture through the image cache shares its reduced copies too. The copies of one
    picture together never take more memory than the picture itself; the least recently drawn go first.
    resampled() may run on any thread (it only reads the picture); everything else is for the message thread. */
namespace wendrel::ui
{

/** The part `area` of `source` (clipped to the picture) filtered to width x height pixels: a separable
    three-lobe Lanczos filter stretched over the reduction, so each output pixel weighs every source pixel it
    covers and detail finer than the new size averages out. Keeps the picture's pixel format (premultiplied
    alpha stays premultiplied). Invalid for an invalid picture or an empty size. */
juce::Image resampled (const juce::Image& source, juce::Rectangle<int> area, int width, int height);

/** As resampled(), from the copies kept with the picture when one of that size was made before; a new copy is
    kept. */
juce::Image reducedPart (const juce::Image& source, juce::Rectangle<int> area, int width, int height);

/** The copy of that part and size kept with the picture, or an invalid image. */
juce::Image findReducedPart (const juce::Image& source, juce::Rectangle<int> area, int width, int height);

/** Keeps a copy made elsewhere (resampled() runs on any thread) with the picture, unless one of its size is
    kept already. */
void keepReducedPart (const juce::Image& source, juce::Rectangle<int> area, const juce::Image& copy);

/** The size of the reduced copy that drawPicturePart() draws a part of `partSize` pixels from when its target
    is `targetSize` units at `pixelScale` device pixels per unit; (0, 0) when it draws the part itself. */
juce::Point<int> reducedSizeFor (juce::Point<int> partSize, juce::Point<float> targetSize, float pixelScale);


/** Draws the part `area` of `source` into `target` (in the context's coordinates). A part drawn at its own
    size or larger goes straight to the framework; a smaller one is drawn from its reduced copy, one to one where
    the target lies on whole pixels. */
void drawPicturePart (juce::Graphics&, const juce::Image& source, juce::Rectangle<int> area,
                      juce::Rectangle<float> target);

} // namespace wendrel::ui

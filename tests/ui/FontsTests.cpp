#include "ui/Fonts.h"

#include "PixelProbe.h"

#include <gtest/gtest.h>

#include <iostream>

namespace
{
using wendrel::ui::sansFont;

// Everything the panel and the menus may draw: printable ASCII, Latin-1 letters from À to ÿ (with × and ÷),
// a few signs, dashes, quotes, angle quotes, the right arrow and the minus sign.
std::vector<juce::juce_wchar> listedCharacters()
{
    std::vector<juce::juce_wchar> chars;
    for (juce::juce_wchar c = 0x20; c <= 0x7e; ++c)
        chars.push_back (c);
    for (juce::juce_wchar c = 0xc0; c <= 0xff; ++c)
        chars.push_back (c);
    for (auto c : std::u32string_view (U"«°±µ·»–—‘’‚“”„‹›→−"))
        chars.push_back ((juce::juce_wchar) c);
    return chars;
}

// The face's vertical metrics in font units: JUCE scales glyphs by height / (ascender - descender).
constexpr float kUnitsPerHeight = 1025.0f + 275.0f;
constexpr float kCapHeight = 698.0f;
constexpr float kDotTop = 386.0f, kDotBottom = 221.0f; // the middle dot's outline above the baseline

TEST (SansFont, EveryListedCharacterHasItsOwnGlyph)
{
    const auto chars = listedCharacters();
    ASSERT_EQ (chars.size(), 177u);

    auto typeface = sansFont (20.0f).getTypefacePtr();
    ASSERT_NE (typeface, nullptr);

    for (auto c : chars)
    {
        if (c == ' ')
            continue;
        juce::Path outline;
        EXPECT_TRUE (typeface->getOutlineForGlyph ((int) c, outline)) << "U+" << std::hex << (int) c;
        EXPECT_FALSE (outline.isEmpty()) << "no glyph for U+" << std::hex << (int) c;
    }

    // A character outside the set has nothing to draw, so the test above can tell.
    juce::Path missing;
    typeface->getOutlineForGlyph (0x4e00, missing);
    EXPECT_TRUE (missing.isEmpty());

    // The no-break space is a space of the same width.
    const auto font = sansFont (20.0f);
    EXPECT_GT (font.getStringWidthFloat (" "), 0.0f);
    EXPECT_FLOAT_EQ (font.getStringWidthFloat (juce::String::charToString (0xa0)), font.getStringWidthFloat (" "));
}

TEST (SansFont, OneTypefaceForEveryHeight)
{
    const auto small = sansFont (9.0f);
    const auto large = sansFont (40.0f);
    EXPECT_EQ (small.getTypefacePtr().get(), large.getTypefacePtr().get());
    EXPECT_FLOAT_EQ (small.getHeight(), 9.0f);
    EXPECT_FLOAT_EQ (large.getHeight(), 40.0f);
    EXPECT_FLOAT_EQ (large.getExtraKerningFactor(), 0.0f);
    EXPECT_FLOAT_EQ (large.getHorizontalScale(), 1.0f);

    const auto family = large.getTypefacePtr()->getName();
    EXPECT_TRUE (family.startsWith ("IBM Plex Sans")) << family;
    EXPECT_EQ (large.getTypefaceName(), family);
    std::cout << "[ font ] family \"" << family << "\", style \"" << large.getTypefacePtr()->getStyle() << "\"\n";
}

TEST (SansFont, HeightIsInPixels)
{
    // Cap height of "H" at 130 px: 698 / 1300 of the height.
    constexpr float height = 130.0f;
    auto image = probe::blank (200, 200);
    {
        juce::Graphics g (image);
        g.setColour (juce::Colours::black);
        g.setFont (sansFont (height));
        g.drawSingleLineText ("H", 20, 160);
    }
    const auto ink = probe::boxOf (image, [] (juce::Colour c) { return c.getAlpha() > 127; });
    EXPECT_NEAR (ink.height(), height * kCapHeight / kUnitsPerHeight, 1.0);
    EXPECT_EQ (ink.bottom, 159);
}

TEST (SansFont, MiddleDotOfTheTapeLabelIsADot)
{
    const juce::String text = juce::String::fromUTF8 ("STUDIO A \xc2\xb7 BASS");
    constexpr float height = 60.0f;
    constexpr int baseline = 70;
    const auto font = sansFont (height);

    // Every visible character of the label has an outline of its own.
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    font.getGlyphPositions (text, glyphs, offsets);
    ASSERT_EQ (glyphs.size(), text.length());
    for (int i = 0; i < glyphs.size(); ++i)
    {
        if (text[i] == ' ')
            continue;
        juce::Path outline;
        font.getTypefacePtr()->getOutlineForGlyph (glyphs[i], outline);
        EXPECT_FALSE (outline.isEmpty()) << "character " << i;
    }

    auto image = probe::blank (600, 100);
    {
        juce::Graphics g (image);
        g.setColour (juce::Colours::black);
        g.setFont (font);
        g.drawSingleLineText (text, 10, baseline);
    }

    // Between the spaces around it, only the dot: small, and at the height of the font's middle dot.
    const auto dotIndex = text.indexOfChar (0xb7);
    const auto from = 10 + (int) std::ceil (offsets[dotIndex - 1] + 1.0f);
    const auto to = 10 + (int) std::floor (offsets[dotIndex + 2] - 1.0f);
    const auto dot = probe::boxOf (image, probe::inked, from, to);
    ASSERT_FALSE (dot.empty());
    const auto expectedSize = (kDotTop - kDotBottom) * height / kUnitsPerHeight; // 7.6 px
    EXPECT_LE (dot.height(), expectedSize + 2.0f);
    EXPECT_LE (dot.width(), expectedSize + 2.0f);
    const auto expectedCentre = (float) baseline - (kDotTop + kDotBottom) / 2.0f * height / kUnitsPerHeight;
    EXPECT_NEAR ((dot.top + dot.bottom + 1) / 2.0f, expectedCentre, 1.5f);

    // The whole label fits its measured width.
    const auto label = probe::boxOf (image, probe::inked);
    EXPECT_LE (label.right, 10 + (int) std::ceil (font.getStringWidthFloat (text)));
}

TEST (SansFont, TextWidthIsStableAndScalesWithHeight)
{
    const juce::String text = juce::String::fromUTF8 ("STUDIO A \xc2\xb7 BASS");

    const auto w20 = sansFont (20.0f).getStringWidthFloat (text);
    EXPECT_GT (w20, 100.0f);
    EXPECT_EQ (sansFont (20.0f).getStringWidthFloat (text), w20);
    EXPECT_NEAR (sansFont (40.0f).getStringWidthFloat (text), 2.0f * w20, 1e-3f * w20);
    EXPECT_NEAR (sansFont (9.0f).getStringWidthFloat (text), 0.45f * w20, 1e-3f * w20);

    // No extra spacing between letters: the width is the sum of the letters' widths.
    float sum = 0.0f;
    for (auto c : text)
        sum += sansFont (20.0f).getStringWidthFloat (juce::String::charToString (c));
    EXPECT_NEAR (w20, sum, 1e-3f * w20);
}

} // namespace

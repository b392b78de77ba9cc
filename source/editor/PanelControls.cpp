#include "editor/TolvaneEditor.h"

#include "ui/ScaledPictures.h"

namespace
{
// Press thresholds along a lever's travel. A two-position lever picks its side outside the middle fifth and
// flips inside it; the three-position LOAD lever splits its travel at these points.
constexpr double kTwoWayLow = 0.4;
constexpr double kTwoWayHigh = 0.6;
constexpr double kThreeWayLow = 0.36;
constexpr double kThreeWayHigh = 0.64;

// Draws rows [sourceY, sourceY + sourceHeight) of an image, full width, into an integer rectangle; smaller
// than the artwork, from a copy filtered down to that size.
void drawFrame (juce::Graphics& g, const juce::Image& image, int sourceY, int sourceHeight,
                juce::Rectangle<int> target)
{
    if (target.isEmpty() || sourceHeight <= 0)
        return;

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    wendrel::ui::drawPicturePart (g, image, { 0, sourceY, image.getWidth(), sourceHeight }, target.toFloat());
}
} // namespace

//==============================================================================
int TolvaneEditor::FilmKnob::frameIndex()
{
    if (numFrames <= 0)
        return 0;

    const auto proportion = valueToProportionOfLength (getValue());
    return juce::jlimit (0, numFrames - 1, juce::roundToInt (proportion * (numFrames - 1)));
}

void TolvaneEditor::FilmKnob::paint (juce::Graphics& g)
{
    if (! filmStrip.isValid() || numFrames <= 0)
        return;

    const auto frameHeight = filmStrip.getHeight() / numFrames;
    drawFrame (g, filmStrip, frameIndex() * frameHeight, frameHeight, getLocalBounds());
}

juce::String TolvaneEditor::FilmKnob::getTooltip()
{
    return turned ? juce::String() : juce::Slider::getTooltip();
}

void TolvaneEditor::FilmKnob::startTurning()
{
    turned = true;

    // a tip already up goes now rather than at its window's next look at the pointer
    if (auto* parent = getParentComponent())
        for (auto* child : parent->getChildren())
            if (auto* tipWindow = dynamic_cast<juce::TooltipWindow*> (child))
                tipWindow->hideTip();
}

void TolvaneEditor::FilmKnob::mouseEnter (const juce::MouseEvent& e)
{
    turned = false; // the next hover brings the tip back
    juce::Slider::mouseEnter (e);
}

void TolvaneEditor::FilmKnob::mouseDown (const juce::MouseEvent& e)
{
    startTurning();
    juce::Slider::mouseDown (e);
}

void TolvaneEditor::FilmKnob::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (isEnabled() && isScrollWheelEnabled())
        startTurning();

    juce::Slider::mouseWheelMove (e, wheel);
}

//==============================================================================
TolvaneEditor::BatToggle::BatToggle (juce::RangedAudioParameter& parameter, juce::Image imageToUse,
                                     int positions, juce::StringArray tooltipTexts, bool isVertical)
    : image (std::move (imageToUse)),
      numPositions (positions),
      vertical (isVertical),
      tooltips (std::move (tooltipTexts)),
      attachment (parameter,
                  [this] (float value) {
                      index = juce::jlimit (0, juce::jmax (0, numPositions - 1), juce::roundToInt (value));
                      repaint();
                  },
                  nullptr)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    attachment.sendInitialUpdate();
}

double TolvaneEditor::BatToggle::travelAt (juce::Point<int> position) const
{
    // a switch squeezed below two pixels divides by one instead of its size
    const auto w = getWidth() < 2 ? 1.0 : (double) getWidth();
    const auto h = getHeight() < 2 ? 1.0 : (double) getHeight();
    return vertical ? 1.0 - position.y / h : position.x / w;
}

int TolvaneEditor::BatToggle::pressedPosition (juce::Point<int> position, bool altDown) const
{
    if (altDown)
        return numPositions == 2 ? 0 : 1;

    const auto t = travelAt (position);

    if (numPositions == 2)
        return t < kTwoWayLow ? 0 : t > kTwoWayHigh ? 1 : 1 - index;

    return t < kThreeWayLow ? 0 : t > kThreeWayHigh ? 2 : 1;
}

int TolvaneEditor::BatToggle::hoveredPosition (juce::Point<int> position) const
{
    const auto t = travelAt (position);

    if (numPositions == 2)
        return t >= 0.5 ? 1 : 0;

    return t < kThreeWayLow ? 0 : t > kThreeWayHigh ? 2 : 1;
}

juce::String TolvaneEditor::BatToggle::tooltipAt (juce::Point<int> position) const
{
    return tooltips[hoveredPosition (position)]; // an index without an entry gives an empty text
}

juce::String TolvaneEditor::BatToggle::getTooltip()
{
    // the position under the mouse, not the one the lever is in
    const auto mouse = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition();
    return tooltipAt (getLocalPoint (nullptr, mouse).roundToInt());
}

void TolvaneEditor::BatToggle::mouseDown (const juce::MouseEvent& e)
{
    const auto wanted = pressedPosition (e.getPosition(), e.mods.isAltDown());

    // index follows through the attachment's callback; a press that changes nothing sends no gesture
    if (wanted != index)
        attachment.setValueAsCompleteGesture ((float) wanted);
}

void TolvaneEditor::BatToggle::paint (juce::Graphics& g)
{
    if (! image.isValid() || numPositions <= 0)
        return;

    const auto frameHeight = image.getHeight() / numPositions;
    const auto shown = juce::jlimit (0, numPositions - 1, index);
    drawFrame (g, image, shown * frameHeight, frameHeight, imageArea);
}

//==============================================================================
TolvaneEditor::TapeDisplay::TapeDisplay()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void TolvaneEditor::TapeDisplay::mouseUp (const juce::MouseEvent& e)
{
    // a press dragged off the tape and released elsewhere does nothing
    if (getLocalBounds().contains (e.getPosition()) && onClick != nullptr)
        onClick();
}

void TolvaneEditor::TapeDisplay::paint (juce::Graphics& g)
{
    if (! filmStrip.isValid() || numFrames <= 0)
        return;

    const auto frameHeight = filmStrip.getHeight() / numFrames;
    const auto shown = juce::jlimit (0, numFrames - 1, frame);
    drawFrame (g, filmStrip, shown * frameHeight, frameHeight, getLocalBounds());
}

//==============================================================================
TolvaneEditor::ClickArea::ClickArea()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void TolvaneEditor::ClickArea::mouseUp (const juce::MouseEvent& e)
{
    if (getLocalBounds().contains (e.getPosition()) && onClick != nullptr)
        onClick();
}

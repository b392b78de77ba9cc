#include "ui/WindowSize.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace wendrel
{
namespace
{
// Room kept free for the host's own title bar and toolbars above a plug-in window, in pixels.
constexpr double kHostChrome = 118.0;

// The default window takes at most this share of the usable screen...
constexpr double kScreenShare = 0.6;

// ...and is never smaller or larger than these fractions of the panel's design size.
constexpr double kMinDefaultScale = 0.7;
constexpr double kMaxDefaultScale = 1.0;

/** The height that matches a width at the base aspect ratio; an exact half goes to the even neighbour. */
int heightAtAspect (int width, int baseWidth, int baseHeight)
{
    if (baseWidth <= 0)
        return 0;

    return juce::roundToInt ((double) width * (double) baseHeight / (double) baseWidth);
}

bool containsHalfOpen (const juce::Rectangle<double>& area, juce::Point<int> p)
{
    const auto x = (double) p.x;
    const auto y = (double) p.y;
    return x >= area.getX() && y >= area.getY() && x < area.getRight() && y < area.getBottom();
}
} // namespace

const ScreenArea* WindowSize::displayFor (const std::vector<ScreenArea>& displays, juce::Point<int> position)
{
    for (const auto& d : displays)
        if (containsHalfOpen (d.totalArea, position))
            return &d;

    const ScreenArea* nearest = nullptr;
    auto best = std::numeric_limits<double>::infinity();

    for (const auto& d : displays)
    {
        const auto dx = d.totalArea.getCentreX() - (double) position.x;
        const auto dy = d.totalArea.getCentreY() - (double) position.y;
        const auto distance = std::hypot (dx, dy);

        if (distance <= best) // on a tie the later display wins
        {
            best = distance;
            nearest = &d;
        }
    }

    if (nearest != nullptr)
        return nearest;

    for (const auto& d : displays)
        if (d.isMain)
            return &d;

    return nullptr;
}

ScreenLayout WindowSize::desktopLayout()
{
    ScreenLayout layout;

    for (const auto& d : juce::Desktop::getInstance().getDisplays().displays)
        layout.displays.push_back ({ d.totalArea.toDouble(), d.userArea.toDouble(), d.isMain });

    layout.mouse = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().toDouble();
    return layout;
}

WindowSize::Extent WindowSize::usableScreen() const
{
    const auto layout = screens != nullptr ? screens() : ScreenLayout {};
    const juce::Point<int> mouse { juce::roundToInt (layout.mouse.x), juce::roundToInt (layout.mouse.y) };

    if (const auto* d = displayFor (layout.displays, mouse))
        return { juce::roundToInt (d->userArea.getWidth()), juce::roundToInt (d->userArea.getHeight()) };

    return { maxWidth, heightFor (maxWidth) };
}

int WindowSize::heightFor (int width) const
{
    // roundToInt sends an exact half to the even neighbour: 722 -> 446.5 -> 446
    return heightAtAspect (width, baseWidth, baseHeight);
}

int WindowSize::screenDefaultWidth() const
{
    const auto usable = usableScreen();
    const auto byHeight = (kScreenShare * usable.height - kHostChrome) / (double) baseHeight;
    const auto byWidth = kScreenShare * usable.width / (double) baseWidth;
    const auto scale = juce::jlimit (kMinDefaultScale, kMaxDefaultScale, std::min (byHeight, byWidth));
    return std::max (minWidth, juce::roundToInt (scale * baseWidth));
}

int WindowSize::clampedWidth (int wantedWidth) const
{
    const auto usable = usableScreen();
    const auto fitting = std::min ((double) baseWidth * (usable.height - kHostChrome) / (double) baseHeight,
                                   (double) usable.width);
    const auto fit = (int) fitting; // truncated toward zero, so the window never overhangs the screen
    const auto upper = fit < minWidth ? minWidth : std::min (maxWidth, fit);
    return wantedWidth < minWidth ? minWidth : std::min (upper, wantedWidth);
}

int WindowSize::initialWidth (int projectWidth) const
{
    if (projectWidth > 0)
        return clampedWidth (projectWidth);

    if (savedWidth > 0)
        return clampedWidth (savedWidth);

    return screenDefaultWidth();
}

void WindowSize::attach (int projectWidth)
{
    if (owner == nullptr)
        return;

    if (auto* editor = dynamic_cast<juce::AudioProcessorEditor*> (owner))
    {
        constrainer = std::make_shared<CornerConstrainer> (*owner, baseWidth, baseHeight);
        constrainer->setSizeLimits (minWidth, heightFor (minWidth), maxWidth, heightFor (maxWidth));
        constrainer->setFixedAspectRatio ((double) baseWidth / (double) baseHeight);
        editor->setConstrainer (constrainer.get());
        editor->setResizable (true, true);
    }

    const auto w = initialWidth (projectWidth);
    owner->setSize (w, heightFor (w));
    armed = true;
}

int WindowSize::widthToRemember() const
{
    if (owner == nullptr)
        return 0;

    const auto current = owner->getWidth();
    const auto expected = savedWidth > 0 ? clampedWidth (savedWidth) : screenDefaultWidth();
    return current == expected ? 0 : current;
}

//==============================================================================
CornerConstrainer::CornerConstrainer (juce::Component& ownerToResize, int designWidth, int designHeight)
    : owner (ownerToResize), baseWidth (designWidth), baseHeight (designHeight)
{
}

void CornerConstrainer::resizeStart()
{
    dragStart = owner.getBounds();
}

void CornerConstrainer::resizeEnd()
{
    dragStart.reset();
}

void CornerConstrainer::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                                     const juce::Rectangle<int>& limits, bool isStretchingTop,
                                     bool isStretchingLeft, bool isStretchingBottom, bool isStretchingRight)
{
    // only the corner drags the bottom right edges between a press and its release
    if (! dragStart || isStretchingTop || isStretchingLeft || ! isStretchingBottom || ! isStretchingRight
        || baseWidth <= 0 || baseHeight <= 0)
    {
        juce::ComponentBoundsConstrainer::checkBounds (bounds, previousBounds, limits, isStretchingTop,
                                                       isStretchingLeft, isStretchingBottom, isStretchingRight);
        return;
    }

    // the frame of a window of its own around the owner, if it has one
    const auto frameWidth = previousBounds.getWidth() - owner.getWidth();
    const auto frameHeight = previousBounds.getHeight() - owner.getHeight();

    // how far the pointer has moved since the press, each way
    const auto dx = bounds.getWidth() - frameWidth - dragStart->getWidth();
    const auto dy = bounds.getHeight() - frameHeight - dragStart->getHeight();

    const auto wanted = std::abs (dx) >= std::abs (dy)
                          ? dragStart->getWidth() + dx
                          : juce::roundToInt ((double) (dragStart->getHeight() + dy) * baseWidth / baseHeight);
    const auto width = juce::jlimit (getMinimumWidth(), getMaximumWidth(), wanted);

    // the top left corner stays where it is
    bounds = { previousBounds.getX(), previousBounds.getY(), width + frameWidth,
               heightAtAspect (width, baseWidth, baseHeight) + frameHeight };
}

} // namespace wendrel

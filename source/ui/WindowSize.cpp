#include "ui/WindowSize.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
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
    if (baseWidth <= 0)
        return 0;

    // roundToInt sends an exact half to the even neighbour: 722 -> 446.5 -> 446
    return juce::roundToInt ((double) width * (double) baseHeight / (double) baseWidth);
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
        editor->setResizable (true, true);

        if (auto* constrainer = editor->getConstrainer())
            constrainer->setFixedAspectRatio ((double) baseWidth / (double) baseHeight);

        editor->setResizeLimits (minWidth, heightFor (minWidth), maxWidth, heightFor (maxWidth));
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

} // namespace wendrel

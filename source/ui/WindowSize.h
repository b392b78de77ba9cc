#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace wendrel
{

/** One display as the sizing rules see it: its whole area, the part left to windows (without menu bar and
    dock), and whether the system calls it the main display. Desktop coordinates. */
struct ScreenArea
{
    juce::Rectangle<double> totalArea;
    juce::Rectangle<double> userArea;
    bool isMain = false;
};

/** The displays, in the desktop's order, and the mouse pointer at one moment. */
struct ScreenLayout
{
    std::vector<ScreenArea> displays;
    juce::Point<double> mouse;
};

/** The editor's resize limits at the panel's fixed aspect ratio. A drag of the editor's own resize corner
    follows the larger of the pointer's horizontal and vertical movements, so a drag straight up or down
    resizes as well as one to the side; every other resize (the host's, a window frame's) keeps the
    framework's rules. */
class CornerConstrainer : public juce::ComponentBoundsConstrainer
{
public:
    CornerConstrainer (juce::Component& owner, int baseWidth, int baseHeight);

    void resizeStart() override;
    void resizeEnd() override;
    void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                      const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                      bool isStretchingBottom, bool isStretchingRight) override;

private:
    juce::Component& owner;
    int baseWidth, baseHeight;
    std::optional<juce::Rectangle<int>> dragStart; // the owner's bounds when the corner was pressed
};

/** How large the editor opens and how far it may be resized: the width remembered in the host project, else
    the user's saved default, else a width derived from the usable screen; always within the limits and at the
    panel's aspect ratio. A plain record owned by the editor; message thread only.
*/
struct WindowSize
{
    struct Extent
    {
        int width = 0;
        int height = 0;
    };

    juce::Component* owner = nullptr; // the editor whose size is managed
    juce::String productName;         // preferences section of the saved default width
    int baseWidth = 912;              // design size of the panel
    int baseHeight = 564;
    int minWidth = 608;
    int maxWidth = 1520;
    int savedWidth = 0;               // the user's saved default width, 0 = none
    bool armed = false;               // set once the initial size is applied

    /** Where the rules look for displays and the pointer: the desktop, unless a caller supplies another. */
    std::function<ScreenLayout()> screens = desktopLayout;

    /** The limits and aspect ratio the owner is resized within, from `attach` on. */
    std::shared_ptr<CornerConstrainer> constrainer;

    /** Width and height of the usable area of the display the mouse pointer is on. */
    Extent usableScreen() const;

    int screenDefaultWidth() const;
    int clampedWidth (int wantedWidth) const;
    int heightFor (int width) const;
    int initialWidth (int projectWidth) const;

    /** Makes the owner resizable at the fixed aspect ratio within the limits and gives it its first size. */
    void attach (int projectWidth);

    /** The width a host project should keep: 0 when the owner is at the size it would open at anyway. */
    int widthToRemember() const;

    /** The display that holds the point, else the one whose centre is nearest, else the main one. */
    static const ScreenArea* displayFor (const std::vector<ScreenArea>& displays, juce::Point<int> position);

    /** The desktop's displays and the current mouse position. */
    static ScreenLayout desktopLayout();
};

} // namespace wendrel

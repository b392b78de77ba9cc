// orva-lv2-turtle: writes the LV2 bundle's Turtle (manifest, ports, presets, UI) next to the built
// binary, from the same port table and parameter layout the plug-in runs with.
//   orva-lv2-turtle BUNDLE_DIR

#include <cstdio>

#include <juce_gui_basics/juce_gui_basics.h>

#include "lv2/Lv2Turtle.h"

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fputs("usage: orva-lv2-turtle BUNDLE_DIR\n", stderr);
        return 2;
    }
    const juce::ScopedJuceInitialiser_GUI juce;
    const juce::File bundle(juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]));
    if (! tolvane::lv2::turtle::writeBundle(bundle))
    {
        std::fprintf(stderr, "orva-lv2-turtle: cannot write the Turtle files into %s\n", bundle.getFullPathName().toRawUTF8());
        return 1;
    }
    return 0;
}

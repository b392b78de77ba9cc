#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace wendrel::surface
{

/** Per-user preferences that outlive every host project (box colour, default window width, tooltips).

    One small XML file per product, in a folder named after the maker: on Linux in the user's configuration
    folder ($XDG_CONFIG_HOME, else ~/.config), on macOS in ~/Library/Application Support, on Windows in the
    roaming application data. Every call opens the file anew, does its one thing and closes it again, so two
    plug-in instances (or two processes) never work on stale copies; a missing, unreadable or malformed file
    reads as empty and every key yields its fallback. Message thread only.
*/
class Prefs
{
public:
    Prefs() = delete;

    /** Where and how the file of one section (the product name) is kept. */
    static juce::PropertiesFile::Options options (const juce::String& section);

    /** The file of one section. */
    static juce::File file (const juce::String& section);

    /** Where releases before this one kept the file: on Linux a visible folder in the home folder
        (~/Wendrel DSP); nowhere else (an empty file) on other systems. */
    static juce::File formerFile (const juce::String& section);

    static int getInt (const juce::String& section, const juce::String& key, int fallback);
    static bool getBool (const juce::String& section, const juce::String& key, bool fallback);

    /** Stores the value as text under the key and writes the file at once, but only when that changed it. */
    static void set (const juce::String& section, const juce::String& key, const juce::var& value);

private:
    /** The file to use now. A file found at the former place while the new one does not exist is moved over
        first, so a user's choices survive the move; where it cannot be moved it is used where it lies. */
    static juce::File locate (const juce::String& section);
};

} // namespace wendrel::surface

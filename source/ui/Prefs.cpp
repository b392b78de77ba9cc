#include "ui/Prefs.h"

#include <cstdlib>

namespace wendrel::surface
{
namespace
{
constexpr auto kMakerFolder = "Wendrel DSP";

#if JUCE_LINUX || JUCE_BSD
/** The user's configuration folder: $XDG_CONFIG_HOME when it holds an absolute path, else ~/.config. */
juce::File configHome()
{
    const juce::String configured (std::getenv ("XDG_CONFIG_HOME"));

    // a relative or empty setting is not valid and is ignored
    if (configured.startsWithChar ('/'))
        return juce::File (configured);

    return juce::File ("~/.config");
}
#endif
} // namespace

juce::PropertiesFile::Options Prefs::options (const juce::String& section)
{
    juce::PropertiesFile::Options o;
    o.applicationName = section;
    o.filenameSuffix = ".settings";
    o.folderName = kMakerFolder;
    o.osxLibrarySubFolder = "Application Support";
    o.commonToAllUsers = false;
    o.ignoreCaseOfKeyNames = false;
    o.doNotSave = false;
    o.millisecondsBeforeSaving = 3000; // never waited for: set() saves before the file object goes away
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    o.processLock = nullptr;
    return o;
}

juce::File Prefs::file (const juce::String& section)
{
#if JUCE_LINUX || JUCE_BSD
    // JUCE would put the maker's folder straight into the home folder; desktop programs keep theirs here
    const auto o = options (section);
    return configHome().getChildFile (o.folderName).getChildFile (o.applicationName + o.filenameSuffix);
#else
    return options (section).getDefaultFile();
#endif
}

juce::File Prefs::formerFile (const juce::String& section)
{
#if JUCE_LINUX || JUCE_BSD
    return options (section).getDefaultFile(); // ~/Wendrel DSP/<section>.settings
#else
    juce::ignoreUnused (section);
    return {};
#endif
}

juce::File Prefs::locate (const juce::String& section)
{
    const auto target = file (section);
    const auto former = formerFile (section);

    if (former == juce::File() || former == target || target.exists() || ! former.existsAsFile())
        return target;

    if (! target.getParentDirectory().createDirectory().wasOk() || ! former.moveFileTo (target))
        return former; // the user's choices stay readable, and writable, where they are

    // the maker's old folder goes too once nothing else is left in it; a link to a folder stays
    const auto folder = former.getParentDirectory();

    if (folder.isDirectory() && ! folder.isSymbolicLink()
        && folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0)
        folder.deleteFile();

    return target;
}

int Prefs::getInt (const juce::String& section, const juce::String& key, int fallback)
{
    const juce::PropertiesFile props (locate (section), options (section));
    return props.getIntValue (key, fallback);
}

bool Prefs::getBool (const juce::String& section, const juce::String& key, bool fallback)
{
    const juce::PropertiesFile props (locate (section), options (section));
    return props.getBoolValue (key, fallback);
}

void Prefs::set (const juce::String& section, const juce::String& key, const juce::var& value)
{
    if (key.isEmpty())
        return;

    juce::PropertiesFile props (locate (section), options (section));
    props.setValue (key, value); // marks the file dirty only when the stored text changes

    // A failed write is ignored: the caller keeps its new value in memory.
    props.saveIfNeeded();
    props.setNeedsToBeSaved (false);
}

} // namespace wendrel::surface

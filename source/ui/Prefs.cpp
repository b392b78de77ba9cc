#include "ui/Prefs.h"

namespace wendrel::surface
{

juce::PropertiesFile::Options Prefs::options (const juce::String& section)
{
    juce::PropertiesFile::Options o;
    o.applicationName = section;
    o.filenameSuffix = ".settings";
    o.folderName = "Wendrel DSP";
    o.osxLibrarySubFolder = "Application Support";
    o.commonToAllUsers = false;
    o.ignoreCaseOfKeyNames = false;
    o.doNotSave = false;
    o.millisecondsBeforeSaving = 3000; // never waited for: set() saves before the file object goes away
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    o.processLock = nullptr;
    return o;
}

int Prefs::getInt (const juce::String& section, const juce::String& key, int fallback)
{
    const juce::PropertiesFile file (options (section));
    return file.getIntValue (key, fallback);
}

bool Prefs::getBool (const juce::String& section, const juce::String& key, bool fallback)
{
    const juce::PropertiesFile file (options (section));
    return file.getBoolValue (key, fallback);
}

void Prefs::set (const juce::String& section, const juce::String& key, const juce::var& value)
{
    if (key.isEmpty())
        return;

    juce::PropertiesFile file (options (section));
    file.setValue (key, value); // marks the file dirty only when the stored text changes

    // A failed write is ignored: the caller keeps its new value in memory.
    file.saveIfNeeded();
    file.setNeedsToBeSaved (false);
}

} // namespace wendrel::surface

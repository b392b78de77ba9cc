#include "ui/Prefs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>

namespace
{
using wendrel::surface::Prefs;

constexpr auto kProduct = "Orva DI";

// Each test runs with HOME pointing into a fresh temporary folder, so the user's real preferences are never
// touched and every test starts without a file.
class PrefsInTemporaryHome : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const char* previous = std::getenv ("HOME"))
            savedHome = previous;

        home = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("orva-prefs-home", {});
        ASSERT_TRUE (home.createDirectory().wasOk());
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override
    {
        if (savedHome)
            ::setenv ("HOME", savedHome->c_str(), 1);
        else
            ::unsetenv ("HOME");

        home.deleteRecursively();
    }

    juce::File settingsFile() const { return Prefs::options (kProduct).getDefaultFile(); }

    void writeSettings (const juce::String& text) const
    {
        ASSERT_TRUE (settingsFile().getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (settingsFile().replaceWithText (text));
    }

    juce::File home;
    std::optional<std::string> savedHome;
};

TEST_F (PrefsInTemporaryHome, FileLiesInTheMakersFolderUnderHome)
{
#if JUCE_LINUX || JUCE_BSD
    EXPECT_EQ (settingsFile(), home.getChildFile ("Wendrel DSP").getChildFile ("Orva DI.settings"));
#elif JUCE_MAC
    EXPECT_EQ (settingsFile(), home.getChildFile ("Library/Application Support/Wendrel DSP/Orva DI.settings"));
#endif
    const auto o = Prefs::options (kProduct);
    EXPECT_EQ (o.storageFormat, juce::PropertiesFile::storeAsXML);
    EXPECT_FALSE (o.commonToAllUsers);
    EXPECT_FALSE (o.ignoreCaseOfKeyNames);
    EXPECT_EQ (o.processLock, nullptr);
}

TEST_F (PrefsInTemporaryHome, AbsentFileReadsFallbacksAndWritesNothing)
{
    EXPECT_EQ (Prefs::getInt (kProduct, "colour", 0), 0);
    EXPECT_EQ (Prefs::getInt (kProduct, "windowWidth", 0), 0);
    EXPECT_TRUE (Prefs::getBool (kProduct, "tooltips", true));
    EXPECT_EQ (Prefs::getInt (kProduct, "colour", 3), 3);
    EXPECT_FALSE (Prefs::getBool (kProduct, "tooltips", false));

    EXPECT_FALSE (settingsFile().exists());
    EXPECT_FALSE (settingsFile().getParentDirectory().exists());
}

TEST_F (PrefsInTemporaryHome, ValuesRoundTripThroughTheFile)
{
    Prefs::set (kProduct, "colour", 2);
    Prefs::set (kProduct, "windowWidth", 1040);
    Prefs::set (kProduct, "tooltips", false);
    Prefs::set ("Another Product", "colour", 3);

    EXPECT_EQ (Prefs::getInt (kProduct, "colour", 0), 2);
    EXPECT_EQ (Prefs::getInt (kProduct, "windowWidth", 0), 1040);
    EXPECT_FALSE (Prefs::getBool (kProduct, "tooltips", true));
    EXPECT_EQ (Prefs::getInt ("Another Product", "colour", 0), 3);

    // The file is the plain XML layout: a PROPERTIES root with one VALUE per key.
    const auto xml = juce::parseXML (settingsFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("PROPERTIES"));
    std::map<juce::String, juce::String> values;
    for (auto* e : xml->getChildWithTagNameIterator ("VALUE"))
        values[e->getStringAttribute ("name")] = e->getStringAttribute ("val");
    EXPECT_EQ (values.size(), 3u);
    EXPECT_EQ (values["colour"], "2");
    EXPECT_EQ (values["windowWidth"], "1040");
    EXPECT_EQ (values["tooltips"], "0");

    // Later writes of other keys keep what is there.
    Prefs::set (kProduct, "colour", 1);
    EXPECT_EQ (Prefs::getInt (kProduct, "colour", 0), 1);
    EXPECT_EQ (Prefs::getInt (kProduct, "windowWidth", 0), 1040);
    EXPECT_FALSE (Prefs::getBool (kProduct, "tooltips", true));
}

TEST_F (PrefsInTemporaryHome, SetWritesOnlyWhenTheValueChanges)
{
    // Laid out by hand, unlike anything the writer produces, so any rewrite shows.
    const juce::String handWritten = "<PROPERTIES>  <VALUE name=\"colour\" val=\"2\"/>"
                                     "<VALUE name=\"tooltips\" val=\"1\"/>  </PROPERTIES>";
    writeSettings (handWritten);

    Prefs::set (kProduct, "colour", 2);
    Prefs::set (kProduct, "tooltips", true);
    EXPECT_EQ (settingsFile().loadFileAsString(), handWritten);

    Prefs::set (kProduct, "colour", 3);
    EXPECT_NE (settingsFile().loadFileAsString(), handWritten);
    EXPECT_EQ (Prefs::getInt (kProduct, "colour", 0), 3);
    EXPECT_TRUE (Prefs::getBool (kProduct, "tooltips", false));
}

TEST_F (PrefsInTemporaryHome, DamagedFileReadsEmptyAndIsReplacedByTheNextWrite)
{
    struct Damage
    {
        const char* what;
        const char* text;
    };
    constexpr Damage cases[] = {
        { "truncated", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"colour\" val=\"2\"/>\n  <VALUE name=\"windowWi" },
        { "cut before the closing tag", "<PROPERTIES><VALUE name=\"colour\" val=\"2\"/>" },
        { "another document", "<SETTINGS><VALUE name=\"colour\" val=\"2\"/></SETTINGS>" },
        { "not XML", "colour = 2\nwindowWidth = 1000\n" },
        { "empty", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        writeSettings (c.text);

        EXPECT_EQ (Prefs::getInt (kProduct, "colour", 0), 0);
        EXPECT_EQ (Prefs::getInt (kProduct, "windowWidth", 0), 0);
        EXPECT_TRUE (Prefs::getBool (kProduct, "tooltips", true));

        Prefs::set (kProduct, "windowWidth", 760);
        const auto xml = juce::parseXML (settingsFile());
        ASSERT_NE (xml, nullptr);
        EXPECT_TRUE (xml->hasTagName ("PROPERTIES"));
        EXPECT_EQ (Prefs::getInt (kProduct, "windowWidth", 0), 760);
        EXPECT_EQ (Prefs::getInt (kProduct, "colour", 0), 0);
    }
}

TEST_F (PrefsInTemporaryHome, BinaryGarbageReadsEmpty)
{
    juce::MemoryBlock garbage (512);
    juce::Random random (7);
    auto* bytes = static_cast<juce::uint8*> (garbage.getData());
    for (size_t i = 0; i < garbage.getSize(); ++i)
        bytes[i] = (juce::uint8) random.nextInt (256);
    bytes[0] = 0x1f; // never the binary layout's magic number
    ASSERT_TRUE (settingsFile().getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (settingsFile().replaceWithData (garbage.getData(), garbage.getSize()));

    EXPECT_EQ (Prefs::getInt (kProduct, "colour", 0), 0);
    EXPECT_TRUE (Prefs::getBool (kProduct, "tooltips", true));

    Prefs::set (kProduct, "colour", 1);
    EXPECT_EQ (Prefs::getInt (kProduct, "colour", 0), 1);
}

TEST_F (PrefsInTemporaryHome, XmlSpecialCharactersSurvive)
{
    const juce::String key = "a<b>&\"c\" 'd'";
    const juce::String value = "Tom & \"Jerry\" <1> 'x' &amp;";
    const juce::String markup = "<b class=\"x\">bold &amp; more</b>";

    Prefs::set (kProduct, key, value);
    Prefs::set (kProduct, "markup", markup);
    Prefs::set (kProduct, "colour", 2);

    const juce::PropertiesFile file (Prefs::options (kProduct));
    EXPECT_EQ (file.getValue (key), value);
    EXPECT_EQ (file.getValue ("markup"), markup);
    EXPECT_EQ (Prefs::getInt (kProduct, "colour", 0), 2);
    EXPECT_NE (juce::parseXML (settingsFile()), nullptr);
}

TEST_F (PrefsInTemporaryHome, UnwritableLocationFailsSilently)
{
    // A plain file where the maker's folder should be: nothing can be saved.
    ASSERT_TRUE (home.getChildFile ("Wendrel DSP").replaceWithText ("in the way"));

    Prefs::set (kProduct, "colour", 2);
    EXPECT_EQ (Prefs::getInt (kProduct, "colour", 0), 0);
    EXPECT_TRUE (home.getChildFile ("Wendrel DSP").existsAsFile());
}

TEST_F (PrefsInTemporaryHome, EmptyKeyIsIgnored)
{
    Prefs::set (kProduct, "", 5);
    EXPECT_FALSE (settingsFile().exists());
}

} // namespace

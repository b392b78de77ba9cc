/*
 * Checks a preferences store that keeps each product's values in an XML settings file of its own.
 * The fixture redirects the environment to an empty home folder, and the tests then store values
 * through Prefs::set or plant a file by hand. Results are read back through Prefs, which looks up
 * the location again on each use, or from the file itself. The cases cover where the file lies,
 * moving it from its former place, damaged content and places that can't be written. Environment
 * variables belong to the whole process, so these tests must not run on parallel threads.
 */
#include "ui/Prefs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace
{
using wendrel::surface::Prefs;

// Also the file's base name: the tests below expect "Orva DI.settings".
constexpr auto kProduct = "Orva DI";

/** Sets an environment variable for a scope, or clears it for a null value; puts back what was there. */
struct ScopedEnvironment
{
    ScopedEnvironment (const char* variableName, const char* value) : name (variableName)
    {
        // Copied into a string before the variable changes, because setenv or unsetenv may
        // invalidate the pointer getenv returned.
        if (const char* previous = std::getenv (name))
            saved = previous;

        if (value != nullptr)
            ::setenv (name, value, 1);
        else
            ::unsetenv (name);
    }

    ~ScopedEnvironment()
    {
        // An empty optional means the variable was not set, which differs from set but empty; each
        // is put back as it was.
        if (saved)
            ::setenv (name, saved->c_str(), 1);
        else
            ::unsetenv (name);
    }

    // The pointer is kept, not the text, so the name must outlive this object. String literals do.
    const char* name;
    std::optional<std::string> saved;
};

// Each test runs with HOME pointing into a fresh temporary folder and no XDG_CONFIG_HOME, so the user's real
// preferences are never touched and every test starts without a file.
class PrefsInTemporaryHome : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Picks a name not yet in use, so a folder left by an interrupted run can't supply old
        // settings.
        home = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("orva-prefs-home", {});
        // If this fails, SetUp returns with HOME unchanged, and GoogleTest skips the test body.
        ASSERT_TRUE (home.createDirectory().wasOk());
        homeVariable.emplace ("HOME", home.getFullPathName().toRawUTF8());
    }

    void TearDown() override
    {
        // HOME is put back first, so it doesn't point at a deleted folder.
        homeVariable.reset();
        home.deleteRecursively();
    }

    // Worked out afresh on every call, so it follows an environment variable changed in the middle
    // of a test.
    juce::File settingsFile() const { return Prefs::file (kProduct); }

    void writeSettings (const juce::String& text) const
    {
        // A failed ASSERT leaves this helper but not the test that called it; the test goes on
        // with the failure recorded.
        ASSERT_TRUE (settingsFile().getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (settingsFile().replaceWithText (text));
    }

    juce::File home;
    // Cleared when the fixture is constructed, before SetUp. HOME needs an optional instead, as
    // its value isn't known until SetUp has made the folder.
    ScopedEnvironment configVariable { "XDG_CONFIG_HOME", nullptr };
    std::optional<ScopedEnvironment> homeVariable;
};

TEST_F (PrefsInTemporaryHome, FileLiesInTheUsersConfigurationFolder)
{
#if JUCE_LINUX || JUCE_BSD
    EXPECT_EQ (settingsFile(), home.getChildFile (".config/Wendrel DSP/Orva DI.settings"));
    // The former place is directly under the home folder, without .config.
    EXPECT_EQ (Prefs::formerFile (kProduct), home.getChildFile ("Wendrel DSP/Orva DI.settings"));

    // XDG_CONFIG_HOME moves it when it holds an absolute path; a relative one is not valid and is ignored
    const auto elsewhere = home.getChildFile ("elsewhere");
    {
        // Nested inside the fixture's own override: at the closing brace the variable returns to
        // unset, not to the user's value.
        const ScopedEnvironment configured ("XDG_CONFIG_HOME", elsewhere.getFullPathName().toRawUTF8());
        EXPECT_EQ (settingsFile(), elsewhere.getChildFile ("Wendrel DSP/Orva DI.settings"));
        // Neither folder under the new location exists yet, so this write has to create both.
        Prefs::set (kProduct, "colour", 3);
        EXPECT_TRUE (elsewhere.getChildFile ("Wendrel DSP/Orva DI.settings").existsAsFile());
    }
    // Empty and relative values both fall back to .config under HOME.
    for (const char* invalid : { "", "relative/config" })
    {
        const ScopedEnvironment configured ("XDG_CONFIG_HOME", invalid);
        EXPECT_EQ (settingsFile(), home.getChildFile (".config/Wendrel DSP/Orva DI.settings")) << invalid;
    }
#elif JUCE_MAC
    EXPECT_EQ (settingsFile(), home.getChildFile ("Library/Application Support/Wendrel DSP/Orva DI.settings"));
    // There is no former place on macOS, which an empty File expresses.
    EXPECT_EQ (Prefs::formerFile (kProduct), juce::File());
#endif
    const auto o = Prefs::options (kProduct);
    EXPECT_EQ (o.storageFormat, juce::PropertiesFile::storeAsXML);
    EXPECT_FALSE (o.commonToAllUsers);
    // Key names are case-sensitive: "colour" and "Colour" would be two entries.
    EXPECT_FALSE (o.ignoreCaseOfKeyNames);
    EXPECT_EQ (o.processLock, nullptr);
}

#if JUCE_LINUX || JUCE_BSD
// An update finds the file of an earlier release in ~/Wendrel DSP: the first use moves it, choices and all.
TEST_F (PrefsInTemporaryHome, FormerFileIsMovedOnceWithTheUsersChoices)
{
    const auto former = Prefs::formerFile (kProduct);
    const juce::String choices = "<PROPERTIES><VALUE name=\"colour\" val=\"2\"/>"
                                 "<VALUE name=\"windowWidth\" val=\"1040\"/><VALUE name=\"tooltips\" val=\"0\"/></PROPERTIES>";
    ASSERT_TRUE (former.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (former.replaceWithText (choices));

    // This first read triggers the move, so it must come before the checks on the two locations.
    EXPECT_EQ (Prefs::getInt (kProduct, "colour", 0), 2);
    EXPECT_EQ (settingsFile().loadFileAsString(), choices); // moved as it was, not rewritten
    EXPECT_FALSE (former.exists());
    EXPECT_FALSE (former.getParentDirectory().exists()); // nothing else was in the maker's old folder
    EXPECT_EQ (Prefs::getInt (kProduct, "windowWidth", 0), 1040);
    EXPECT_FALSE (Prefs::getBool (kProduct, "tooltips", true));

    // a file an older release writes there afterwards is not read over the moved one
    ASSERT_TRUE (former.getParentDirectory().createDirectory().wasOk());
    // The late file says colour 1 and the moved one 2. Reading 2 after another write shows that
    // the current file wins, and the late file is neither merged nor deleted.
    ASSERT_TRUE (former.replaceWithText ("<PROPERTIES><VALUE name=\"colour\" val=\"1\"/></PROPERTIES>"));
    Prefs::set (kProduct, "windowWidth", 700);
    EXPECT_EQ (Prefs::getInt (kProduct, "colour", 0), 2);
    EXPECT_TRUE (former.existsAsFile());
}

// Covers both limits of the move: the old folder is removed only when nothing else is in it, and a
// failed move must not lose the user's choices.
TEST_F (PrefsInTemporaryHome, FormerFolderWithOtherFilesStaysAndAnUnmovableFileIsUsedInPlace)
{
    const auto former = Prefs::formerFile (kProduct);
    ASSERT_TRUE (former.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (former.replaceWithText ("<PROPERTIES><VALUE name=\"colour\" val=\"3\"/></PROPERTIES>"));
    const auto neighbour = former.getSiblingFile ("Another Product.settings");
    ASSERT_TRUE (neighbour.replaceWithText ("<PROPERTIES/>"));

    // a plain file where the configuration folder should be: nothing can move there
    ASSERT_TRUE (home.getChildFile (".config").replaceWithText ("in the way"));
    // The move fails here, so the 3 has to come from the former file, and the write that follows
    // has to land there too.
    EXPECT_EQ (Prefs::getInt (kProduct, "colour", 0), 3);
    Prefs::set (kProduct, "windowWidth", 760);
    EXPECT_EQ (Prefs::getInt (kProduct, "windowWidth", 0), 760);
    EXPECT_TRUE (former.existsAsFile());

    // once the folder can be made, the file moves and the other product's file stays where it is
    ASSERT_TRUE (home.getChildFile (".config").deleteFile());
    // This read retries the move, now with success. The 760 written to the former file must come
    // along with it.
    EXPECT_EQ (Prefs::getInt (kProduct, "windowWidth", 0), 760);
    EXPECT_TRUE (settingsFile().existsAsFile());
    EXPECT_FALSE (former.exists());
    EXPECT_TRUE (neighbour.existsAsFile());
}
#endif

// Asking for the same key with different fallbacks shows that the answer is the caller's fallback
// and that no earlier one was remembered.
TEST_F (PrefsInTemporaryHome, AbsentFileReadsFallbacksAndWritesNothing)
{
    EXPECT_EQ (Prefs::getInt (kProduct, "colour", 0), 0);
    EXPECT_EQ (Prefs::getInt (kProduct, "windowWidth", 0), 0);
    EXPECT_TRUE (Prefs::getBool (kProduct, "tooltips", true));
    EXPECT_EQ (Prefs::getInt (kProduct, "colour", 3), 3);
    EXPECT_FALSE (Prefs::getBool (kProduct, "tooltips", false));

    EXPECT_FALSE (settingsFile().exists());
    // Reading must not create the folder either, let alone the file.
    EXPECT_FALSE (settingsFile().getParentDirectory().exists());
}

TEST_F (PrefsInTemporaryHome, ValuesRoundTripThroughTheFile)
{
    Prefs::set (kProduct, "colour", 2);
    Prefs::set (kProduct, "windowWidth", 1040);
    Prefs::set (kProduct, "tooltips", false);
    // Uses the same key under another product name; it must change neither this product's colour
    // nor the count of three entries below.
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
    // A bool is stored as a number: false becomes "0".
    EXPECT_EQ (values["tooltips"], "0");

    // Later writes of other keys keep what is there.
    Prefs::set (kProduct, "colour", 1);
    EXPECT_EQ (Prefs::getInt (kProduct, "colour", 0), 1);
    EXPECT_EQ (Prefs::getInt (kProduct, "windowWidth", 0), 1040);
    EXPECT_FALSE (Prefs::getBool (kProduct, "tooltips", true));
}

// Compares the whole text of the file, so even a rewrite with the same values would be noticed.
TEST_F (PrefsInTemporaryHome, SetWritesOnlyWhenTheValueChanges)
{
    // Laid out by hand, unlike anything the writer produces, so any rewrite shows.
    const juce::String handWritten = "<PROPERTIES>  <VALUE name=\"colour\" val=\"2\"/>"
                                     "<VALUE name=\"tooltips\" val=\"1\"/>  </PROPERTIES>";
    writeSettings (handWritten);

    // Both values equal what the file holds, so neither call may touch it.
    Prefs::set (kProduct, "colour", 2);
    Prefs::set (kProduct, "tooltips", true);
    EXPECT_EQ (settingsFile().loadFileAsString(), handWritten);

    Prefs::set (kProduct, "colour", 3);
    EXPECT_NE (settingsFile().loadFileAsString(), handWritten);
    EXPECT_EQ (Prefs::getInt (kProduct, "colour", 0), 3);
    // The rewrite for colour must keep the tooltips entry that was in the hand-written file.
    EXPECT_TRUE (Prefs::getBool (kProduct, "tooltips", false));
}

TEST_F (PrefsInTemporaryHome, DamagedFileReadsEmptyAndIsReplacedByTheNextWrite)
{
    struct Damage
    {
        const char* what;
        const char* text;
    };
    // The first three texts contain a complete colour entry of 2, yet the reads below expect the
    // fallback: nothing is salvaged from a file that doesn't parse or has another root element.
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
        // Replaces the valid file that the previous case left behind, so each case starts from its
        // own damage.
        writeSettings (c.text);

        EXPECT_EQ (Prefs::getInt (kProduct, "colour", 0), 0);
        EXPECT_EQ (Prefs::getInt (kProduct, "windowWidth", 0), 0);
        EXPECT_TRUE (Prefs::getBool (kProduct, "tooltips", true));

        Prefs::set (kProduct, "windowWidth", 760);
        const auto xml = juce::parseXML (settingsFile());
        ASSERT_NE (xml, nullptr);
        EXPECT_TRUE (xml->hasTagName ("PROPERTIES"));
        EXPECT_EQ (Prefs::getInt (kProduct, "windowWidth", 0), 760);
        // Still the fallback: the new file is built from nothing, and the damaged file's colour
        // doesn't reappear.
        EXPECT_EQ (Prefs::getInt (kProduct, "colour", 0), 0);
    }
}

TEST_F (PrefsInTemporaryHome, BinaryGarbageReadsEmpty)
{
    juce::MemoryBlock garbage (512);
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    juce::Random random (7);
    auto* bytes = static_cast<juce::uint8*> (garbage.getData());
    for (size_t i = 0; i < garbage.getSize(); ++i)
        bytes[i] = (juce::uint8) random.nextInt (256);
    bytes[0] = 0x1f; // never the binary layout's magic number
    // Written as raw data because writeSettings takes text, which can't carry arbitrary bytes.
    ASSERT_TRUE (settingsFile().getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (settingsFile().replaceWithData (garbage.getData(), garbage.getSize()));

    EXPECT_EQ (Prefs::getInt (kProduct, "colour", 0), 0);
    EXPECT_TRUE (Prefs::getBool (kProduct, "tooltips", true));

    Prefs::set (kProduct, "colour", 1);
    EXPECT_EQ (Prefs::getInt (kProduct, "colour", 0), 1);
}

TEST_F (PrefsInTemporaryHome, XmlSpecialCharactersSurvive)
{
    // The key contains all five characters that XML escapes. The value also ends in a literal
    // "&amp;", which must come back as those five characters and not as a single ampersand.
    const juce::String key = "a<b>&\"c\" 'd'";
    const juce::String value = "Tom & \"Jerry\" <1> 'x' &amp;";
    // This value is itself well-formed XML, and it must return as the same string, character for
    // character.
    const juce::String markup = "<b class=\"x\">bold &amp; more</b>";

    Prefs::set (kProduct, key, value);
    Prefs::set (kProduct, "markup", markup);
    Prefs::set (kProduct, "colour", 2);

    // Opened directly with the store's own options to compare the strings as PropertiesFile reads
    // them.
    const juce::PropertiesFile file (settingsFile(), Prefs::options (kProduct));
    EXPECT_EQ (file.getValue (key), value);
    EXPECT_EQ (file.getValue ("markup"), markup);
    EXPECT_EQ (Prefs::getInt (kProduct, "colour", 0), 2);
    EXPECT_NE (juce::parseXML (settingsFile()), nullptr);
}

TEST_F (PrefsInTemporaryHome, UnwritableLocationFailsSilently)
{
    // A plain file where the maker's folder should be: nothing can be saved.
    const auto makersFolder = settingsFile().getParentDirectory();
    // Creates just the level above, leaving the maker's folder name free for the plain file that
    // blocks it.
    ASSERT_TRUE (makersFolder.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (makersFolder.replaceWithText ("in the way"));

    Prefs::set (kProduct, "colour", 2);
    // The write reports no error; the lost value shows only in that the read returns its fallback.
    EXPECT_EQ (Prefs::getInt (kProduct, "colour", 0), 0);
    // The store must not clear the obstacle away to make room for its folder.
    EXPECT_TRUE (makersFolder.existsAsFile());
}

TEST_F (PrefsInTemporaryHome, EmptyKeyIsIgnored)
{
    Prefs::set (kProduct, "", 5);
    // With no other key written before it, the missing file proves that the call stored nothing.
    EXPECT_FALSE (settingsFile().exists());
}

} // namespace

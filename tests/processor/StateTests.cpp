/*
 * Saves and restores the processor's state and checks the blob's bytes, the values that come back
 * and the input that is refused. Many tests build XML from small string helpers, wrap it in the
 * binary container, restore it into a processor first put in a marker state, and then compare
 * single fields or a WholeState snapshot. A readable blob with missing or odd values is restored
 * with those filled in or clamped, while a blob that fails the checks must leave the processor as
 * it was. The last tests call StateBlob directly: XML shape, UTF-8 and number reading.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>

#include "processor/ParameterIDs.h"
#include "processor/StateBlob.h"
#include "support/ProcessorHarness.h"
#include "support/StateHelpers.h"

using namespace orva::test;
namespace ids = tolvane::ids;

namespace
{
constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// A complete state as text, with one attribute or child swapped for a test's own.
std::string stateXml(const std::string& rootAttributes, const std::string& params)
{
    return std::string(kDeclaration) + " <ORVADI " + rootAttributes + ">" + params + "</ORVADI>";
}

// The value is pasted in unescaped. "&#52;.5" reaches the parser as a reference, and a value with
// quotes of its own can close the attribute early and give the element a second one, which the
// tests for refused input use.
std::string param(const char* id, const char* value)
{
    return std::string("<PARAM id=\"") + id + "\" value=\"" + value + "\"/>";
}

// Drive 3.33, Line, load 1.5k, output -4.5 dB, bypass off, Jazz, Vintage Coiled, Stock, Ultra.
std::string allParams(const char* exceptId = nullptr)
{
    const std::pair<const char*, const char*> values[] = {
        { "drive", "3.33" }, { "source", "1" }, { "load", "2" },  { "output", "-4.5" }, { "bypass", "0" },
        { "pickup", "1" },   { "cable", "2" },  { "mod", "0" },   { "quality", "1" },
    };
    std::string s;
    // A null exceptId keeps all nine children; otherwise the named one is left out. Null is tested
    // first because strcmp needs a real string.
    for (const auto& [id, value] : values)
        if (exceptId == nullptr || std::strcmp(id, exceptId) != 0)
            s += param(id, value);
    return s;
}

// These differ from what an empty root gives (width 0, program 0, Ultra on). Program 6 has drive
// 6.5, while allParams stores 3.33, so a restore that applied the program would show in the drive.
constexpr const char* kRootAttributes = "stateVersion=\"3\" editorWidth=\"1100\" program=\"6\" ultraOnExport=\"0\"";

void restoreText(TolvaneProcessor& p, const std::string& xml) { restore(p, wrapXml(xml)); }

// In the parameter's own units, not 0 to 1. An unknown id gives a null pointer here, so callers
// must pass ids that exist.
float raw(TolvaneProcessor& p, const char* id) { return p.apvts.getRawParameterValue(id)->load(); }

TEST(State, AFreshInstanceRestoresIntoAnotherAsDefaults)
{
    TolvaneProcessor fresh;
    const auto blob = save(fresh);

    TolvaneProcessor other;
    setMarkerState(other);
    restore(other, blob);

    for (auto* param : other.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(param);
        EXPECT_EQ(raw(other, ranged->paramID.toRawUTF8()), ranged->convertFrom0to1(ranged->getDefaultValue()))
            << ranged->paramID;
    }
    EXPECT_EQ(other.editorWidth.load(), 0);
    EXPECT_EQ(other.currentProgram.load(), 0);
    EXPECT_TRUE(other.ultraOnExport.load());
    EXPECT_EQ(save(other), blob);
}

TEST(State, RandomSettingsSurviveARoundTripExactly)
{
    juce::Random random(20240611);
    // Both processors are kept over the trials, so each restore has to replace what the previous
    // trial left behind.
    TolvaneProcessor source, target;
    for (int trial = 0; trial < 300; ++trial)
    {
        SCOPED_TRACE(trial);
        for (auto* id : kParamIds)
        {
            auto* param = source.apvts.getParameter(id);
            param->setValueNotifyingHost(random.nextFloat()); // the parameter snaps to its own steps
        }
        // About half the trials store 0; the rest draw from 608 to 1520, as the end of a
        // juce::Range is not included.
        source.editorWidth = random.nextInt(2) == 0 ? 0 : random.nextInt({ 608, 1521 });
        source.currentProgram = random.nextInt(9);
        source.ultraOnExport = random.nextBool();
        const auto before = WholeState::of(source);

        restore(target, before.blob);
        const auto after = WholeState::of(target);
        EXPECT_EQ(after, before) << "saved:    " << before.describe() << "\nrestored: " << after.describe();
    }
}

TEST(State, BlobLayoutIsMagicLengthOneLineOfXmlAndAZeroByte)
{
    TolvaneProcessor p;
    p.editorWidth = 1234;
    p.currentProgram = 6;
    p.ultraOnExport = false;
    const auto blob = save(p);
    const auto* bytes = static_cast<const std::uint8_t*>(blob.getData());
    const auto size = blob.getSize();

    // Nine bytes are the frame: four of magic, four of length and the closing zero. The reads
    // below index into the header, so the test stops here if there is no text.
    ASSERT_GT(size, 9u);
    EXPECT_EQ(std::memcmp(bytes, "VC2!", 4), 0);
    // Little-endian, lowest byte first: 'V' 0x56, 'C' 0x43, '2' 0x32 and '!' 0x21 give 0x21324356.
    // The top byte is cast before its shift, since shifting it as a signed int could run into the
    // sign bit.
    const std::uint32_t magic = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
    EXPECT_EQ(magic, 0x21324356u);
    const std::uint32_t length = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | static_cast<std::uint32_t>(bytes[7]) << 24;
    EXPECT_EQ(length, size - 9);
    EXPECT_EQ(bytes[size - 1], 0);

    // Built from the stated length and not up to the first zero, so a stray zero byte inside would
    // stay in the string and be found.
    const std::string xml(reinterpret_cast<const char*>(bytes) + 8, length);
    EXPECT_EQ(xml.find('\0'), std::string::npos);
    EXPECT_EQ(xml.find('\n'), std::string::npos);
    EXPECT_EQ(xml.find('\r'), std::string::npos);
    EXPECT_EQ(xml.rfind(kDeclaration, 0), 0u) << xml;

    // root attributes in their order, written as the variant's text: whole numbers, the switch as 1 or 0
    EXPECT_NE(xml.find("<ORVADI stateVersion=\"3\" editorWidth=\"1234\" program=\"6\" ultraOnExport=\"0\">"),
              std::string::npos)
        << xml;

    // one PARAM per parameter (in the framework's order), each with the parameter's raw value
    auto parsed = juce::parseXML(juce::String::fromUTF8(xml.data(), static_cast<int>(xml.size())));
    ASSERT_NE(parsed, nullptr);
    EXPECT_TRUE(parsed->hasTagName("ORVADI"));
    ASSERT_EQ(parsed->getNumChildElements(), 9);
    std::set<juce::String> seen;
    for (auto* child : parsed->getChildIterator())
    {
        const auto id = child->getStringAttribute("id");
        EXPECT_TRUE(child->hasTagName("PARAM"));
        EXPECT_TRUE(seen.insert(id).second) << id;
        ASSERT_NE(p.apvts.getParameter(id), nullptr) << id;
        EXPECT_EQ(child->getDoubleAttribute("value"), raw(p, id.toRawUTF8())) << id;
    }

    // the framework's own reader and writer of this container agree with it byte for byte
    juce::MemoryBlock framework;
    juce::AudioProcessor::copyXmlToBinary(*parsed, framework);
    EXPECT_EQ(framework, blob);
    auto reread = juce::AudioProcessor::getXmlFromBinary(blob.getData(), static_cast<int>(size));
    ASSERT_NE(reread, nullptr);
    // With false, attributes in a different order count as a difference.
    EXPECT_TRUE(reread->isEquivalentTo(parsed.get(), false));

    // a restored state whose attributes came in another order is saved in the usual order again
    TolvaneProcessor q;
    // The four known attributes are written last in a fixed order, so the unknown one comes first.
    // stateVersion is not in the input and is written all the same.
    restoreText(q, stateXml("ultraOnExport=\"1\" program=\"2\" extra=\"kept\" editorWidth=\"900\"", allParams()));
    EXPECT_NE(xmlOf(save(q)).find("<ORVADI extra=\"kept\" stateVersion=\"3\" editorWidth=\"900\" program=\"2\" "
                                  "ultraOnExport=\"1\">"),
              std::string::npos)
        << xmlOf(save(q));
}

TEST(State, RestoreReadsEachFieldAndFillsWhatIsMissing)
{
    struct Case
    {
        const char* what;
        std::string xml;
        std::vector<std::pair<const char*, float>> params;
        int width, program;
        bool ultra;
    };
    // Where param() comes before allParams(), the id occurs twice and the first copy counts: load
    // 0.4 gives 0 although a 2 follows. Choices and switches round to the nearest step, so bypass
    // 0.5 is 1 and cable 1.5 is 2, but the program number is cut, so 7.9 is 7. Program 12 becomes
    // 8 and still leaves drive at 3.33, where choosing program 8 would set 6. In the last case the
    // references spell program 2, width 900 and drive 4.5.
    const std::vector<Case> cases = {
        { "complete", stateXml(kRootAttributes, allParams()),
          { { "drive", 3.33f }, { "source", 1 }, { "load", 2 }, { "output", -4.5f }, { "bypass", 0 }, { "pickup", 1 },
            { "cable", 2 }, { "mod", 0 }, { "quality", 1 } },
          1100, 6, false },
        { "no quality child: Eco", stateXml(kRootAttributes, allParams("quality")),
          { { "quality", 0 }, { "drive", 3.33f }, { "cable", 2 } }, 1100, 6, false },
        { "no drive child: default 5", stateXml(kRootAttributes, allParams("drive")),
          { { "drive", 5.0f }, { "source", 1 } }, 1100, 6, false },
        { "load 1.6 is index 2, drive 3.33 stays",
          stateXml(kRootAttributes, param("load", "1.6") + param("drive", "3.33") + allParams()),
          { { "load", 2 }, { "drive", 3.33f } }, 1100, 6, false },
        { "load 0.4 is index 0", stateXml(kRootAttributes, param("load", "0.4") + allParams()), { { "load", 0 } },
          1100, 6, false },
        { "a half rounds up", stateXml(kRootAttributes, param("bypass", "0.5") + param("cable", "1.5") + allParams()),
          { { "bypass", 1 }, { "cable", 2 } }, 1100, 6, false },
        { "program 12 is 8 and not applied", stateXml("program=\"12\"", allParams()),
          { { "drive", 3.33f }, { "output", -4.5f }, { "mod", 0 } }, 0, 8, true },
        { "program -4 is 0", stateXml("program=\"-4\"", allParams()), {}, 0, 0, true },
        { "program 7.9 is 7", stateXml("program=\"7.9\"", allParams()), {}, 0, 7, true },
        { "no root attributes: width 0, program 0, Ultra on export", stateXml("", allParams()), {}, 0, 0, true },
        { "no children at all: every default", stateXml("", ""),
          { { "drive", 5 }, { "source", 0 }, { "load", 1 }, { "output", 0 }, { "bypass", 0 }, { "pickup", 0 },
            { "cable", 1 }, { "mod", 1 }, { "quality", 0 } },
          0, 0, true },
        { "unknown children and attributes are carried along",
          stateXml("colour=\"red\" program=\"3\"",
                   param("tone", "4") + "<LAYOUT a=\"1\"><ROW/></LAYOUT>" + allParams()),
          { { "drive", 3.33f } }, 0, 3, true },
        { "the first of two copies counts",
          stateXml("", param("drive", "1.25") + allParams() + param("drive", "9") + param("load", "0")),
          { { "drive", 1.25f }, { "load", 2 } }, 0, 0, true },
        { "a child that is not PARAM but carries a parameter id",
          stateXml("", "<OTHER id=\"drive\" value=\"2.5\"/>" + allParams("drive")), { { "drive", 2.5f } }, 0, 0,
          true },
        { "comments, a declaration with single quotes and references",
          "<?xml version='1.0' encoding='UTF-8'?><!-- saved --><ORVADI program=\"&#50;\" "
          "editorWidth='9&#x30;0'><!-- x -->" + param("drive", "&#52;.5") + "</ORVADI><!-- after -->",
          { { "drive", 4.5f } }, 900, 2, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        TolvaneProcessor p;
        // Puts something else in the processor first: a field missing from the text must come out
        // as its default, not as what stood there before.
        setMarkerState(p);
        restoreText(p, c.xml);
        for (const auto& [id, value] : c.params)
            EXPECT_FLOAT_EQ(raw(p, id), value) << id;
        EXPECT_EQ(p.editorWidth.load(), c.width);
        EXPECT_EQ(p.currentProgram.load(), c.program);
        EXPECT_EQ(p.ultraOnExport.load(), c.ultra);
        EXPECT_EQ(parameterFault(p), "");

        // what was restored is saved again as it is, and restores to the same
        const auto first = WholeState::of(p);
        TolvaneProcessor q;
        restore(q, first.blob);
        EXPECT_EQ(WholeState::of(q), first);
    }
}

TEST(State, ManyCopiesOfAParameterLeaveTheFirstAndUnknownChildrenStay)
{
    std::string params = param("drive", "2.5");
    // Adds 25000 more copies of drive and 25000 children with an unknown id, alternating, all with
    // the value 9, so a later copy that won would show as 9.
    for (int i = 0; i < 50000; ++i)
        params += param(i % 2 == 0 ? "drive" : "future", "9");
    TolvaneProcessor p;
    restoreText(p, stateXml("", params));
    EXPECT_FLOAT_EQ(raw(p, "drive"), 2.5f);

    auto saved = juce::parseXML(juce::String(xmlOf(save(p))));
    ASSERT_NE(saved, nullptr);
    int drives = 0, futures = 0;
    for (auto* child : saved->getChildIterator())
    {
        drives += child->getStringAttribute("id") == "drive";
        futures += child->getStringAttribute("id") == "future";
    }
    EXPECT_EQ(drives, 1);
    EXPECT_EQ(futures, 25000);
    // Of the nine parameters only drive was in the input. The other eight are added, which leaves
    // 25000 unknown children and nine known ones.
    EXPECT_EQ(saved->getNumChildElements(), 25000 + 9);
}

TEST(State, UltraOnExportReadsLikeASwitch)
{
    // A number is cut to a whole one and counts as on unless that is 0: 0.9 is off, -1 is on.
    // 4294967296 is 2 to the power of 32, whose low 32 bits are zero, so keeping just those bits
    // would turn it off. Words are read without regard to case or surrounding spaces, and unknown
    // or empty text is off.
    const std::pair<const char*, bool> cases[] = {
        { "1", true },      { "0", false },          { "true", true },        { "TRUE", true },
        { " yes ", true },  { "false", false },      { "no", false },         { "", false },
        { "2", true },      { "-1", true },          { "0.9", false },        { "4294967296", true },
        { "-2147483648", true }, { "99999999999999999999999", true }, { "00", false }, { "nonsense", false },
    };
    for (const auto& [text, expected] : cases)
    {
        TolvaneProcessor p;
        p.ultraOnExport = ! expected;
        restoreText(p, stateXml(std::string("ultraOnExport=\"") + text + "\"", allParams()));
        EXPECT_EQ(p.ultraOnExport.load(), expected) << '"' << text << '"';
    }

}

// Values no host of ours ever saved: each must land inside the parameter's range.
TEST(State, DamagedValuesLandInsideTheRangeOrAtTheDefault)
{
    struct Case
    {
        const char* id;
        const char* stored;
        float expected;
    };
    // There are three outcomes. Not-a-number and text without a number give the default, so drive
    // becomes 5. Infinite or too large values stop at the end of the range they point to, so
    // output -inf is -12. The rest is read as far as it is a number and then snapped: "7.5kV" is
    // 7.5, "0x10" stops at the x and is 0, 3.333 is 3.33 and pickup 2.4999 is 2.
    const Case cases[] = {
        { "drive", "nan", 5.0f },       { "drive", "NaN", 5.0f },          { "drive", "-nan", 5.0f },
        { "output", "nan", 0.0f },      { "load", "nan", 1.0f },           { "mod", "NAN", 1.0f },
        { "drive", "inf", 10.0f },      { "drive", "-inf", 0.0f },         { "output", "INF", 12.0f },
        { "output", "-Infinity", -12.0f }, { "drive", "1e999", 10.0f },    { "drive", "-1e999", 0.0f },
        { "drive", "1e-999", 0.0f },    { "drive", "1e99999999999999999", 10.0f },
        { "output", "-4.5e-99999999999999", 0.0f }, { "drive", "123456789012345678901234567890", 10.0f },
        { "output", "-1e30", -12.0f },  { "load", "7", 2.0f },             { "load", "-3", 0.0f },
        { "pickup", "2.4999", 2.0f },   { "bypass", "1e10", 1.0f },        { "quality", "-0.4", 0.0f },
        { "drive", "abc", 5.0f },       { "drive", "", 5.0f },             { "drive", "  7.5kV", 7.5f },
        { "drive", "+2.5", 2.5f },      { "drive", ".5", 0.5f },           { "drive", "6.", 6.0f },
        { "drive", "0x10", 0.0f },      { "output", "-2147483648", -12.0f }, { "drive", "3.333", 3.33f },
        { "output", "0.004", 0.0f },    { "drive", "4e0", 4.0f },          { "drive", "40e-1", 4.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.id) + " = \"" + c.stored + "\"");
        TolvaneProcessor p;
        setMarkerState(p);
        // The damaged copy goes first because the first one counts. allParams adds an ordinary
        // drive of 3.33 after it, so a result of 5 for "nan" cannot come from moving on to the
        // next copy.
        restoreText(p, stateXml("", param(c.id, c.stored) + allParams()));
        EXPECT_FLOAT_EQ(raw(p, c.id), c.expected);
        EXPECT_EQ(parameterFault(p), "");

        const auto saved = xmlOf(save(p));
        // A bad value clamped in the parameter could still sit in the tree and be written out
        // again, so the saved text is searched too.
        EXPECT_EQ(saved.find("nan"), std::string::npos) << saved;
        EXPECT_EQ(saved.find("inf"), std::string::npos) << saved;
    }
}

TEST(State, RestoredNanDriveDoesNotReachTheAudio)
{
    ProcessorHarness h;
    h.prepare(48000.0, 256);
    restoreText(*h.processor, stateXml("", param("drive", "nan") + param("output", "nan")));
    const auto out = h.render(testSignal(2, 4096, 48000.0), 256);
    for (const auto& channel : out)
        for (float x : channel)
            ASSERT_TRUE(std::isfinite(x));
    EXPECT_EQ(h.get(ids::drive), 5.0f);
    EXPECT_EQ(h.get(ids::output), 0.0f);
}

TEST(State, WidthAndProgramAreReadAsClampedWholeNumbers)
{
    struct Case
    {
        const char* width;
        const char* program;
        int expectedWidth, expectedProgram;
    };
    // Fractions are dropped and the result is limited: program to 0 to 8, width to 0 below and the
    // largest int above. 912.7 gives 912, 4.99 gives 4, and "inf" gives program 8. A program of
    // "nan", a width that is a word and empty text give 0.
    const Case cases[] = {
        { "1000", "3", 1000, 3 },
        { "-2147483648", "-2147483648", 0, 0 },
        { "99999999999999999999", "99999999999999999999", std::numeric_limits<int>::max(), 8 },
        { "1e999", "nan", std::numeric_limits<int>::max(), 0 },
        { "-5", "inf", 0, 8 },
        { "912.7", "4.99", 912, 4 },
        { "wide", "", 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.width) + " / " + c.program);
        TolvaneProcessor p;
        setMarkerState(p);
        restoreText(p, stateXml(std::string("editorWidth=\"") + c.width + "\" program=\"" + c.program + "\"", ""));
        EXPECT_EQ(p.editorWidth.load(), c.expectedWidth);
        EXPECT_EQ(p.currentProgram.load(), c.expectedProgram);
    }
}

// Nothing a host hands over that fails the checks may change anything: parameters, settings or tree.
TEST(State, MalformedBlobsChangeNothingAtAll)
{
    const auto valid = stateXml(kRootAttributes, allParams());
    std::string deep;
    // 200000 opened elements and no closing tag. Code that calls itself once per level could
    // exhaust the stack before it noticed the missing end, so the text has to be refused before it
    // gets that deep.
    for (int i = 0; i < 200000; ++i)
        deep += "<ORVADI>";

    struct Case
    {
        const char* what;
        juce::MemoryBlock blob;
        // -1 stands for the blob's own size, so the case for a negative size has to use another
        // number, here -20.
        int sizeOverride = -1;
    };
    auto bytes = [](std::initializer_list<int> list)
    {
        juce::MemoryBlock b;
        for (int v : list)
        {
            const auto c = static_cast<char>(v);
            b.append(&c, 1);
        }
        return b;
    };
    // Cutting 12 bytes removes the end of the last PARAM and the closing root tag, which leaves a
    // quote open. substr(38) drops the declaration, which is 38 characters long, because one is
    // not allowed in the middle of a document. Read as signed 32-bit lengths, 0xFFFFFFFF is -1 and
    // 0x80000000 is the lowest number there is. An attribute with the base64: prefix is the binary
    // form of the name after it, so base64:value clashes with value.
    std::vector<Case> cases = {
        { "empty", {} },
        { "8 bytes", bytes({ 'V', 'C', '2', '!', 1, 0, 0, 0 }) },
        { "header only with its zero", bytes({ 'V', 'C', '2', '!', 0, 0, 0, 0, 0 }) },
        { "wrong magic", wrapXml(valid, {}, true, "VC1!") },
        { "magic in the other byte order", wrapXml(valid, {}, true, "!2CV") },
        { "length zero", wrapXml(valid, 0u) },
        { "length negative", wrapXml(valid, 0xFFFFFFFFu) },
        { "length most negative", wrapXml(valid, 0x80000000u) },
        { "size says fewer bytes than the header", wrapXml(valid), 8 },
        { "size negative", wrapXml(valid), -20 },
        { "text starts with a zero byte", wrapXml(std::string(1, '\0') + valid) },
        { "length cuts the XML short", wrapXml(valid, static_cast<std::uint32_t>(valid.size() - 12)) },
        { "not XML", wrapXml("hello, host") },
        { "only a declaration", wrapXml(kDeclaration) },
        { "unclosed root", wrapXml(std::string(kDeclaration) + "<ORVADI program=\"3\">" + allParams()) },
        { "another root", wrapXml(std::string(kDeclaration) + "<OTHER program=\"3\">" + allParams() + "</OTHER>") },
        { "root in another case", wrapXml(std::string(kDeclaration) + "<orvadi program=\"3\"/>") },
        { "a state wrapped in another element",
          wrapXml(std::string(kDeclaration) + "<HOST>" + stateXml(kRootAttributes, allParams()).substr(38) + "</HOST>") },
        { "mismatched quotes", wrapXml(stateXml("program=\"3'", allParams())) },
        { "less-than inside a value", wrapXml(stateXml("program=\"<3\"", allParams())) },
        { "an unknown entity", wrapXml(stateXml("program=\"&three;\"", allParams())) },
        { "a reference to no character", wrapXml(stateXml("program=\"&#0;\"", allParams())) },
        { "a reference past Unicode", wrapXml(stateXml("program=\"&#x110000;\"", allParams())) },
        { "a document type with self-referring entities",
          wrapXml("<!DOCTYPE ORVADI [<!ENTITY a \"&a;&a;\">]><ORVADI program=\"&a;\"/>") },
        { "a document type at all", wrapXml("<!DOCTYPE ORVADI><ORVADI program=\"3\"/>") },
        { "nesting too deep for any stack", wrapXml(deep) },
        { "a processing instruction before text inside an element",
          wrapXml("<ORVADI program=\"3\"><?p?>x</ORVADI>") },
        { "nesting one level too deep",
          wrapXml("<ORVADI>" + std::string(16, ' ') + [] {
              // Sixteen elements inside the root make seventeen levels. They are closed properly,
              // so the depth is what gets this one refused.
              std::string s;
              for (int i = 0; i < 16; ++i)
                  s += "<a>";
              for (int i = 0; i < 16; ++i)
                  s += "</a>";
              return s;
          }() + "</ORVADI>") },
        { "an overlong UTF-8 form", wrapXml(stateXml("program=\"3\" name=\"\xC0\xAF\"", allParams())) },
        { "a lone continuation byte", wrapXml(stateXml("program=\"3\" name=\"\x80\"", allParams())) },
        { "an encoded surrogate", wrapXml(stateXml("program=\"3\" name=\"\xED\xA0\x80\"", allParams())) },
        { "UTF-8 cut inside a character", wrapXml(stateXml("program=\"3\"", allParams()) + "\xE2\x82") },
        { "an attribute twice", wrapXml(stateXml("program=\"3\" program=\"5\"", allParams())) },
        { "a value twice", wrapXml(stateXml("", param("bypass", "drive\" value=\"1") + allParams())) },
        { "a value twice, once as binary",
          wrapXml(stateXml("", "<PARAM id=\"drive\" value=\"2\" base64:value=\"AAAA\"/>" + allParams())) },
        { "a binary attribute stating a huge size", wrapXml(stateXml("base64:x=\"2000000000.AAAA\"", allParams())) },
        { "a binary attribute that does not decode", wrapXml(stateXml("base64:editorWidth=\"0\"", allParams())) },
        { "Latin-1 instead of UTF-8", wrapXml(stateXml("program=\"3\" name=\"caf\xE9\"", allParams())) },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        TolvaneProcessor p;
        setMarkerState(p);
        const auto before = WholeState::of(p);
        const int size = c.sizeOverride != -1 ? c.sizeOverride : static_cast<int>(c.blob.getSize());
        p.setStateInformation(c.blob.getData(), size);
        const auto after = WholeState::of(p);
        EXPECT_EQ(after, before) << after.describe();
    }

    TolvaneProcessor p;
    setMarkerState(p);
    const auto before = WholeState::of(p);
    p.setStateInformation(nullptr, 100);
    EXPECT_EQ(WholeState::of(p), before);
}

TEST(State, ALengthBeyondTheDataIsCutToTheData)
{
    const auto xml = stateXml("program=\"4\"", allParams());
    // With the closing zero in place, a length one too long takes in exactly that zero, which must
    // not spoil the text; without it, the same length runs past the data. 0x7FFFFFFF is the
    // largest positive signed length, and one more is refused as negative in the test above.
    for (std::uint32_t stored : { static_cast<std::uint32_t>(xml.size() + 1), static_cast<std::uint32_t>(xml.size() + 1000),
                                  0x7FFFFFFFu })
    {
        for (bool closingZero : { true, false })
        {
            SCOPED_TRACE(std::to_string(stored) + (closingZero ? " with" : " without") + " the closing zero");
            TolvaneProcessor p;
            setMarkerState(p);
            restore(p, wrapXml(xml, stored, closingZero));
            EXPECT_EQ(p.currentProgram.load(), 4);
            EXPECT_FLOAT_EQ(raw(p, "drive"), 3.33f);
            EXPECT_EQ(p.editorWidth.load(), 0);
        }
    }

    // the exact length without the closing zero is a complete blob too
    TolvaneProcessor p;
    restore(p, wrapXml(xml, {}, false));
    EXPECT_EQ(p.currentProgram.load(), 4);
}

TEST(StateBlob, PlainXmlShapes)
{
    // The shape accepted is narrower than XML. Processing instructions pass before the root but
    // not inside an element, document types and base64: attributes are refused, and the named
    // entities accepted are the five standard ones. Text after the root may even hold a bare
    // less-than sign. A name may occur once per element, but a parent and its children may share
    // it. A reference must name a real character: &#xD800; is a surrogate and &#12345678; lies
    // past the last one.
    const std::pair<std::string, bool> cases[] = {
        { "<A/>", true },
        { "  <A></A>", true },
        { std::string(kDeclaration) + "<A b=\"1\" c='2'><B/><C d=\"&amp;&lt;&gt;&quot;&apos;&#65;&#x41;\"></C></A>", true },
        { "<!-- a --><?pi x?><A><![CDATA[ <B> ]]>text &amp; more<!-- c --></A> trailing <", true },
        { "<A><?p?></A>", false },
        { "<A><?p?>x</A>", false },
        { "<A>" + std::string(15, 'x') + "</A>", true },
        { "<A><B><C></C></B></A>", true },
        { "", false },
        { "   ", false },
        { "text", false },
        { "<A>", false },
        { "<A><B></A>", false },
        { "</A>", false },
        { "< A/>", false },
        { "<A b=1/>", false },
        { "<A b/>", false },
        { "<A b=\"1\"c=\"2\"/>", false },
        { "<A b=\"1/>", false },
        { "<A b=\"1\" b=\"2\"/>", false },
        { "<A b=\"1\" base64:b=\"AA==\"/>", false },
        { "<A base64:b=\"AA==\"/>", false },
        { "<A b=\"1\"><B b=\"2\"/><B b=\"3\"/></A>", true },
        { "<A b=\"<\"/>", false },
        { "<A>&nbsp;</A>", false },
        { "<A>&#xD800;</A>", false },
        { "<A>&#12345678;</A>", false },
        { "<A>&#;</A>", false },
        { "<A><!-- open</A>", false },
        { "<A><![CDATA[ open</A>", false },
        { "<!DOCTYPE A><A/>", false },
        { "<A><!ELEMENT x></A>", false },
        { "<?xml version=\"1.0\"<A/>", false },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(tolvane::StateBlob::isPlainXml(text), expected) << text;

    // The outermost element counts as a level too, so a depth of 1 is a single element with
    // nothing in it.
    auto nested = [](int depth)
    {
        std::string s;
        for (int i = 0; i < depth; ++i)
            s += "<A>";
        for (int i = 0; i < depth; ++i)
            s += "</A>";
        return s;
    };
    // The limit itself passes and one level more does not, which pins down on which side of the
    // comparison it lies.
    EXPECT_TRUE(tolvane::StateBlob::isPlainXml(nested(tolvane::StateBlob::kMaxNesting)));
    EXPECT_FALSE(tolvane::StateBlob::isPlainXml(nested(tolvane::StateBlob::kMaxNesting + 1)));

    // what the processor writes always passes
    TolvaneProcessor p;
    setMarkerState(p);
    EXPECT_TRUE(tolvane::StateBlob::isPlainXml(xmlOf(save(p))));
}

TEST(StateBlob, Utf8Validation)
{
    // The first byte sets how many must follow: \xC2 wants one and \xE2 two, so both are refused
    // when the text ends early. \xF4\x8F\xBF\xBF is the last code point there is, and \xF4\x90
    // already starts past it. \xF8 and \xFF cannot begin a character at all.
    const std::pair<std::string, bool> cases[] = {
        { "plain", true },
        { "STUDIO A \xC2\xB7 BASS", true },
        { "\xE2\x82\xAC \xF0\x9F\x8E\xB8 \xF4\x8F\xBF\xBF", true }, // euro sign, guitar, U+10FFFF
        { "\x80", false },
        { "\xC2", false },
        { "\xC0\x80", false },          // overlong zero
        { "\xE0\x80\xAF", false },      // overlong slash
        { "\xED\xA0\x80", false },      // surrogate
        { "\xF4\x90\x80\x80", false },  // past U+10FFFF
        { "\xF8\x88\x80\x80\x80", false },
        { "\xFF", false },
        { "a\xE2\x82", false },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(tolvane::StateBlob::isValidUtf8(text), expected) << testing::PrintToString(text);
}

// The number reader against the C library's strtod, on the numbers states hold and on odd ones.
TEST(StateBlob, NumbersReadLikeTheCLibrary)
{
    juce::Random random(77);
    std::vector<std::string> texts = { "0", "-0", "1", "10", "3.33", "-0.5", "12", "0.004", "1e3", "1E-3",
                                       "  42", "+7", "2.5e+2", "123456789012345678", "0.000001234", "9.87654321e-7" };
    for (int i = 0; i < 20000; ++i)
    {
        char buffer[64];
        // A value between -0.5 and 0.5 times a power of ten from -6 to 5, so magnitudes run up to
        // 50000.
        const float f = (random.nextFloat() - 0.5f) * std::pow(10.0f, static_cast<float>(random.nextInt(12) - 6));
        // 17 significant digits identify a double exactly, while 6 give a shorter, rounded text.
        // 64 bytes are ample, as sign, digits, point and exponent stay under 30.
        std::snprintf(buffer, sizeof buffer, random.nextBool() ? "%.17g" : "%.6g", static_cast<double>(f));
        texts.push_back(buffer);
        // the text the framework writes for a float held as a double
        texts.push_back(juce::var(static_cast<double>(f)).toString().toStdString());
    }

    for (const auto& text : texts)
    {
        const auto parsed = tolvane::StateBlob::parseNumber(text);
        ASSERT_TRUE(parsed.has_value()) << text;
        const double expected = std::strtod(text.c_str(), nullptr);
        // exact to the float a parameter holds, and within a few units of the last place as a double
        EXPECT_EQ(static_cast<float>(*parsed), static_cast<float>(expected)) << text;
        // The allowance is relative to the value, so for 0 it is 0 and the result must be exact.
        EXPECT_LE(std::abs(*parsed - expected), 4.0 * std::abs(expected) * std::numeric_limits<double>::epsilon())
            << text;
    }

    // Text without digits gives no number rather than 0, so a caller can tell it from a stored
    // zero. An exponent without digits is ignored, so "1e+" is 1, and whatever follows the number
    // is left unread, so "5x" is 5.
    const std::pair<const char*, std::optional<double>> special[] = {
        { "", std::nullopt },  { "abc", std::nullopt }, { ".", std::nullopt }, { "-", std::nullopt },
        { "e5", std::nullopt }, { "1e", 1.0 },         { "1e+", 1.0 },        { "5x", 5.0 },
        { "1e400", std::numeric_limits<double>::infinity() }, { "-1e400", -std::numeric_limits<double>::infinity() },
        { "1e-400", 0.0 },    { "inf", std::numeric_limits<double>::infinity() },
    };
    for (const auto& [text, expected] : special)
        EXPECT_EQ(tolvane::StateBlob::parseNumber(text), expected) << text;
    // Checked apart from the table because NaN does not equal itself.
    EXPECT_TRUE(std::isnan(*tolvane::StateBlob::parseNumber(" nan")));

    // a million digits or a huge exponent saturate instead of overflowing
    EXPECT_EQ(tolvane::StateBlob::parseNumber(std::string(1000000, '9')), std::numeric_limits<double>::infinity());
    // The 1 stands a million and one places after the point, far below the smallest double.
    EXPECT_EQ(tolvane::StateBlob::parseNumber("0." + std::string(1000000, '0') + "1"), 0.0);
    EXPECT_EQ(tolvane::StateBlob::parseNumber("1e" + std::string(1000, '9')), std::numeric_limits<double>::infinity());
}
} // namespace

/*
 * Converts between an XML element and a binary blob, and turns text or property values into
 * numbers and switches. Reading a blob is a chain run by parse: xmlText cuts the text out of the
 * container, isValidUtf8 and isPlainXml scan it without building anything, and juce::parseXML sees
 * it last. The scanners in the unnamed namespace work on a position in the text, moving it past
 * what they recognise and answering npos or TagEnd::invalid to refuse. No state is kept between
 * calls. The number and switch readers stand apart from that chain and take one value at a time.
 */
#include "processor/StateBlob.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_set>

namespace tolvane::StateBlob
{
namespace
{
constexpr int kMaxSignificantDigits = 19;  // still fits a 64-bit mantissa
constexpr int kExponentSaturation = 100000; // far beyond any double, far inside an int
constexpr int kMaxDecimalReference = 7;     // digits of &#1114111;
constexpr int kMaxHexReference = 6;         // digits of &#x10FFFF;
constexpr std::string_view kBinaryPrefix = "base64:";

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// The character must be one isHexDigit accepts. Setting bit 0x20 folds capitals to lower case, so
// 'B' becomes 'b' and gives 1 + 10 = 11.
int hexValue(char c) { return isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

// the characters the XML parser takes for element and attribute names
bool isNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c == '_' || c == '-' || c == ':'
           || c == '.';
}

// pos must not exceed text.size(), because the unsigned subtraction would wrap round to a huge
// number. A pos equal to the size is fine and simply fails to match a non-empty prefix, so callers
// can test at the end of the text without a check of their own.
bool startsWith(std::string_view text, size_t pos, std::string_view prefix)
{
    return text.size() - pos >= prefix.size() && text.compare(pos, prefix.size(), prefix) == 0;
}

// Setting bit 0x20 folds letters but also merges some other characters, such as '@' and '`'. The
// comparison is exact as long as one side consists of letters, as "nan" and "inf" do. The sizes
// are compared first because std::equal reads as many characters from b as a holds.
bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size()
           && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return (x | 0x20) == (y | 0x20); });
}

bool isUsableCodePoint(std::uint32_t c) { return c >= 1 && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// At '&': accepts the five named entities and numeric character references of real characters.
// Returns the position after the ';', or npos.
size_t skipReference(std::string_view text, size_t pos)
{
    ++pos;
    for (std::string_view name : { "amp;", "lt;", "gt;", "quot;", "apos;" })
        if (startsWith(text, pos, name))
            return pos + name.size();

    if (! startsWith(text, pos, "#"))
        return std::string_view::npos;
    ++pos;

    const bool hex = startsWith(text, pos, "x");
    if (hex)
        ++pos;

    std::uint32_t code = 0;
    int digits = 0;
    while (pos < text.size() && (hex ? isHexDigit(text[pos]) : isDigit(text[pos])))
    {
        // Leading zeros count as digits too, so &#00000065; is refused. The limit also keeps code
        // far inside 32 bits: at most 9999999 in decimal or FFFFFF in hexadecimal, which leaves
        // the range check to isUsableCodePoint.
        if (++digits > (hex ? kMaxHexReference : kMaxDecimalReference))
            return std::string_view::npos;
        code = hex ? code * 16 + static_cast<std::uint32_t>(hexValue(text[pos]))
                   : code * 10 + static_cast<std::uint32_t>(text[pos] - '0');
        ++pos;
    }
    if (digits == 0 || ! startsWith(text, pos, ";") || ! isUsableCodePoint(code))
        return std::string_view::npos;
    return pos + 1;
}

// Skips a construct that ends with `terminator`; npos when it never ends.
size_t skipPast(std::string_view text, size_t pos, std::string_view terminator)
{
    // Callers pass a pos behind the opening mark, so its characters can't double as the end:
    // "<!-->" is still an open comment.
    const auto end = text.find(terminator, pos);
    return end == std::string_view::npos ? end : end + terminator.size();
}

// Returns pos unchanged when no name starts there; callers compare the two positions to detect a
// missing name.
size_t skipName(std::string_view text, size_t pos)
{
    while (pos < text.size() && isNameChar(text[pos]))
        ++pos;
    return pos;
}

size_t skipSpace(std::string_view text, size_t pos)
{
    while (pos < text.size() && isSpace(text[pos]))
        ++pos;
    return pos;
}

enum class TagEnd
{
    invalid,
    open,       // "<name ...>": content follows
    selfClosed, // "<name .../>"
};

// At '<' of a start tag: the name, then attributes with quoted values. Sets pos past the tag.
TagEnd scanStartTag(std::string_view text, size_t& pos, std::unordered_set<std::string_view>& attributeNames)
{
    // The set belongs to the caller and is emptied for each tag, so the same attribute may appear
    // on different elements. It holds views into text, which must outlive it. After an invalid
    // result pos may be anywhere, even npos, and must not be used again.
    attributeNames.clear();
    const auto nameEnd = skipName(text, pos + 1);
    if (nameEnd == pos + 1)
        return TagEnd::invalid;
    pos = nameEnd;

    for (;;)
    {
        const auto afterSpace = skipSpace(text, pos);
        const bool hadSpace = afterSpace != pos;
        pos = afterSpace;

        if (startsWith(text, pos, "/>"))
        {
            pos += 2;
            return TagEnd::selfClosed;
        }
        if (startsWith(text, pos, ">"))
        {
            pos += 1;
            return TagEnd::open;
        }
        // White space is required before each attribute, so <a x="1"y="2"> is refused at y. The
        // two tag ends are tested earlier because they need no space in front.
        if (! hadSpace)
            return TagEnd::invalid;

        const auto attributeEnd = skipName(text, pos);
        if (attributeEnd == pos)
            return TagEnd::invalid;

        // Each name once per element. A name marked "base64:" makes the framework decode the value
        // as binary data of a size the text itself states, however large: never written by this
        // product, so refused.
        const auto name = text.substr(pos, attributeEnd - pos);
        if (name.substr(0, kBinaryPrefix.size()) == kBinaryPrefix || ! attributeNames.insert(name).second)
            return TagEnd::invalid;
        pos = skipSpace(text, attributeEnd);
        if (! startsWith(text, pos, "="))
            return TagEnd::invalid;
        pos = skipSpace(text, pos + 1);
        if (pos >= text.size() || (text[pos] != '"' && text[pos] != '\''))
            return TagEnd::invalid;

        const char quote = text[pos++];
        // The value runs to the same quote that opened it; the other kind of quote is ordinary
        // content. References are skipped whole.
        while (pos < text.size() && text[pos] != quote)
        {
            if (text[pos] == '<')
                return TagEnd::invalid;
            if (text[pos] == '&')
            {
                pos = skipReference(text, pos);
                if (pos == std::string_view::npos)
                    return TagEnd::invalid;
            }
            else
            {
                ++pos;
            }
        }
        if (pos >= text.size())
            return TagEnd::invalid;
        ++pos; // closing quote
    }
}

// Comments and processing instructions (the declaration among them) before the document element.
size_t skipMisc(std::string_view text, size_t pos)
{
    if (startsWith(text, pos, "<!--"))
        return skipPast(text, pos + 4, "-->");
    if (startsWith(text, pos, "<?"))
        return skipPast(text, pos + 2, "?>");
    return pos;
}
} // namespace

// The stored length counts neither the header nor the closing zero byte.
void write(const juce::XmlElement& xml, juce::MemoryBlock& dest)
{
    const auto text = xml.toString(juce::XmlElement::TextFormat().singleLine());
    const auto textBytes = text.getNumBytesAsUTF8();
    const auto length = static_cast<std::uint32_t>(textBytes);

    // The new memory isn't cleared, so every byte has to be written below, the closing zero
    // included.
    dest.setSize(static_cast<size_t>(kHeaderSize) + textBytes + 1, false);
    auto* bytes = static_cast<std::uint8_t*>(dest.getData());
    std::memcpy(bytes, kMagic, 4);
    // Shifting makes the byte order independent of the machine: a length of 300 (0x12C) is stored
    // as 2C 01 00 00.
    for (int i = 0; i < 4; ++i)
        bytes[4 + i] = static_cast<std::uint8_t>(length >> (8 * i));
    std::memcpy(bytes + kHeaderSize, text.toRawUTF8(), textBytes);
    bytes[static_cast<size_t>(kHeaderSize) + textBytes] = 0;
}

std::optional<std::string> xmlText(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < kHeaderSize + 1)
        return std::nullopt;

    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (std::memcmp(bytes, kMagic, 4) != 0)
        return std::nullopt;

    std::uint32_t stored = 0;
    for (int i = 0; i < 4; ++i)
        stored |= static_cast<std::uint32_t>(bytes[4 + i]) << (8 * i);
    if (stored == 0 || stored > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
        return std::nullopt; // zero, or negative when read as a signed length

    const auto available = static_cast<size_t>(sizeInBytes - kHeaderSize);
    // With 20 bytes of data and a stored length of 100, 12 bytes are available and 12 are
    // searched. The earlier checks ensure at least one byte here.
    const auto length = std::min(static_cast<size_t>(stored), available);
    const auto* text = reinterpret_cast<const char*>(bytes + kHeaderSize);
    const auto* end = static_cast<const char*>(std::memchr(text, 0, length));
    // The result is an empty string, not nullopt, when the first text byte is zero; parse tests
    // for that separately.
    return std::string(text, end != nullptr ? static_cast<size_t>(end - text) : length);
}

bool isValidUtf8(std::string_view text)
{
    size_t pos = 0;
    while (pos < text.size())
    {
        const auto lead = static_cast<std::uint8_t>(text[pos]);
        if (lead < 0x80)
        {
            ++pos;
            continue;
        }

        int extra = 0;
        std::uint32_t code = 0;
        if ((lead & 0xE0) == 0xC0)
        {
            extra = 1;
            code = lead & 0x1Fu;
        }
        else if ((lead & 0xF0) == 0xE0)
        {
            extra = 2;
            code = lead & 0x0Fu;
        }
        else if ((lead & 0xF8) == 0xF0)
        {
            extra = 3;
            code = lead & 0x07u;
        }
        else
        {
            return false; // a continuation byte or 0xF8..0xFF where a character should start
        }

        // The character needs extra + 1 bytes, so this must come before the loop reads them.
        if (text.size() - pos <= static_cast<size_t>(extra))
            return false;
        for (int i = 1; i <= extra; ++i)
        {
            const auto next = static_cast<std::uint8_t>(text[pos + static_cast<size_t>(i)]);
            if ((next & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: E2 82 AC starts with 2, becomes 0x82 and ends
            // as 0x20AC.
            code = (code << 6) | (next & 0x3Fu);
        }

        // Indexed by the number of continuation bytes, this is the smallest code that needs that
        // length. C0 80 decodes to 0, below 0x80, and is refused as overlong.
        constexpr std::uint32_t kSmallest[] = { 0, 0x80, 0x800, 0x10000 };
        if (code < kSmallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        pos += static_cast<size_t>(extra) + 1;
    }
    return true;
}

bool isPlainXml(std::string_view text, int maxNesting)
{
    // before the document element: white space, the declaration, comments; no document type
    size_t pos = 0;
    for (;;)
    {
        pos = skipSpace(text, pos);
        const auto next = skipMisc(text, pos);
        if (next == std::string_view::npos)
            return false;
        // skipMisc leaves the position alone when it finds neither a comment nor an instruction,
        // which ends the loop.
        if (next == pos)
            break;
        pos = next;
    }
    if (! startsWith(text, pos, "<"))
        return false;

    // the document element and everything inside it, with the nesting counted, not recursed
    int depth = 0;
    std::unordered_set<std::string_view> attributeNames;
    for (;;)
    {
        if (pos >= text.size())
            return false; // an element is still open

        if (text[pos] == '<')
        {
            if (startsWith(text, pos, "</"))
            {
                pos = skipSpace(text, skipName(text, pos + 2));
                if (! startsWith(text, pos, ">") || depth == 0)
                    return false;
                ++pos;
                if (--depth == 0)
                    return true; // whatever follows the document element is not read
                continue;
            }
            if (startsWith(text, pos, "<![CDATA["))
            {
                // The content of the section isn't examined, so '<' and '&' are allowed in it. The
                // search starts after the nine opening characters.
                if (depth == 0 || (pos = skipPast(text, pos + 9, "]]>")) == std::string_view::npos)
                    return false;
                continue;
            }
            if (startsWith(text, pos, "<!--"))
            {
                if (depth == 0 || (pos = skipMisc(text, pos)) == std::string_view::npos)
                    return false;
                continue;
            }
            if (startsWith(text, pos, "<?"))
                return false; // inside an element, followed by text, it sends the parser round in circles

            // The special forms have been handled above. Any other "<!", a document type included,
            // has no name character after '<' and fails here.
            const auto end = scanStartTag(text, pos, attributeNames);
            if (end == TagEnd::invalid)
                return false;
            if (end == TagEnd::selfClosed)
            {
                if (depth == 0)
                    return true; // a document element without content
                continue;
            }
            // A self-closed element never raises the depth. With a limit of 16, the seventeenth
            // element open at once is refused, while a self-closed one inside the sixteenth is
            // accepted.
            if (++depth > maxNesting)
                return false;
            continue;
        }

        if (depth == 0)
            return false;
        if (text[pos] == '&')
        {
            pos = skipReference(text, pos);
            if (pos == std::string_view::npos)
                return false;
            continue;
        }
        ++pos; // character data
    }
}

std::unique_ptr<juce::XmlElement> parse(const void* data, int sizeInBytes)
{
    const auto text = xmlText(data, sizeInBytes);
    // The order matters: text is tested before it is dereferenced, and the bytes are known to be
    // UTF-8 before the shape is scanned. The cast to int below can't overflow, as the text is
    // shorter than sizeInBytes.
    if (! text || text->empty() || ! isValidUtf8(*text) || ! isPlainXml(*text))
        return nullptr;
    return juce::parseXML(juce::String::fromUTF8(text->data(), static_cast<int>(text->size())));
}

std::optional<double> parseNumber(std::string_view text)
{
    size_t pos = 0;
    while (pos < text.size() && isSpace(text[pos]))
        ++pos;

    bool negative = false;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+'))
        negative = text[pos++] == '-';

    // Three letters are enough, so "infinity" reads as infinity too. The sign is dropped for
    // "nan".
    const auto rest = text.substr(pos);
    if (rest.size() >= 3 && equalsIgnoringCase(rest.substr(0, 3), "nan"))
        return std::numeric_limits<double>::quiet_NaN();
    if (rest.size() >= 3 && equalsIgnoringCase(rest.substr(0, 3), "inf"))
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();

    std::uint64_t mantissa = 0;
    int significant = 0;
    int exponent = 0; // decimal exponent of the mantissa's last digit
    bool anyDigit = false;

    // Collects the digits as a whole number and a power of ten: "0.0012" gives mantissa 12 and
    // exponent -4. Zeros before the first other digit don't use up precision.
    auto takeDigit = [&](int digit, bool afterPoint)
    {
        anyDigit = true;
        if (significant == 0 && digit == 0)
        {
            if (afterPoint)
                --exponent; // leading zeros of a fraction move the point
            return;
        }
        if (significant < kMaxSignificantDigits)
        {
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(digit);
            ++significant;
            if (afterPoint)
                --exponent;
        }
        else if (! afterPoint)
        {
            // Twenty whole digits keep the first 19 and raise the exponent by 1. Fraction digits
            // past the limit are dropped without changing it.
            exponent = std::min(exponent + 1, kExponentSaturation); // digits beyond precision still count
        }
    };

    while (pos < text.size() && isDigit(text[pos]))
        takeDigit(text[pos++] - '0', false);
    if (pos < text.size() && text[pos] == '.')
    {
        ++pos;
        while (pos < text.size() && isDigit(text[pos]))
        {
            takeDigit(text[pos++] - '0', true);
            exponent = std::max(exponent, -kExponentSaturation);
        }
    }
    if (! anyDigit)
        return std::nullopt;

    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E'))
    {
        size_t p = pos + 1;
        bool negativeExponent = false;
        if (p < text.size() && (text[p] == '-' || text[p] == '+'))
            negativeExponent = text[p++] == '-';
        // An 'e' without digits behind it counts as trailing text, so "1e+" reads as 1.
        if (p < text.size() && isDigit(text[p]))
        {
            int written = 0;
            while (p < text.size() && isDigit(text[p]))
                written = std::min(written * 10 + (text[p++] - '0'), kExponentSaturation);
            // "1.5e3" has mantissa 15 and exponent -1, which becomes 2 and gives 1500.
            exponent += negativeExponent ? -written : written;
        }
    }

    double magnitude = 0.0;
    // A zero mantissa must skip the range tests, or "0e999" would turn into infinity.
    if (mantissa != 0)
    {
        // The mantissa lies between 1 and just under 1e19. Above 400 the value is therefore past
        // the largest double, and below -400 it is under 1e-382, smaller than the smallest one.
        if (exponent > 400)
            magnitude = std::numeric_limits<double>::infinity();
        else if (exponent < -400)
            magnitude = 0.0;
        else if (mantissa <= (std::uint64_t { 1 } << 53) && std::abs(exponent) <= 22)
        {
            // both factors exact: one correctly rounded operation
            constexpr double kPowers[] = { 1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                           1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                           1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22 };
            const auto m = static_cast<double>(mantissa);
            // "1.25" is computed as 125 / 100. Dividing matters, because 0.01 has no exact double
            // while 100 has.
            magnitude = exponent >= 0 ? m * kPowers[exponent] : m / kPowers[-exponent];
        }
        else
        {
            // Reached by mantissas above 2^53 or powers beyond 22, such as 1e23.
            magnitude = static_cast<double>(static_cast<long double>(mantissa)
                                            * std::pow(10.0L, static_cast<long double>(exponent)));
        }
    }
    return negative ? -magnitude : magnitude;
}

std::optional<double> numberFrom(const juce::var& value)
{
    if (value.isString())
        return parseNumber(value.toString().toStdString());
    // A switch becomes 1 or 0.
    if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
        return static_cast<double>(value);
    return std::nullopt;
}

std::optional<bool> switchFrom(const juce::var& value)
{
    if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
        return static_cast<bool>(value);
    if (! value.isString())
        return std::nullopt;

    const auto text = value.toString().trim();
    if (text.equalsIgnoreCase("true") || text.equalsIgnoreCase("yes"))
        return true;

    // a leading whole number other than zero, however long
    const auto utf8 = text.toStdString();
    // Digits are examined one by one instead of being converted, so length can't overflow
    // anything. "-0012" is on; "0.5" is off because the scan stops at the point, and "+1" is off
    // because a plus sign isn't skipped.
    size_t pos = utf8.empty() || utf8[0] != '-' ? 0 : 1;
    for (; pos < utf8.size() && isDigit(utf8[pos]); ++pos)
        if (utf8[pos] != '0')
            return true;
    // Text that matches nothing above, the empty string included, is off rather than nullopt.
    return false;
}
} // namespace tolvane::StateBlob

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <juce_core/juce_core.h>

// The saved state's container and the careful reading of what a host hands back.
//
// Layout: the bytes "VC2!", the length L of the XML text as a 32-bit little-endian number (total size
// minus 9), the XML text on one line in UTF-8, a zero byte. A host may hand back anything at all (a
// truncated project file, another product's state, random bytes), so nothing here trusts the blob:
// it is cut to its real size, checked to be UTF-8, and only XML of the plain shape this product
// writes (elements, attributes named once each and never as binary, comments, standard character references; no document
// type, no processing instruction inside an element, shallow nesting) is passed on to the XML parser. Numbers are read with every count saturated.
namespace tolvane::StateBlob
{
inline constexpr std::uint8_t kMagic[4] = { 'V', 'C', '2', '!' }; // 0x21324356 little-endian
inline constexpr int kHeaderSize = 8;
inline constexpr int kMaxNesting = 16; // the state itself is two levels deep

// Writes magic, length, the XML on a single line with its declaration, and the closing zero byte.
void write(const juce::XmlElement& xml, juce::MemoryBlock& dest);

// The XML text of a blob, or nothing when the blob fails the container checks: shorter than 9 bytes,
// another magic number, a stored length of zero or less. A length beyond the data is cut to the data;
// the text ends at the first zero byte.
std::optional<std::string> xmlText(const void* data, int sizeInBytes);

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
bool isValidUtf8(std::string_view text);

// True when the text is XML of the plain shape above; anything else is refused before parsing.
bool isPlainXml(std::string_view text, int maxNesting = kMaxNesting);

// The whole chain: container checks, UTF-8, plain shape, then the XML parser. Null when any step fails.
std::unique_ptr<juce::XmlElement> parse(const void* data, int sizeInBytes);

// A number written as text the way the XML holds it: leading white space, sign, digits, fraction,
// exponent, or "nan" / "inf"; trailing text is ignored. Nothing when the text holds no number at all.
std::optional<double> parseNumber(std::string_view text);

// The same for a property value: text is parsed as above, numbers and switches are taken as they
// are, anything else (binary data, objects) is not a number.
std::optional<double> numberFrom(const juce::var& value);

// A switch written as text: "true" or "yes" in any case, or a leading whole number other than zero.
// Numbers and switches are taken as they are; binary data and objects are no switch at all.
std::optional<bool> switchFrom(const juce::var& value);
} // namespace tolvane::StateBlob

#pragma once

// The property the state parser must keep for ANY input bytes, shared by the
// libFuzzer target (tests/fuzz/StateFuzzer.cpp) and the unit test that runs it
// over the seed corpus in every build: no crash; afterwards the nine parameter
// values are either unchanged or all finite and inside their ranges; a blob of
// a malformed kind changes nothing; and whatever was restored saves and
// restores to itself.

#include "Processor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace vxtest
{
inline constexpr auto kParameterIds = parameters::ids();

// Each parameter as the engine reads it (the raw atomic) and as the host sees
// it (normalised); compared bit for bit.
struct ParameterSnapshot
{
    std::array<float, kParameterIds.size()> raw {};
    std::array<float, kParameterIds.size()> normalised {};

    bool operator== (const ParameterSnapshot& other) const
    {
        return std::memcmp (raw.data(), other.raw.data(), sizeof (raw)) == 0
            && std::memcmp (normalised.data(), other.normalised.data(), sizeof (normalised)) == 0;
    }
};

inline ParameterSnapshot snapshot (DoublerProcessor& processor)
{
    ParameterSnapshot s;
    for (size_t i = 0; i < kParameterIds.size(); ++i)
    {
        s.raw[i] = processor.apvts.getRawParameterValue (kParameterIds[i])->load();
        s.normalised[i] = processor.apvts.getParameter (kParameterIds[i])->getValue();
    }
    return s;
}

inline std::string describe (const ParameterSnapshot& s)
{
    std::string text;
    for (size_t i = 0; i < kParameterIds.size(); ++i)
        text += std::string (kParameterIds[i]) + "=" + std::to_string (s.raw[i]) + " ";
    return text;
}

// Empty when every value is finite, inside its range and consistent with the
// normalised value the host sees; otherwise what is wrong.
inline std::string rangeProblem (DoublerProcessor& processor, const ParameterSnapshot& s)
{
    for (size_t i = 0; i < kParameterIds.size(); ++i)
    {
        const auto* param = processor.apvts.getParameter (kParameterIds[i]);
        const auto range = param->getNormalisableRange();
        const auto raw = s.raw[i];
        const auto norm = s.normalised[i];
        const std::string id = kParameterIds[i];

        if (! std::isfinite (raw) || ! std::isfinite (norm))
            return id + " is not finite";
        if (raw < range.start || raw > range.end)
            return id + " = " + std::to_string (raw) + " is outside its range";
        if (norm < 0.0f || norm > 1.0f)
            return id + " normalised = " + std::to_string (norm) + " is outside 0..1";
        if (std::abs (range.convertFrom0to1 (norm) - raw) > 1.0e-3f * (range.end - range.start))
            return id + ": raw " + std::to_string (raw) + " disagrees with normalised " + std::to_string (norm);
        if (dynamic_cast<const juce::AudioParameterChoice*> (param) != nullptr && raw != 0.0f && raw != 1.0f)
            return id + " = " + std::to_string (raw) + " is not a choice index";
    }
    return {};
}

// The digits of a number's exponent after its leading zeros ("1e-007": 1).
inline size_t significantExponentDigits (const std::string& number)
{
    const auto e = number.find_first_of ("eE");
    if (e == std::string::npos)
        return 0;
    size_t i = e + 1;
    if (i < number.size() && (number[i] == '+' || number[i] == '-'))
        ++i;
    while (i < number.size() && number[i] == '0')
        ++i;
    size_t digits = 0;
    while (i + digits < number.size() && number[i + digits] >= '0' && number[i + digits] <= '9')
        ++digits;
    return digits;
}

// A value text that reads as a whole number but would reach a parameter as a
// non-finite one: "nan", "-inf" and "1e999" by any reader, and "0e999" by
// JUCE's, which the parameter tree reads values with and which gives infinity
// for an exponent beyond the double's range whatever the digits before it.
// Texts that are not numbers at all are left to the parser's judgement:
// refusing or clamping them are both safe.
inline bool isNonFiniteNumber (const juce::String& text)
{
    const auto utf8 = text.trim().toStdString();
    if (utf8.empty())
        return false;
    char* end = nullptr;
    const double value = std::strtod (utf8.c_str(), &end);
    if (end != utf8.c_str() + utf8.size())
        return false;
    // JUCE's reader overflows an int on a long exponent: those are judged
    // (and refused) as too long before any reader sees them.
    return ! std::isfinite (value) || (significantExponentDigits (utf8) <= 4 && ! std::isfinite (text.getDoubleValue()));
}

// A value text that strtod reads whole as a finite number in hexadecimal
// ("0x1p3", "-0X.8"): JUCE's number reader stops at the 'x' and reads 0.
inline bool isHexadecimalNumber (const juce::String& text)
{
    const auto utf8 = text.trim().toStdString();
    if (utf8.find_first_of ("xX") == std::string::npos)
        return false;
    char* end = nullptr;
    const double value = std::strtod (utf8.c_str(), &end);
    return end == utf8.c_str() + utf8.size() && std::isfinite (value);
}

// Well-formed UTF-8 by the Unicode standard's table of byte sequences, up to
// the end or the first zero byte.
inline bool isWellFormedUtf8 (const uint8_t* s, size_t n)
{
    for (size_t i = 0; i < n && s[i] != 0;)
    {
        const uint8_t b = s[i];
        if (b <= 0x7f)
        {
            ++i;
            continue;
        }

        size_t length = 0;
        uint8_t low = 0x80, high = 0xbf; // allowed range of the second byte
        if (b >= 0xc2 && b <= 0xdf)
            length = 2;
        else if (b == 0xe0)
            length = 3, low = 0xa0;
        else if ((b >= 0xe1 && b <= 0xec) || b == 0xee || b == 0xef)
            length = 3;
        else if (b == 0xed)
            length = 3, high = 0x9f;
        else if (b == 0xf0)
            length = 4, low = 0x90;
        else if (b >= 0xf1 && b <= 0xf3)
            length = 4;
        else if (b == 0xf4)
            length = 4, high = 0x8f;
        else
            return false;

        if (n - i < length || s[i + 1] < low || s[i + 1] > high)
            return false;
        for (size_t k = 2; k < length; ++k)
            if (s[i + k] < 0x80 || s[i + k] > 0xbf)
                return false;
        i += length;
    }
    return true;
}

// Whether `test` holds for the element or any element inside it.
template <typename ElementTest>
bool anyElement (const juce::XmlElement& element, const ElementTest& test)
{
    if (test (element))
        return true;
    for (auto* child : element.getChildIterator())
        if (anyElement (*child, test))
            return true;
    return false;
}

// The processor writes two attributes per element; more than eight in one
// element are refused.
inline bool hasManyAttributes (const juce::XmlElement& element)
{
    return element.getNumAttributes() > 8;
}

// Attribute values are refused beyond 256 bytes as written; a value longer
// than that once its references are read was longer as written too. Text
// between elements has no such bound: JUCE keeps it as an element whose one
// attribute holds the text, and that is not an attribute as written.
inline bool hasLongAttributeValue (const juce::XmlElement& element)
{
    if (element.isTextElement())
        return false;
    for (int i = 0; i < element.getNumAttributes(); ++i)
        if (element.getAttributeValue (i).getNumBytesAsUTF8() > 256)
            return true;
    return false;
}

// XML allows each attribute once per element.
inline bool hasRepeatedAttribute (const juce::XmlElement& element)
{
    for (int i = 0; i < element.getNumAttributes(); ++i)
        for (int j = 0; j < i; ++j)
            if (element.getAttributeName (i) == element.getAttributeName (j))
                return true;
    return false;
}

// True when every '&' in the text starts a complete reference: one of XML's
// five predefined entities, or a decimal ("&#233;", at most 7 digits) or
// hexadecimal ("&#xe9;", at most 6 digits) character reference to a code
// point from 1 to U+10FFFF outside the surrogates.
inline bool referencesAreComplete (const std::string& text)
{
    for (size_t at = text.find ('&'); at != std::string::npos; at = text.find ('&', at + 1))
    {
        const auto rest = text.substr (at + 1, 12);
        bool predefined = false;
        for (const char* name : { "amp;", "lt;", "gt;", "quot;", "apos;" })
            predefined = predefined || rest.rfind (name, 0) == 0;
        if (predefined)
            continue;

        if (rest.empty() || rest[0] != '#')
            return false;
        const bool hex = rest.size() > 1 && rest[1] == 'x';
        const auto digitsStart = hex ? 2u : 1u;
        const auto semicolon = rest.find (';');
        if (semicolon == std::string::npos || semicolon == digitsStart || semicolon - digitsStart > (hex ? 6u : 7u))
            return false;
        const auto digits = rest.substr (digitsStart, semicolon - digitsStart);
        if (digits.find_first_not_of (hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos)
            return false;
        const auto codePoint = std::stoul (digits, nullptr, hex ? 16 : 10);
        if (codePoint == 0 || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;
    }
    return true;
}

// Why the state rules call this blob malformed, or nullptr when they do not.
// Written from the rules, independently of the processor's own code.
inline const char* malformedKind (const uint8_t* data, size_t size)
{
    if (size <= 8)
        return "too short";
    if (std::memcmp (data, "VC2!", 4) != 0)
        return "wrong magic";

    const auto length = (int32_t) ((uint32_t) data[4] | ((uint32_t) data[5] << 8)
                                   | ((uint32_t) data[6] << 16) | ((uint32_t) data[7] << 24));
    if (length <= 0)
        return "length not positive";

    const auto textSize = std::min ((size_t) length, size - 8);
    if (! isWellFormedUtf8 (data + 8, textSize))
        return "text that is not UTF-8";

    // Each '<' that does not close a tag may open one more level of the
    // parser's recursion: more than 256 of them are refused unparsed, and so
    // is a processing instruction anywhere but at the start (one inside an
    // element hangs the parser).
    const std::string text (reinterpret_cast<const char*> (data + 8), strnlen (reinterpret_cast<const char*> (data + 8), textSize));
    if (text.find ("<?", 1) != std::string::npos)
        return "processing instruction inside";
    size_t tags = 0;
    for (size_t i = 0; i + 1 < text.size(); ++i)
        tags += text[i] == '<' && text[i + 1] != '/' ? 1 : 0;
    if (tags > 256)
        return "too many tags";

    // The parser expands entities from a DTD without bounds (self-reference,
    // "billion laughs") and steps past the end of its text after a reference
    // cut short; the state is written without any "<!" markup and with
    // complete predefined or numeric references only.
    if (text.find ("<!") != std::string::npos)
        return "<! markup";
    if (! referencesAreComplete (text))
        return "entity or broken reference";

    const auto xml = juce::parseXML (juce::String::fromUTF8 (reinterpret_cast<const char*> (data + 8), (int) textSize));
    if (xml == nullptr)
        return "unparsable XML";
    if (! xml->getTagName().equalsIgnoreCase ("VXDoubler"))
        return "other root tag";
    if (anyElement (*xml, hasManyAttributes))
        return "too many attributes";
    if (anyElement (*xml, hasLongAttributeValue))
        return "long attribute value";
    if (anyElement (*xml, hasRepeatedAttribute))
        return "repeated attribute";

    // The parameter tree matches children by their "id", whatever their tag.
    for (auto* param : xml->getChildIterator())
        if (param->hasAttribute ("value") && isNonFiniteNumber (param->getStringAttribute ("value")))
            return "non-finite PARAM value";

    for (auto* param : xml->getChildIterator())
        if (param->hasAttribute ("value") && isHexadecimalNumber (param->getStringAttribute ("value")))
            return "hexadecimal value";

    // JUCE's number reader overflows an int on an exponent of ten or more
    // significant digits; more than four are refused.
    for (auto* param : xml->getChildIterator())
        if (param->hasAttribute ("value") && significantExponentDigits (param->getStringAttribute ("value").toStdString()) > 4)
            return "exponent too long";

    return nullptr;
}

// Restores the given bytes and checks the property; returns an empty string
// when it holds, otherwise a description of the failure.
inline std::string checkStateInput (DoublerProcessor& processor, const uint8_t* data, size_t size)
{
    const auto before = snapshot (processor);
    processor.setStateInformation (data, (int) size);
    const auto after = snapshot (processor);

    if (const char* kind = malformedKind (data, size))
        return after == before ? std::string()
                               : std::string ("a blob with ") + kind + " changed the parameters: "
                + describe (before) + "-> " + describe (after);

    if (after == before)
        return {};
    if (auto problem = rangeProblem (processor, after); ! problem.empty())
        return problem;

    // What was restored must survive the host's next save and reload.
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    if (! (snapshot (processor) == after))
        return "a restored state does not save and reload to itself: " + describe (after)
            + "-> " + describe (snapshot (processor)) + "; saved: "
            + std::string (static_cast<const char*> (saved.getData()) + 8, saved.getSize() - 8);
    return {};
}

//==============================================================================
// Seed blobs: real ones from the processor and one of every malformed kind.
inline juce::MemoryBlock blobAround (const std::string& xmlText, int64_t lengthField)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.write ("VC2!", 4);
    out.writeInt ((int) (uint32_t) lengthField);
    out.write (xmlText.data(), xmlText.size());
    out.writeByte (0);
    return block;
}

inline juce::MemoryBlock blobAround (const std::string& xmlText)
{
    return blobAround (xmlText, (int64_t) xmlText.size());
}

// The header and the text exactly as given: no terminating zero byte, so a
// parser that reads past the text's end is caught by AddressSanitizer.
inline juce::MemoryBlock unterminatedBlob (const std::string& xmlText, uint32_t lengthField)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.write ("VC2!", 4);
    out.writeInt ((int) lengthField);
    out.write (xmlText.data(), xmlText.size());
    return block;
}

// The classic exponential entity expansion: ten levels of ten references.
inline std::string billionLaughsXml()
{
    std::string text = "<?xml version=\"1.0\"?><!DOCTYPE VXDoubler [<!ENTITY l0 \"ha\">";
    for (int level = 1; level <= 9; ++level)
    {
        text += "<!ENTITY l" + std::to_string (level) + " \"";
        for (int i = 0; i < 10; ++i)
            text += "&l" + std::to_string (level - 1) + ";";
        text += "\">";
    }
    return text + "]><VXDoubler><PARAM id=\"detune\" value=\"&l9;\"/></VXDoubler>";
}

inline std::string stateXml (const std::string& root, const std::vector<std::pair<std::string, std::string>>& params)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <" + root + ">";
    for (const auto& [id, value] : params)
        text += "<PARAM id=\"" + id + "\" value=\"" + value + "\"/>";
    return text + "</" + root + ">";
}

inline juce::MemoryBlock savedState (const std::vector<std::pair<const char*, float>>& normalisedValues)
{
    DoublerProcessor processor;
    for (const auto& [id, value] : normalisedValues)
        processor.apvts.getParameter (id)->setValueNotifyingHost (value);
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

inline juce::MemoryBlock savedStateAllAt (float normalised)
{
    std::vector<std::pair<const char*, float>> values;
    for (const auto* id : kParameterIds)
        values.emplace_back (id, normalised);
    return savedState (values);
}

inline std::vector<std::pair<std::string, juce::MemoryBlock>> seedBlobs()
{
    const auto defaults = savedState ({});
    const auto defaultsText = std::string (static_cast<const char*> (defaults.getData()) + 8, defaults.getSize() - 9);
    const auto withDetune = [] (const std::string& root, const std::string& value) {
        return stateXml (root, { { "detune", value }, { "width", "12" } });
    };

    auto wrongMagic = defaults;
    static_cast<char*> (wrongMagic.getData())[3] = '?';

    std::vector<std::pair<std::string, juce::MemoryBlock>> seeds {
        { "defaults", defaults },
        { "all-minimum", savedStateAllAt (0.0f) },
        { "all-maximum", savedStateAllAt (1.0f) },
        { "mixed", savedState ({ { "voices", 1.0f }, { "detune", 0.83f }, { "lowcut", 0.02f }, { "out", 0.97f }, { "dry", 0.0f } }) },
        { "lower-case-root", blobAround (withDetune ("vxdoubler", "77")) },
        { "no-declaration", blobAround ("<VXDoubler><PARAM id=\"out\" value=\"-3.5\"/></VXDoubler>") },
        { "some-params-missing", blobAround (stateXml ("VXDoubler", { { "voices", "1" } })) },
        { "unknown-and-duplicate-params", blobAround (stateXml ("VXDoubler", { { "nope", "5" }, { "timing", "10" }, { "timing", "90" } })) },
        { "out-of-range-values", blobAround (stateXml ("VXDoubler", { { "detune", "1e30" }, { "lowcut", "-1e30" }, { "voices", "7" }, { "out", "1e39" } })) },
        { "length-beyond-data", blobAround (defaultsText, (int64_t) defaultsText.size() + 1000) },
        { "empty", {} },
        { "four-bytes", juce::MemoryBlock ("VC2!", 4) },
        { "eight-bytes", juce::MemoryBlock (defaults.getData(), 8) },
        { "wrong-magic", wrongMagic },
        { "length-zero", blobAround (defaultsText, 0) },
        { "length-negative", blobAround (defaultsText, -5) },
        { "length-high-bit", blobAround (defaultsText, 0x80000000LL) },
        { "length-cuts-xml", blobAround (defaultsText, (int64_t) defaultsText.size() / 2) },
        { "not-xml", blobAround ("this is not xml at all") },
        { "other-root", blobAround (withDetune ("OtherPlugin", "77")) },
        { "nan-value", blobAround (withDetune ("VXDoubler", "nan")) },
        { "infinite-value", blobAround (withDetune ("VXDoubler", "-inf")) },
        { "overflowing-value", blobAround (withDetune ("VXDoubler", "1e999")) },
        // Zero by strtod; infinity by JUCE's reader, which the parameters use.
        { "zero-with-overflowing-exponent", blobAround (withDetune ("VXDoubler", "0e999")) },
        // Text between elements, longer than any attribute value may be.
        { "long-text-between-elements", blobAround ("<VXDoubler>4PARAM id=\"dgtune\" value=\"5" + std::string (300, '0') + "\"/><PARAM id=\"width\" value=\"12\"/></VXDoubler>") },
        { "exponent-overflows-reader", blobAround (withDetune ("VXDoubler", "1e-0555555555555")) },
        { "text-value", blobAround (withDetune ("VXDoubler", "abc")) },
        { "empty-value", blobAround (withDetune ("VXDoubler", "")) },
        { "deep-nesting", [] { std::string t = "<VXDoubler>"; for (int i = 0; i < 100000; ++i) t += "<a>"; return blobAround (t); }() },
        // The declaration, the root and 255 or 254 PARAM elements.
        { "257-tags", blobAround (stateXml ("VXDoubler", std::vector<std::pair<std::string, std::string>> (255, { "out", "1" }))) },
        { "256-tags", blobAround (stateXml ("VXDoubler", std::vector<std::pair<std::string, std::string>> (254, { "out", "2" }))) },
        { "instruction-inside", blobAround ("<?xml version=\"1.0\"?><VXDoubler><?x?>text</VXDoubler>") },
        { "nan-in-other-tag", blobAround ("<VXDoubler><PARA2 id=\"detune\" value=\"nan\"/></VXDoubler>") },
        { "hexadecimal-float-value", blobAround (withDetune ("VXDoubler", "0x1p3")) },
        { "hexadecimal-integer-in-other-tag", blobAround ("<VXDoubler><PARA2 id=\"out\" value=\" -0X8 \"/></VXDoubler>") },
        { "eight-attributes", blobAround ("<VXDoubler><PARAM id=\"out\" value=\"2\" a=\"\" b=\"\" c=\"\" d=\"\" e=\"\" f=\"\"/></VXDoubler>") },
        { "nine-attributes", blobAround ("<VXDoubler><PARAM id=\"out\" value=\"2\" a=\"\" b=\"\" c=\"\" d=\"\" e=\"\" f=\"\" g=\"\"/></VXDoubler>") },
        { "nine-attributes-in-root", blobAround ("<VXDoubler a='' b='' c='' d='' e='' f='' g='' h='' i=''><PARAM id=\"out\" value=\"2\"/></VXDoubler>") },
        { "value-of-256-bytes", blobAround (withDetune ("VXDoubler", "5" + std::string (255, '0'))) },
        { "value-of-257-bytes", blobAround (withDetune ("VXDoubler", "5" + std::string (256, '0'))) },
        { "duplicate-attribute", blobAround (stateXml ("VXDoubler", { { "bypass\" value=\"5.0", "-23.0" }, { "timing", "0" } })) },
        { "non-ascii-text", blobAround (stateXml ("VXDoubler", { { "d\xc3\xa9tune", "1" }, { "out", "-2" } })) },
        { "invalid-utf8", blobAround (withDetune ("VXDoubler", "7\xff\xff\xff")) },
        { "utf8-cut-by-length", blobAround ("<VXDoubler a=\"\xc3\xa9\"/>", 15) },
        { "utf8-cut-by-zero", blobAround (std::string ("<VXDoubler a=\"\xe2\x82\0\"/>", 20)) },
        { "utf8-surrogate", blobAround ("<VXDoubler a=\"\xed\xa0\x80\"/>") },
        // Entities, DTDs and references JUCE's parser cannot be trusted with.
        { "self-referential-entity", blobAround ("<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"&xa;\">]><VXDoubler v=\"&a;\"/>") },
        { "entity-refers-to-itself", blobAround ("<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"&a;\">]><VXDoubler><PARAM id=\"out\" value=\"&a;\"/></VXDoubler>") },
        { "billion-laughs", blobAround (billionLaughsXml()) },
        { "external-dtd", blobAround ("<?xml version=\"1.0\"?><!DOCTYPE VXDoubler SYSTEM \"/dev/zero\"><VXDoubler/>") },
        { "parameter-entity", blobAround ("<!DOCTYPE r [<!ENTITY % p \"<!ENTITY a '&#38;a;'>\"> %p;]><VXDoubler v=\"&a;\"/>") },
        { "entity-in-text", blobAround ("<!DOCTYPE r [<!ENTITY a \"<PARAM id='out' value='3'/>\">]><VXDoubler>&a;</VXDoubler>") },
        { "dtd-without-entities", blobAround ("<!DOCTYPE VXDoubler><VXDoubler><PARAM id=\"out\" value=\"3\"/></VXDoubler>") },
        { "comment-inside", blobAround ("<VXDoubler><!-- c --><PARAM id=\"out\" value=\"3\"/></VXDoubler>") },
        { "cdata-inside", blobAround ("<VXDoubler><![CDATA[x]]><PARAM id=\"out\" value=\"3\"/></VXDoubler>") },
        { "undeclared-entity", blobAround (withDetune ("VXDoubler", "&nine;")) },
        { "predefined-entity-in-capitals", blobAround ("<VXDoubler name=\"&AMP;\"><PARAM id=\"out\" value=\"3\"/></VXDoubler>") },
        { "reference-to-zero", blobAround (withDetune ("VXDoubler", "5&#0;")) },
        { "reference-beyond-unicode", blobAround (withDetune ("VXDoubler", "5&#x110000;")) },
        { "reference-to-surrogate", blobAround (withDetune ("VXDoubler", "5&#55296;")) },
        { "reference-too-long", blobAround (withDetune ("VXDoubler", "&#x000000035;")) },
        // The fuzzer's 50-byte find: a length field beyond the data, the text
        // ends inside a hexadecimal reference, and no zero byte follows.
        { "over-read-after-hex-reference", unterminatedBlob ("<?xml v\"UTF-8\"?> <VXDoublr><1PAvalue=\"&#x4", 363) },
        { "text-ends-after-ampersand-hash", unterminatedBlob ("<VXDoubler><PARAM id=\"out\" value=\"&#", 1000) },
        { "text-ends-after-ampersand-hash-x", unterminatedBlob ("<VXDoubler><PARAM id=\"out\" value=\"&#X", 1000) },
        { "text-ends-after-ampersand", unterminatedBlob ("<VXDoubler>&", 1000) },
        { "text-ends-inside-decimal-reference", unterminatedBlob ("<VXDoubler>text&#12", 1000) },
        { "zero-byte-after-ampersand-hash-x", blobAround (std::string ("<VXDoubler a=\"&#x") + '\0' + ";\"/>") },
        { "length-cuts-reference", blobAround ("<VXDoubler><PARAM id=\"out\" value=\"&#51;\"/></VXDoubler>", 38) },
        // What the writer escapes, read back: accepted.
        { "escaped-text", blobAround ("<VXDoubler name=\"&amp;&lt;&gt;&quot;&apos;&#233;&#x1F3B8;\"><PARAM id=\"detune\" value=\"&#49;&#x32;\"/></VXDoubler>") },
    };
    return seeds;
}
} // namespace vxtest

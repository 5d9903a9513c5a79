#include "SavedState.h"

#include "FiniteNumber.h"
#include "Utf8.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

namespace savedstate
{
// The rules a saved state blob must pass before the processor restores it.
namespace
{
// JUCE's number reader, which turns the restored text into the parameter's
// value, gathers an exponent's digits in an int without a bound: ten or more
// significant digits overflow it. The processor writes at most three, and an
// exponent beyond four digits means 0 or infinity anyway, so such a value is
// refused before JUCE reads it.
constexpr int kMaxExponentDigits = 4;

bool hasOverlongExponent (const juce::String& value)
{
    auto exponent = value.trim().fromFirstOccurrenceOf ("e", false, true);
    if (exponent.startsWithChar ('+') || exponent.startsWithChar ('-'))
        exponent = exponent.substring (1);
    return exponent.trimCharactersAtStart ("0").length() > kMaxExponentDigits;
}

// JUCE's number reader gives infinity for any exponent beyond the double's
// range before it looks at the digits, so "0e999" (a plain 0) or
// "0.0000001e310" (1e303) would reach the parameter as infinity.
bool readsAsFiniteInJuce (const juce::String& value)
{
    return std::isfinite (value.getDoubleValue());
}

// The parameter tree finds a parameter's child by its "id" whatever the
// element's tag, so every child's value is checked, not only PARAM ones: a
// value that is no finite number would reach a parameter as NaN or infinity
// (or as a silent 0) and poison the audio.
const juce::XmlElement* childWithUnreadableValue (const juce::XmlElement& state)
{
    for (auto* param : state.getChildIterator())
    {
        if (! param->hasAttribute ("value"))
            continue;

        const auto value = param->getStringAttribute ("value");
        if (! parseFiniteNumber (value) || hasOverlongExponent (value) || ! readsAsFiniteInJuce (value))
            return param;
    }

    return nullptr;
}

// JUCE's XML parser steps through UTF-8 text by its lead bytes and trusts them:
// a broken sequence (continuation bytes missing, or cut off by the end of the
// text) makes it step past the end of its buffer. A blob comes from a project
// file and may hold any bytes, so its text must be well-formed UTF-8 before it
// is parsed; anything else is unparsable.
bool isWellFormedUtf8 (std::string_view text)
{
    return vx::utf8::isWellFormed (text);
}

// The text JUCE's parser reads of a blob with a valid header: getXmlFromBinary
// takes min(L, size - 8) bytes after the header into a string, which ends at
// the first zero byte among them.
std::string_view parsedText (const void* data, int sizeInBytes)
{
    const auto* text = static_cast<const char*> (data) + 8;
    const auto length = (int) juce::ByteOrder::littleEndianInt (static_cast<const char*> (data) + 4);
    const auto size = (size_t) std::min (length, sizeInBytes - 8);
    return { text, (size_t) (std::find (text, text + size, '\0') - text) };
}

// JUCE's XML parser trusts its input in ways a crafted blob can exploit: it
// expands entities declared in a DTD without bounds (a self-referential or
// nested entity recurses until the stack or the memory runs out), it steps
// over the end of its text after a character reference cut short ("&#x4" as
// the last bytes), it loops forever on a processing instruction followed by
// text inside an element, and it recurses once per nested element. So the
// text is checked against the plain markup the processor writes before JUCE
// sees it, and anything else is refused unparsed:
//   - an optional "<?xml ...?>" declaration at the very start, then one root
//     element and nothing after it but white space;
//   - elements with ASCII names, attributes separated by white space with
//     quoted values, and closing tags that match their opening ones;
//   - at most kMaxAttributesPerElement attributes in an element, each name
//     once (XML allows an attribute only once; the parser would keep repeats
//     and the parameter tree would then apply the first "value" and save the
//     last). The processor writes two; the bound keeps the parser's and the
//     parameter tree's searches through an element's attributes short;
//   - attribute values of at most kMaxAttributeValueBytes bytes as written
//     (the processor's longest is 17 characters): the parser appends each
//     piece of a value between references to a string it measures and copies
//     each time, so a long value of many references costs its square;
//   - in values and text: no '<', no control characters but tab, CR and LF,
//     and '&' only in a complete reference, either one of XML's five
//     predefined entities or a numeric character reference (what JUCE writes
//     for anything outside printable ASCII) to a valid, non-zero code point;
//   - no DTD, comment, CDATA section or other "<!" markup, and no processing
//     instruction but the declaration;
//   - at most kMaxStateTags opening tags (the declaration counted), which also
//     bounds the parser's depth of recursion. The state has ten elements.
constexpr size_t kMaxStateTags = 256;
constexpr size_t kMaxAttributesPerElement = 8;
constexpr size_t kMaxAttributeValueBytes = 256;

class StateMarkupCheck final
{
public:
    explicit StateMarkupCheck (std::string_view textToCheck) : text (textToCheck) {}

    // Nullptr when the text is a document of that markup, otherwise what is wrong.
    const char* problem()
    {
        if (startsWith ("<?xml"))
        {
            if (const auto* wrong = declaration())
                return wrong;
        }

        skipSpace();
        if (const auto* wrong = elements())
            return wrong;

        skipSpace();
        return pos == text.size() ? nullptr : "text after the root element";
    }

private:
    static bool isSpace (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    static bool isControl (char c) { return (uint8_t) c < 0x20 && ! isSpace (c); }
    static bool isAsciiLetter (char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    static bool isDigit (char c) { return c >= '0' && c <= '9'; }

    bool atEnd() const { return pos >= text.size(); }
    bool startsWith (std::string_view prefix) const { return text.substr (pos, prefix.size()) == prefix; }

    bool consume (std::string_view prefix)
    {
        if (! startsWith (prefix))
            return false;
        pos += prefix.size();
        return true;
    }

    bool skipSpace()
    {
        const auto start = pos;
        while (! atEnd() && isSpace (text[pos]))
            ++pos;
        return pos != start;
    }

    // The names the parser reads as one token, starting with a letter, '_' or ':'.
    std::string_view name()
    {
        const auto start = pos;
        if (atEnd() || ! (isAsciiLetter (text[pos]) || text[pos] == '_' || text[pos] == ':'))
            return {};
        while (! atEnd()
               && (isAsciiLetter (text[pos]) || isDigit (text[pos]) || text[pos] == '_' || text[pos] == ':'
                   || text[pos] == '.' || text[pos] == '-'))
            ++pos;
        return text.substr (start, pos - start);
    }

    const char* declaration()
    {
        const auto end = text.find ("?>", 5);
        if (end == std::string_view::npos)
            return "an XML declaration that does not end";
        for (auto i = pos + 5; i < end; ++i)
            if (text[i] == '<' || text[i] == '>' || text[i] == '&' || isControl (text[i]))
                return "a malformed XML declaration";
        pos = end + 2;
        ++openingTags;
        return nullptr;
    }

    // At '&': one complete reference, and nothing else.
    const char* reference()
    {
        for (const std::string_view predefined : { "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" })
            if (consume (predefined))
                return nullptr;

        const bool hex = consume ("&#x");
        if (! hex && ! consume ("&#"))
            return "an entity reference other than XML's predefined ones";

        const size_t maxDigits = hex ? 6 : 7; // enough for U+10FFFF
        uint32_t codePoint = 0;
        size_t digits = 0;
        for (; ! atEnd() && digits <= maxDigits; ++pos, ++digits)
        {
            const char c = text[pos];
            const int digit = isDigit (c)     ? c - '0'
                : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                              : -1;
            if (digit < 0)
                break;
            codePoint = codePoint * (hex ? 16u : 10u) + (uint32_t) digit;
        }

        if (digits == 0 || digits > maxDigits || ! consume (";"))
            return "a character reference that is cut short or malformed";
        if (codePoint == 0 || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return "a character reference to no valid character";
        return nullptr;
    }

    // Text up to the next '<' or the end.
    const char* characterData (char quote)
    {
        while (! atEnd() && text[pos] != '<' && text[pos] != quote)
        {
            if (text[pos] == '&')
            {
                if (const auto* wrong = reference())
                    return wrong;
            }
            else if (isControl (text[pos]))
            {
                return "a control character";
            }
            else
            {
                ++pos;
            }
        }
        return nullptr;
    }

    const char* attributeValue()
    {
        const char quote = atEnd() ? '\0' : text[pos];
        if (quote != '"' && quote != '\'')
            return "an attribute value without quotes";
        const auto start = ++pos;
        if (const auto* wrong = characterData (quote))
            return wrong;
        if (atEnd())
            return "an attribute value that does not end";
        if (text[pos] == '<')
            return "a '<' inside an attribute value";
        if (pos - start > kMaxAttributeValueBytes)
            return "an attribute value far longer than a state's";
        ++pos;
        return nullptr;
    }

    // At '<': the start of an element, opened (pushed onto `open`) unless it
    // closes itself.
    const char* startTag (std::vector<std::string_view>& open)
    {
        if (startsWith ("<!"))
            return "a DTD, comment or other \"<!\" markup";
        if (startsWith ("<?"))
            return "a processing instruction after the start";
        if (! consume ("<"))
            return "no root element";
        if (++openingTags > kMaxStateTags)
            return "far too many elements";

        const auto tag = name();
        if (tag.empty())
            return "an element without a name";

        std::array<std::string_view, kMaxAttributesPerElement> attributes;
        size_t numAttributes = 0;
        for (;;)
        {
            const bool spaced = skipSpace();
            if (consume ("/>"))
                return nullptr;
            if (consume (">"))
            {
                open.push_back (tag);
                return nullptr;
            }
            const auto attribute = spaced ? name() : std::string_view();
            if (attribute.empty())
                return "a malformed tag";
            if (numAttributes == attributes.size())
                return "an element with far too many attributes";
            if (std::find (attributes.begin(), attributes.begin() + numAttributes, attribute) != attributes.begin() + numAttributes)
                return "an element that repeats an attribute";
            attributes[numAttributes++] = attribute;
            skipSpace();
            if (! consume ("="))
                return "an attribute without a value";
            skipSpace();
            if (const auto* wrong = attributeValue())
                return wrong;
        }
    }

    // The root element and everything inside it, without recursion.
    const char* elements()
    {
        std::vector<std::string_view> open;
        do
        {
            if (const auto* wrong = startTag (open))
                return wrong;

            // The content of the innermost open element up to its next child.
            while (! open.empty())
            {
                if (const auto* wrong = characterData ('<'))
                    return wrong;
                if (atEnd())
                    return "an element that is not closed";
                if (! consume ("</"))
                    break;
                if (name() != open.back())
                    return "a closing tag that does not match its element";
                skipSpace();
                if (! consume (">"))
                    return "a malformed closing tag";
                open.pop_back();
            }
        } while (! open.empty());
        return nullptr;
    }

    std::string_view text;
    size_t pos = 0;
    size_t openingTags = 0;
};

} // namespace

juce::Result read (const void* data, int sizeInBytes, std::unique_ptr<juce::XmlElement>& state)
{
    state.reset();

    if (data == nullptr || sizeInBytes <= 8)
        return juce::Result::fail ("too short to be a saved state");

    if (juce::ByteOrder::littleEndianInt (data) != 0x21324356) // "VC2!", the binary XML header
        return juce::Result::fail ("not a saved state (wrong header)");

    if ((int) juce::ByteOrder::littleEndianInt (static_cast<const char*> (data) + 4) <= 0)
        return juce::Result::fail ("the length in its header is not positive");

    const auto text = parsedText (data, sizeInBytes);
    if (! isWellFormedUtf8 (text))
        return juce::Result::fail ("its XML does not parse (broken UTF-8)");

    if (const auto* problem = StateMarkupCheck (text).problem())
        return juce::Result::fail (juce::String ("its XML does not parse (") + problem + ")");

    auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr)
        return juce::Result::fail ("its XML does not parse");

    if (! xml->getTagName().equalsIgnoreCase (kType))
        return juce::Result::fail ("its root element is <" + xml->getTagName() + ">, not <" + kType + ">");

    if (const auto* bad = childWithUnreadableValue (*xml))
    {
        const auto value = bad->getStringAttribute ("value");
        return juce::Result::fail ("parameter '" + bad->getStringAttribute ("id") + "' has the value '" + value
                                   + (! parseFiniteNumber (value)       ? "', which is not a finite number"
                                          : hasOverlongExponent (value) ? "', whose exponent has too many digits"
                                                                        : "', whose exponent is beyond a number's range"));
    }

    state = std::move (xml);
    return juce::Result::ok();
}
} // namespace savedstate

#include "Processor.h"
#include "FiniteNumber.h"

#include <cstdint>
#include <cstring>
#include <set>

// The rules a saved state blob must pass before setStateInformation restores
// it: a blob comes from a project file that may hold any bytes.
namespace
{
// The parameter tree finds a parameter's child by its "id" whatever the
// element's tag, so every child's value is checked, not only PARAM ones: a
// value that is no finite number would reach a parameter as NaN or infinity
// (or as a silent 0) and poison the audio.
const juce::XmlElement* childWithNonFiniteValue (const juce::XmlElement& state)
{
    for (auto* param : state.getChildIterator())
        if (param->hasAttribute ("value") && ! parseFiniteNumber (param->getStringAttribute ("value")))
            return param;

    return nullptr;
}

// JUCE's XML parser steps through UTF-8 text by its lead bytes and trusts them:
// a broken sequence (continuation bytes missing, or cut off by the end of the
// text) makes it step past the end of its buffer. A blob comes from a project
// file and may hold any bytes, so its text must be well-formed UTF-8 (up to its
// end or its first zero byte) before it is parsed; anything else is unparsable.
bool isWellFormedUtf8 (const uint8_t* text, size_t size)
{
    size_t i = 0;
    while (i < size && text[i] != 0)
    {
        const uint8_t lead = text[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        size_t extra = 0;
        uint32_t codePoint = 0, smallest = 0;
        if ((lead & 0xe0) == 0xc0)
        {
            extra = 1;
            codePoint = lead & 0x1fu;
            smallest = 0x80;
        }
        else if ((lead & 0xf0) == 0xe0)
        {
            extra = 2;
            codePoint = lead & 0x0fu;
            smallest = 0x800;
        }
        else if ((lead & 0xf8) == 0xf0)
        {
            extra = 3;
            codePoint = lead & 0x07u;
            smallest = 0x10000;
        }
        else
        {
            return false;
        }

        if (size - i <= extra)
            return false;

        for (size_t k = 1; k <= extra; ++k)
        {
            if ((text[i + k] & 0xc0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (text[i + k] & 0x3fu);
        }

        if (codePoint < smallest || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;

        i += extra + 1;
    }
    return true;
}

// Two more traps of the parser: it descends one level of recursion for every
// element that opens inside another, so text made of nothing but opening tags
// exhausts the stack; and a processing instruction ("<?...?>") followed by
// text inside an element makes it loop forever. The state has ten elements
// and only the XML declaration at the very start: text with more than this
// many tags that are not closing tags (a bound of its nesting depth), or with
// "<?" anywhere else, is refused.
constexpr size_t kMaxStateTags = 256;

bool hasSimpleMarkup (const uint8_t* text, size_t size)
{
    size_t tags = 0;
    for (size_t i = 0; i < size && text[i] != 0; ++i)
    {
        if (text[i] != '<' || i + 1 >= size)
            continue;
        if (text[i + 1] == '?' && i > 0)
            return false;
        if (text[i + 1] != '/' && ++tags > kMaxStateTags)
            return false;
    }
    return true;
}

// The XML text of a blob with a valid header, as getXmlFromBinary reads it
// (min(L, size - 8) bytes after the header), is safe to parse.
bool stateTextIsSafeToParse (const void* data, int sizeInBytes)
{
    const auto* bytes = static_cast<const uint8_t*> (data);
    const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    const auto size = (size_t) std::min (length, sizeInBytes - 8);
    return isWellFormedUtf8 (bytes + 8, size) && hasSimpleMarkup (bytes + 8, size);
}

// XML allows an attribute only once per element. The parser keeps repeats,
// and the parameter tree would then apply the first "value" and save the last.
bool hasRepeatedAttribute (const juce::XmlElement& element)
{
    std::set<juce::String> names;
    for (int i = 0; i < element.getNumAttributes(); ++i)
        if (! names.insert (element.getAttributeName (i)).second)
            return true;

    for (auto* child : element.getChildIterator())
        if (hasRepeatedAttribute (*child))
            return true;

    return false;
}
} // namespace

juce::Result DoublerProcessor::readState (const void* data, int sizeInBytes, std::unique_ptr<juce::XmlElement>& state)
{
    state.reset();

    if (data == nullptr || sizeInBytes <= 8)
        return juce::Result::fail ("too short to be a saved state");

    if (juce::ByteOrder::littleEndianInt (data) != 0x21324356) // "VC2!", the binary XML header
        return juce::Result::fail ("not a saved state (wrong header)");

    if ((int) juce::ByteOrder::littleEndianInt (static_cast<const char*> (data) + 4) <= 0)
        return juce::Result::fail ("the length in its header is not positive");

    if (! stateTextIsSafeToParse (data, sizeInBytes))
        return juce::Result::fail ("its XML does not parse (broken UTF-8 or far too many elements)");

    auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr)
        return juce::Result::fail ("its XML does not parse");

    if (! xml->getTagName().equalsIgnoreCase (kStateType))
        return juce::Result::fail ("its root element is <" + xml->getTagName() + ">, not <" + kStateType + ">");

    if (hasRepeatedAttribute (*xml))
        return juce::Result::fail ("an element of its XML repeats an attribute");

    if (const auto* bad = childWithNonFiniteValue (*xml))
        return juce::Result::fail ("parameter '" + bad->getStringAttribute ("id") + "' has the value '"
                                   + bad->getStringAttribute ("value") + "', which is not a finite number");

    state = std::move (xml);
    return juce::Result::ok();
}

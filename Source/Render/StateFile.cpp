#include "StateFile.h"

#include <cmath>
#include <cstdlib>

namespace render
{
namespace
{
// The framework's binary XML header: "VC2!", then the text length.
constexpr juce::uint32 kStateMagic = 0x21324356;
constexpr const char* kStateRootTag = "VXDoubler";

bool isFiniteNumber (const juce::String& text)
{
    const auto utf8 = text.trim().toStdString();
    if (utf8.empty())
        return false;

    char* end = nullptr;
    const double value = std::strtod (utf8.c_str(), &end);
    return end == utf8.c_str() + utf8.size() && std::isfinite (value);
}
} // namespace

juce::Result validateStateBlob (const juce::MemoryBlock& blob)
{
    const auto size = blob.getSize();
    if (size <= 8)
        return juce::Result::fail ("too short to be a saved state");

    const auto* bytes = static_cast<const char*> (blob.getData());
    if (juce::ByteOrder::littleEndianInt (bytes) != kStateMagic)
        return juce::Result::fail ("not a saved state (wrong header)");

    const auto length = juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length == 0 || length > 0x7fffffff || (size_t) length > size - 8)
        return juce::Result::fail ("the length in its header does not match the file");

    const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) size);
    if (xml == nullptr)
        return juce::Result::fail ("its XML does not parse");

    if (! xml->getTagName().equalsIgnoreCase (kStateRootTag))
        return juce::Result::fail ("its root element is <" + xml->getTagName() + ">, not <" + kStateRootTag + ">");

    for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
        if (param->hasAttribute ("value") && ! isFiniteNumber (param->getStringAttribute ("value")))
            return juce::Result::fail ("parameter '" + param->getStringAttribute ("id") + "' has the value '"
                                       + param->getStringAttribute ("value") + "', which is not a finite number");

    return juce::Result::ok();
}

juce::Result loadStateFile (juce::AudioProcessor& processor, const juce::File& file)
{
    const auto name = "state file '" + file.getFullPathName() + "'";
    if (! file.existsAsFile())
        return juce::Result::fail ("cannot read " + name + ": " + (file.isDirectory() ? "it is a folder" : "no such file"));

    juce::MemoryBlock blob;
    if (! file.loadFileAsData (blob))
        return juce::Result::fail ("cannot read " + name);

    if (const auto valid = validateStateBlob (blob); valid.failed())
        return juce::Result::fail ("malformed " + name + ": " + valid.getErrorMessage());

    processor.setStateInformation (blob.getData(), (int) blob.getSize());
    return juce::Result::ok();
}
} // namespace render

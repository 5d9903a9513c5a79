#include "Processor.h"

#include <gtest/gtest.h>

namespace
{
juce::MemoryBlock saveState (DoublerProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

std::vector<float> rawValues (DoublerProcessor& p)
{
    std::vector<float> values;
    for (auto* param : p.getParameters())
        values.push_back (dynamic_cast<juce::RangedAudioParameter*> (param)->convertFrom0to1 (param->getValue()));
    return values;
}

// A blob with the standard header around the given XML text; the length
// field can be forced to another value.
juce::MemoryBlock blobAround (const juce::String& xmlText, std::optional<int> lengthField = {})
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    const auto utf8 = xmlText.toUTF8();
    const auto length = (int) std::strlen (utf8.getAddress());
    out.writeInt (lengthField.value_or (length));
    out.write (utf8.getAddress(), (size_t) length);
    out.writeByte (0);
    return block;
}

juce::String stateXml (const juce::String& rootTag, const juce::String& detuneValue)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <" + rootTag + ">"
           "<PARAM id=\"detune\" value=\"" + detuneValue + "\"/>"
           "<PARAM id=\"width\" value=\"12\"/></" + rootTag + ">";
}

void setParam (DoublerProcessor& p, const char* id, float realValue)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (realValue));
}
} // namespace

TEST (State, FreshBlobIsTheHeaderedOneLineXmlOfTheDefaults)
{
    DoublerProcessor p;
    const auto blob = saveState (p);
    ASSERT_GT (blob.getSize(), 9u);

    const auto* bytes = static_cast<const uint8_t*> (blob.getData());
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) bytes, 4), "VC2!");
    const auto length = juce::ByteOrder::littleEndianInt (bytes + 4);
    EXPECT_EQ (length, blob.getSize() - 9);
    EXPECT_EQ (bytes[blob.getSize() - 1], 0);

    const auto text = juce::String::fromUTF8 ((const char*) bytes + 8, (int) length);
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    // The framework writes the PARAM children sorted by ID, each with the real
    // value it holds (the low cut's default sits at normalised 0.5).
    EXPECT_EQ (text,
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <VXDoubler>"
               "<PARAM id=\"bypass\" value=\"0.0\"/><PARAM id=\"detune\" value=\"40.0\"/>"
               "<PARAM id=\"doubles\" value=\"-4.0\"/><PARAM id=\"dry\" value=\"1.0\"/>"
               "<PARAM id=\"lowcut\" value=\"149.9999847412109\"/><PARAM id=\"out\" value=\"0.0\"/>"
               "<PARAM id=\"timing\" value=\"35.0\"/><PARAM id=\"voices\" value=\"0.0\"/>"
               "<PARAM id=\"width\" value=\"100.0\"/></VXDoubler>");
}

TEST (State, RoundTripRestoresEveryValue)
{
    DoublerProcessor source;
    setParam (source, "bypass", 1);
    setParam (source, "voices", 1);
    setParam (source, "detune", 73);
    setParam (source, "timing", 0);
    setParam (source, "width", 41);
    setParam (source, "lowcut", 612);
    setParam (source, "doubles", -17.3f);
    setParam (source, "dry", 0);
    setParam (source, "out", 9.9f);
    const auto blob = saveState (source);

    DoublerProcessor restored;
    restored.setStateInformation (blob.getData(), (int) blob.getSize());
    const auto expected = rawValues (source);
    const auto actual = rawValues (restored);
    ASSERT_EQ (expected.size(), actual.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR (actual[i], expected[i], 1e-4f) << "parameter " << i;

    EXPECT_EQ (saveState (restored), blob);
    EXPECT_FLOAT_EQ (restored.apvts.getRawParameterValue ("lowcut")->load(), 612.0f);
}

TEST (State, RootTagInOtherLetterCaseIsAcceptedAndSavedCanonically)
{
    DoublerProcessor p;
    const auto blob = blobAround (stateXml ("vxdoubler", "77"));
    p.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_FLOAT_EQ (p.apvts.getRawParameterValue ("detune")->load(), 77.0f);
    EXPECT_FLOAT_EQ (p.apvts.getRawParameterValue ("width")->load(), 12.0f);
    const auto saved = saveState (p);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "VXDoubler");
}

TEST (State, OutOfRangeValuesAreClamped)
{
    DoublerProcessor p;
    const auto blob = blobAround (stateXml ("VXDoubler", "250"));
    p.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_FLOAT_EQ (p.apvts.getRawParameterValue ("detune")->load(), 100.0f);
}

TEST (State, MalformedBlobsChangeNothing)
{
    const auto good = blobAround (stateXml ("VXDoubler", "77"));
    auto wrongMagic = good;
    static_cast<char*> (wrongMagic.getData())[0] = 'X';

    struct Case { const char* what; juce::MemoryBlock blob; };
    const std::vector<Case> cases {
        { "empty", {} },
        { "eight bytes", juce::MemoryBlock (good.getData(), 8) },
        { "wrong magic", wrongMagic },
        { "zero length", blobAround (stateXml ("VXDoubler", "77"), 0) },
        { "negative length", blobAround (stateXml ("VXDoubler", "77"), -5) },
        { "not xml", blobAround ("this is not xml at all") },
        { "other root", blobAround (stateXml ("OtherPlugin", "77")) },
        { "nan value", blobAround (stateXml ("VXDoubler", "nan")) },
        { "infinite value", blobAround (stateXml ("VXDoubler", "inf")) },
        { "huge value", blobAround (stateXml ("VXDoubler", "1e400")) },
        { "empty value", blobAround (stateXml ("VXDoubler", "")) },
        { "text value", blobAround (stateXml ("VXDoubler", "abc")) },
        { "trailing garbage", blobAround (stateXml ("VXDoubler", "12abc")) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        DoublerProcessor p;
        setParam (p, "width", 55);
        const auto before = saveState (p);
        p.setStateInformation (c.blob.getData(), (int) c.blob.getSize());
        EXPECT_EQ (saveState (p), before);
    }
}

TEST (State, LengthFieldLargerThanTheDataIsCutToTheData)
{
    DoublerProcessor p;
    const auto xml = stateXml ("VXDoubler", "66");
    auto blob = blobAround (xml, 100000);
    p.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_FLOAT_EQ (p.apvts.getRawParameterValue ("detune")->load(), 66.0f);
}

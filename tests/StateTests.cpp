/*
 * Checks the processor's saved state from both sides: the exact bytes it writes, and which blobs
 * it reads back or refuses. Helpers build a blob from XML text, with a correct or a forced header,
 * and the tests hand it to setStateInformation and then compare real parameter values or a newly
 * saved blob. Two large tables hold the refused and the accepted forms, and both also call
 * savedstate::read directly, so that the parser's verdict and the processor's behaviour are
 * checked together. The last test saves and restores 300 sets of parameter values.
 */
#include "Processor.h"
#include "SavedState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

namespace
{
juce::MemoryBlock saveState (DoublerProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// Gives real values, not normalised ones, in the processor's own parameter order, so the results
// of two processors can be compared index by index. The cast result is used unchecked, so every
// parameter has to be a RangedAudioParameter.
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
    // writeInt stores the low byte first, so this number becomes the bytes 56 43 32 21, which is
    // the text "VC2!" that the fresh-blob test looks for.
    out.writeInt (0x21324356);
    const auto utf8 = xmlText.toUTF8();
    // Counts UTF-8 bytes, not characters, and leaves out the zero byte written at the end.
    const auto length = (int) std::strlen (utf8.getAddress());
    // Only the field is forced. The whole text and its zero byte still follow, so a blob can claim
    // 0, -5 or 100000 bytes while holding the same XML.
    out.writeInt (lengthField.value_or (length));
    out.write (utf8.getAddress(), (size_t) length);
    out.writeByte (0);
    return block;
}

// The header and exactly these bytes: no terminating zero byte, so that a
// parser reading past the text's end is caught by AddressSanitizer.
juce::MemoryBlock unterminatedBlob (const std::string& bytes, uint32_t lengthField)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    // Stored as given, and the callers make it larger than the text: they claim 363 or 1000 bytes
    // for a few dozen. The end of the block is then the only true limit.
    out.writeInt ((int) lengthField);
    // Pointer and size are passed instead of a C string, so that a zero byte in the middle of the
    // text is kept; one of the cases needs it.
    out.write (bytes.data(), bytes.size());
    return block;
}

// The detune value is pasted in without escaping, which lets callers place references, stray
// markup or broken numbers inside the attribute. Width is fixed at 12, away from its default of
// 100, so it shows whether the rest of the blob was applied too.
juce::String stateXml (const juce::String& rootTag, const juce::String& detuneValue)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <" + rootTag + ">"
                                                                      "<PARAM id=\"detune\" value=\""
        + detuneValue + "\"/>"
                        "<PARAM id=\"width\" value=\"12\"/></"
        + rootTag + ">";
}

// Takes the value in the parameter's own unit, such as 612 for the low cut, and converts it,
// because the parameter itself is set by its normalised value.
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
    // Nine bytes are the frame around the text: four of magic, four of length and the closing
    // zero. The check comes first because the lines below read at fixed offsets.
    ASSERT_GT (blob.getSize(), 9u);

    const auto* bytes = static_cast<const uint8_t*> (blob.getData());
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) bytes, 4), "VC2!");
    const auto length = juce::ByteOrder::littleEndianInt (bytes + 4);
    // The length field covers the XML text alone, without the header or the closing zero byte.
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

// Each value set here differs from its parameter's default, so one that is lost on the way cannot
// pass by matching a fresh processor.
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
    // A small tolerance is needed because each value goes from real to normalised, to text and
    // back, and rounds on the way.
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR (actual[i], expected[i], 1e-4f) << "parameter " << i;

    // The second save must match the first byte for byte, so repeated saving and loading does not
    // let the values drift.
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
    // Reads the saved blob with JUCE's own function, so the tag is checked independently of
    // savedstate::read.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "VXDoubler");
}

TEST (State, OutOfRangeValuesAreClamped)
{
    DoublerProcessor p;
    // 250 lies above detune's top of 100. Being out of range is not a malformation: the value is
    // cut to the range and the blob still counts.
    const auto blob = blobAround (stateXml ("VXDoubler", "250"));
    p.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_FLOAT_EQ (p.apvts.getRawParameterValue ("detune")->load(), 100.0f);
}

// A refused blob must leave no trace, not even the values that come before its bad part. Each case
// is tried on its own processor.
TEST (State, MalformedBlobsChangeNothing)
{
    const auto good = blobAround (stateXml ("VXDoubler", "77"));
    auto wrongMagic = good;
    // Only the first byte changes, so the magic is the sole reason to refuse this copy.
    static_cast<char*> (wrongMagic.getData())[0] = 'X';

    struct Case
    {
        const char* what;
        juce::MemoryBlock blob;
    };
    // Most cases spoil one thing in a blob that would otherwise be read, so each tests a single
    // rule. The counts sit just past a limit: seven attributes added to id and value make nine,
    // and "7.0" with 253 zeros and a "1" makes 257 bytes. The accepted table further down holds
    // the neighbours, eight attributes and 256 bytes.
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
        // Found by the fuzzer: JUCE's number reader overflows an int on an
        // exponent this long (the number itself is a finite 0).
        { "exponent of thirteen digits", blobAround (stateXml ("VXDoubler", "1e-0555555555555")) },
        { "exponent of five digits", blobAround (stateXml ("VXDoubler", "7.7E+10000")) },
        // Also found by the fuzzer: zero by strtod, but JUCE's reader, which
        // the parameters use, gives infinity for an exponent beyond range.
        { "zero with an exponent beyond range", blobAround (stateXml ("VXDoubler", "0e999")) },
        { "a small number with an exponent beyond range", blobAround (stateXml ("VXDoubler", "0.0000000000001e310")) },
        // DTDs and entities: JUCE's parser expands them without bounds.
        { "self-referential entity", blobAround ("<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"&xa;\">]><VXDoubler v=\"&a;\"/>") },
        { "entity that refers to itself", blobAround ("<!DOCTYPE r [<!ENTITY a \"&a;\">]>" + stateXml ("VXDoubler", "&a;").fromFirstOccurrenceOf ("?> ", false, false)) },
        { "billion laughs", blobAround ([] {
              juce::String dtd = "<!DOCTYPE VXDoubler [<!ENTITY l0 \"77\">";
              // Each level refers ten times to the one below. With "77" at level 0, level 9 would
              // expand to 10^9 copies, or two billion characters, from a very short text.
              for (int level = 1; level <= 9; ++level)
                  dtd << "<!ENTITY l" << level << " \"" << juce::String::repeatedString ("&l" + juce::String (level - 1) + ";", 10) << "\">";
              // Cutting after "?> " drops the declaration that stateXml writes, because the DTD
              // has to stand between the one declaration and the root.
              return "<?xml version=\"1.0\"?>" + dtd + "]>" + stateXml ("VXDoubler", "&l9;").fromFirstOccurrenceOf ("?> ", false, false);
          }()) },
        { "DTD without entities", blobAround ("<!DOCTYPE VXDoubler>" + stateXml ("VXDoubler", "77").fromFirstOccurrenceOf ("?> ", false, false)) },
        { "undeclared entity", blobAround (stateXml ("VXDoubler", "7&seven;")) },
        { "comment", blobAround (stateXml ("VXDoubler", "77").replace ("<PARAM", "<!-- x --><PARAM")) },
        { "CDATA section", blobAround (stateXml ("VXDoubler", "77").replace ("<PARAM", "<![CDATA[x]]><PARAM")) },
        { "processing instruction inside", blobAround (stateXml ("VXDoubler", "77").replace ("<PARAM", "<?x?>t<PARAM")) },
        // References cut short: the parser steps past the end of its text.
        { "the fuzzer's over-read: text ends in '&#x4', no zero byte", unterminatedBlob ("<?xml v\"UTF-8\"?> <VXDoublr><1PAvalue=\"&#x4", 363) },
        { "text ends after '&#'", unterminatedBlob ("<VXDoubler><PARAM id=\"detune\" value=\"&#", 1000) },
        { "text ends after '&#X'", unterminatedBlob ("<VXDoubler><PARAM id=\"detune\" value=\"&#X", 1000) },
        { "text ends after '&'", unterminatedBlob ("<VXDoubler>&", 1000) },
        { "zero byte after '&#x'", unterminatedBlob (std::string ("<VXDoubler>&#x") + '\0' + "41;</VXDoubler>", 1000) },
        { "length cuts a reference", [] {
             // The index is the number of characters before the first reference. Eight more keep
             // that reference, which has five, and the "&#5" of the second. The text is plain
             // ASCII, so characters and bytes agree; the rest of the XML stays in the block beyond
             // the stated length.
             const auto xml = stateXml ("VXDoubler", "&#55;&#55;");
             return blobAround (xml, xml.indexOf ("&#55;&#55;") + 8); // ends in "&#5"
         }() },
        { "reference without digits", blobAround (stateXml ("VXDoubler", "&#;77")) },
        { "reference to character zero", blobAround (stateXml ("VXDoubler", "77&#0;")) },
        { "reference beyond Unicode", blobAround (stateXml ("VXDoubler", "77&#1114112;")) },
        // Markup the processor never writes.
        { "closing tag of another element", blobAround (stateXml ("VXDoubler", "77").replace ("</VXDoubler>", "</Other>")) },
        { "element left open", blobAround (stateXml ("VXDoubler", "77").replace ("</VXDoubler>", "")) },
        { "a second root", blobAround (stateXml ("VXDoubler", "77") + "<VXDoubler/>") },
        { "'<' inside a value", blobAround (stateXml ("VXDoubler", "7<7")) },
        { "control character in a value", blobAround (stateXml ("VXDoubler", "77\x01")) },
        { "attribute without quotes", blobAround (stateXml ("VXDoubler", "77").replace ("id=\"width\"", "id=width")) },
        { "attributes without space between", blobAround (stateXml ("VXDoubler", "77").replace ("\" value", "\"value")) },
        // strtod reads these as 8, 16 and -3; JUCE's reader would apply 0.
        { "hexadecimal float", blobAround (stateXml ("VXDoubler", "0x1p3")) },
        { "hexadecimal integer", blobAround (stateXml ("VXDoubler", "0X10")) },
        { "negative hexadecimal float", blobAround (stateXml ("VXDoubler", " -0x1.8p1 ")) },
        // Attributes: each once, and no more than a handful per element.
        { "repeated value", blobAround (stateXml ("VXDoubler", "77").replace ("value=\"12\"", "value=\"12\" value=\"13\"")) },
        { "repeated attribute of the root", blobAround (stateXml ("VXDoubler", "77").replace ("<VXDoubler>", "<VXDoubler a=\"1\" a='1'>")) },
        { "nine attributes", blobAround (stateXml ("VXDoubler", "77").replace ("/>", " a='' b='' c='' d='' e='' f='' g=''/>")) },
        // Pathological 1 MiB shapes (their speed is measured in StateBench).
        { "150,000 attributes in one element", blobAround ([] {
              std::string attributes;
              // The names a0 to a149999 are all different, so the case is about the number of
              // attributes and not about repeated ones. String::replace changes every match, so
              // both PARAM elements receive the list.
              for (int i = 0; i < 150000; ++i)
                  attributes += " a" + std::to_string (i) + "=''";
              return stateXml ("VXDoubler", "77").replace ("<PARAM", "<PARAM" + juce::String (attributes));
          }()) },
        { "a value of 257 bytes", blobAround (stateXml ("VXDoubler", "7.0" + juce::String::repeatedString ("0", 253) + "1")) },
        { "a MiB-long value of references", blobAround (stateXml ("VXDoubler", "7" + juce::String::repeatedString ("&#48;", 200000))) },
        { "a MiB-long note of references", blobAround (stateXml ("VXDoubler", "77").replace ("<VXDoubler>", "<VXDoubler note=\"" + juce::String::repeatedString ("&amp;", 200000) + "\">")) },
        { "a MiB of elements", blobAround (stateXml ("VXDoubler", "77").replace ("<PARAM", juce::String::repeatedString ("<PARAM id=\"out\" value=\"1\"/>", 40000) + "<PARAM")) },
        { "a MiB of nesting", blobAround ("<VXDoubler>" + juce::String::repeatedString ("<a>", 350000)) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        DoublerProcessor p;
        // 55 is neither the default of 100 nor the blob's 12, so a reset to defaults and a partly
        // applied blob would both show in the comparison.
        setParam (p, "width", 55);
        const auto before = saveState (p);
        std::unique_ptr<juce::XmlElement> state;
        EXPECT_TRUE (savedstate::read (c.blob.getData(), (int) c.blob.getSize(), state).failed());
        // A refusal must not hand out a tree either, so a caller cannot go on with a half-read
        // state.
        EXPECT_EQ (state, nullptr);
        p.setStateInformation (c.blob.getData(), (int) c.blob.getSize());
        // Comparing whole saved blobs covers all parameters at once, including those the malformed
        // blob never mentions.
        EXPECT_EQ (saveState (p), before);
    }
}

TEST (State, LengthFieldLargerThanTheDataIsCutToTheData)
{
    DoublerProcessor p;
    const auto xml = stateXml ("VXDoubler", "66");
    // The field claims 100000 bytes, far more than the block holds. Unlike a length of zero or
    // below, this is not a reason to refuse: the reader stops at the end of the data.
    auto blob = blobAround (xml, 100000);
    p.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_FLOAT_EQ (p.apvts.getRawParameterValue ("detune")->load(), 66.0f);
}

// Markup in forms the processor does not write itself but XML allows, and
// what JUCE's writer escapes, reads as the same state.
TEST (State, PlainXmlVariantsAreRead)
{
    struct Case
    {
        const char* what;
        juce::String xml;
        // The value expected after the restore. None of them is detune's default of 40, so a blob
        // that was silently ignored cannot pass. The numeric references, for instance, spell out
        // "11.0", and 7700e-0000002 is 77.
        float detune;
    };
    // clang-format off
    const std::vector<Case> cases {
        { "as written", stateXml ("VXDoubler", "77"), 77.0f },
        { "no declaration", stateXml ("VXDoubler", "66").fromFirstOccurrenceOf ("?> ", false, false), 66.0f },
        { "single quotes", stateXml ("VXDoubler", "55").replace ("\"", "'"), 55.0f },
        { "white space in tags", stateXml ("VXDoubler", "44").replace ("=", " =\t").replace ("/>", " />"), 44.0f },
        { "indented over lines", stateXml ("VXDoubler", "33").replace ("<PARAM", "\r\n  <PARAM").replace ("</VXD", "\n</VXD") + "\n", 33.0f },
        { "open and close tags", stateXml ("VXDoubler", "22").replace ("\"/>", "\"></PARAM>"), 22.0f },
        { "numeric references", stateXml ("VXDoubler", "&#49;&#x31;&#46;&#x30;"), 11.0f },
        { "exponent with leading zeros", stateXml ("VXDoubler", "7700e-0000002"), 77.0f },
        { "exponent of one digit", stateXml ("VXDoubler", "8.8e1"), 88.0f },
        { "exponent of four digits", stateXml ("VXDoubler", "1e-1000"), 0.0f },
        { "eight attributes", stateXml ("VXDoubler", "8").replace ("/>", " a='' b='' c='' d='' e='' f=''/>"), 8.0f },
        { "a value of 256 bytes", stateXml ("VXDoubler", "7.0" + juce::String::repeatedString ("0", 252) + "1"), 7.0f },
        { "a note of 256 bytes in references",
          stateXml ("VXDoubler", "5").replace ("<VXDoubler>", "<VXDoubler note=\"" + juce::String::repeatedString ("&#x1F3B8;", 27) + "&amp;&lt;abcd\">"), 5.0f },
        { "the deepest nesting around a MiB of text", [] {
              auto xml = stateXml ("VXDoubler", "6");
              // With the root and the two PARAM elements, the 252 nested ones make 255 elements.
              // The text is five bytes repeated 2^18 times, or 1,310,720 bytes, which shows that
              // long text between elements is allowed even though long attribute values are not.
              const auto inner = juce::String::repeatedString ("<a>", 252) + juce::String::repeatedString ("text ", 1 << 18)
                               + juce::String::repeatedString ("</a>", 252);
              return xml.replace ("</VXDoubler>", inner + "</VXDoubler>");
          }(), 6.0f },
        { "predefined entities in other attributes",
          stateXml ("VXDoubler", "9").replace ("<VXDoubler>", "<VXDoubler note=\"&amp;&lt;&gt;&quot;&apos;&#233;&#x1F3B8;\">"), 9.0f },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        DoublerProcessor p;
        const auto blob = blobAround (c.xml);
        std::unique_ptr<juce::XmlElement> state;
        // Checked apart from the restore below, so a failure tells whether the reader refused the
        // text or the processor applied a wrong value.
        EXPECT_TRUE (savedstate::read (blob.getData(), (int) blob.getSize(), state).wasOk());
        p.setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_FLOAT_EQ (p.apvts.getRawParameterValue ("detune")->load(), c.detune);
    }
}

// Whatever the processor saves, it reads back to the same values: at the ends
// of every range and at many values between.
TEST (State, EveryBlobTheProcessorWritesIsReadBack)
{
    // The seed is fixed, so a failing round can be reproduced from its number.
    std::mt19937 rng (13);
    std::uniform_real_distribution<float> anywhere (0.0f, 1.0f);
    for (int round = 0; round < 300; ++round)
    {
        DoublerProcessor source;
        for (auto* param : source.getParameters())
        {
            // Round 0 puts all parameters at the bottom and round 1 at the top. Rounds 2 to 65
            // move them together in 64 even steps, from 0/63 to 63/63; round 33, for example,
            // gives 31/63, about 0.49. From round 66 on, each parameter draws a position of its
            // own.
            const float value = round == 0 ? 0.0f : round == 1 ? 1.0f
                : round < 66                                   ? (float) (round - 2) / 63.0f
                                                               : anywhere (rng);
            param->setValueNotifyingHost (value);
        }
        const auto blob = saveState (source);

        std::unique_ptr<juce::XmlElement> state;
        const auto read = savedstate::read (blob.getData(), (int) blob.getSize(), state);
        // The first eight bytes are the header, so the message shows the XML from there up to the
        // closing zero byte.
        ASSERT_TRUE (read.wasOk()) << read.getErrorMessage() << " in " << juce::String::fromUTF8 (static_cast<const char*> (blob.getData()) + 8);

        DoublerProcessor restored;
        restored.setStateInformation (blob.getData(), (int) blob.getSize());
        const auto expected = rawValues (source);
        const auto actual = rawValues (restored);
        // The tolerance grows with the value, since a float has coarser steps at larger numbers:
        // 800 may be off by 0.08, while anything up to 1 must match within 0.0001.
        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_NEAR (actual[i], expected[i], 1e-4f * std::max (1.0f, std::abs (expected[i]))) << "round " << round << ", parameter " << i;
    }
}

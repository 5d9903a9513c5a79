// Speed of checking and restoring a saved state: setStateInformation on 1 MiB
// blobs of the shapes a crafted or damaged project file can take (many
// attributes, many elements, deep nesting, long values, names, text and
// references), beside the processor's own small state. Every shape must be
// checked, and refused or restored, well under a second: a host calls this on
// its message thread while it loads a project.
//
// Each case times one setStateInformation into a long-lived processor; the
// label says whether the state check accepted the blob. Each case is repeated;
// on a shared machine the median is the figure to quote.

#include "Processor.h"
#include "SavedState.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace
{
constexpr size_t kMiB = 1024 * 1024;
constexpr int kRepetitions = 3;

// The binary state's header ("VC2!" and the text's length), the text and its zero byte.
juce::MemoryBlock blobAround (const std::string& text)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.write ("VC2!", 4);
    out.writeInt ((int) text.size());
    out.write (text.data(), text.size());
    out.writeByte (0);
    return block;
}

// `unit` repeated until the text between `before` and `after` makes 1 MiB.
std::string filled (const std::string& before, const std::string& unit, const std::string& after)
{
    std::string text = before;
    text.reserve (kMiB + unit.size() + after.size());
    while (text.size() + after.size() < kMiB)
        text += unit;
    return text + after;
}

std::string manyAttributes()
{
    std::string text = "<VXDoubler><PARAM id=\"detune\" value=\"7\"";
    for (int i = 0; text.size() < kMiB; ++i)
        text += " a" + std::to_string (i) + "=\"\"";
    return text + "/></VXDoubler>";
}

// 254 elements with as many attributes as are accepted, their values as long
// as accepted and made of references (which the parser reads dearest): the
// most costly attributes a state that passes the check can hold.
std::string manyAttributesInEveryElement()
{
    std::string value;
    for (int i = 0; i < 42; ++i)
        value += "&#x35;";
    value += "5555";
    std::string element = "<PARAM id=\"out\" value=\"1\"";
    for (int i = 0; i < 6; ++i)
        element += " x" + std::to_string (i) + "=\"" + value + "\"";
    element += "/>";
    std::string text = "<VXDoubler>";
    for (int i = 0; i < 254; ++i)
        text += element;
    return text + "</VXDoubler>";
}

std::string deepestAcceptedNesting()
{
    std::string text = "<VXDoubler>";
    for (int i = 0; i < 255; ++i)
        text += "<a>";
    text += std::string (kMiB - 2048, 'x');
    for (int i = 0; i < 255; ++i)
        text += "</a>";
    return text + "</VXDoubler>";
}

const std::string kParam = "<PARAM id=\"out\" value=\"1\"/>";

const std::vector<std::pair<std::string, std::function<std::string()>>> kShapes {
    { "own_state", [] {
         DoublerProcessor processor;
         juce::MemoryBlock saved;
         processor.getStateInformation (saved);
         return std::string (static_cast<const char*> (saved.getData()) + 8, saved.getSize() - 9);
     } },
    { "many_attributes", manyAttributes },
    { "many_attributes_in_every_element", manyAttributesInEveryElement },
    { "many_elements", [] { return filled ("<VXDoubler>", kParam, "</VXDoubler>"); } },
    { "deep_nesting", [] { return filled ("<VXDoubler>", "<a>", ""); } },
    { "deepest_accepted_nesting", deepestAcceptedNesting },
    { "long_value", [] { return filled ("<VXDoubler><PARAM id=\"out\" value=\"0.", "0", "1\"/></VXDoubler>"); } },
    { "long_value_of_references", [] { return filled ("<VXDoubler><PARAM id=\"out\" value=\"", "&#49;", "\"/></VXDoubler>"); } },
    { "long_other_attribute_of_entities", [] { return filled ("<VXDoubler note=\"", "&amp;&lt;&#x1F3B8;", "\">" + kParam + "</VXDoubler>"); } },
    { "long_text", [] { return filled ("<VXDoubler>" + kParam, "text &amp; more ", "</VXDoubler>"); } },
    { "long_element_name", [] { return filled ("<VXDoubler>" + kParam + "<P", "A", "/></VXDoubler>"); } },
    { "long_attribute_name", [] { return filled ("<VXDoubler><PARAM id=\"out\" value=\"1\" n", "a", "=\"\"/></VXDoubler>"); } },
    { "long_white_space", [] { return filled ("<VXDoubler>", " \r\n\t", kParam + "</VXDoubler>"); } },
    { "long_declaration", [] { return filled ("<?xml version=\"1.0\"", " encoding=\"UTF-8\"", "?><VXDoubler>" + kParam + "</VXDoubler>"); } },
    { "long_non_ascii_text", [] { return filled ("<VXDoubler>", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb8", kParam + "</VXDoubler>"); } },
};

void restore (benchmark::State& state, const std::function<std::string()>& makeText)
{
    const auto blob = blobAround (makeText());
    std::unique_ptr<juce::XmlElement> xml;
    const bool accepted = savedstate::read (blob.getData(), (int) blob.getSize(), xml).wasOk();

    DoublerProcessor processor;
    for (auto _ : state)
        processor.setStateInformation (blob.getData(), (int) blob.getSize());

    state.SetLabel (accepted ? "accepted" : "refused");
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) blob.getSize());
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    for (const auto& [name, makeText] : kShapes)
        benchmark::RegisterBenchmark (("restore/" + name).c_str(), restore, makeText)
            ->Unit (benchmark::kMillisecond)
            ->Repetitions (kRepetitions)
            ->ReportAggregatesOnly (true);

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

#include "Processor.h"

#include <cmath>
#include <cstdlib>

namespace
{
constexpr const char* kStateType = "VXDoubler";

// A PARAM value must be a finite decimal number; anything else would reach a
// parameter as NaN or infinity (or as a silent 0) and poison the audio.
bool isFiniteNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return false;

    const auto utf8 = trimmed.toStdString();
    char* end = nullptr;
    const double value = std::strtod (utf8.c_str(), &end);
    return end == utf8.c_str() + utf8.size() && std::isfinite (value);
}

bool allParamValuesFinite (const juce::XmlElement& state)
{
    for (auto* param : state.getChildWithTagNameIterator ("PARAM"))
        if (param->hasAttribute ("value") && ! isFiniteNumber (param->getStringAttribute ("value")))
            return false;

    return true;
}
} // namespace

//==============================================================================
DoublerProcessor::DoublerProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, kStateType, layout())
{
    bypassParam = &rawParameter ("bypass");
    voicesParam = &rawParameter ("voices");
    detuneParam = &rawParameter ("detune");
    timingParam = &rawParameter ("timing");
    widthParam = &rawParameter ("width");
    lowcutParam = &rawParameter ("lowcut");
    doublesParam = &rawParameter ("doubles");
    dryParam = &rawParameter ("dry");
    outParam = &rawParameter ("out");
}

DoublerProcessor::~DoublerProcessor() = default;

std::atomic<float>& DoublerProcessor::rawParameter (const char* id) const
{
    auto* raw = apvts.getRawParameterValue (id);
    jassert (raw != nullptr);
    return *raw;
}

juce::AudioProcessorValueTreeState::ParameterLayout DoublerProcessor::layout()
{
    using Float = juce::AudioParameterFloat;
    using Choice = juce::AudioParameterChoice;
    using Range = juce::NormalisableRange<float>;

    const auto unit = [] (const juce::String& label) { return juce::AudioParameterFloatAttributes().withLabel (label); };

    juce::AudioProcessorValueTreeState::ParameterLayout params;
    params.add (std::make_unique<Choice> (juce::ParameterID { "bypass", 1 }, "Bypass", juce::StringArray { "Active", "Bypass" }, 0));
    params.add (std::make_unique<Choice> (juce::ParameterID { "voices", 1 }, "Voices", juce::StringArray { "2 Voices", "4 Voices" }, 0));
    params.add (std::make_unique<Float> (juce::ParameterID { "detune", 1 }, "Detune", Range (0.0f, 100.0f, 1.0f, 1.0f), 40.0f, unit ("%")));
    params.add (std::make_unique<Float> (juce::ParameterID { "timing", 1 }, "Timing", Range (0.0f, 100.0f, 1.0f, 1.0f), 35.0f, unit ("%")));
    params.add (std::make_unique<Float> (juce::ParameterID { "width", 1 }, "Width", Range (0.0f, 100.0f, 1.0f, 1.0f), 100.0f, unit ("%")));
    // The skew puts the 150 Hz default at the middle of the control's travel.
    params.add (std::make_unique<Float> (juce::ParameterID { "lowcut", 1 }, "Low Cut", Range (20.0f, 800.0f, 1.0f, 0.3868528f), 150.0f, unit ("Hz")));
    params.add (std::make_unique<Float> (juce::ParameterID { "doubles", 1 }, "Doubles", Range (-24.0f, 6.0f, 0.1f, 1.0f), -4.0f, unit ("dB")));
    params.add (std::make_unique<Choice> (juce::ParameterID { "dry", 1 }, "Dry", juce::StringArray { "Off", "On" }, 1));
    params.add (std::make_unique<Float> (juce::ParameterID { "out", 1 }, "Output", Range (-24.0f, 12.0f, 0.1f, 1.0f), 0.0f, unit ("dB")));
    return params;
}

//==============================================================================
const juce::String DoublerProcessor::getName() const { return "VO Zuvozez"; }

double DoublerProcessor::getTailLengthSeconds() const { return 0.1; }
bool DoublerProcessor::acceptsMidi() const { return false; }
bool DoublerProcessor::producesMidi() const { return false; }

bool DoublerProcessor::hasEditor() const { return true; }

juce::AudioProcessorEditor* DoublerProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

int DoublerProcessor::getNumPrograms() { return 1; }
int DoublerProcessor::getCurrentProgram() { return 0; }
void DoublerProcessor::setCurrentProgram (int) {}
const juce::String DoublerProcessor::getProgramName (int) { return {}; }
void DoublerProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
void DoublerProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = apvts.copyState();
    if (const auto xml = state.createXml())
    {
        destData.reset();
        copyXmlToBinary (*xml, destData);
    }
}

void DoublerProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr
        || ! xml->getTagName().equalsIgnoreCase (apvts.state.getType().toString())
        || ! allParamValuesFinite (*xml))
        return;

    // A root tag in other letter case is accepted, but the tree keeps its own
    // type so that the next save writes the canonical tag again.
    juce::ValueTree restored (apvts.state.getType());
    restored.copyPropertiesAndChildrenFrom (juce::ValueTree::fromXml (*xml), nullptr);
    apvts.replaceState (restored);
}

//==============================================================================
bool DoublerProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo()
        && (in == juce::AudioChannelSet::stereo() || in == juce::AudioChannelSet::mono());
}

//==============================================================================
void DoublerProcessor::prepareToPlay (double newSampleRate, int)
{
    sampleRate = newSampleRate;
}

void DoublerProcessor::releaseResources() {}

void DoublerProcessor::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&)
{
}

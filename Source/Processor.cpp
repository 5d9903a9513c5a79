#include "Processor.h"

#include "ProductWindow.h"
#include "SavedState.h"
#include "ScaledEditor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

namespace
{
constexpr auto kVoicesIndex = parameters::indexOf ("voices");
static_assert (kVoicesIndex < parameters::kCount);
} // namespace

//==============================================================================
DoublerProcessor::DoublerProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, savedstate::kType, parameters::layout())
{
    for (std::size_t i = 0; i < parameters::kCount; ++i)
    {
        rawValues[i] = apvts.getRawParameterValue (parameters::kAll[i].id);
        jassert (rawValues[i] != nullptr);
        valuesInForce[i].store (rawValues[i]->load());
    }
}

DoublerProcessor::~DoublerProcessor()
{
    // A host may delete the processor under its open window: the window lets go first.
    vx::releaseWindowContent (*this);
}

//==============================================================================
const juce::String DoublerProcessor::getName() const { return "VO Zuvozez"; }

double DoublerProcessor::getTailLengthSeconds() const { return 0.1; }
bool DoublerProcessor::acceptsMidi() const { return false; }
bool DoublerProcessor::producesMidi() const { return false; }

bool DoublerProcessor::hasEditor() const { return true; }
juce::AudioProcessorEditor* DoublerProcessor::createEditor() { return createProductWindow (*this, apvts, *this); }

int DoublerProcessor::getNumPrograms() { return 1; }
int DoublerProcessor::getCurrentProgram() { return 0; }
void DoublerProcessor::setCurrentProgram (int) {}
const juce::String DoublerProcessor::getProgramName (int) { return {}; }
void DoublerProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
void DoublerProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = apvts.copyState();

    // A parameter a host set to NaN keeps that NaN, but the engine goes on
    // with the value in force, and that is what is saved: a NaN would make the
    // state unreadable, and all of it lost, when the session is reopened.
    for (auto param : state)
    {
        const auto value = (double) param.getProperty ("value");
        if (std::isfinite (value))
            continue;
        const auto index = parameters::indexOf (param.getProperty ("id").toString().toStdString());
        if (index < parameters::kCount)
            param.setProperty ("value", valuesInForce[index].load(), nullptr);
    }

    if (const auto xml = state.createXml())
    {
        destData.reset();
        copyXmlToBinary (*xml, destData);
    }
}


void DoublerProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    std::unique_ptr<juce::XmlElement> xml;
    if (savedstate::read (data, sizeInBytes, xml).failed())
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
// The engine (engine::Doubler) gets the parameters' raw values once per block;
// what it returns is published with atomic stores for the editor side.
float DoublerProcessor::inForce (std::size_t index) noexcept
{
    auto& kept = valuesInForce[index];
    const float value = rawValues[index]->load();
    if (! std::isfinite (value))
        return kept.load (std::memory_order_relaxed);
    kept.store (value, std::memory_order_relaxed);
    return value;
}

engine::DoublerParameters DoublerProcessor::readParameters() noexcept
{
    engine::DoublerParameters p;
    for (std::size_t i = 0; i < parameters::kCount; ++i)
        p.*parameters::kAll[i].engineValue = inForce (i);
    return p;
}

void DoublerProcessor::prepareToPlay (double newSampleRate, int)
{
    // The ramps start at the parameters' current values.
    doubler.setParameters (readParameters());
    doubler.prepare (newSampleRate);
}

void DoublerProcessor::releaseResources() {}

juce::AudioProcessorParameter* DoublerProcessor::getBypassParameter() const
{
    // JUCE's LV2 wrapper drives a designated bypass parameter from the host's
    // "enabled" port on every run, which would pin "bypass" (also an LV2
    // control of its own) to Active in hosts that leave that port alone.
    // There the host's bypass comes through processBlockBypassed instead.
    if (wrapperType == wrapperType_LV2)
        return nullptr;
    return apvts.getParameter ("bypass");
}

void DoublerProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // JUCE's default clears every output channel beyond the inputs, which
    // would send a bypassed mono track to the left only.
    const int numInputs = getTotalNumInputChannels();
    const int numSamples = buffer.getNumSamples();
    for (int ch = numInputs; ch < buffer.getNumChannels(); ++ch)
    {
        if (numInputs == 1)
            buffer.copyFrom (ch, 0, buffer, 0, 0, numSamples);
        else
            buffer.clear (ch, 0, numSamples);
    }
}

void DoublerProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Denormals are flushed by the engine around all of its arithmetic
    // (setParameters and process); this function only copies and publishes.

    // The output is always stereo; a buffer without two channels is not audio we can make.
    const int numSamples = buffer.getNumChannels() >= 2 ? buffer.getNumSamples() : 0;

    if (getTotalNumInputChannels() == 1 && numSamples > 0 && ! buffer.hasBeenCleared())
        buffer.copyFrom (1, 0, buffer, 0, 0, numSamples);

    doubler.setParameters (readParameters());
    const auto readout = numSamples > 0 ? doubler.process (buffer.getWritePointer (0), buffer.getWritePointer (1), numSamples)
                                        : doubler.process (nullptr, nullptr, 0);

    // Voices 3 and 4 are marked unused by the voice count at the block's end.
    const bool fourVoices = inForce (kVoicesIndex) > 0.5f;

    // Each value is read on its own by the editor, so plain (relaxed) stores
    // suffice; ordered ones would cost a locked instruction each.
    constexpr auto relaxed = std::memory_order_relaxed;
    for (size_t v = 0; v < (size_t) kNumVoices; ++v)
    {
        voiceCents[v].store (readout.cents[v], relaxed);
        voiceDelayMs[v].store (readout.delayMs[v], relaxed);
        voicePan[v].store (v >= 2 && ! fourVoices ? engine::kUnusedVoicePan : readout.pan[v], relaxed);
    }

    outLevelDb.store (readout.outLevelDb, relaxed);
    inLevelDb.store (readout.inLevelDb, relaxed);
}

#include "Processor.h"
#include "FiniteNumber.h"
#include "DoublerVoices.h"

#include "Editor.h"
#include "Entry.h"
#include "Theme.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>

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

    initialiseVoiceFilters();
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

void DoublerProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    std::unique_ptr<juce::XmlElement> xml;
    if (readState (data, sizeInBytes, xml).failed())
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
// Doubling engine
//
// Every step is single-precision arithmetic in the order the algorithm states,
// so the sound is reproducible to the last bit. The voices are rendered a chunk
// at a time by engine::renderChunk (DoublerVoices.h), which does the same
// arithmetic eight samples or four voices at a time; the sines of the
// oscillators and of the pan are exactly the floats nearest the true sines of
// their float arguments (RoundedSine.h).
namespace
{
using engine::kLn2Over1200;
using engine::kPanDirection;
using engine::kPi;
using engine::kTimingOffset;
using engine::kTwoPi;

static_assert (kPi == juce::MathConstants<float>::pi);

inline float cosineRoundedToFloat (float x) noexcept { return (float) std::cos ((double) x); }

// The five smoothers' next n values, each repeating its last up to the next
// multiple of eight; a smoother that is not moving gives its value once. A
// moving one advances on a local copy, which the compiler keeps in registers.
void nextSmoothedValues (const std::array<juce::SmoothedValue<float>*, 5>& smoothers, engine::SmoothedChunk& chunk, int n) noexcept
{
    float* const out[] { chunk.detune, chunk.timing, chunk.width, chunk.doublesGain, chunk.fourMix };
    bool* const steady[] { &chunk.detuneSteady, &chunk.timingSteady, &chunk.widthSteady, &chunk.doublesGainSteady, &chunk.fourMixSteady };
    const int padded = (n + 7) & ~7;

    for (size_t k = 0; k < 5; ++k)
    {
        *steady[k] = ! smoothers[k]->isSmoothing();
        if (*steady[k])
        {
            out[k][0] = smoothers[k]->getTargetValue();
            continue;
        }

        auto local = *smoothers[k];
        float* values = out[k];
        for (int i = 0; i < n; ++i)
            values[i] = local.getNextValue();
        *smoothers[k] = local;

        std::fill (values + n, values + padded, n > 0 ? values[n - 1] : local.getCurrentValue());
    }
}

float heldLevel (float heldDb, float peak) noexcept
{
    return std::max (heldDb - 1.5f, juce::Decibels::gainToDecibels (peak));
}

void loadFilters (const std::array<juce::dsp::IIR::Filter<float>, DoublerProcessor::kNumVoices>& filters,
                  const std::array<float, DoublerProcessor::kNumVoices>& s1,
                  const std::array<float, DoublerProcessor::kNumVoices>& s2,
                  engine::VoiceFilters& lanes) noexcept
{
    for (size_t v = 0; v < (size_t) DoublerProcessor::kNumVoices; ++v)
    {
        const auto& coefficients = *filters[v].coefficients;
        jassert (coefficients.getFilterOrder() == 2);
        const float* c = coefficients.getRawCoefficients();
        lanes.b0[v] = c[0];
        lanes.b1[v] = c[1];
        lanes.b2[v] = c[2];
        lanes.a1[v] = c[3];
        lanes.a2[v] = c[4];
        lanes.s1[v] = s1[v];
        lanes.s2[v] = s2[v];
    }
}

void storeFilterState (const engine::VoiceFilters& lanes,
                       std::array<float, DoublerProcessor::kNumVoices>& s1,
                       std::array<float, DoublerProcessor::kNumVoices>& s2) noexcept
{
    std::copy (std::begin (lanes.s1), std::end (lanes.s1), s1.begin());
    std::copy (std::begin (lanes.s2), std::end (lanes.s2), s2.begin());
}
} // namespace

void DoublerProcessor::initialiseVoiceFilters()
{
    // Second-order pass-through coefficients, so that every filter owns its
    // second-order state from the start and nothing is resized while audio
    // runs. The low cut's coefficients are made by the first block, the tone
    // filters' by prepareToPlay; before that they pass the signal unchanged.
    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    const Coefficients::Ptr lowCut (new Coefficients (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f));

    for (auto& filter : lowCutFilter)
    {
        filter.coefficients = lowCut;
        filter.reset();
    }

    for (auto& filter : toneFilter)
    {
        filter.coefficients = new Coefficients (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
        filter.reset();
    }
}

void DoublerProcessor::prepareToPlay (double newSampleRate, int)
{
    // A rate that is no rate at all would divide by zero below and in every block.
    sampleRate = newSampleRate > 0.0 && std::isfinite (newSampleRate) ? newSampleRate : 48000.0;

    std::fill (delayLine.begin(), delayLine.end(), 0.0f);
    writePos = 0;
    lastLowCut = -1.0f;

    const auto toneCorner = (float) std::min (0.45 * sampleRate, 11000.0);

    for (size_t v = 0; v < (size_t) kNumVoices; ++v)
    {
        lowCutFilter[v].reset();
        toneFilter[v].reset();
        *toneFilter[v].coefficients = juce::dsp::IIR::ArrayCoefficients<float>::makeLowPass (sampleRate, toneCorner, 0.6f);
    }

    lowCutState = {};
    toneState = {};

    const auto resetTo = [this] (juce::SmoothedValue<float>& smoother, float value)
    {
        smoother.reset (sampleRate, 0.08);
        smoother.setCurrentAndTargetValue (value);
    };

    resetTo (detuneSmoothed, detuneParam->load() * 0.01f);
    resetTo (timingSmoothed, timingParam->load() * 0.01f);
    resetTo (widthSmoothed, widthParam->load() * 0.01f);
    resetTo (doublesGainSmoothed, juce::Decibels::decibelsToGain (doublesParam->load()));
    resetTo (fourVoiceMix, voicesParam->load() > 0.5f ? 1.0f : 0.0f);
}

void DoublerProcessor::releaseResources() {}

void DoublerProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    // The output is always stereo; a buffer without two channels is not audio we can make.
    const int numSamples = buffer.getNumChannels() >= 2 ? buffer.getNumSamples() : 0;

    if (getTotalNumInputChannels() == 1 && numSamples > 0 && ! buffer.hasBeenCleared())
        buffer.copyFrom (1, 0, buffer, 0, 0, numSamples);

    // The four low-cut filters share one coefficient object, rewritten in place.
    const float lowCut = lowcutParam->load();
    if (std::abs (lowCut - lastLowCut) > 0.5f)
    {
        *lowCutFilter[0].coefficients = juce::dsp::IIR::ArrayCoefficients<float>::makeHighPass (sampleRate, lowCut, 0.7071f);
        lastLowCut = lowCut;
    }

    engine::VoiceBlock block;
    block.bypassed = bypassParam->load() > 0.5f;
    block.dryOn = dryParam->load() > 0.5f;
    detuneSmoothed.setTargetValue (detuneParam->load() * 0.01f);
    timingSmoothed.setTargetValue (timingParam->load() * 0.01f);
    widthSmoothed.setTargetValue (widthParam->load() * 0.01f);
    doublesGainSmoothed.setTargetValue (juce::Decibels::decibelsToGain (doublesParam->load()));
    fourVoiceMix.setTargetValue (voicesParam->load() > 0.5f ? 1.0f : 0.0f);
    block.outGain = juce::Decibels::decibelsToGain (outParam->load());

    const float fs = (float) sampleRate;
    block.samplesPerMs = fs * 0.001f;
    block.delayLine = delayLine.data();
    block.writePos = writePos;

    for (int v = 0; v < kNumVoices; ++v)
    {
        const auto vi = (size_t) v;
        const auto rateA = lfoRateA[vi], rateB = lfoRateB[vi];
        block.phase[v] = lfoPhaseA[vi];
        block.phase[kNumVoices + v] = lfoPhaseB[vi];
        block.increment[v] = rateA / fs;
        block.increment[kNumVoices + v] = rateB / fs;
        block.depthDivisor[v] = 2.0f * kPi * (0.6f * rateA + 0.4f * rateB);
        block.timingShare[v] = 0.45f + 0.55f * kTimingOffset[v];
    }

    loadFilters (lowCutFilter, lowCutState.s1, lowCutState.s2, block.lowCut);
    loadFilters (toneFilter, toneState.s1, toneState.s2, block.tone);

    // A chunk writes its input into the line before its taps are read. That is
    // exact as long as no tap can reach back to a position written ahead, which
    // holds below about 590 kHz (the longest delay is under 55 ms); above,
    // samples are rendered one at a time.
    const int chunkLength = block.samplesPerMs * 55.0f + (float) (engine::kChunk + 4) < (float) kDelayLineSize ? engine::kChunk : 1;

    // Each chunk is rendered knowing the smoothed values of the one after it,
    // whose oscillator sines it makes on the way.
    const std::array<juce::SmoothedValue<float>*, 5> smoothers { &detuneSmoothed, &timingSmoothed, &widthSmoothed,
                                                                 &doublesGainSmoothed, &fourVoiceMix };
    std::array<engine::SmoothedChunk, 2> smoothed;
    size_t current = 0;
    int n = std::min (chunkLength, numSamples);
    if (n > 0)
        nextSmoothedValues (smoothers, smoothed[current], n);

    for (int start = 0; n > 0;)
    {
        const int nextN = std::min (chunkLength, numSamples - (start + n));
        if (nextN > 0)
            nextSmoothedValues (smoothers, smoothed[1 - current], nextN);

        engine::renderChunk (block, smoothed[current], nextN > 0 ? &smoothed[1 - current] : nullptr, nextN,
                             buffer.getWritePointer (0, start), buffer.getWritePointer (1, start), n);
        current = 1 - current;
        start += n;
        n = nextN;
    }

    writePos = block.writePos;
    for (size_t v = 0; v < (size_t) kNumVoices; ++v)
    {
        lfoPhaseA[v] = block.phase[v];
        lfoPhaseB[v] = block.phase[(size_t) kNumVoices + v];
    }
    storeFilterState (block.lowCut, lowCutState.s1, lowCutState.s2);
    storeFilterState (block.tone, toneState.s1, toneState.s2);

    // Voice records of the last sample; a voice skipped there (or an empty block) reads 0, 0, 0.
    std::array<float, kNumVoices> pan {}, cents {}, delay {};

    if (numSamples > 0)
    {
        for (int v = 0; v < kNumVoices; ++v)
        {
            if (v >= 2 && ! block.lastAllVoices)
                continue;

            const auto vi = (size_t) v;
            const float cosA = cosineRoundedToFloat (kTwoPi * lfoPhaseA[vi]);
            const float cosB = cosineRoundedToFloat (kTwoPi * lfoPhaseB[vi]);
            pan[vi] = kPanDirection[v] * block.lastWidth;
            delay[vi] = block.lastDelayMs[v];
            cents[vi] = -(2.0f * kPi * block.lastDepth[v]) * (0.6f * lfoRateA[vi] * cosA + 0.4f * lfoRateB[vi] * cosB) / kLn2Over1200;
        }
    }

    const bool fourVoices = voicesParam->load() > 0.5f;

    for (size_t v = 0; v < (size_t) kNumVoices; ++v)
    {
        voiceCents[v].store (cents[v]);
        voiceDelayMs[v].store (delay[v]);
        voicePan[v].store (v >= 2 && ! fourVoices ? 99.0f : pan[v]);
    }

    outLevelHoldDb = heldLevel (outLevelHoldDb, block.outPeak);
    outLevelDb.store (outLevelHoldDb);
    inLevelHoldDb = heldLevel (inLevelHoldDb, block.inPeak);
    inLevelDb.store (inLevelHoldDb);
}

//==============================================================================
// The product editor: the doubler screen above the knob panel, shown in the
// scaled window.
namespace
{
// Purple accent of the width knob and of voices panned to the right.
const juce::Colour kPurple { 0xffc77dffu };

// The voices as dots around a listener at the bottom centre, placed by the pan,
// delay and pitch the engine publishes, with a header summarising the voice
// count, detune and timing. Repaints itself 40 times a second.
class DblScreen final : public juce::Component,
                        public juce::Timer
{
public:
    explicit DblScreen (DoublerProcessor& p) : processor (p)
    {
        startTimer (25);
    }

    ~DblScreen() override
    {
        stopTimer();
    }

    void paint (juce::Graphics& g) override
    {
        const auto w = (float) getWidth();
        const auto h = (float) getHeight();

        const juce::Rectangle<float> panel (10.0f, 6.0f, std::max (0.0f, w - 20.0f), std::max (0.0f, h - 12.0f));
        g.setColour (vx::kPanel.withAlpha ((juce::uint8) 0xbf));
        g.fillRoundedRectangle (panel, 10.0f);

        const auto iw = std::max (0.0f, panel.getWidth() - 32.0f);
        const auto ih = std::max (0.0f, panel.getHeight() - 24.0f);
        const juce::Rectangle<float> header (26.0f, 18.0f, iw, std::min (20.0f, ih));
        const juce::Rectangle<float> stage (26.0f, 18.0f + header.getHeight(), iw, ih - header.getHeight());

        g.setFont (juce::FontOptions (13.0f, juce::Font::bold));
        g.setColour (vx::kCream);
        g.drawText (juce::String (parameter ("voices") > 0.5f ? "4" : "2") + " VOICES",
                    header, juce::Justification::centredLeft, true);

        const int detuneCents = juce::roundToInt (20.0f * parameter ("detune") * 0.01f);
        const int timingMs = juce::roundToInt (38.0f * parameter ("timing") * 0.01f + 7.0f);
        g.setColour (vx::kCyan);
        g.drawText ("DETUNE +-" + juce::String (detuneCents) + " cents   TIMING " + juce::String (timingMs) + " ms",
                    header, juce::Justification::centredRight, true);

        // The listener sits just above the stage's bottom edge.
        const auto cx = 26.0f + 0.5f * iw;
        const auto cy = stage.getBottom() - 4.0f;
        const auto radius = std::min (0.45f * iw, stage.getHeight() - 8.0f);

        juce::Path rings;
        for (const auto fraction : { 0.33f, 0.66f, 1.0f })
            rings.addCentredArc (cx, cy, fraction * radius, fraction * radius, 0.0f, -1.25f, 1.25f, true);
        g.setColour (vx::kCream.withAlpha ((juce::uint8) 0x12));
        g.strokePath (rings, juce::PathStrokeType (1.0f));

        g.setColour (vx::kCream.withAlpha ((juce::uint8) 0x73));
        g.setFont (juce::FontOptions (11.0f, juce::Font::bold));
        g.drawText ("L", juce::Rectangle<float> (cx - radius - 20.0f, cy - 18.0f, 16.0f, 14.0f), juce::Justification::centred, true);
        g.drawText ("R", juce::Rectangle<float> (cx + radius + 4.0f, cy - 18.0f, 16.0f, 14.0f), juce::Justification::centred, true);

        // 0 at -50 dB and below, 1 at -6 dB and above.
        const auto level = juce::jlimit (0.0f, 1.0f, (processor.inLevelDb.load() + 50.0f) / 44.0f);

        if (parameter ("dry") > 0.5f)
        {
            const juce::Point<float> dry (cx, cy - 0.25f * radius);
            g.setColour (vx::kCream.withAlpha (alphaByte (0.3f * level + 0.15f)));
            g.fillEllipse (juce::Rectangle<float> (36.0f, 36.0f).withCentre (dry));
            g.setColour (vx::kCream);
            g.fillEllipse (juce::Rectangle<float> (14.0f, 14.0f).withCentre (dry));
        }

        const auto doublesSize = 18.0f * juce::jlimit (0.0f, 1.0f, (parameter ("doubles") + 24.0f) / 30.0f);
        const auto haloRadius = 8.0f + doublesSize * (0.4f + 0.6f * level);

        for (int v = 0; v < DoublerProcessor::kNumVoices; ++v)
        {
            const auto pan = processor.voicePan[(size_t) v].load();
            if (pan > 9.0f)
                continue; // not in use

            const auto distance = juce::jlimit (0.35f, 1.0f, processor.voiceDelayMs[(size_t) v].load() / 70.0f + 0.35f) * radius;
            const auto angle = 1.15f * pan;
            const juce::Point<float> voice (cx + std::sin (angle) * distance,
                                            cy - std::cos (angle) * distance - 0.6f * processor.voiceCents[(size_t) v].load());
            const auto colour = pan < 0.0f ? vx::kCyan : kPurple;

            g.setColour (colour.withAlpha ((juce::uint8) 0x33));
            g.fillEllipse (juce::Rectangle<float> (2.0f * haloRadius, 2.0f * haloRadius).withCentre (voice));
            g.setColour (colour);
            g.fillEllipse (juce::Rectangle<float> (12.0f, 12.0f).withCentre (voice));
            g.setColour (colour.withAlpha ((juce::uint8) 0x59));
            g.drawLine (cx, cy, voice.x, voice.y, 1.0f);
        }

        if (parameter ("bypass") > 0.5f)
        {
            g.setColour (vx::kBlue);
            g.setFont (juce::FontOptions (12.0f, juce::Font::bold));
            g.drawText ("BYPASS", juce::Rectangle<float> (26.0f, stage.getY(), iw, std::min (stage.getHeight(), 16.0f)),
                        juce::Justification::centred, true);
        }
    }

    void timerCallback() override { repaint(); }

private:
    float parameter (const char* id) const
    {
        return processor.apvts.getRawParameterValue (id)->load();
    }

    static juce::uint8 alphaByte (float alpha)
    {
        if (alpha <= 0.0f)
            return 0;
        if (alpha >= 1.0f)
            return 0xff;
        return (juce::uint8) juce::roundToInt (alpha * 255.0f);
    }

    DoublerProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DblScreen)
};

// The doubler screen in a 200-pixel strip above the knob panel. The panel
// keeps the size it gave itself; this editor only places it below the screen.
class DblEditor final : public juce::AudioProcessorEditor
{
public:
    DblEditor (DoublerProcessor& p, std::unique_ptr<vx::Editor> knobPanel)
        : juce::AudioProcessorEditor (p), editor (std::move (knobPanel)), screen (p)
    {
        addAndMakeVisible (*editor);
        addAndMakeVisible (screen);
        setSize (editor->getWidth(), editor->getHeight() + kScreenHeight);
    }

    ~DblEditor() override = default;

    void paint (juce::Graphics& g) override
    {
        g.fillAll (vx::kBg);
    }

    void resized() override
    {
        screen.setBounds (0, 0, getWidth(), kScreenHeight);
        editor->setBounds (0, kScreenHeight, editor->getWidth(), editor->getHeight());
    }

private:
    static constexpr int kScreenHeight = 200;

    // The screen dies first, stopping its timer, then the knob panel.
    std::unique_ptr<vx::Editor> editor;
    DblScreen screen;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DblEditor)
};
} // namespace

juce::AudioProcessorEditor* DoublerProcessor::createEditor()
{
    const juce::StringArray layoutItems { "!bypass", "=voices", "detune", "timing", "width",
                                          "lowcut", "doubles", "dry", "out" };

    // -60 dBFS is an empty bar, 0 dBFS a full one; the painter clamps overs.
    auto meterSource = [this] { return std::max (0.0f, 60.0f + outLevelDb.load()); };

    auto knobPanel = std::make_unique<vx::Editor> (*this, apvts, layoutItems, "Doubler", "Out",
                                                   std::move (meterSource), 60.0f,
                                                   std::function<juce::String()> {});
    knobPanel->meterFromBottom = true;

    // Without a caption source the meter would print its bar value negated,
    // -(60 + level): -57.3 dB for an output peaking at -2.7 dBFS. Print the
    // level the bar stands for instead.
    knobPanel->meterText = [panel = knobPanel.get()] { return juce::String (panel->meterValue - 60.0f, 1) + " dB"; };

    for (auto* control : knobPanel->controls)
    {
        if (control->paramId == "width" && control->slider != nullptr)
        {
            control->slider->setColour (juce::Slider::rotarySliderFillColourId, kPurple);
            control->label.setColour (juce::Label::textColourId, kPurple);
            control->slider->repaint();
        }
    }

    return createScaledWindow (*this, std::make_unique<DblEditor> (*this, std::move (knobPanel)));
}

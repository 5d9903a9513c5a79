#include "Processor.h"
#include "FiniteNumber.h"
#include "RoundedSine.h"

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
// so the sound is reproducible to the last bit. Two things make it fast without
// changing a result: the four voices run side by side as 4-lane vectors, and
// the sines of the oscillators and of the pan come from a double-precision
// polynomial rounded to float, checked lane by lane. A lane whose polynomial
// value lies too near the middle between two floats for the rounding to be
// certain is recomputed with std::sin, so every sine is exactly the float
// nearest the true sine of its float argument.
#if defined (__clang__)
 #pragma clang fp contract (off)
#endif

namespace
{
namespace engine
{
using namespace lanes;

constexpr float kPi = juce::MathConstants<float>::pi;
constexpr float kTwoPi = 2.0f * kPi;
constexpr double kHalfPiDouble = juce::MathConstants<double>::halfPi;

// Timing share and pan direction (at full width) of voices 1..4.
constexpr float kTimingOffset[] { 0.0f, 0.37f, 0.66f, 1.0f };
constexpr float kPanDirection[] { -1.0f, 1.0f, -0.5f, 0.5f };

constexpr float kSilentVoiceGain = 0.001f;   // voices 3 and 4 are skipped below this gain
constexpr float kLongestDelaySamples = 32764.0f;
constexpr float kShortestDelaySamples = 2.0f;
constexpr float kSqrtTwo = 1.4142135f;
constexpr float kLn2Over1200 = 0.000578f;

// Input samples larger than this (about +600 dBFS) or not finite enter the
// delay line as silence: the interpolation and the filters would overflow on
// them and keep NaN in their state for good.
constexpr float kLargestLineInput = 1.0e30f;

constexpr int kChunk = 64;  // samples rendered together

inline Vec4f broadcast (float x) noexcept { return Vec4f { x, x, x, x }; }

inline Vec4f select (Vec4i mask, Vec4f ifTrue, Vec4f ifFalse) noexcept
{
    return (Vec4f) ((mask & (Vec4i) ifTrue) | (~mask & (Vec4i) ifFalse));
}

inline Vec4i floorToInt (Vec4f x) noexcept
{
    const Vec4i truncated = __builtin_convertvector (x, Vec4i);
    return truncated + (Vec4i) (__builtin_convertvector (truncated, Vec4f) > x);
}

inline float cosineRoundedToFloat (float x) noexcept { return (float) std::cos ((double) x); }

// sin (2 pi p) of the two oscillators of each voice; only voices 1 and 2 when
// voices 3 and 4 are silent.
inline void oscillatorSines (Vec4f phaseA, Vec4f phaseB, bool allVoices, Vec4f& sineA, Vec4f& sineB) noexcept
{
    const Vec4f argumentA = kTwoPi * phaseA;
    const Vec4f argumentB = kTwoPi * phaseB;

    if (allVoices)
    {
        sinesRoundedToFloat (__builtin_convertvector (argumentA, Vec4d), sineA);
        sinesRoundedToFloat (__builtin_convertvector (argumentB, Vec4d), sineB);
        return;
    }

    Vec4f sines;
    sinesRoundedToFloat (Vec4d { argumentA[0], argumentA[1], argumentB[0], argumentB[1] }, sines);
    sineA = Vec4f { sines[0], sines[1], 0.0f, 0.0f };
    sineB = Vec4f { sines[2], sines[3], 0.0f, 0.0f };
}

// Equal-power pan gains cos (angle) and sin (angle) of each voice at width w.
inline void panGains (float w, bool allVoices, Vec4f& leftGain, Vec4f& rightGain) noexcept
{
    const Vec4f pan = Vec4f { kPanDirection[0], kPanDirection[1], kPanDirection[2], kPanDirection[3] } * w;
    const Vec4f angle = ((pan + 1.0f) * kPi) * 0.25f;
    const Vec4d angleD = __builtin_convertvector (angle, Vec4d);

    if (allVoices)
    {
        sinesRoundedToFloat (angleD + kHalfPiDouble, leftGain);
        sinesRoundedToFloat (angleD, rightGain);
        return;
    }

    Vec4f gains;
    sinesRoundedToFloat (Vec4d { angleD[0] + kHalfPiDouble, angleD[1] + kHalfPiDouble, angleD[0], angleD[1] }, gains);
    leftGain = Vec4f { gains[0], gains[1], 0.0f, 0.0f };
    rightGain = Vec4f { gains[2], gains[3], 0.0f, 0.0f };
}

// One step of a second-order filter in transposed direct form II, per lane,
// exactly as juce::dsp::IIR::Filter::processSample computes it. Lanes outside
// `active` keep their state.
struct BiquadLanes
{
    Vec4f b0, b1, b2, a1, a2;
    Vec4f s1, s2;

    Vec4f process (Vec4f x, Vec4i active) noexcept
    {
        const Vec4f y = (b0 * x) + s1;
        s1 = select (active, (b1 * x) - (a1 * y) + s2, s1);
        s2 = select (active, (b2 * x) - (a2 * y), s2);
        return y;
    }
};

BiquadLanes loadBiquad (const std::array<juce::dsp::IIR::Filter<float>, DoublerProcessor::kNumVoices>& filters,
                        const std::array<float, DoublerProcessor::kNumVoices>& s1,
                        const std::array<float, DoublerProcessor::kNumVoices>& s2) noexcept
{
    BiquadLanes lanes {};

    for (int v = 0; v < DoublerProcessor::kNumVoices; ++v)
    {
        const auto& coefficients = *filters[(size_t) v].coefficients;
        jassert (coefficients.getFilterOrder() == 2);
        const float* c = coefficients.getRawCoefficients();
        lanes.b0[v] = c[0];
        lanes.b1[v] = c[1];
        lanes.b2[v] = c[2];
        lanes.a1[v] = c[3];
        lanes.a2[v] = c[4];
        lanes.s1[v] = s1[(size_t) v];
        lanes.s2[v] = s2[(size_t) v];
    }

    return lanes;
}

void storeState (const BiquadLanes& lanes, std::array<float, DoublerProcessor::kNumVoices>& s1,
                 std::array<float, DoublerProcessor::kNumVoices>& s2) noexcept
{
    for (int v = 0; v < DoublerProcessor::kNumVoices; ++v)
    {
        s1[(size_t) v] = lanes.s1[v];
        s2[(size_t) v] = lanes.s2[v];
    }
}

Vec4f load (const std::array<float, DoublerProcessor::kNumVoices>& a) noexcept { return Vec4f { a[0], a[1], a[2], a[3] }; }

void store (Vec4f x, std::array<float, DoublerProcessor::kNumVoices>& a) noexcept
{
    for (int v = 0; v < DoublerProcessor::kNumVoices; ++v)
        a[(size_t) v] = x[v];
}

// line[i0 - 1 .. i0 + 2] (positions wrapped around the ring); one load unless
// the four straddle the end of the line.
inline Vec4f neighbours (const float* line, int i0) noexcept
{
    const int first = (i0 - 1) & DoublerProcessor::kDelayLineMask;

    if (first <= DoublerProcessor::kDelayLineSize - 4)
    {
        Vec4f taps;
        std::memcpy (&taps, line + first, sizeof (taps));
        return taps;
    }

    return Vec4f { line[first], line[(first + 1) & DoublerProcessor::kDelayLineMask],
                   line[(first + 2) & DoublerProcessor::kDelayLineMask], line[(first + 3) & DoublerProcessor::kDelayLineMask] };
}

// Phase advance by one sample, wrapped once into [0, 1).
inline Vec4f advancePhase (Vec4f phase, Vec4f increment) noexcept
{
    const Vec4f advanced = phase + increment;
    return advanced - select (advanced >= 1.0f, broadcast (1.0f), broadcast (0.0f));
}

// Fills `out` with the smoother's next n values.
void nextValues (juce::SmoothedValue<float>& smoother, float* out, int n) noexcept
{
    if (! smoother.isSmoothing())
    {
        std::fill (out, out + n, smoother.getTargetValue());
        return;
    }

    for (int i = 0; i < n; ++i)
        out[i] = smoother.getNextValue();
}

float heldLevel (float heldDb, float peak) noexcept
{
    return std::max (heldDb - 1.5f, juce::Decibels::gainToDecibels (peak));
}

// The voices' state for one block: the processor's members, loaded into
// vectors at the start of the block and stored back at its end.
struct VoiceBlock
{
    float* delayLine = nullptr;
    int writePos = 0;
    Vec4f phaseA {}, phaseB {};
    Vec4f incrementA {}, incrementB {}, depthDivisor {}, timingShare {};
    BiquadLanes lowCut {}, tone {};
    float samplesPerMs = 48.0f;
    float outGain = 1.0f;
    bool bypassed = false, dryOn = true;

    float inPeak = 0.0f, outPeak = 0.0f;

    // The voices at the last sample rendered, for the published values.
    Vec4f lastDelayMs {}, lastDepth {};
    float lastWidth = 0.0f;
    bool lastAllVoices = false;
};

// Up to kChunk samples of the smoothed parameters.
struct SmoothedChunk
{
    float detune[kChunk], timing[kChunk], width[kChunk], doublesGain[kChunk], fourMix[kChunk];
    bool widthSteady;
};

// Renders n <= kChunk samples in place. The work runs in stages over the whole
// chunk (delay line input, oscillators, taps, filters, mix) so that the
// independent work of neighbouring samples overlaps; each sample still sees
// exactly the values it would see if the samples were rendered one by one.
// The caller keeps n small enough that no tap reaches a position written ahead.
//
// On x86-64 Linux the function is also compiled for AVX2, chosen at load time
// where the processor has it: a step of the double-precision sines then takes
// one 4-lane instruction instead of two. Only the lane width changes (AVX2
// brings no fused multiply-add, so no product is contracted), and every result
// stays the same to the bit. ThreadSanitizer instruments the resolver that
// picks the clone, which runs before its runtime is up, so that checking
// build keeps the one generic version.
#if defined (__has_feature)
 #if __has_feature (thread_sanitizer)
  #define VX_THREAD_SANITIZER 1
 #endif
#endif
#if defined (__SANITIZE_THREAD__)
 #define VX_THREAD_SANITIZER 1
#endif
#if defined (__x86_64__) && defined (__GNUC__) && defined (__linux__) && ! defined (VX_THREAD_SANITIZER)
__attribute__ ((target_clones ("avx2", "default")))
#endif
void renderChunk (VoiceBlock& b, const SmoothedChunk& s, float* left, float* right, int n) noexcept
{
    Vec4f sineA[kChunk], sineB[kChunk], delayMs[kChunk], taps[kChunk], filtered[kChunk];
    bool allVoices[kChunk];

    // The mono sum enters the delay line.
    for (int i = 0; i < n; ++i)
    {
        const float mono = (left[i] + right[i]) * 0.5f;
        const float lineInput = std::abs (mono) <= kLargestLineInput ? mono : 0.0f;
        b.delayLine[(b.writePos + i) & DoublerProcessor::kDelayLineMask] = lineInput;
        b.inPeak = std::max (b.inPeak, std::abs (lineInput));
    }

    // Both oscillators of every voice advance, heard or not; sines only for voices heard.
    for (int i = 0; i < n; ++i)
    {
        b.phaseA = advancePhase (b.phaseA, b.incrementA);
        b.phaseB = advancePhase (b.phaseB, b.incrementB);
        allVoices[i] = ! (s.fourMix[i] < kSilentVoiceGain);
        oscillatorSines (b.phaseA, b.phaseB, allVoices[i], sineA[i], sineB[i]);
    }

    // Each voice's delay and its four-point cubic (Catmull-Rom) tap. The depth
    // is divided out again only when the detune has moved.
    float depthDetune = s.detune[0];
    Vec4f depthMs = 1000.0f * ((depthDetune * 20.0f * kLn2Over1200) / b.depthDivisor);

    for (int i = 0; i < n; ++i)
    {
        if (s.detune[i] != depthDetune)
        {
            depthDetune = s.detune[i];
            depthMs = 1000.0f * ((depthDetune * 20.0f * kLn2Over1200) / b.depthDivisor);
        }

        const float timingMs = s.timing[i] * 38.0f;
        const Vec4f modulation = 0.6f * sineA[i] + 0.4f * sineB[i];
        delayMs[i] = 7.0f + depthMs * (1.0f + modulation) + timingMs * b.timingShare;

        Vec4f delaySamples = b.samplesPerMs * delayMs[i];
        delaySamples = select (delaySamples > kLongestDelaySamples, broadcast (kLongestDelaySamples), delaySamples);
        delaySamples = select (delaySamples < kShortestDelaySamples, broadcast (kShortestDelaySamples), delaySamples);

        const Vec4f readPos = (float) ((b.writePos + i) & DoublerProcessor::kDelayLineMask) - delaySamples;
        const Vec4i i0 = floorToInt (readPos);
        const Vec4f x = readPos - __builtin_convertvector (i0, Vec4f);

        // Row v holds voice v's four neighbours; the columns are the four taps.
        // Voices 3 and 4 read nothing while they are skipped: their taps are not heard.
        const Vec4f r0 = neighbours (b.delayLine, i0[0]), r1 = neighbours (b.delayLine, i0[1]);
        const Vec4f r2 = allVoices[i] ? neighbours (b.delayLine, i0[2]) : Vec4f {};
        const Vec4f r3 = allVoices[i] ? neighbours (b.delayLine, i0[3]) : Vec4f {};
        const Vec4f sm1 { r0[0], r1[0], r2[0], r3[0] };
        const Vec4f s0 { r0[1], r1[1], r2[1], r3[1] };
        const Vec4f s1 { r0[2], r1[2], r2[2], r3[2] };
        const Vec4f s2 { r0[3], r1[3], r2[3], r3[3] };

        const Vec4f c0 = s0;
        const Vec4f c1 = 0.5f * (s1 - sm1);
        const Vec4f c2 = sm1 - 2.5f * s0 + 2.0f * s1 - 0.5f * s2;
        const Vec4f c3 = 0.5f * (s2 - sm1) + 1.5f * (s0 - s1);
        taps[i] = ((c3 * x + c2) * x + c1) * x + c0;
    }

    // High-pass then low-pass; skipped voices keep their filter state.
    for (int i = 0; i < n; ++i)
    {
        const Vec4i active { -1, -1, allVoices[i] ? -1 : 0, allVoices[i] ? -1 : 0 };
        filtered[i] = b.tone.process (b.lowCut.process (taps[i], active), active);
    }

    // Pan, wet sum and the output stage. A moving width gets its pan gains
    // in a loop of their own, again so that their sines overlap.
    Vec4f leftGains[kChunk], rightGains[kChunk];
    if (s.widthSteady)
        panGains (s.width[0], true, leftGains[0], rightGains[0]);
    else
        for (int i = 0; i < n; ++i)
            panGains (s.width[i], allVoices[i], leftGains[i], rightGains[i]);

    // The level normalisation for the four-voice mix, remade only when the mix moves.
    float normMix = s.fourMix[0];
    float norm = 1.0f / std::sqrt (1.0f + normMix);

    for (int i = 0; i < n; ++i)
    {
        const float f = s.fourMix[i];
        const Vec4f leftGain = leftGains[s.widthSteady ? 0 : i], rightGain = rightGains[s.widthSteady ? 0 : i];

        const Vec4i active { -1, -1, allVoices[i] ? -1 : 0, allVoices[i] ? -1 : 0 };
        if (f != normMix)
        {
            normMix = f;
            norm = 1.0f / std::sqrt (1.0f + f);
        }

        const Vec4f amplitude = filtered[i] * s.doublesGain[i] * norm * Vec4f { 1.0f, 1.0f, f, f };
        const Vec4f toLeft = select (active, amplitude * leftGain, broadcast (0.0f));
        const Vec4f toRight = select (active, amplitude * rightGain, broadcast (0.0f));
        const float wetL = toLeft[0] + toLeft[1] + toLeft[2] + toLeft[3];
        const float wetR = toRight[0] + toRight[1] + toRight[2] + toRight[3];

        const float inL = left[i], inR = right[i];
        float outL = inL, outR = inR;
        if (! b.bypassed)
        {
            outL = (kSqrtTwo * wetL + (b.dryOn ? inL : 0.0f)) * b.outGain;
            outR = (kSqrtTwo * wetR + (b.dryOn ? inR : 0.0f)) * b.outGain;
        }

        left[i] = outL;
        right[i] = outR;

        // A non-finite sample passed through by dry or bypass is no level and
        // would hold the meter at infinity.
        const float levelL = std::abs (outL), levelR = std::abs (outR);
        if (levelL > b.outPeak && levelL <= std::numeric_limits<float>::max())
            b.outPeak = levelL;
        if (levelR > b.outPeak && levelR <= std::numeric_limits<float>::max())
            b.outPeak = levelR;
    }

    if (n > 0)
    {
        b.lastDelayMs = delayMs[n - 1];
        b.lastDepth = (s.detune[n - 1] * 20.0f * kLn2Over1200) / b.depthDivisor;
        b.lastWidth = s.width[n - 1];
        b.lastAllVoices = allVoices[n - 1];
    }

    b.writePos = (b.writePos + n) & DoublerProcessor::kDelayLineMask;
}
} // namespace engine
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
    using namespace engine;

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

    VoiceBlock block;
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
    block.phaseA = load (lfoPhaseA);
    block.phaseB = load (lfoPhaseB);

    for (int v = 0; v < kNumVoices; ++v)
    {
        const auto rateA = lfoRateA[(size_t) v], rateB = lfoRateB[(size_t) v];
        block.incrementA[v] = rateA / fs;
        block.incrementB[v] = rateB / fs;
        block.depthDivisor[v] = 2.0f * kPi * (0.6f * rateA + 0.4f * rateB);
        block.timingShare[v] = 0.45f + 0.55f * kTimingOffset[v];
    }

    block.lowCut = loadBiquad (lowCutFilter, lowCutState.s1, lowCutState.s2);
    block.tone = loadBiquad (toneFilter, toneState.s1, toneState.s2);

    // A chunk writes its input into the line before its taps are read. That is
    // exact as long as no tap can reach back to a position written ahead, which
    // holds below about 590 kHz (the longest delay is under 55 ms); above,
    // samples are rendered one at a time.
    const int chunkLength = block.samplesPerMs * 55.0f + (float) (kChunk + 4) < (float) kDelayLineSize ? kChunk : 1;

    for (int start = 0; start < numSamples; start += chunkLength)
    {
        const int n = std::min (chunkLength, numSamples - start);

        SmoothedChunk smoothed;
        nextValues (detuneSmoothed, smoothed.detune, n);
        nextValues (timingSmoothed, smoothed.timing, n);
        smoothed.widthSteady = ! widthSmoothed.isSmoothing();
        nextValues (widthSmoothed, smoothed.width, n);
        nextValues (doublesGainSmoothed, smoothed.doublesGain, n);
        nextValues (fourVoiceMix, smoothed.fourMix, n);

        renderChunk (block, smoothed, buffer.getWritePointer (0, start), buffer.getWritePointer (1, start), n);
    }

    writePos = block.writePos;
    store (block.phaseA, lfoPhaseA);
    store (block.phaseB, lfoPhaseB);
    storeState (block.lowCut, lowCutState.s1, lowCutState.s2);
    storeState (block.tone, toneState.s1, toneState.s2);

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

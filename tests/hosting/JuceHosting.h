#pragma once

// The built VST3 and LV2 bundles loaded through JUCE's own plug-in hosting, as
// a host we did not write would load them: the hosting formats, how a hosted
// parameter carries the product's ID, and where each format's saved state
// keeps the product's blob. Shared by the hosted tests in this folder.

#include "HomeSandbox.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace hostedtest
{
enum class Format
{
    vst3,
    lv2
};

inline std::string formatName (const ::testing::TestParamInfo<Format>& info)
{
    return info.param == Format::vst3 ? "VST3" : "LV2";
}

inline juce::File vst3Bundle()
{
    // VX_VST3_BINARY is "<bundle>/Contents/<architecture>/<name>.so".
    return juce::File (VX_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
}

inline juce::File lv2Bundle() { return juce::File (VX_LV2_BUNDLE); }

// JUCE's LV2 host names a control port's parameter "sym:" followed by the
// port's symbol, which is the parameter ID.
inline constexpr const char* kLv2PortSymbolPrefix = "sym:";

inline juce::String parameterIdOf (const juce::AudioProcessorParameter* param)
{
    const auto* withId = dynamic_cast<const juce::HostedAudioProcessorParameter*> (param);
    return withId != nullptr ? withId->getParameterID() : juce::String();
}

// Whether a parameter carries the product's ID `id`: as is in-process, as the
// number derived from it in a VST3, as its port's symbol in an LV2.
inline bool hasProductId (const juce::AudioProcessorParameter* param, const char* id)
{
    const auto found = parameterIdOf (param);
    return found == id
        || found == juce::String (juce::VST3ClientExtensions::convertJuceParameterId (id, true))
        || found == kLv2PortSymbolPrefix + juce::String (id);
}

// The two hosting formats, alive for a whole test suite.
class JuceHosting
{
public:
    JuceHosting()
    {
        // The LV2 world also loads every bundle on the default search path,
        // where an installed copy of this plug-in (same URI) would shadow the
        // one under test: HOME is an empty folder while it is built.
        const HomeSandbox emptyHome { "zuvozez-empty-home" };
        lv2 = std::make_unique<juce::LV2PluginFormat>();
    }

    juce::AudioPluginFormat& get (Format format)
    {
        return format == Format::vst3 ? static_cast<juce::AudioPluginFormat&> (vst3) : *lv2;
    }

    // What the format finds in the bundle, scanned once: a second scan of the
    // same LV2 bundle only makes lilv complain about reloading it.
    const juce::OwnedArray<juce::PluginDescription>& describe (Format format)
    {
        auto& found = format == Format::vst3 ? vst3Found : lv2Found;
        if (found.isEmpty())
            get (format).findAllTypesForFile (found, (format == Format::vst3 ? vst3Bundle() : lv2Bundle()).getFullPathName());
        return found;
    }

    std::unique_ptr<juce::AudioPluginInstance> load (Format format, double sampleRate = 44100.0, int blockSize = 512)
    {
        const auto& found = describe (format);
        if (found.size() != 1)
        {
            ADD_FAILURE() << "expected one plug-in in the bundle, found " << found.size();
            return nullptr;
        }

        juce::String error;
        auto instance = get (format).createInstanceFromDescription (*found[0], sampleRate, blockSize, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    // The product's parameter `id` in a hosted instance.
    static juce::AudioProcessorParameter* parameter (juce::AudioProcessor& plugin, const char* id)
    {
        for (auto* param : plugin.getParameters())
            if (hasProductId (param, id))
                return param;
        return nullptr;
    }

    // The product's blob inside the state a format's host keeps.
    static juce::MemoryBlock blob (Format format, const juce::MemoryBlock& hostState)
    {
        juce::MemoryBlock result;

        if (format == Format::vst3)
        {
            // JUCE's VST3 host keeps the component's state, base64, in <IComponent>.
            if (const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
                if (auto* component = xml->getChildByName ("IComponent"))
                    result.fromBase64Encoding (component->getAllSubText());
            return result;
        }

        // The LV2 state is Turtle text; the wrapper stores the blob, base64, as
        // the string property "<plug-in URI>:StateString".
        const auto text = hostState.toString();
        const auto afterKey = text.fromFirstOccurrenceOf ("StateString>", false, false);
        result.fromBase64Encoding (afterKey.fromFirstOccurrenceOf ("\"", false, false).upToFirstOccurrenceOf ("\"", false, false));
        return result;
    }

private:
    juce::VST3PluginFormat vst3;
    std::unique_ptr<juce::LV2PluginFormat> lv2;
    juce::OwnedArray<juce::PluginDescription> vst3Found, lv2Found;
};
} // namespace hostedtest

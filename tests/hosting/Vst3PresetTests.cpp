// The VST3's factory preset files (.vstpreset, one per preset, in category
// folders) as a VST3 host reads them: JUCE's VST3 hosting hands each file to
// the SDK's own preset reader, which checks the class ID and gives the
// component state to IComponent::setState. Each then sounds as the preset
// does in-process, to the bit, and the file's component state is the one the
// plug-in itself writes (the SDK's writer, given the loaded plug-in, writes
// the same component state back).

#include "FactoryPresets.h"
#include "JuceHosting.h"
#include "OfflineProcessing.h"
#include "Processor.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

// The bytes of one chunk ("Comp", "Cont") of a preset file, from its chunk list.
juce::MemoryBlock chunk (const juce::MemoryBlock& file, const char* id)
{
    juce::MemoryInputStream in (file, false);
    in.setPosition (40);
    in.setPosition (in.readInt64());
    char tag[4] {};
    if (in.read (tag, 4) != 4 || std::memcmp (tag, "List", 4) != 0)
        return {};
    for (int i = 0, n = in.readInt(); i < n && ! in.isExhausted(); ++i)
    {
        in.read (tag, 4);
        const auto offset = in.readInt64(), size = in.readInt64();
        if (std::memcmp (tag, id, 4) == 0 && offset >= 0 && size >= 0 && (size_t) (offset + size) <= file.getSize())
            return juce::MemoryBlock (static_cast<const char*> (file.getData()) + offset, (size_t) size);
    }
    return {};
}

juce::File presetFolder()
{
    // "VST3 Presets" beside the bundle, in the build's artefacts.
    return hostedtest::vst3Bundle().getParentDirectory().getSiblingFile ("VST3 Presets");
}

TEST (Vst3Presets, EveryPresetFileLoadsThroughTheSdkReaderAndSoundsAsThePreset)
{
    hostedtest::JuceHosting formats;
    const auto input = offline::makeSignal (2, 24000, kRate);
    ASSERT_FALSE (factorypresets::all().empty());
    EXPECT_EQ ((size_t) presetFolder().getNumberOfChildFiles (juce::File::findFiles, "*.vstpreset"), 0u);
    EXPECT_EQ ((size_t) presetFolder().findChildFiles (juce::File::findFiles, true, "*.vstpreset").size(),
               factorypresets::all().size());

    for (const auto& preset : factorypresets::all())
    {
        SCOPED_TRACE (preset.name);
        const auto file = presetFolder().getChildFile (preset.category).getChildFile (preset.name + ".vstpreset");
        juce::MemoryBlock data;
        ASSERT_TRUE (file.loadFileAsData (data)) << file.getFullPathName();

        DoublerProcessor inProcess;
        ASSERT_TRUE (factorypresets::apply (preset, inProcess).wasOk());
        const auto expected = offline::processInBlocks (inProcess, input, kRate, kBlock);

        auto plugin = formats.load (hostedtest::Format::vst3, kRate, kBlock);
        ASSERT_NE (plugin, nullptr);

        struct Visitor final : juce::ExtensionsVisitor
        {
            void visitVST3Client (const VST3Client& client) override
            {
                loaded = client.setPreset (file);
                if (loaded)
                    writtenBack = client.getPreset();
            }
            juce::MemoryBlock file, writtenBack;
            bool loaded = false;
        } visitor;
        visitor.file = data;
        plugin->getExtensions (visitor);
        ASSERT_TRUE (visitor.loaded) << "the SDK's reader refused the file";
        // The SDK's writer adds the controller's state, which the file leaves out.
        EXPECT_FALSE (chunk (data, "Comp").isEmpty());
        EXPECT_EQ (chunk (visitor.writtenBack, "Comp"), chunk (data, "Comp")) << "the plug-in writes another state";
        EXPECT_TRUE (chunk (data, "Cont").isEmpty());

        EXPECT_TRUE (offline::bitIdentical (offline::processInBlocks (*plugin, input, kRate, kBlock), expected));
    }
}

TEST (Vst3Presets, TheSdkReaderRefusesAPresetOfAnotherPlugIn)
{
    const auto& preset = factorypresets::all().front();
    juce::MemoryBlock data;
    ASSERT_TRUE (presetFolder().getChildFile (preset.category).getChildFile (preset.name + ".vstpreset").loadFileAsData (data));
    // The class ID is 32 hex digits after "VST3" and the version.
    static_cast<char*> (data.getData())[8] = static_cast<char*> (data.getData())[8] == '0' ? '1' : '0';

    hostedtest::JuceHosting formats;
    auto plugin = formats.load (hostedtest::Format::vst3, kRate, kBlock);
    ASSERT_NE (plugin, nullptr);
    struct Visitor final : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { loaded = client.setPreset (file); }
        juce::MemoryBlock file;
        bool loaded = true;
    } visitor;
    visitor.file = data;
    plugin->getExtensions (visitor);
    EXPECT_FALSE (visitor.loaded);
}
} // namespace

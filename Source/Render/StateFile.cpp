#include "StateFile.h"

#include "FilePaths.h"

#include "RegularFileRead.h"
#include "SavedState.h"

namespace render
{
juce::Result validateStateBlob (const juce::MemoryBlock& blob)
{
    std::unique_ptr<juce::XmlElement> state;
    if (auto read = savedstate::read (blob.getData(), (int) blob.getSize(), state); read.failed())
        return read;

    // The processor reads a length field larger than the data as "up to the
    // end"; in a file that only happens when the file was cut short.
    const auto length = juce::ByteOrder::littleEndianInt (static_cast<const char*> (blob.getData()) + 4);
    if ((size_t) length > blob.getSize() - 8)
        return juce::Result::fail ("the length in its header does not match the file");

    return juce::Result::ok();
}

juce::Result loadStateFile (juce::AudioProcessor& processor, const juce::File& file)
{
    const auto name = "state file '" + file.getFullPathName() + "'";
    if (isFolder (file))
        return juce::Result::fail ("cannot read " + name + ": it is a folder");
    if (! existsAtAll (file))
        return juce::Result::fail ("cannot read " + name + ": no such file");

    // A saved state is well under a kilobyte; a FIFO or a device given as the
    // state file must neither block the renderer nor fill its memory.
    constexpr size_t kLargestStateBytes = 1 << 20;
    const auto read = vx::readRegularFileStart (systemPath (file).c_str(), kLargestStateBytes);
    if (! read.ok)
        return juce::Result::fail ("cannot read " + name + ": " + read.error);
    if (read.fileSize > kLargestStateBytes)
        return juce::Result::fail ("cannot read " + name + ": larger than 1 MiB, too large to be a saved state");

    const juce::MemoryBlock blob (read.bytes.data(), read.bytes.size());

    if (const auto valid = validateStateBlob (blob); valid.failed())
        return juce::Result::fail ("malformed " + name + ": " + valid.getErrorMessage());

    processor.setStateInformation (blob.getData(), (int) blob.getSize());
    return juce::Result::ok();
}
} // namespace render

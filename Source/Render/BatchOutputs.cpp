/*
 * Decides where each input of a batch is written, before anything is rendered, and refuses plans
 * in which files would collide. A first pass builds one item per input, in input order, and
 * catches two inputs that lead to the same output path. A second pass compares the outputs' file
 * keys with those of the inputs and the state file, so that no render overwrites something the
 * batch still has to read.
 */
#include "BatchOutputs.h"

#include "FilePaths.h"

#include <map>
#include <vector>

namespace render
{
// A failed result condemns the whole batch and may leave `items` partly filled. An input that
// merely has no writable format still gets an item, with `problem` set and `output` empty, so on
// success positions in `items` match those in `options.batchInputs`.
juce::Result nameBatchOutputs (const RenderOptions& options, juce::Array<BatchItem>& items)
{
    const auto folder = options.outputFolder.value_or (juce::File());
    if (existsAtAll (folder) && ! isFolder (folder))
        return juce::Result::fail ("--out-dir '" + folder.getFullPathName() + "' is a file, not a folder");

    items.clearQuick();
    items.ensureStorageAllocated (options.batchInputs.size());

    // Each path is resolved once; outputs and inputs are compared by their keys.
    std::map<juce::String, juce::File> inputForKey;
    std::vector<juce::String> inputKeys;
    inputKeys.reserve ((size_t) options.batchInputs.size());
    for (const auto& input : options.batchInputs)
    {
        inputKeys.push_back (fileKey (input));
        // For a repeated key, emplace keeps the first path. Repeats are refused further down only
        // if their outputs coincide too.
        inputForKey.emplace (inputKeys.back(), input);
    }

    std::map<juce::String, int> inputForOutput;
    const bool folderExists = isFolder (folder);
    for (int index = 0; index < options.batchInputs.size(); ++index)
    {
        const auto& input = options.batchInputs.getReference (index);
        BatchItem item;
        item.input = input;

        // The extension is appended as it stands, so `outputExtension` has to include its dot, as
        // getFileExtension's result does.
        const auto extension = options.outputExtension.isNotEmpty() ? options.outputExtension : input.getFileExtension();
        const auto format = outputFormatForExtension (extension);
        if (! format)
        {
            item.problem = "cannot name an output for '" + input.getFullPathName()
                + "': its extension is not a format the renderer writes; choose one with --format";
            items.add (item);
            continue;
        }

        if (options.settings.floatOutput && *format != OutputFormat::wav)
            return juce::Result::fail ("--float writes 32-bit float WAV only; '" + input.getFileName()
                                       + "' would be written as " + extension + " (use --format wav)");

        // The input's folder is dropped, so a/take.wav and b/take.flac with extension ".wav" both
        // become take.wav in the output folder and meet in the check below.
        item.output = folder.getChildFile (input.getFileNameWithoutExtension() + extension);
        const auto name = item.output->getFullPathName();
        if (const auto previous = inputForOutput.find (name); previous != inputForOutput.end())
        {
            const auto& other = options.batchInputs.getReference (previous->second);
            // Equal keys mean one file given twice; otherwise two different files compete for one
            // name.
            if (inputKeys[(size_t) previous->second] == inputKeys[(size_t) index])
                return juce::Result::fail (other.getFullPathName() == input.getFullPathName()
                                               ? "'" + input.getFullPathName() + "' is named twice among the inputs; name each file once"
                                               : "'" + other.getFullPathName() + "' and '" + input.getFullPathName()
                                                   + "' are the same file, named twice among the inputs; name each file once");
            return juce::Result::fail ("'" + other.getFullPathName() + "' and '" + input.getFullPathName()
                                       + "' would both be written to '" + name + "'");
        }
        inputForOutput[name] = index;

        if (folderExists)
            if (auto r = checkOutputPath (*item.output, "output"); r.failed())
                return r;

        items.add (item);
    }

    // However the folder is reached (a link, "..", a hard link), no output
    // may be a file the batch reads.
    const auto stateKey = options.stateToLoad ? fileKey (*options.stateToLoad) : juce::String();
    for (const auto& item : items)
    {
        if (! item.output)
            continue;

        // The lookup covers every input, including those without an output. With /m as the output
        // folder and no --format, /m/a.wav would be written onto itself and is refused here.
        const auto key = fileKey (*item.output);
        if (const auto input = inputForKey.find (key); input != inputForKey.end())
            return juce::Result::fail ("the output '" + item.output->getFullPathName() + "' is the input file '"
                                       + input->second.getFullPathName() + "'; choose another --out-dir");

        if (key == stateKey)
            return juce::Result::fail ("the output '" + item.output->getFullPathName() + "' is the state file --state reads");
    }

    return juce::Result::ok();
}
} // namespace render

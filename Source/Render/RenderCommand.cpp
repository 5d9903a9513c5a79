#include "RenderCommand.h"

#include "ParameterAssignment.h"
#include "Processor.h"
#include "StateFile.h"

namespace render
{
namespace
{
bool isSameFile (const juce::File& a, const juce::File& b)
{
    return a == b || (a.exists() && b.exists() && a.getLinkedTarget() == b.getLinkedTarget());
}

juce::Result checkWritableTarget (const juce::File& target, const juce::String& what)
{
    const auto name = "cannot write " + what + " '" + target.getFullPathName() + "': ";

    if (target.isDirectory())
        return juce::Result::fail (name + "it is a folder");

    if (! target.getParentDirectory().isDirectory())
        return juce::Result::fail (name + "the folder '" + target.getParentDirectory().getFullPathName() + "' does not exist");

    return juce::Result::ok();
}

juce::Result readValue (const juce::ArgumentList& args, int& index, const juce::String& option, juce::String& value)
{
    const auto& argument = args[index];
    if (argument.text.containsChar ('='))
    {
        value = argument.getLongOptionValue();
    }
    else if (index + 1 < args.size())
    {
        value = args[++index].text;
    }
    else
    {
        return juce::Result::fail (option + " needs a value");
    }

    return value.isEmpty() ? juce::Result::fail (option + " needs a value") : juce::Result::ok();
}
} // namespace

juce::Result parseRenderArguments (const juce::ArgumentList& args, RenderOptions& options)
{
    juce::Array<juce::File> positional;

    for (int i = 1; i < args.size(); ++i)
    {
        const auto argument = args[i];
        juce::String value;

        if (argument.isLongOption ("--set"))
        {
            if (auto r = readValue (args, i, "--set", value); r.failed())
                return r;
            options.assignments.add (value);
        }
        else if (argument.isLongOption ("--state") || argument.isLongOption ("--save-state"))
        {
            const bool load = argument.isLongOption ("--state");
            if (auto r = readValue (args, i, load ? "--state" : "--save-state", value); r.failed())
                return r;
            (load ? options.stateToLoad : options.stateToSave) = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        }
        else if (argument.isLongOption ("--block"))
        {
            if (auto r = readValue (args, i, "--block", value); r.failed())
                return r;

            const auto trimmed = value.trim();
            const int size = trimmed.getIntValue();
            if (! trimmed.containsOnly ("0123456789") || trimmed.length() > 6 || size < 1 || size > kMaxBlockSize)
                return juce::Result::fail ("--block expects a whole number of samples from 1 to "
                                           + juce::String (kMaxBlockSize) + ", got '" + value + "'");
            options.settings.blockSize = size;
        }
        else if (argument == "--no-tail")
        {
            options.settings.renderTail = false;
        }
        else if (argument == "--float")
        {
            options.settings.floatOutput = true;
        }
        else if (argument.isOption() && argument.text != "-")
        {
            return juce::Result::fail ("unknown option '" + argument.text + "' (see zuvozez --help)");
        }
        else if (positional.size() < 2)
        {
            positional.add (argument.resolveAsFile());
        }
        else
        {
            return juce::Result::fail ("unexpected argument '" + argument.text + "' (render takes one IN and one OUT)");
        }
    }

    if (positional.size() < 2)
        return juce::Result::fail ("render needs an input and an output file: zuvozez render IN OUT [options]");

    options.input = positional[0];
    options.output = positional[1];
    return juce::Result::ok();
}

juce::Result runRender (const RenderOptions& options, const ProgressCallback& onProgress)
{
    juce::String error;
    auto reader = openInput (options.input, error);
    if (reader == nullptr)
        return juce::Result::fail (error);

    if (isSameFile (options.input, options.output))
        return juce::Result::fail ("the output '" + options.output.getFullPathName() + "' is the input file; choose another output");

    if (auto r = checkWritableTarget (options.output, "output"); r.failed())
        return r;

    const bool saveState = options.stateToSave != juce::File();
    if (saveState)
    {
        if (isSameFile (options.stateToSave, options.input) || isSameFile (options.stateToSave, options.output))
            return juce::Result::fail ("--save-state must name a file other than IN and OUT");

        if (auto r = checkWritableTarget (options.stateToSave, "state file"); r.failed())
            return r;
    }

    DoublerProcessor processor;

    if (options.stateToLoad != juce::File())
        if (auto r = loadStateFile (processor, options.stateToLoad); r.failed())
            return r;

    for (const auto& assignment : options.assignments)
        if (auto r = applyParameterAssignment (processor, assignment); r.failed())
            return r;

    // The state the render runs with, saved before processing touches anything.
    juce::MemoryBlock usedState;
    processor.getStateInformation (usedState);

    const juce::TemporaryFile renderedFile (options.output, juce::TemporaryFile::useHiddenFile);
    if (auto r = renderToWav (processor, *reader, renderedFile.getFile(), options.settings, onProgress); r.failed())
        return r;

    std::unique_ptr<juce::TemporaryFile> stateFile;
    if (saveState)
    {
        stateFile = std::make_unique<juce::TemporaryFile> (options.stateToSave, juce::TemporaryFile::useHiddenFile);
        if (! stateFile->getFile().replaceWithData (usedState.getData(), usedState.getSize()))
            return juce::Result::fail ("cannot write state file '" + options.stateToSave.getFullPathName() + "'");
    }

    if (! renderedFile.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("cannot write output '" + options.output.getFullPathName() + "': moving the rendered file into place failed");

    if (stateFile != nullptr && ! stateFile->overwriteTargetFileWithTemporary())
        return juce::Result::fail ("cannot write state file '" + options.stateToSave.getFullPathName() + "': moving it into place failed");

    return juce::Result::ok();
}
} // namespace render

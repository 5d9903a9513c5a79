/*
 * Renders one input to one output and words the summary line for it. The input is opened and the
 * processor set up first, then the audio goes into a new file, then the state into another;
 * targets are replaced only after both are written. Any earlier return drops the unfinished files
 * through their destructors, which leaves existing targets alone. The report that render() fills
 * carries the peak, clip counts and output level from which summaryLine works out its advice.
 */
#include "RenderCommand.h"

#include "AudioInput.h"
#include "FilePaths.h"
#include "OutputFile.h"
#include "ProcessorSetup.h"
#include "RenderChecks.h"

#include <cmath>

#include <unistd.h>

namespace render
{
namespace
{
// Converts the normalised value to the parameter's real units. An unknown ID gives 0, which a
// caller cannot tell from a real value of 0.
float realParameterValue (juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* param : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param); ranged != nullptr && ranged->paramID == id)
            return ranged->convertFrom0to1 (ranged->getValue());

    return 0.0f;
}

std::unique_ptr<juce::AudioFormatReader> openJobInput (const RenderJob& job, juce::String& error)
{
    if (job.input.isStandardStream())
        return openStandardInput (error);

    // A FIFO or a device would block or never end: refused before opening.
    if (auto readable = checkInputPath (job.input.file(), "input"); readable.failed())
    {
        error = readable.getErrorMessage();
        return nullptr;
    }

    return openInput (job.input.file(), error);
}

// Gain to decibels with one decimal and an explicit plus sign: 0.5 gives "-6.0", 1.26 gives
// "+2.0".
juce::String decibelText (float gain)
{
    // Written as a negation so that NaN ends here too, along with zero and negative gains.
    if (! (gain > 0.0f))
        return "-inf";

    const double db = 20.0 * std::log10 ((double) gain);
    const double rounded = std::round (db * 10.0) / 10.0;
    // A gain of 0.999 rounds to negative zero; the comparison replaces it with plain 0 so the text
    // is not "-0.0".
    return (rounded > 0.0 ? "+" : "") + juce::String (rounded == 0.0 ? 0.0 : rounded, 1);
}
} // namespace

RenderJob jobFor (const RenderOptions& options)
{
    return { options.input, options.output, options.stateToSave };
}

// `report` may be null and is filled only on success. The caller must not hold the setup lock,
// since setting up and destroying the processor both take it.
juce::Result render (const RenderOptions& options, const RenderJob& job, const ProgressCallback& onProgress, RenderReport* report)
{
    const bool toStandardOutput = job.output.isStandardStream();

    juce::String error;
    // Opened before any output is created, so an unreadable input costs nothing else.
    auto reader = openJobInput (job, error);
    if (reader == nullptr)
        return juce::Result::fail (error);

    // A copy, because the options are const and the format is filled in for this job.
    auto settings = options.settings;
    // No extension names a format for standard output, so it is fixed as WAV.
    if (toStandardOutput)
        settings.format = OutputFormat::wav;
    else if (auto r = checkOutputFormat (job.output.file(), options.settings, settings.format); r.failed())
        return r;

    SetUpProcessor instance;
    if (auto r = setUpProcessor (options, instance); r.failed())
        return r;

    auto& processor = *instance.processor;

    // The state the render runs with, saved before processing touches anything.
    juce::MemoryBlock usedState;
    processor.getStateInformation (usedState);

    // The render goes into a new file; the old OUT stays as it is until the end.
    const auto rendered = toStandardOutput ? OutputFile::createScratch (error) : OutputFile::create (job.output.file(), "output", error);
    if (rendered == nullptr)
        return juce::Result::fail (error);

    // Kept local until everything has succeeded, so a failed run leaves the caller's report as it
    // was.
    RenderReport written;
    if (auto r = writeRender (processor, *reader, rendered->descriptor(), rendered->description(), settings, onProgress, &written); r.failed())
        return r;

    std::unique_ptr<OutputFile> state;
    // Created after the render, so a failed render never starts a state file.
    if (job.stateToSave)
    {
        state = OutputFile::create (*job.stateToSave, "state file", error);
        if (state == nullptr)
            return juce::Result::fail (error);

        if (auto r = state->write (usedState.getData(), usedState.getSize()); r.failed())
            return r;
    }

    if (toStandardOutput)
    {
        // The state is complete before any audio goes out; the audio only
        // once it is complete and checked.
        if (state != nullptr)
            if (auto r = state->finish(); r.failed())
                return r;

        if (auto r = rendered->copyTo (STDOUT_FILENO, "standard output"); r.failed())
            return r;

        // Renamed only after the audio has gone out, so a failed copy leaves the old state file in
        // place. By now the audio cannot be taken back, which is why the message mentions it.
        if (state != nullptr)
            if (auto r = state->replaceTarget(); r.failed())
                return juce::Result::fail (r.getErrorMessage() + "; the render went to standard output all the same");
    }
    else
    {
        // The audio comes first because targets are replaced in this order. The pointers are
        // borrowed; both files stay owned by this function.
        std::vector<OutputFile*> files { rendered.get() };
        if (state != nullptr)
            files.push_back (state.get());

        if (auto r = replaceTargets (files); r.failed())
            return r;
    }

    if (report != nullptr)
    {
        *report = written;
        // In the parameter's real units; summaryLine starts from this level when it suggests a
        // lower one.
        report->outputLevelDb = realParameterValue (processor, "out");
    }

    return juce::Result::ok();
}

juce::String summaryLine (const Endpoint& output, const RenderReport& report)
{
    const auto name = output.isStandardStream() ? juce::String ("standard output") : "'" + output.file().getFullPathName() + "'";
    auto line = "wrote " + name + ": " + juce::String (report.seconds, 2) + " s, peak "
        + decibelText (report.peak) + " dBFS";

    // Float WAV and Ogg Vorbis are not fixed point, so they get no clipping note.
    if (report.fixedPoint && report.clippedSamples > 0)
    {
        line << ", " << juce::String (report.clippedSamples) << (report.clippedSamples == 1 ? " sample" : " samples") << " clipped";
        // Float output exists only for WAV, which standard output always is; for other formats the
        // advice leaves --float out.
        const bool canKeep = output.isStandardStream() || outputFormatForFile (output.file()) == OutputFormat::wav;

        // Handled first, since the level worked out below would be meaningless for such a peak.
        if (! std::isfinite (report.peak))
        {
            // No level brings an infinite sample into range.
            line << " (infinite or NaN samples clip at any output level)";
        }
        else
        {
            // The output level that brings the peak just below full scale.
            const double peakDb = 20.0 * std::log10 ((double) report.peak);
            // Lowers the current level by the overshoot plus a 0.05 dB margin, then rounds down to
            // a tenth. With the level at 0 and a peak of 1.5 (+3.52 dB), that is -3.57, so -3.6 is
            // suggested.
            const double wanted = std::floor (((double) report.outputLevelDb - peakDb - 0.05) * 10.0) / 10.0;
            // The output level goes no lower than -24. From -20 with a peak about 6 dB over, the
            // result is near -26, so the other message is used.
            if (wanted >= -24.0)
                line << " (lower the level with --set out=" << juce::String (wanted, 1) << (canKeep ? " or keep it with --float)" : ")");
            else
                line << " (even the lowest level, --set out=-24.0, leaves the peak above full scale"
                     << (canKeep ? "; keep it with --float)" : ")");
        }
    }

    // The input notes do not depend on clipping or format, so they can follow either kind of line.
    if (report.nonFiniteInputSamples > 0)
        line << ", " << juce::String (report.nonFiniteInputSamples)
             << (report.nonFiniteInputSamples == 1 ? " input sample was" : " input samples were") << " NaN or infinite";

    if (report.inputSamplesBeyondFloat > 0)
        line << ", " << juce::String (report.inputSamplesBeyondFloat)
             << (report.inputSamplesBeyondFloat == 1 ? " input sample was" : " input samples were")
             << " too large for 32-bit float (rendered as infinite)";

    return line;
}
} // namespace render

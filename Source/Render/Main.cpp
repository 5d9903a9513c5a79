#include "ProgressBar.h"
#include "RenderCommand.h"

#include <juce_events/juce_events.h>

#include <iostream>

#ifndef VX_VERSION
 #define VX_VERSION "0"
#endif

namespace
{
constexpr const char* kUsage =
    "zuvozez " VX_VERSION " - renders audio files through the VO Zuvozez doubler\n"
    "\n"
    "Usage:\n"
    "  zuvozez render IN OUT [--set ID=VALUE]... [--state FILE] [--save-state FILE]\n"
    "                        [--block N] [--no-tail] [--float]\n"
    "  zuvozez --help | --version\n"
    "\n"
    "IN is a mono or stereo WAV, AIFF, FLAC or Ogg Vorbis file; OUT is written as a\n"
    "stereo WAV at the input's sample rate, 24-bit unless --float is given.\n"
    "\n"
    "Options:\n"
    "  --set ID=VALUE     set a parameter; numbers in the parameter's unit, choices by\n"
    "                     text or index. May be repeated. Parameters:\n"
    "                       bypass  Active | Bypass          detune   0..100 %\n"
    "                       voices  2 Voices | 4 Voices      timing   0..100 %\n"
    "                       dry     Off | On                 width    0..100 %\n"
    "                       lowcut  20..800 Hz               doubles  -24..6 dB\n"
    "                       out     -24..12 dB\n"
    "  --state FILE       load a saved state first (--set applies after it)\n"
    "  --save-state FILE  save the state the render used\n"
    "  --block N          samples per processing block (default 512)\n"
    "  --no-tail          do not render the 0.1 s tail after the input\n"
    "  --float            write 32-bit float samples\n"
    "\n"
    "Example:\n"
    "  zuvozez render vocal.wav vocal-doubled.wav --set \"voices=4 Voices\" --set detune=60\n";

void renderCommand (const juce::ArgumentList& args)
{
    if (args.containsOption ("--help|-h"))
    {
        std::cout << kUsage;
        return;
    }

    render::RenderOptions options;
    if (const auto parsed = render::parseRenderArguments (args, options); parsed.failed())
        juce::ConsoleApplication::fail ("zuvozez: " + parsed.getErrorMessage(), 2);

    render::ProgressBar progress;
    const auto result = render::runRender (options, [&progress] (double done, double seconds) { progress.update (done, seconds); });
    if (result.failed())
        juce::ConsoleApplication::fail ("zuvozez: " + result.getErrorMessage(), 1);
}
} // namespace

int main (int argc, char* argv[])
{
    // The processor's parameter tree expects a message manager to exist.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    juce::ConsoleApplication app;
    app.addCommand ({ "render", "render IN OUT [options]", "Renders IN through the doubler into OUT", {}, renderCommand });
    app.addCommand ({ "--help|-h", "--help", "Prints this help", {}, [] (const juce::ArgumentList&) { std::cout << kUsage; } });
    app.addVersionCommand ("--version|-V", "zuvozez " VX_VERSION);
    app.addDefaultCommand ({ "", "", "", {}, [] (const juce::ArgumentList& args)
                             {
                                 juce::ConsoleApplication::fail ("zuvozez: " + (args.size() == 0 ? juce::String ("no command given")
                                                                                                  : "unknown command '" + args[0].text + "'")
                                                                     + " (see zuvozez --help)",
                                                                 2);
                             } });

    return app.findAndRunCommand (juce::ArgumentList (argc, argv), true);
}

// Renders the complete product window headless to PNG files, at each window
// size and with and without the neon backdrop, after feeding the processor a
// few seconds of a sung-like tone so the voices sit where a user would see them.
//
//   VxRenderWindow [output folder]      (default: ./window-renders)

#include "KnobPanel.h"
#include "Processor.h"
#include "ScaledEditor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>

namespace
{
constexpr double kSampleRate = 48000.0;
constexpr int kBlockSize = 512;

// A 196 Hz tone rich in harmonics, with vibrato and a slow swell, like a held
// sung note, played through the processor block by block.
void playTone (DoublerProcessor& processor, double seconds)
{
    processor.setPlayConfigDetails (2, 2, kSampleRate, kBlockSize);
    processor.prepareToPlay (kSampleRate, kBlockSize);

    juce::AudioBuffer<float> buffer (2, kBlockSize);
    juce::MidiBuffer midi;
    double phase = 0.0;
    const auto blocks = (int) (seconds * kSampleRate / kBlockSize);

    for (int block = 0; block < blocks; ++block)
    {
        for (int i = 0; i < kBlockSize; ++i)
        {
            const auto t = (double) (block * kBlockSize + i) / kSampleRate;
            const auto frequency = 196.0 * (1.0 + 0.006 * std::sin (2.0 * juce::MathConstants<double>::pi * 5.5 * t));
            phase += frequency / kSampleRate;
            double sample = 0.0;
            for (int harmonic = 1; harmonic <= 8; ++harmonic)
                sample += std::sin (2.0 * juce::MathConstants<double>::pi * harmonic * phase) / harmonic;
            const auto swell = 0.35 * (0.75 + 0.25 * std::sin (2.0 * juce::MathConstants<double>::pi * 0.4 * t));
            buffer.setSample (0, i, (float) (sample * swell));
            buffer.setSample (1, i, (float) (sample * swell));
        }
        processor.processBlock (buffer, midi);
    }
}

vx::KnobPanel* findKnobPanel (juce::Component& component)
{
    if (auto* panel = dynamic_cast<vx::KnobPanel*> (&component))
        return panel;
    for (auto* child : component.getChildren())
        if (auto* panel = findKnobPanel (*child))
            return panel;
    return nullptr;
}

bool renderWindow (DoublerProcessor& processor, const juce::File& target)
{
    std::unique_ptr<juce::AudioProcessorEditor> window (processor.createEditor());

    // Let the output meter settle as it would after a second on screen.
    if (auto* panel = findKnobPanel (*window))
        for (int tick = 0; tick < 30; ++tick)
            panel->timerCallback();

    const auto image = window->createComponentSnapshot (window->getLocalBounds(), true, 1.0f);
    target.deleteFile();
    juce::FileOutputStream out (target);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    const auto outputFolder = argc > 1 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[1])
                                       : juce::File::getCurrentWorkingDirectory().getChildFile ("window-renders");
    if (! outputFolder.createDirectory())
    {
        std::cerr << "cannot create " << outputFolder.getFullPathName() << "\n";
        return 1;
    }

    // The window size is chosen through the scale file; a private home folder
    // keeps the user's own choice untouched.
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("vx-render-home", {}, false);
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::setenv ("CFFIXED_USER_HOME", home.getFullPathName().toRawUTF8(), 1);
    if (! vx::uiScaleFile().isAChildOf (home))
    {
        std::cerr << "cannot keep the scale file away from the user's own folder\n";
        return 1;
    }

    DoublerProcessor processor;
    auto* voices = processor.apvts.getParameter ("voices");
    voices->setValueNotifyingHost (voices->convertTo0to1 (1.0f)); // all four voices
    playTone (processor, 3.0);

    bool ok = true;
    for (const bool neon : { false, true })
    {
        if (neon)
            ::setenv ("VX_NEON", "1", 1);
        else
            ::unsetenv ("VX_NEON");

        for (const int percent : { 100, 85, 75 })
        {
            const auto scaleFile = vx::uiScaleFile();
            scaleFile.getParentDirectory().createDirectory();
            scaleFile.replaceWithText (juce::String (percent));

            const auto target = outputFolder.getChildFile ("window-" + juce::String (percent) + (neon ? "-neon" : "") + ".png");
            const bool written = renderWindow (processor, target);
            std::cout << (written ? "wrote " : "FAILED ") << target.getFullPathName() << "\n";
            ok = ok && written;
        }
    }

    home.deleteRecursively();
    return ok ? 0 : 1;
}

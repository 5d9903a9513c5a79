// The two threads of a host at once: a real audio thread runs processBlock in a
// loop with host automation (as a plug-in wrapper delivers it: setValue, then
// the change notification, on the audio thread) while the message thread opens
// and closes the complete product window over and over, lets its timers fire,
// paints it, presses the size button, turns its controls, and saves and
// restores state. Run under ThreadSanitizer by tools/check.sh (build/tsan): no
// data race, no deadlock, no crash. In the plain build it still checks that
// the audio thread never waits for the message thread and stays finite.

#include "MessageLoop.h"
#include "Processor.h"
#include "ScaleFileSandbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace
{
// Every component of the given type below (and including) root.
template <typename Type>
std::vector<Type*> findAll (juce::Component& root)
{
    std::vector<Type*> found;
    if (auto* match = dynamic_cast<Type*> (&root))
        found.push_back (match);
    for (auto* child : root.getChildren())
        for (auto* match : findAll<Type> (*child))
            found.push_back (match);
    return found;
}

juce::Button* sizeButton (juce::Component& window)
{
    for (auto* button : findAll<juce::Button> (window))
        if (button->getTooltip() == "Window size")
            return button;
    return nullptr;
}

// A host's audio thread: blocks of 256 stereo samples of noise, and before
// each block one parameter moved the way a wrapper applies host automation.
class AudioThread
{
public:
    explicit AudioThread (DoublerProcessor& p) : processor (p)
    {
        processor.prepareToPlay (48000.0, kBlockSize);
        thread = std::thread ([this] { run(); });
    }

    ~AudioThread()
    {
        stop.store (true);
        thread.join();
    }

    long blocksDone() const { return blocks.load(); }
    long nonFiniteSamples() const { return nonFinite.load(); }

private:
    static constexpr int kBlockSize = 256;

    void run()
    {
        std::mt19937 rng (7u);
        std::uniform_real_distribution<float> uniform (0.0f, 1.0f);
        juce::AudioBuffer<float> buffer (2, kBlockSize);
        juce::MidiBuffer midi;
        const auto& parameters = processor.getParameters();

        while (! stop.load())
        {
            auto* parameter = parameters[(int) (uniform (rng) * (float) parameters.size()) % parameters.size()];
            const auto value = uniform (rng);
            parameter->setValue (value);
            parameter->sendValueChangedMessageToListeners (value);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < kBlockSize; ++i)
                    buffer.setSample (c, i, 2.0f * uniform (rng) - 1.0f);

            processor.processBlock (buffer, midi);

            long bad = 0;
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < kBlockSize; ++i)
                    bad += std::isfinite (buffer.getSample (c, i)) ? 0 : 1;
            nonFinite.fetch_add (bad);
            blocks.fetch_add (1);
        }
    }

    DoublerProcessor& processor;
    std::atomic<bool> stop { false };
    std::atomic<long> blocks { 0 };
    std::atomic<long> nonFinite { 0 };
    std::thread thread;
};

// Turns every control of the window to a new position, as a user would: knobs
// and combo boxes through their own setters (their attachments pass the value
// on as a gesture), buttons by clicking them. The size button is left alone.
void turnEveryControl (juce::Component& window, std::mt19937& rng)
{
    std::uniform_real_distribution<double> uniform (0.0, 1.0);
    for (auto* slider : findAll<juce::Slider> (window))
    {
        const auto value = slider->getMinimum() + uniform (rng) * (slider->getMaximum() - slider->getMinimum());
        slider->setValue (value, juce::sendNotificationSync);
    }
    for (auto* combo : findAll<juce::ComboBox> (window))
        if (combo->getNumItems() > 0)
            combo->setSelectedItemIndex ((int) (uniform (rng) * combo->getNumItems()) % combo->getNumItems(),
                                         juce::sendNotificationSync);
    for (auto* button : findAll<juce::Button> (window))
        if (button->getTooltip() != "Window size" && uniform (rng) < 0.5)
            button->triggerClick();
}

juce::Image paint (juce::Component& window)
{
    juce::Image image (juce::Image::ARGB, std::max (1, window.getWidth()), std::max (1, window.getHeight()), true,
                       juce::SoftwareImageType());
    juce::Graphics g (image);
    window.paintEntireComponent (g, true);
    return image;
}
} // namespace

TEST (ThreadSafety, EditorLifecycleWhileTheAudioThreadRuns)
{
    ScaleFileSandbox sandbox; // the size button writes the scale file
    ASSERT_TRUE (sandbox.isolated());

    DoublerProcessor processor;
    juce::MemoryBlock savedEarlier;
    processor.getStateInformation (savedEarlier);

    std::mt19937 rng (11u);
    AudioThread audio (processor);

    constexpr int kOpenings = 12;
    for (int opening = 0; opening < kOpenings; ++opening)
    {
        SCOPED_TRACE ("opening " + std::to_string (opening));
        const auto blocksAtStart = audio.blocksDone();

        // The host owns the window and deletes it when it closes.
        std::unique_ptr<juce::AudioProcessorEditor> window (processor.createEditorIfNeeded());
        ASSERT_NE (window, nullptr);
        window->setVisible (true);

        vxtest::runMessageLoop (120); // both timers fire a few times
        const auto frame = paint (*window);
        EXPECT_EQ (frame.getWidth(), window->getWidth());

        auto* size = sizeButton (*window);
        ASSERT_NE (size, nullptr);
        const auto widthBefore = window->getWidth();
        size->triggerClick();
        vxtest::runMessageLoop (40);
        EXPECT_NE (window->getWidth(), widthBefore) << "the size button did not resize the window";

        turnEveryControl (*window, rng);
        vxtest::runMessageLoop (40);

        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        processor.setStateInformation (savedEarlier.getData(), (int) savedEarlier.getSize());
        savedEarlier = saved;
        vxtest::runMessageLoop (60); // attachments catch up with the restored and automated values
        paint (*window);

        window.reset();
        vxtest::runMessageLoop (10);

        // The audio thread never waits for the message thread.
        EXPECT_GT (audio.blocksDone(), blocksAtStart) << "the audio thread made no progress";
    }

    EXPECT_EQ (audio.nonFiniteSamples(), 0);
}

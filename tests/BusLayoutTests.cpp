/*
 * Builds bus layouts from optional channel sets and asks DoublerProcessor which it supports: mono
 * or stereo into stereo passes, and the other listed pairings fail. The table test only asks,
 * while the mono test applies its layout through setBusesLayout and then counts channels; both get
 * their layouts from layoutOf. The last test checks that a bus can be neither added nor removed,
 * in either direction.
 */
#include "Processor.h"

#include <gtest/gtest.h>

namespace
{
using Set = juce::AudioChannelSet;

juce::AudioProcessor::BusesLayout layoutOf (std::optional<Set> in, std::optional<Set> out)
{
    juce::AudioProcessor::BusesLayout layout;
    // An absent set adds no bus at all, unlike Set::disabled(), which adds a bus that has zero
    // channels.
    if (in)
        layout.inputBuses.add (*in);
    if (out)
        layout.outputBuses.add (*out);
    return layout;
}
} // namespace

TEST (BusLayouts, AcceptExactlyMonoOrStereoIntoStereo)
{
    struct Case
    {
        const char* what;
        std::optional<Set> in, out;
        bool accepted;
    };
    const Case cases[] {
        { "stereo -> stereo", Set::stereo(), Set::stereo(), true },
        { "mono -> stereo", Set::mono(), Set::stereo(), true },
        { "disabled -> stereo", Set::disabled(), Set::stereo(), false },
        { "no input bus -> stereo", std::nullopt, Set::stereo(), false },
        { "LCR -> stereo", Set::createLCR(), Set::stereo(), false },
        { "5.1 -> stereo", Set::create5point1(), Set::stereo(), false },
        { "two discrete -> stereo", Set::discreteChannels (2), Set::stereo(), false },
        { "mono -> mono", Set::mono(), Set::mono(), false },
        { "stereo -> mono", Set::stereo(), Set::mono(), false },
        { "stereo -> disabled", Set::stereo(), Set::disabled(), false },
        { "stereo -> no output bus", Set::stereo(), std::nullopt, false },
        { "stereo -> 5.1", Set::stereo(), Set::create5point1(), false },
    };

    DoublerProcessor p;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (p.checkBusesLayoutSupported (layoutOf (c.in, c.out)), c.accepted);
    }
}

TEST (BusLayouts, MonoInLayoutHasOneInputChannel)
{
    DoublerProcessor p;
    // ASSERT ends the test on a refusal, because the counts below would then describe the layout
    // from before the call.
    ASSERT_TRUE (p.setBusesLayout (layoutOf (Set::mono(), Set::stereo())));
    EXPECT_EQ (p.getTotalNumInputChannels(), 1);
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);
}

TEST (BusLayouts, BusesCannotBeAddedOrRemoved)
{
    DoublerProcessor p;
    EXPECT_FALSE (p.canAddBus (true));
    EXPECT_FALSE (p.canAddBus (false));
    EXPECT_FALSE (p.canRemoveBus (true));
    EXPECT_FALSE (p.canRemoveBus (false));
}

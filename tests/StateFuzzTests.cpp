// The state fuzz target's property (tests/support/StateFuzzing.h), checked in
// every build on the seed corpus the fuzzer starts from, so that a regression
// shows up in the plain test run and not only in a fuzzing session.

#include "StateFuzzing.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
// Distinct starting points, so that "a malformed blob changes nothing" cannot
// pass by accident because the blob happens to hold the values already there.
const std::vector<std::pair<const char*, std::vector<std::pair<const char*, float>>>> kStartingStates {
    { "defaults", {} },
    { "all at minimum", { { "bypass", 0 }, { "voices", 0 }, { "detune", 0 }, { "timing", 0 }, { "width", 0 }, { "lowcut", 0 }, { "doubles", 0 }, { "dry", 0 }, { "out", 0 } } },
    { "odd values", { { "bypass", 1 }, { "voices", 1 }, { "detune", 0.37f }, { "timing", 0.91f }, { "width", 0.05f }, { "lowcut", 0.66f }, { "doubles", 0.42f }, { "dry", 0 }, { "out", 0.13f } } },
};
} // namespace

// A fresh processor is put into one of the starting states, fed one seed, and checked by
// checkStateInput, for each pairing of the two. Failures use EXPECT, so one bad pair does not hide
// the others.
TEST (StateFuzz, EverySeedKeepsTheStatePropertyFromEveryStartingState)
{
    const auto seeds = vxtest::seedBlobs();
    for (const auto& [startName, start] : kStartingStates)
    {
        for (const auto& [seedName, blob] : seeds)
        {
            // Built anew for each pair, so that values restored from one seed cannot become the
            // starting point of the next.
            DoublerProcessor processor;
            // These are normalised positions from 0 to 1, not real values: a lowcut of 0.66 means
            // 66 % along the parameter's normalised range, not 0.66 in its own unit. The
            // "defaults" state has an empty list, so the loop leaves the processor as constructed.
            for (const auto& [id, value] : start)
                processor.apvts.getParameter (id)->setValueNotifyingHost (value);

            // The result is a description of what went wrong; an empty one means that the property
            // held.
            const auto problem = vxtest::checkStateInput (processor, static_cast<const uint8_t*> (blob.getData()), blob.getSize());
            EXPECT_TRUE (problem.empty()) << "seed " << seedName << " from " << startName << ": " << problem;
        }
    }
}

// The fuzzer's verdict on "malformed" comes from malformedKind, so it must name
// the right kind for each seed, and accept the real blobs.
TEST (StateFuzz, OracleNamesTheMalformedKindOfEachSeed)
{
    // Keyed by seed name, with an empty string for a blob that must be accepted. Several entries
    // come in pairs on either side of a limit: 256 and 257 value bytes, eight and nine attributes,
    // 256 and 257 tags. A change to such a limit has to move both entries of its pair.
    const std::map<std::string, std::string> expected {
        { "defaults", "" },
        { "all-minimum", "" },
        { "all-maximum", "" },
        { "mixed", "" },
        { "lower-case-root", "" },
        { "no-declaration", "" },
        { "some-params-missing", "" },
        { "unknown-and-duplicate-params", "" },
        { "out-of-range-values", "" },
        { "length-beyond-data", "" },
        { "text-value", "" },
        { "empty-value", "" },
        { "empty", "too short" },
        { "four-bytes", "too short" },
        { "eight-bytes", "too short" },
        { "wrong-magic", "wrong magic" },
        { "length-zero", "length not positive" },
        { "length-negative", "length not positive" },
        { "length-high-bit", "length not positive" },
        { "length-cuts-xml", "unparsable XML" },
        { "not-xml", "unparsable XML" },
        { "other-root", "other root tag" },
        { "nan-value", "non-finite PARAM value" },
        { "infinite-value", "non-finite PARAM value" },
        { "overflowing-value", "non-finite PARAM value" },
        { "zero-with-overflowing-exponent", "non-finite PARAM value" },
        { "long-text-between-elements", "" },
        { "exponent-overflows-reader", "exponent too long" },
        { "non-ascii-text", "" },
        { "duplicate-attribute", "repeated attribute" },
        { "hexadecimal-float-value", "hexadecimal value" },
        { "hexadecimal-integer-in-other-tag", "hexadecimal value" },
        { "value-of-256-bytes", "" },
        { "value-of-257-bytes", "long attribute value" },
        { "eight-attributes", "" },
        { "nine-attributes", "too many attributes" },
        { "nine-attributes-in-root", "too many attributes" },
        { "nan-in-other-tag", "non-finite PARAM value" },
        { "instruction-inside", "processing instruction inside" },
        { "deep-nesting", "too many tags" },
        { "257-tags", "too many tags" },
        { "256-tags", "" },
        { "invalid-utf8", "text that is not UTF-8" },
        { "utf8-cut-by-length", "text that is not UTF-8" },
        { "utf8-cut-by-zero", "text that is not UTF-8" },
        { "utf8-surrogate", "text that is not UTF-8" },
        { "self-referential-entity", "<! markup" },
        { "entity-refers-to-itself", "<! markup" },
        { "billion-laughs", "<! markup" },
        { "external-dtd", "<! markup" },
        { "parameter-entity", "<! markup" },
        { "entity-in-text", "<! markup" },
        { "dtd-without-entities", "<! markup" },
        { "comment-inside", "<! markup" },
        { "cdata-inside", "<! markup" },
        { "undeclared-entity", "entity or broken reference" },
        { "predefined-entity-in-capitals", "entity or broken reference" },
        { "reference-to-zero", "entity or broken reference" },
        { "reference-beyond-unicode", "entity or broken reference" },
        { "reference-to-surrogate", "entity or broken reference" },
        { "reference-too-long", "entity or broken reference" },
        { "over-read-after-hex-reference", "entity or broken reference" },
        { "text-ends-after-ampersand-hash", "entity or broken reference" },
        { "text-ends-after-ampersand-hash-x", "entity or broken reference" },
        { "text-ends-after-ampersand", "entity or broken reference" },
        { "text-ends-inside-decimal-reference", "entity or broken reference" },
        { "zero-byte-after-ampersand-hash-x", "entity or broken reference" },
        { "length-cuts-reference", "entity or broken reference" },
        { "escaped-text", "" },
    };

    const auto seeds = vxtest::seedBlobs();
    // The loop below finds seeds that have no entry here, but not entries whose seed has gone.
    // Comparing the sizes first covers that direction, as long as seed names are distinct.
    ASSERT_EQ (seeds.size(), expected.size());
    for (const auto& [name, blob] : seeds)
    {
        const char* kind = vxtest::malformedKind (static_cast<const uint8_t*> (blob.getData()), blob.getSize());
        // Stops the test before expected.at, which would throw for a seed that is not in the
        // table.
        ASSERT_TRUE (expected.count (name)) << name;
        // malformedKind returns null for an accepted blob. A std::string must not be built from
        // null, so that case is turned into the empty string the table uses.
        EXPECT_EQ (kind == nullptr ? std::string() : std::string (kind), expected.at (name)) << name;
    }
}

// Accepted seeds really restore: the property's "unchanged" branch must not be
// the only one the corpus exercises.
TEST (StateFuzz, AcceptedSeedsRestoreTheirValues)
{
    const auto seeds = vxtest::seedBlobs();
    const auto byName = [&] (const std::string& wanted) {
        for (const auto& [name, blob] : seeds)
            if (name == wanted)
                return blob;
        // An unknown name gives an empty block rather than a failure here, so the expectation
        // would then be judged on whatever the previous restore left behind.
        return juce::MemoryBlock();
    };

    // One processor serves all the restores below, so each expectation starts from the values of
    // the one before and their order matters.
    DoublerProcessor processor;
    const auto restore = [&] (const std::string& seed) {
        const auto blob = byName (seed);
        processor.setStateInformation (blob.getData(), (int) blob.getSize());
        return vxtest::snapshot (processor);
    };

    // The nine raw values are in the order of the lists in kStartingStates: bypass, voices,
    // detune, timing, width, lowcut, doubles, dry, out. They are real values, so lowcut ends at
    // 800 and out at 12.
    EXPECT_EQ (restore ("all-maximum").raw, (std::array<float, 9> { 1, 1, 100, 100, 100, 800, 6, 1, 12 }));
    // Each of the nine differs from the maximum restored just before, so a parameter the restore
    // skipped would show.
    EXPECT_EQ (restore ("all-minimum").raw, (std::array<float, 9> { 0, 0, 0, 0, 0, 20, -24, 0, -24 }));
    // Detune stood at 0 after the minimum seed, so 100 can only come from this blob, cut to the
    // top of the range.
    EXPECT_EQ (restore ("out-of-range-values").raw[2], 100.0f);
    EXPECT_EQ (restore ("out-of-range-values").raw[5], 20.0f);
    EXPECT_EQ (restore ("lower-case-root").raw[2], 77.0f);
    EXPECT_EQ (restore ("escaped-text").raw[2], 12.0f);
    EXPECT_EQ (restore ("eight-attributes").raw[8], 2.0f);
    EXPECT_EQ (restore ("long-text-between-elements").raw[4], 12.0f);
    // Width was 12 after the previous restore, so its 100 here has to come from the blob and not
    // from a parameter nobody touched.
    EXPECT_EQ (restore ("defaults").raw, (std::array<float, 9> { 0, 0, 40, 35, 100, 150, -4, 1, 0 }));
}

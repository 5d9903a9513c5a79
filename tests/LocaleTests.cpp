// Numbers read from text under a decimal-comma locale. Hosts built on Qt or
// GTK call setlocale (LC_ALL, "") at start-up, so a German user's host runs
// the plug-in with LC_NUMERIC's decimal point set to ','; the renderer may be
// started the same way. Saved states, `--set` values and the parser they share
// must read "0.5" as JUCE writes it, whatever the locale.

#include "FiniteNumber.h"
#include "ParameterAssignment.h"
#include "Processor.h"
#include "RenderCommand.h"
#include "SavedState.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace
{
// tools/setup.sh generates this locale.
constexpr const char* kCommaLocale = "de_DE.UTF-8";

// Switches the whole process to the comma locale the way a host does, and
// back to the previous one afterwards.
class CommaLocale : public ::testing::Test
{
protected:
    void SetUp() override
    {
        previous = std::setlocale (LC_ALL, nullptr);
        if (std::setlocale (LC_ALL, kCommaLocale) == nullptr)
            GTEST_SKIP() << "the locale " << kCommaLocale << " is not installed (tools/setup.sh generates it)";
        switched = true;
        ASSERT_STREQ (std::localeconv()->decimal_point, ",") << kCommaLocale << " does not use a decimal comma here";
    }

    void TearDown() override
    {
        if (switched)
            std::setlocale (LC_ALL, previous.c_str());
    }

    static juce::MemoryBlock saveState (DoublerProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    static float raw (DoublerProcessor& p, const char* id) { return p.apvts.getRawParameterValue (id)->load(); }

private:
    std::string previous;
    bool switched = false;
};

// Sets a few values away from their defaults, with fractions in them.
void setOddValues (DoublerProcessor& p)
{
    // clang-format off
    for (const auto& [id, real] : { std::pair { "detune", 73.25f }, { "timing", 12.5f }, { "width", 41.75f },
                                    { "lowcut", 612.5f }, { "doubles", -17.3f }, { "out", -6.5f }, { "dry", 0.0f } })
    // clang-format on
    {
        auto* param = p.apvts.getParameter (id);
        param->setValueNotifyingHost (param->convertTo0to1 (real));
    }
}
} // namespace

TEST_F (CommaLocale, NumbersAreReadWithADecimalPoint)
{
    struct Case
    {
        const char* text;
        std::optional<double> value;
    };
    const std::vector<Case> cases {
        // What JUCE writes for values.
        { "0.0", 0.0 },
        { "-6.0", -6.0 },
        { "1.0", 1.0 },
        { "149.9999847412109", 149.9999847412109 },
        { "1e-05", 1e-05 },
        { "-2.5e+03", -2500.0 },
        { "1.5E2", 150.0 },
        // What people type after --set.
        { "12", 12.0 },
        { " 2.5 ", 2.5 },
        { "+3.25", 3.25 },
        { ".5", 0.5 },
        { "-0", -0.0 },
        // A decimal comma is no number in any locale, and the rest stays refused.
        { "0,5", std::nullopt },
        { "1,5e3", std::nullopt },
        { "1.000,5", std::nullopt },
        { "nan", std::nullopt },
        { "inf", std::nullopt },
        { "1e400", std::nullopt },
        { "", std::nullopt },
        { "12abc", std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto parsed = parseFiniteNumber (c.text);
        ASSERT_EQ (parsed.has_value(), c.value.has_value());
        if (c.value)
        {
            EXPECT_EQ (*parsed, *c.value);
            EXPECT_EQ (std::signbit (*parsed), std::signbit (*c.value));
        }
    }
}

// A state saved in the "C" locale, and one saved under the comma locale, both
// restore every value under it, and the two blobs are the same bytes.
TEST_F (CommaLocale, SavedStatesRoundTrip)
{
    DoublerProcessor source;
    setOddValues (source);
    const auto savedHere = saveState (source);

    std::setlocale (LC_ALL, "C");
    const auto savedInC = saveState (source);
    std::setlocale (LC_ALL, kCommaLocale);
    EXPECT_EQ (savedHere, savedInC) << "the state text depends on the locale";

    for (const auto* blob : { &savedHere, &savedInC })
    {
        std::unique_ptr<juce::XmlElement> state;
        const auto read = savedstate::read (blob->getData(), (int) blob->getSize(), state);
        EXPECT_TRUE (read.wasOk()) << read.getErrorMessage();

        DoublerProcessor restored;
        restored.setStateInformation (blob->getData(), (int) blob->getSize());
        for (const auto* id : { "detune", "timing", "width", "lowcut", "doubles", "out", "dry" })
            EXPECT_FLOAT_EQ (raw (restored, id), raw (source, id)) << id;
        EXPECT_EQ (saveState (restored), *blob);
    }
}

// `--set` values are read the same way: through the render command line and
// through the assignment itself.
TEST_F (CommaLocale, SetValuesAreReadWithADecimalPoint)
{
    struct Case
    {
        const char* assignment;
        const char* id;
        std::optional<float> value;
    };
    const std::vector<Case> cases {
        { "doubles=-12.5", "doubles", -12.5f },
        { "out=-6.5 dB", "out", -6.5f },
        { "detune=1.2e1", "detune", 12.0f },
        { "lowcut=150.0 Hz", "lowcut", 150.0f },
        { "doubles=-12,5", "doubles", std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.assignment);
        DoublerProcessor p;
        const auto result = parameters::applyParameterAssignment (p, c.assignment);
        ASSERT_EQ (result.wasOk(), c.value.has_value()) << result.getErrorMessage();
        if (c.value)
        {
            EXPECT_NEAR (raw (p, c.id), *c.value, 1e-3f);
        }
    }

    render::RenderOptions options;
    const auto parsed = render::parseRenderArguments (
        juce::ArgumentList ("zuvozez", juce::StringArray { "render", "in.wav", "out.wav", "--set", "doubles=-12.5", "--set=out=-6.5 dB" }),
        options);
    ASSERT_TRUE (parsed.wasOk()) << parsed.getErrorMessage();
    ASSERT_EQ (options.assignments.size(), 2);

    DoublerProcessor p;
    for (const auto& assignment : options.assignments)
        EXPECT_TRUE (parameters::applyParameterAssignment (p, assignment).wasOk()) << assignment;
    EXPECT_NEAR (raw (p, "doubles"), -12.5f, 1e-3f);
    EXPECT_NEAR (raw (p, "out"), -6.5f, 1e-3f);
}

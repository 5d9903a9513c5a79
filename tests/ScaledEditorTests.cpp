/*
 * Checks a window that puts a fixed 26 px bar above a wrapped editor, draws the editor at 100, 85
 * or 75 percent, and has a button in the bar that steps through those scales. The choice lives in
 * a small text file, which a window reads as it opens and a press rewrites. So a test that needs a
 * stored scale writes it before opening the window, then looks at bounds, button text or pixels.
 * The fixture keeps the file, the processor and a pointer to the wrapped editor for the test
 * bodies.
 */
#include "Processor.h"
#include "ScaleFileSandbox.h"
#include "ScaledEditor.h"
#include "Theme.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace
{
// A stand-in for any product editor: a plain, opaque red surface of a chosen size.
class PlainEditor final : public juce::AudioProcessorEditor
{
public:
    PlainEditor (juce::AudioProcessor& p, int width, int height) : juce::AudioProcessorEditor (p)
    {
        setSize (width, height);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::red); }
};

class ScaledEditorTest : public ::testing::Test
{
protected:
    // A skip raised here also keeps the test body from running, so nothing gets as far as writing
    // the user's own scale file.
    void SetUp() override
    {
        if (! sandbox.isolated())
            GTEST_SKIP() << "the scale file cannot be moved away from the real user folder here";
    }

    // Each call points `inner` at the newest window's editor. The window owns that editor, so
    // `inner` dangles once the window is gone, for example after `open()->getWidth()`. With the
    // default size a full-scale window is 676 x 534: 508 plus the bar.
    std::unique_ptr<vx::ScaledEditor> open (int width = 676, int height = 508)
    {
        inner = new PlainEditor (processor, width, height);
        return std::make_unique<vx::ScaledEditor> (processor, inner);
    }

    // Takes the first text button among the window's direct children; the wrapped editor is a
    // child too, but the cast passes over it. A missing button throws, which fails the test
    // instead of handing back a null reference.
    static juce::TextButton& sizeButton (vx::ScaledEditor& window)
    {
        for (auto* child : window.getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child))
                return *button;
        throw std::logic_error ("no size button");
    }

    // Calls the handler directly, so the rescale and the file write can be checked on return
    // without a mouse event or a running message loop.
    static void press (vx::ScaledEditor& window) { sizeButton (window).onClick(); }

    // Declared before the processor, hence built first and destroyed last. Windows are locals of
    // the test bodies and are gone before either.
    ScaleFileSandbox sandbox;
    DoublerProcessor processor;
    PlainEditor* inner = nullptr; // owned by the window
};

// One stored text and the whole window it must lead to, bar included; null content means no file
// is written. For "85": 676 x 0.85 = 574.6 gives 575, and 508 x 0.85 = 431.8 gives 432, plus 26 is
// 458.
struct StoredScaleCase
{
    const char* content;
    int width, height;
    const char* buttonText;
};

class ScaledEditorSizes : public ScaledEditorTest,
                          public ::testing::WithParamInterface<StoredScaleCase>
{};

TEST_P (ScaledEditorSizes, WindowIsTheScaledEditorUnderTheBar)
{
    const auto& c = GetParam();
    if (c.content != nullptr)
        sandbox.store (c.content);

    auto window = open();

    EXPECT_EQ (window->getWidth(), c.width);
    EXPECT_EQ (window->getHeight(), c.height);
    EXPECT_EQ (sizeButton (*window).getButtonText(), juce::String (c.buttonText));
    EXPECT_EQ (sizeButton (*window).getTooltip(), juce::String ("Window size"));
    // Anchored to the right edge, so it moves with the scaled width while its size stays 44 x 18.
    // That leaves 6 px on the right and 4 px above and below within the bar.
    EXPECT_EQ (sizeButton (*window).getBounds(), juce::Rectangle<int> (c.width - 50, 4, 44, 18));

    // The inner editor keeps its own size and appears scaled below the bar.
    EXPECT_EQ (inner->getBounds(), juce::Rectangle<int> (0, 0, 676, 508));
    // `getBounds` ignores a component's transform and `getBoundsInParent` applies it, so the two
    // checks together show that the scaling is done by the transform and not by resizing the
    // editor.
    EXPECT_EQ (inner->getBoundsInParent(), juce::Rectangle<int> (0, 26, c.width, c.height - 26));
}

INSTANTIATE_TEST_SUITE_P (StoredPercentages, ScaledEditorSizes,
                          ::testing::Values (StoredScaleCase { nullptr, 676, 534, "100%" },
                                             StoredScaleCase { "100", 676, 534, "100%" },
                                             StoredScaleCase { "85", 575, 458, "85%" },
                                             StoredScaleCase { "75", 507, 407, "75%" }));

TEST_F (ScaledEditorTest, PaintsTheBarAndTheScaledEditorBelowIt)
{
    sandbox.store ("85");
    auto window = open();
    const auto image = window->createComponentSnapshot (window->getLocalBounds());

    // One step per channel is allowed for rounding when colours are blended.
    const auto near = [] (juce::Colour actual, juce::Colour expected) {
        return std::abs (actual.getRed() - expected.getRed()) <= 1
            && std::abs (actual.getGreen() - expected.getGreen()) <= 1
            && std::abs (actual.getBlue() - expected.getBlue()) <= 1;
    };
    const auto hairline = vx::kBg.overlaidWith (vx::kCream.withAlpha ((juce::uint8) 0x0f));

    EXPECT_TRUE (near (image.getPixelAt (3, 10), vx::kBg));
    EXPECT_TRUE (near (image.getPixelAt (3, 25), hairline));
    // Were the two colours equal, the check on row 25 would pass with no line drawn.
    EXPECT_NE (hairline, vx::kBg);
    EXPECT_TRUE (near (image.getPixelAt (3, 27), juce::Colours::red));
    // Close to the bottom right corner but off the last column and row: the scaled editor ends at
    // 574.6 x 457.8, so those edge pixels are only partly covered.
    EXPECT_TRUE (near (image.getPixelAt (573, 455), juce::Colours::red));
    EXPECT_TRUE (near (image.getPixelAt (300, 200), juce::Colours::red));
}

// What the stored text selects, seen as the window width (676 x scale).
struct ReadingCase
{
    const char* content;
    int percent;
};

class ScaleFileReading : public ScaledEditorTest,
                         public ::testing::WithParamInterface<ReadingCase>
{};

TEST_P (ScaleFileReading, LeadingIntegerSelectsTheScale)
{
    sandbox.store (GetParam().content);
    auto window = open();
    EXPECT_EQ (sizeButton (*window).getButtonText(), juce::String (GetParam().percent) + "%")
        << "file content: \"" << juce::String (GetParam().content).replace ("\n", "\\n") << "\"";
}

// Blanks, a plus sign and zeros may come before the number, and reading stops at the first
// character that is not a digit. A number other than 75, 85 or 100 falls back to 100, as does text
// with no leading number. The last case is too long for 64 bits and must neither wrap round nor be
// taken for its final "85".
INSTANTIATE_TEST_SUITE_P (Contents, ScaleFileReading,
                          ::testing::Values (ReadingCase { " 85\n", 85 },
                                             ReadingCase { "\t75 \r\n", 75 },
                                             ReadingCase { "85.5", 85 },
                                             ReadingCase { "85 percent", 85 },
                                             ReadingCase { "+75", 75 },
                                             ReadingCase { "0085", 85 },
                                             ReadingCase { "90", 100 },
                                             ReadingCase { "0", 100 },
                                             ReadingCase { "-85", 100 },
                                             ReadingCase { "", 100 },
                                             ReadingCase { "abc", 100 },
                                             ReadingCase { "x85", 100 },
                                             ReadingCase { "99999999999999999999985", 100 }));

// The path exists here but cannot be read as text, which has to count the same as no file.
TEST_F (ScaledEditorTest, FolderInPlaceOfTheFileMeansFullSize)
{
    ASSERT_TRUE (vx::uiScaleFile().createDirectory().wasOk());
    auto window = open();
    EXPECT_EQ (window->getWidth(), 676);
    EXPECT_EQ (window->getHeight(), 534);
}

// `steps` lists the percentage after each press, in the order 100, 85, 75 and back to 100.
// Unreadable text opens at 100, so "garbage" goes through the same steps as a missing file.
struct CycleCase
{
    const char* start; // nullptr: no file yet
    const char* steps[3];
};

class ScaleButtonCycle : public ScaledEditorTest,
                         public ::testing::WithParamInterface<CycleCase>
{};

TEST_P (ScaleButtonCycle, ThreePressesComeBackAndTheFileHoldsTheLastChoice)
{
    const auto& c = GetParam();
    if (c.start != nullptr)
        sandbox.store (c.start);

    auto window = open();
    const auto startSize = window->getBounds();

    for (const auto* expected : c.steps)
    {
        press (*window);
        EXPECT_EQ (sizeButton (*window).getButtonText(), juce::String (expected) + "%");

        // Exactly the digits, nothing else: no line end, no byte-order mark.
        const auto file = vx::uiScaleFile();
        EXPECT_EQ (file.loadFileAsString(), juce::String (expected));
        // Loading as a string drops a byte-order mark, so the byte count is what would reveal one.
        EXPECT_EQ (file.getSize(), (juce::int64) std::strlen (expected));

        const auto scale = juce::String (expected).getFloatValue() / 100.0f;
        EXPECT_EQ (window->getWidth(), juce::roundToInt (676.0f * scale));
        // The bar is not scaled and is added after rounding: at 75 percent, 381 + 26 = 407.
        EXPECT_EQ (window->getHeight(), juce::roundToInt (508.0f * scale) + 26);
    }

    EXPECT_EQ (window->getBounds(), startSize);
}

INSTANTIATE_TEST_SUITE_P (Starts, ScaleButtonCycle,
                          ::testing::Values (CycleCase { nullptr, { "85", "75", "100" } },
                                             CycleCase { "85", { "75", "100", "85" } },
                                             CycleCase { "75", { "100", "85", "75" } },
                                             CycleCase { "garbage", { "85", "75", "100" } }));

TEST_F (ScaledEditorTest, PressKeepsTheWindowWhereItIs)
{
    auto window = open();
    // A position other than the origin, so that a rescale which reset it would show.
    window->setTopLeftPosition (40, 30);
    press (*window);
    EXPECT_EQ (window->getBounds(), juce::Rectangle<int> (40, 30, 575, 458));
}

// Both windows open at 100 percent before the press stores 85. The second must stay as it was,
// while a third, opened afterwards, starts at the stored scale.
TEST_F (ScaledEditorTest, ChoiceIsReadOnlyWhenAWindowOpens)
{
    auto first = open();
    auto second = open();
    press (*first);

    EXPECT_EQ (first->getWidth(), 575);
    EXPECT_EQ (second->getWidth(), 676);
    EXPECT_EQ (open()->getWidth(), 575);
}

// Places where the file cannot be written, made so that even a privileged
// user cannot write there.
enum class Blocker
{
    fileWhereTheFolderGoes,
    fileWhereTheParentFolderGoes,
    folderWhereTheFileGoes // with something in it
};

class UnwritableScaleFile : public ScaledEditorTest,
                            public ::testing::WithParamInterface<Blocker>
{};

TEST_P (UnwritableScaleFile, PressStillRescalesAndRemembersNothing)
{
    const auto file = vx::uiScaleFile();
    switch (GetParam())
    {
        case Blocker::fileWhereTheFolderGoes:
            // The folder above must exist before a plain file can take the name of the scale
            // file's own folder. With that name taken, neither the folder nor the scale file can
            // be created.
            ASSERT_TRUE (file.getParentDirectory().getParentDirectory().createDirectory().wasOk());
            ASSERT_TRUE (file.getParentDirectory().replaceWithText ("in the way"));
            break;
        case Blocker::fileWhereTheParentFolderGoes:
            // The same block one level higher, so two folders are missing instead of one.
            ASSERT_TRUE (file.getParentDirectory().getParentDirectory().getParentDirectory().createDirectory().wasOk());
            ASSERT_TRUE (file.getParentDirectory().getParentDirectory().replaceWithText ("in the way"));
            break;
        // `create` makes missing parent folders first, which turns the scale file's own path into
        // a folder.
        case Blocker::folderWhereTheFileGoes:
            // Not empty: an empty folder would simply be replaced by the file.
            ASSERT_TRUE (file.getChildFile ("keep").create().wasOk());
            break;
    }

    auto window = open();
    EXPECT_NO_THROW (press (*window));
    EXPECT_EQ (window->getWidth(), 575);
    EXPECT_EQ (window->getHeight(), 458);
    EXPECT_FALSE (file.existsAsFile());

    // Going on to 75 although 85 was never stored shows that the open window keeps its current
    // scale itself and does not read it back from the file.
    EXPECT_NO_THROW (press (*window));
    EXPECT_EQ (window->getWidth(), 507);
    EXPECT_EQ (open()->getWidth(), 676);
}

INSTANTIATE_TEST_SUITE_P (Blockers, UnwritableScaleFile,
                          ::testing::Values (Blocker::fileWhereTheFolderGoes,
                                             Blocker::fileWhereTheParentFolderGoes,
                                             Blocker::folderWhereTheFileGoes));

TEST_F (ScaledEditorTest, WindowFollowsTheInnerEditorsOwnChanges)
{
    sandbox.store ("75");
    auto window = open();

    // The window must follow at its current scale: 800 x 0.75 = 600 wide and 400 x 0.75 + 26 = 326
    // high.
    inner->setSize (800, 400);
    EXPECT_EQ (window->getWidth(), 600);
    EXPECT_EQ (window->getHeight(), 326);
    EXPECT_EQ (inner->getBoundsInParent(), juce::Rectangle<int> (0, 26, 600, 300));

    // Moving itself does not shift the picture: it goes back under the bar.
    inner->setTopLeftPosition (30, 40);
    // The editor's own position is the origin because the 26 px shift below the bar is part of its
    // transform.
    EXPECT_EQ (inner->getPosition(), juce::Point<int> (0, 0));
    EXPECT_EQ (inner->getBoundsInParent(), juce::Rectangle<int> (0, 26, 600, 300));

    // The button stays on top of the scaled editor.
    EXPECT_EQ (window->getChildren().getLast(), &sizeButton (*window));
}
} // namespace

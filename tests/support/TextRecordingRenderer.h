#pragma once

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <map>
#include <vector>

// A software renderer that paints as usual and also notes every run of text it
// is asked to draw: the characters, the colour, the font and where the glyphs
// went. Lets a test check the words a component paints without matching pixels
// of anti-aliased glyphs.
class TextRecordingRenderer final : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    struct Run
    {
        juce::String text;
        juce::Colour colour;
        juce::Font font { juce::FontOptions {} };
        juce::Rectangle<float> origins; // spanned by the glyphs' pen positions, in the painter's coordinates
    };

    explicit TextRecordingRenderer (const juce::Image& target) : LowLevelGraphicsSoftwareRenderer (target) {}

    void saveState() override
    {
        fillStack.push_back (fill);
        LowLevelGraphicsSoftwareRenderer::saveState();
    }

    void restoreState() override
    {
        if (! fillStack.empty())
        {
            fill = fillStack.back();
            fillStack.pop_back();
        }
        LowLevelGraphicsSoftwareRenderer::restoreState();
    }

    void setFill (const juce::FillType& newFill) override
    {
        fill = newFill;
        LowLevelGraphicsSoftwareRenderer::setFill (newFill);
    }

    void drawGlyphs (juce::Span<const uint16_t> glyphs,
                     juce::Span<const juce::Point<float>> positions,
                     const juce::AffineTransform& transform) override
    {
        glyphRuns.push_back ({ std::vector<uint16_t> (glyphs.begin(), glyphs.end()),
                               fill.colour, getFont(), originsOf (positions, transform) });
        LowLevelGraphicsSoftwareRenderer::drawGlyphs (glyphs, positions, transform);
    }

    // Every run drawn so far, glyphs turned back into characters.
    std::vector<Run> runs() const
    {
        std::vector<Run> result;
        for (const auto& run : glyphRuns)
            result.push_back ({ decode (run.glyphs, run.font), run.colour, run.font, run.origins });
        return result;
    }

private:
    struct GlyphRun
    {
        std::vector<uint16_t> glyphs;
        juce::Colour colour;
        juce::Font font;
        juce::Rectangle<float> origins;
    };

    static juce::Rectangle<float> originsOf (juce::Span<const juce::Point<float>> positions,
                                             const juce::AffineTransform& transform)
    {
        if (positions.empty())
            return {};

        auto low = positions.front().transformedBy (transform);
        auto high = low;
        for (auto p : positions)
        {
            p = p.transformedBy (transform);
            low = { std::min (low.x, p.x), std::min (low.y, p.y) };
            high = { std::max (high.x, p.x), std::max (high.y, p.y) };
        }
        return { low, high };
    }

    // Maps glyphs back to characters by drawing each printable ASCII character
    // alone in the same font. Characters whose glyph is unknown come out as '?'.
    static juce::String decode (const std::vector<uint16_t>& glyphs, const juce::Font& font)
    {
        std::map<uint16_t, juce::juce_wchar> table;
        for (juce::juce_wchar c = 32; c < 127; ++c)
        {
            juce::Image scratch (juce::Image::ARGB, 4, 4, true);
            TextRecordingRenderer recorder (scratch);
            juce::Graphics g (recorder);
            g.setFont (font);
            juce::GlyphArrangement arrangement;
            arrangement.addLineOfText (font, juce::String::charToString (c), 0.0f, 0.0f);
            arrangement.draw (g);
            if (recorder.glyphRuns.size() == 1 && recorder.glyphRuns.front().glyphs.size() == 1)
                table.emplace (recorder.glyphRuns.front().glyphs.front(), c);
        }

        juce::String text;
        for (auto glyph : glyphs)
        {
            const auto found = table.find (glyph);
            text += juce::String::charToString (found != table.end() ? found->second : (juce::juce_wchar) '?');
        }
        return text;
    }

    juce::FillType fill;
    std::vector<juce::FillType> fillStack;
    std::vector<GlyphRun> glyphRuns;
};

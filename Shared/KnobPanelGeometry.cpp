/*
 * Turns the grid positions stored by buildLayout into pixel bounds each time the editor is
 * resized. In each cell the label takes the top 18 px and the rest goes to the slider, button or
 * combo box; a button or combo without a slider pulls its label down to sit just above it.
 */
#include "KnobPanel.h"

namespace vx
{
// Places every child on the grid whose origin is (190, 48) and fixes the
// grid and meter rectangles used by painting and the timer.
void KnobPanel::resized()
{
    const int width = getWidth();
    const int height = getHeight();
    const int x0 = juce::jmin (width, 190);
    const int y0 = juce::jmin (height, 48);
    const auto remaining = juce::Rectangle<int> (x0, y0, width - x0, height - y0);

    gridArea = { 190, 48, columns * 104, height - 56 };

    // A 70 px strip at the right edge leaves a bar 22 px wide with 24 px either side for the
    // captions.
    const int slice = juce::jmin (remaining.getWidth(), 70);
    meterBounds = { remaining.getRight() - slice + 24,
                    y0 + 18,
                    juce::jmax (slice - 48, 0),
                    juce::jmax (remaining.getHeight() - 44, 0) };

    // Ends 8 px left of the grid's right edge.
    if (bypassButton != nullptr)
        bypassButton->setBounds (columns * 104 + 84, 11, 98, 24);

    for (auto* c : controls)
    {
        const int x = x0 + c->x;
        const int y = y0 + c->y;
        int h = c->height;

        const int labelHeight = juce::jmin (h, 18);
        c->label.setBounds (x, y, 104, labelHeight);
        const int top = y + labelHeight;
        h -= labelHeight;

        if (c->hasPower)
        {
            const int buttonHeight = juce::jmin (h, 20);
            h -= buttonHeight;
            // In a normal cell 104 px remain: 84 for the slider, then 20 for the button.
            c->button->setBounds (x + 14, top + h - (20 - buttonHeight) / 2, 76, 20);
            c->slider->setBounds (x, top, 104, h);
        }
        else
        {
            if (c->slider != nullptr)
                c->slider->setBounds (x, top, 104, h);

            if (c->button != nullptr)
            {
                const int buttonY = top + (h - 28) / 2;

                if (c->inGroup)
                    c->button->setBounds (x + 10, buttonY, 84, 28);
                else
                    c->button->setBounds (x + 6, buttonY, 92, 28);

                // With 104 px left the label ends 34 px down and the button starts at 38.
                if (c->slider == nullptr)
                    c->label.setBounds (x, top + (h - 18) / 2 - 27, 104, 18);
            }
        }

        if (c->combo != nullptr)
        {
            const int comboX = x + 6;
            const int comboY = top + (h - 26) / 2;
            c->combo->setBounds (comboX, comboY, 92, 26);
            c->label.setBounds (comboX + 92 / 2 - 52, top + h / 2 - 36, 104, 18);
        }
    }
}
} // namespace vx

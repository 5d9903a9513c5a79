#pragma once

#include <juce_graphics/juce_graphics.h>

namespace vx
{
// An opaque picture that does not move, kept as an image of exactly the
// pixels its paint gives where the context draws one pixel to a screen pixel
// (the usual window size): drawing it is then a copy of pixels. At other
// scales it is painted afresh each time, as it would be without the image.
//
// `paint (g)` draws the picture with the area's top-left corner at (0, 0). In
// the image it paints over `background`: the colour the caller has already
// laid beneath the area when it paints directly.
class ScreenSizeLayer final
{
public:
    template <typename Paint>
    void draw (juce::Graphics& g, juce::Rectangle<int> area, juce::Colour background, Paint&& paint)
    {
        if (area.isEmpty())
            return;

        if (g.getInternalContext().getPhysicalPixelScaleFactor() != 1.0f)
        {
            const juce::Graphics::ScopedSaveState saved (g);
            g.setOrigin (area.getPosition());
            paint (g);
            return;
        }

        if (! (image.isValid() && image.getBounds() == area.withZeroOrigin()))
        {
            image = juce::Image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
            juce::Graphics layer (image);
            layer.fillAll (background);
            paint (layer);
        }

        g.drawImageAt (image, area.getX(), area.getY());
    }

    // The picture changed: the next draw paints it again.
    void clear() { image = juce::Image(); }

private:
    juce::Image image;
};
} // namespace vx

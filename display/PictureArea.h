#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** An image component that shows its picture as the framework's image component does (placed
    and scaled by its placement), and paints only the part inside the clip, 1:1 from a picture of
    its own size: the picture itself when it has exactly the component's size, else the placed
    and scaled picture drawn once into an image of the component's size and kept until the
    picture, the size or the placement changes. A refresh that changes a few widgets on a panel
    then redraws the panel's picture only behind them, without scaling it again, and with the
    same pixels wherever the repainted area ends. */
class PictureArea : public juce::ImageComponent
{
public:
    using juce::ImageComponent::ImageComponent;

    void paint (juce::Graphics& g) override
    {
        const auto& picture = getImage();

        if (! picture.isValid())
            return;

        const auto& shown = picture.getBounds() == getLocalBounds() ? picture : placedPicture();
        const auto area = getLocalBounds().getIntersection (g.getClipBounds());

        if (area.isEmpty() || ! shown.isValid())
            return;

        g.setOpacity (1.0f);
        g.drawImage (shown, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                     area.getX(), area.getY(), area.getWidth(), area.getHeight(), false);
    }

private:
    /** The picture placed and scaled into a transparent image of the component's size, as the
        framework's image component draws it. */
    const juce::Image& placedPicture()
    {
        const auto& picture = getImage();
        const auto placementFlags = getImagePlacement().getFlags();

        if (placed.getBounds() != getLocalBounds() || placedFrom.get() != picture.getPixelData()
             || placedWith != placementFlags)
        {
            placed = {};

            if (! getLocalBounds().isEmpty())
            {
                placed = juce::Image (juce::Image::ARGB, getWidth(), getHeight(), true);
                juce::Graphics g (placed);
                g.setOpacity (1.0f);
                g.drawImage (picture, getLocalBounds().toFloat(), getImagePlacement());
            }

            placedFrom = picture.getPixelData();
            placedWith = placementFlags;
        }

        return placed;
    }

    juce::Image placed;
    juce::ImagePixelData::Ptr placedFrom;
    int placedWith = -1;
};

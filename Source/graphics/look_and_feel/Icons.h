#pragma once

#include <juce_graphics/juce_graphics.h>

/** The vector icons of the common buttons, drawn in a grid of 960 units with y from −960 (top) to
    0 (bottom). Buttons fit each path's own bounds, so only the proportions count. */
struct Icons
{
    /** A waste bin, about 558 wide and 629 tall: handle, lid and an outlined body with two bars. */
    static juce::Path getDeleteIcon();
    /** A pencil on the diagonal of a 638-unit square, from the bottom-left to the top-right. */
    static juce::Path getRenameIcon();
    /** Three bars 638 long and 30 thick, their tops 195 apart. */
    static juce::Path getMenuIcon();
    /** The publisher's logo. */
    static juce::Path getPublisherIcon();
};

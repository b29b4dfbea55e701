// Under test: SarvikLookAndFeel, PopupLookAndFeel and DigitalMonitorLookAndFeel.
// Review snapshots of the standard widgets in each look, and what every sheet must show.

#include "Source/tests/support/WidgetSheet.h"
#include "Source/graphics/look_and_feel/DigitalMonitorLookAndFeel.h"
#include "Source/graphics/look_and_feel/PopupLookAndFeel.h"
#include "Source/graphics/look_and_feel/SarvikLookAndFeel.h"
#include "Source/tests/support/EditorTestSupport.h"

#include <gtest/gtest.h>

using Sarvik::testing::argbAt;
using Sarvik::testing::WidgetSheet;

TEST(WidgetSheet, EachLook)
{
    struct Case
    {
        char const* name;
        juce::LookAndFeel* look;
        juce::uint32 plainButtonFill;
    };
    Case const cases[] = {{"application", &SarvikLookAndFeel::getInstance(), 0xFF191919},
                          {"popup", &PopupLookAndFeel::getInstance(), 0xFF030303},
                          {"digital_monitor", &DigitalMonitorLookAndFeel::getInstance(), 0xFF030303}};
    for (auto const& c : cases)
    {
        WidgetSheet sheet;
        sheet.showLook(*c.look);
        juce::File const file = Sarvik::testing::writeSnapshot(sheet, c.name);
        EXPECT_TRUE(file.existsAsFile()) << c.name;
        EXPECT_GT(file.getSize(), 0) << c.name;

        juce::Image const image = Sarvik::testing::render(sheet);
        EXPECT_EQ(image.getWidth(), 1600);
        // The middle of the plain button: its fill in this look (none in the variants).
        EXPECT_EQ(argbAt(image, 20 + 75, 20 + 6), c.plainButtonFill) << c.name;
        // The sheet's background outside every widget.
        EXPECT_EQ(argbAt(image, 1590, 890), 0xFF030303u) << c.name;
    }
}

int main(int argc, char** argv)
{
    return Sarvik::testing::runTestsWithJuce(argc, argv);
}

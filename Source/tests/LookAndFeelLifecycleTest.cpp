// Under test: SarvikLookAndFeel, PopupLookAndFeel and DigitalMonitorLookAndFeel.
// The looks and typefaces across JUCE's shutdown: a host that unloads the plug-in shuts JUCE down
// first, and may load it again later in the same process. The looks must be released with JUCE
// and made anew on the next use, with no crash and no leak report at process exit.

#include "Source/graphics/look_and_feel/DigitalMonitorLookAndFeel.h"
#include "Source/graphics/look_and_feel/PopupLookAndFeel.h"
#include "Source/graphics/look_and_feel/SarvikLookAndFeel.h"
#include "tavrel_audio/juce_tests/WindowManagerAtoms.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
char const* const childVariable = "SARVIK_LOOKS_LIFECYCLE_CHILD";

bool allLooksExist()
{
    return SarvikLookAndFeel::exists() && PopupLookAndFeel::exists() && DigitalMonitorLookAndFeel::exists();
}

bool anyLookExists()
{
    return SarvikLookAndFeel::exists() || PopupLookAndFeel::exists() || DigitalMonitorLookAndFeel::exists();
}

/** Paints a button, a knob and a menu item with every look, as an editor would. */
void useTheLooks()
{
    SarvikLookAndFeel::makeDefault();
    juce::Image image(juce::Image::ARGB, 200, 60, true);
    juce::Graphics g(image);
    juce::TextButton button("Tap");
    button.setBounds(0, 0, 100, 30);
    juce::Slider knob(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    knob.setBounds(0, 0, 60, 60);
    for (juce::LookAndFeel* lnf :
         std::initializer_list<juce::LookAndFeel*>{&SarvikLookAndFeel::getInstance(), &PopupLookAndFeel::getInstance(),
                                                   &DigitalMonitorLookAndFeel::getInstance()})
    {
        button.setLookAndFeel(lnf);
        button.paintEntireComponent(g, false);
        knob.setLookAndFeel(lnf);
        knob.paintEntireComponent(g, false);
        lnf->drawPopupMenuItem(g, {0, 0, 200, 24}, false, true, true, true, true, "Item", "Ctrl+I", nullptr, nullptr);
        button.setLookAndFeel(nullptr);
        knob.setLookAndFeel(nullptr);
    }
    SarvikLookAndFeel::getInstance().drawTooltip(g, "Tip", 100, 20);
    // An alert window needs a display (it sizes itself to the display when made).
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        return;
    std::unique_ptr<juce::AlertWindow> alert(SarvikLookAndFeel::getInstance().createAlertWindow(
        "Title", "Message", "OK", {}, {}, juce::MessageBoxIconType::WarningIcon, 1, nullptr));
    alert->paintEntireComponent(g, false);
}
} // namespace

TEST(LookAndFeelLifecycle, TwoJuceSessionsInOneProcess)
{
    if (std::getenv(childVariable) == nullptr)
        GTEST_SKIP() << "runs in a child process of LooksAreReleasedWithJuceAndMadeAgain";

    juce::Typeface::Ptr keptTypeface;
    SarvikLookAndFeel const* first = nullptr;
    for (int session = 0; session < 2; ++session)
    {
        {
            juce::ScopedJuceInitialiser_GUI juce;
            EXPECT_FALSE(anyLookExists()) << "session " << session;
            useTheLooks();
            EXPECT_TRUE(allLooksExist()) << "session " << session;
            EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(), &SarvikLookAndFeel::getInstance());
            if (session == 0)
            {
                first = &SarvikLookAndFeel::getInstance();
                keptTypeface = SarvikLookAndFeelImpl::Fonts::getDefaultFont().getTypefacePtr();
            }
            else
            {
                // A new typeface was parsed for the new session, and draws.
                EXPECT_NE(SarvikLookAndFeelImpl::Fonts::getDefaultFont().getTypefacePtr(), keptTypeface);
                juce::GlyphArrangement glyphs;
                glyphs.addLineOfText(SarvikLookAndFeelImpl::Fonts::getDefaultFontBold(), "A", 0.0f, 0.0f);
                juce::Path outline;
                glyphs.createPath(outline);
                EXPECT_FALSE(outline.isEmpty());
            }
        }
        EXPECT_FALSE(anyLookExists()) << "released at shutdown, session " << session;
        if (session == 0)
        {
            EXPECT_EQ(keptTypeface->getReferenceCount(), 1) << "the theme holds no typeface after shutdown";
        }
    }
    EXPECT_NE(first, nullptr);
    keptTypeface = nullptr;
}

TEST(LookAndFeelLifecycle, LooksAreReleasedWithJuceAndMadeAgain)
{
    if (std::getenv(childVariable) != nullptr)
        GTEST_SKIP();
    // The child runs the two sessions and exits: static destruction at its exit is where objects
    // outliving JUCE would crash and where the leak detector reports.
    juce::File const output = juce::File::createTempFile(".log");
    std::string const command =
        std::string(childVariable) + "=1 \""
        + juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFullPathName().toStdString()
        + "\" --gtest_filter=LookAndFeelLifecycle.TwoJuceSessionsInOneProcess > \""
        + output.getFullPathName().toStdString() + "\" 2>&1";
    int const status = std::system(command.c_str());
    juce::String const log = output.loadFileAsString();
    output.deleteFile();
    EXPECT_EQ(status, 0) << log;
    EXPECT_TRUE(log.contains("[  PASSED  ] 1 test")) << log;
    EXPECT_FALSE(log.containsIgnoreCase("Leaked objects")) << log;
    EXPECT_FALSE(log.containsIgnoreCase("JUCE Assertion failure")) << log;
    EXPECT_FALSE(log.contains("ERROR: LeakSanitizer")) << log;
}

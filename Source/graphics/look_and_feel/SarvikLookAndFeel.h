#pragma once

#include "Source/graphics/look_and_feel/SharedUntilShutdown.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The editor's look: a near-black palette with one red accent, the compiled-in theme typefaces
    and rounded shapes whose corner follows the component's size. The constructor writes the
    palette into the colour table, so every framework widget takes the theme by colour id; the
    drawing overrides restyle buttons, sliders, combo boxes, menus, alerts, tooltips, title bars and
    table headers. The static members are the theme's public face: views and panels ask them for
    colours, fonts, corner sizes and the dot icon instead of naming their own. */
class SarvikLookAndFeelImpl : public juce::LookAndFeel_V4
{
public:
    SarvikLookAndFeelImpl();
    ~SarvikLookAndFeelImpl() override;

    // Palette: constants of the process, computed once.
    static juce::Colour const& getThemePrimaryColour();
    static juce::Colour const& getThemeSecondaryColour();
    static juce::Colour const& getThemeBackgroundColour();
    static juce::Colour const& getThemeBackgroundColourDarker();
    static juce::Colour const& getThemeBackgroundColourBrighter();
    static juce::Colour const& getThemeBackgroundColourPopups();
    static juce::Colour const& getThemeTextColour();
    static juce::Colour const& getThemeTextColourDarker();
    static juce::Colour const& getThemeWidgetBackgroundColour();
    static juce::Colour const& getThemeWidgetBackgroundColourBrighter();

    /** The fixed corner radius of pop-up panels and the footer: 8. */
    static float getDefaultCornerSize();
    /** 0.4 × the smaller of width div 2 and height div 2, at most 8. */
    static float getDefaultCornerSize(juce::Component& component);

    /** The theme fonts, height 14, each with its extra kerning; callers set their own height.
        The typefaces are parsed once and shared until JUCE shuts down. */
    struct Fonts
    {
        static juce::Font getDefaultFont();
        static juce::Font getDefaultFontBold();
        static juce::Font getDefaultFontItalic();
        static juce::Font getDefaultFontLight();
        static juce::Font getDefaultFontSemiBold();
        static juce::Font getFxRackFont();
    };

    struct Icons
    {
        /** A circle of the given diameter with its bounds at (0, 0), filled in the colour. */
        static std::unique_ptr<juce::DrawablePath> getCircleIcon(float diameter, juce::Colour colour);
    };

    /** Component property names that switch drawing variants per widget. */
    struct Properties
    {
        struct Buttons
        {
            /** Present: the body is a pill. */
            static juce::Identifier const FullyRounded;
            /** Integer font style flags; 1 draws the text bold. */
            static juce::Identifier const FontStyle;
            /** Integer, 1 when absent; 0 leaves the body unfilled unless under the mouse. */
            static juce::Identifier const FillBackground;
        };
        struct ProgressBars
        {
            /** Boolean, false when absent; true fills the bar with its background colour first. */
            static juce::Identifier const FillBackground;
        };
    };

    juce::Typeface::Ptr getTypefaceForFont(juce::Font const& font) override;

    void drawButtonBackground(juce::Graphics&, juce::Button&, juce::Colour const& backgroundColour,
                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText(juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                        bool shouldDrawButtonAsDown) override;
    void drawTickBox(juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked, bool isEnabled,
                     bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::AlertWindow* createAlertWindow(juce::String const& title, juce::String const& message,
                                         juce::String const& button1, juce::String const& button2,
                                         juce::String const& button3, juce::MessageBoxIconType iconType, int numButtons,
                                         juce::Component* associatedComponent) override;
    void drawAlertBox(juce::Graphics&, juce::AlertWindow&, juce::Rectangle<int> const& textArea,
                      juce::TextLayout&) override;
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;
    void drawProgressBar(juce::Graphics&, juce::ProgressBar&, int width, int height, double progress,
                         juce::String const& textToShow) override;
    void fillTextEditorBackground(juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline(juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawPopupMenuBackground(juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem(juce::Graphics&, juce::Rectangle<int> const& area, bool isSeparator, bool isActive,
                           bool isHighlighted, bool isTicked, bool hasSubMenu, juce::String const& text,
                           juce::String const& shortcutKeyText, juce::Drawable const* icon,
                           juce::Colour const* textColour) override;
    void drawPopupMenuSectionHeader(juce::Graphics&, juce::Rectangle<int> const& area,
                                    juce::String const& sectionName) override;
    juce::Font getPopupMenuFont() override;
    void drawComboBox(juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                      int buttonH, juce::ComboBox&) override;
    void positionComboBoxText(juce::ComboBox&, juce::Label&) override;
    void drawComboBoxTextWhenNothingSelected(juce::Graphics&, juce::ComboBox&, juce::Label&) override;
    void drawLabel(juce::Graphics&, juce::Label&) override;
    void drawLinearSlider(juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                          float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider(juce::Graphics&, int x, int y, int width, int height, float sliderPos, float rotaryStartAngle,
                          float rotaryEndAngle, juce::Slider&) override;
    int getSliderThumbRadius(juce::Slider&) override;
    void drawTooltip(juce::Graphics&, juce::String const& text, int width, int height) override;
    void drawDocumentWindowTitleBar(juce::DocumentWindow&, juce::Graphics&, int width, int height, int titleSpaceX,
                                    int titleSpaceW, juce::Image const* icon, bool drawTitleTextOnLeft) override;
    juce::Button* createDocumentWindowButton(int buttonType) override;
    void drawTableHeaderColumn(juce::Graphics&, juce::TableHeaderComponent&, juce::String const& columnName,
                               int columnId, int width, int height, bool isMouseOver, bool isMouseDown,
                               int columnFlags) override;

    /** The component corner with integer halving of width and height. */
    static float cornerFor(int width, int height);
    /** Local bounds moved by 0.5 and reduced by 1, never negative. */
    static juce::Rectangle<float> insetBody(juce::Component const& component);
    /** A rounded rectangle whose left or right corners stay square on connected edges. */
    static juce::Path buttonPath(juce::Button const& button, juce::Rectangle<float> area, float corner);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SarvikLookAndFeelImpl)
};

/** The application's look-and-feel: one per process, shared by every plug-in instance, released
    at JUCE's shutdown and made again on the next use. */
class SarvikLookAndFeel : public SarvikLookAndFeelImpl, public SharedUntilShutdown<SarvikLookAndFeel>
{
public:
    /** Makes the process-wide instance the framework's default look-and-feel; the application
        object calls it while it is constructed. Returns the instance. */
    static SarvikLookAndFeel& makeDefault();

private:
    friend class SharedUntilShutdown<SarvikLookAndFeel>;
    SarvikLookAndFeel() = default;
    ~SarvikLookAndFeel() override = default;
};

/** The window title-bar button made by createDocumentWindowButton. */
class SarvikLookAndFeelDocumentWindowButton : public juce::Button
{
public:
    SarvikLookAndFeelDocumentWindowButton(juce::String const& name, juce::Colour shapeColour, juce::Colour hoverColour,
                                          juce::Path normalShape, juce::Path toggledShape);
    ~SarvikLookAndFeelDocumentWindowButton() override;

    void paintButton(juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    juce::Colour colour;
    juce::Colour hoverColour;
    juce::Path normalShape;
    juce::Path toggledShape;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SarvikLookAndFeelDocumentWindowButton)
};

/*
 * Checks how a component is placed and sized when its owner differs from the 1600 by 900 reference
 * layout. The helper reads a component's size, centre and, for a label, font height the first time
 * it registers it, and later placements scale those stored numbers instead of the current bounds.
 * The tests set bounds first, then place or resize, then compare whole-pixel results worked out by
 * hand. The last tests cover lifetime: a child deleted before the helper, and a helper deleted
 * before the child.
 */
#include "tavrel_audio/juce_ext/ComponentResizeHelper.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <new>
#include <type_traits>

using Tavrel::juce_ext::ComponentResizeHelper;

namespace
{
/** An owner laid out at 1600 by 900, with a helper on it. Headless: no peer is made. */
struct Layout
{
    // The helper is built while the owner still has no size, so the scale has to come from the
    // owner's size at the time of each call. A height of 450 gives r = 450 / 900 = 0.5.
    explicit Layout(int ownerWidth, int ownerHeight) : helper(&owner, 1600, 900)
    {
        owner.setSize(ownerWidth, ownerHeight);
    }

    // Declared before the helper, which holds a pointer to it: members are destroyed in reverse
    // order, so the owner outlives the helper.
    juce::Component owner;
    ComponentResizeHelper helper;
};

// Compares rectangles as text, so a failed expectation prints both sets of coordinates.
juce::String describe(juce::Rectangle<int> const& r)
{
    return r.toString();
}
} // namespace

TEST(ComponentResizeHelper, GeometryTable)
{
    using Op = std::function<void(ComponentResizeHelper const&, juce::Component&, juce::Component&)>;
    // One call on a fresh layout. The operation gets the helper, the child under test and a second
    // component that the centerInComponent rows use as their target.
    struct Case
    {
        char const* what;
        int ownerWidth;
        int ownerHeight;
        juce::Rectangle<int> initial; // the child's bounds before the helper sees it
        Op op;
        juce::Rectangle<int> expected;
        // Whether getDimensions finds an entry for the child afterwards; it returns null for a
        // component that was not registered.
        bool registeredAfterwards;
    };
    juce::Rectangle<int> const at0(0, 0, 100, 40);
    // Sizes, tops and centres scale by owner height / 900, while setPosition scales the left edge
    // by owner width / 1600. With an owner of 1000 by 450, left 200 becomes 200 * 1000 / 1600 =
    // 125, but setCenter puts x = 200 at 100, and 100 - 25 gives left 75.
    Case const cases[] = {
        {"setPosition at r = 0.5",
         800,
         450,
         at0,
         [](auto const& h, auto& c, auto&) { h.setPosition(c, 200, 100); },
         {100, 50, 50, 20},
         true},
        {"setPosition: left follows the width, the rest the height",
         1000,
         450,
         at0,
         [](auto const& h, auto& c, auto&) { h.setPosition(c, 200, 100); },
         {125, 50, 50, 20},
         true},
        {"setPosition drops the remainder",
         800,
         450,
         at0,
         [](auto const& h, auto& c, auto&) { h.setPosition(c, 3, 3); },
         {1, 1, 50, 20},
         true},
        {"sizes round halves to even (50.5 -> 50, 21.5 -> 22)",
         800,
         450,
         {0, 0, 101, 43},
         [](auto const& h, auto& c, auto&) { h.setPosition(c, 0, 0); },
         {0, 0, 50, 22},
         true},
        {"sizes round halves to even (51.5 -> 52, 20.5 -> 20)",
         800,
         450,
         {0, 0, 103, 41},
         [](auto const& h, auto& c, auto&) { h.setPosition(c, 0, 0); },
         {0, 0, 52, 20},
         true},
        {"centerInParent at r = 0.5",
         800,
         450,
         at0,
         [](auto const& h, auto& c, auto&) { h.centerInParent(c, 0, 0); },
         {375, 215, 50, 20},
         true},
        {"centerInParent with offsets",
         800,
         450,
         at0,
         [](auto const& h, auto& c, auto&) { h.centerInParent(c, 20, -10); },
         {385, 210, 50, 20},
         true},
        {"setCenter: centre halves to even (100.5 -> 100, 50.5 -> 50)",
         800,
         450,
         at0,
         [](auto const& h, auto& c, auto&) { h.setCenter(c, 201, 101); },
         {75, 40, 50, 20},
         true},
        {"setCenter at r = 1.5 (151.5 -> 152, 148.5 -> 148)",
         2400,
         1350,
         at0,
         [](auto const& h, auto& c, auto&) { h.setCenter(c, 101, 99); },
         {77, 118, 150, 60},
         true},
        {"setCenter uses the height scale for x as well",
         1000,
         450,
         at0,
         [](auto const& h, auto& c, auto&) { h.setCenter(c, 200, 100); },
         {75, 40, 50, 20},
         true},
        {"setCenterPreservingSize keeps the size and registers nothing",
         800,
         450,
         at0,
         [](auto const& h, auto& c, auto&) { h.setCenterPreservingSize(c, 201, 101); },
         {50, 30, 100, 40},
         false},
        {"centerInComponent turns the other's centre back into reference units",
         800,
         450,
         at0,
         [](auto const& h, auto& c, auto& other) {
             // The offsets are added in reference units before scaling: (270, 126) at r = 0.5 is
             // (135, 63), and taking off half of 50 by 20 leaves (110, 53).
             other.setBounds(100, 50, 60, 30); // centre (130, 65) -> reference (260, 130)
             h.centerInComponent(c, other, 10, -4);
         },
         {110, 53, 50, 20},
         true},
        {"centerInComponent cuts toward zero at r = 0.75",
         1200,
         675,
         at0,
         [](auto const& h, auto& c, auto& other) {
             // Cutting matters here: 6.67 rounded to 7 would scale to 5.25 and put the centre at y
             // = 5 instead of 4.
             other.setBounds(0, 0, 21, 11); // centre (10, 5) -> (13.33, 6.67) -> (13, 6)
             h.centerInComponent(c, other, 0, 0);
         },
         // size 75 by 30; centre (round(9.75), round(4.5)) = (10, 4)
         {10 - 37, 4 - 15, 75, 30},
         true},
        {"resize re-applies the registered centre",
         800,
         450,
         {10, 20, 100, 40},
         [](auto const& h, auto& c, auto&) {
             // Stores the centre (10 + 50, 20 + 20) = (60, 40). The resize scales it to (30, 20),
             // and half of 50 by 20 off that gives (5, 10).
             h.associateComponent(c);
             h.resize(c);
         },
         {5, 10, 50, 20},
         true},
        {"resize leaves an unregistered component alone",
         800,
         450,
         {10, 20, 100, 40},
         [](auto const& h, auto& c, auto&) { h.resize(c); },
         {10, 20, 100, 40},
         false},
    };

    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new layout for each row, so no registration carries over. The components below are
        // declared after it and so are destroyed while the helper still exists.
        Layout layout(c.ownerWidth, c.ownerHeight);
        juce::Component child;
        juce::Component other;
        layout.owner.addAndMakeVisible(child);
        layout.owner.addAndMakeVisible(other);
        // Must come before the operation, because the first registration takes the reference size
        // from these bounds.
        child.setBounds(c.initial);
        c.op(layout.helper, child, other);
        EXPECT_EQ(describe(child.getBounds()), describe(c.expected));
        EXPECT_EQ(layout.helper.getDimensions(child) != nullptr, c.registeredAfterwards);
    }
}

TEST(ComponentResizeHelper, RatioAndRegistration)
{
    Layout layout(800, 450);
    EXPECT_EQ(layout.helper.getReferenceWidth(), 1600);
    EXPECT_EQ(layout.helper.getReferenceHeight(), 900);
    EXPECT_DOUBLE_EQ(layout.helper.getRatio(), 0.5);

    juce::Component child;
    // Odd sizes show the whole-number halves: 101 / 2 = 50 and 41 / 2 = 20, so the centre is (60,
    // 40).
    child.setBounds(10, 20, 101, 41);
    layout.helper.associateComponent(child);
    auto const* d = layout.helper.getDimensions(child);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->width, 101);
    EXPECT_EQ(d->height, 41);
    EXPECT_EQ(d->centreX, 10 + 50); // whole-number half
    EXPECT_EQ(d->centreY, 20 + 20);
    // A component that is not a label has no font to record.
    EXPECT_EQ(d->fontHeight, 0);

    // The reference size is taken once: later sizes do not change it.
    layout.helper.setCenter(child, 800, 450);
    EXPECT_EQ(child.getWidth(), 50); // 50.5 to even
    layout.owner.setSize(1600, 900);
    layout.helper.resize(child);
    // Back at r = 1 the child returns to its first bounds: setCenter moved it without replacing
    // the stored centre (60, 40). The width is 101, not twice the rounded 50, so it comes from the
    // stored size.
    EXPECT_EQ(describe(child.getBounds()), describe({10, 20, 101, 41}));
    EXPECT_EQ(layout.helper.getNumRegisteredComponents(), 1);
}

TEST(ComponentResizeHelper, LabelFontsScaleFromTheirWholeReferenceHeight)
{
    struct Case
    {
        char const* what;
        bool registerAsLabel;
    };
    // The second way passes the label as a plain component reference, so its font must be found
    // from the object itself and not from the argument's type.
    Case const cases[] = {{"registered as a label", true}, {"first placed as a plain component", false}};
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.what);
        Layout layout(3200, 1800); // r = 2
        juce::Label label;
        // The fraction is dropped on registration: 14 * 2 = 28 is expected below, where 14.7 would
        // give 29.4.
        label.setFont(juce::Font(14.7f));
        // The centre is (100 + 100, 100 + 15) = (200, 115), the same point setCenter is given, so
        // both ways expect the same bounds after the resize.
        label.setBounds(100, 100, 200, 30);
        if (c.registerAsLabel)
            layout.helper.associateComponent(label);
        else
            layout.helper.setCenter(static_cast<juce::Component&>(label), 200, 115);
        ASSERT_NE(layout.helper.getDimensions(label), nullptr);
        EXPECT_EQ(layout.helper.getDimensions(label)->fontHeight, 14);

        layout.helper.resize(label);
        EXPECT_FLOAT_EQ(label.getFont().getHeight(), 28.0f);
        EXPECT_EQ(describe(label.getBounds()), describe({400 - 200, 230 - 30, 400, 60}));

        // A height passed in directly keeps its fraction: 9.5 * 2 = 19, where a cut to 9 would
        // give 18.
        layout.helper.resizeLabelFont(label, 9.5f);
        EXPECT_FLOAT_EQ(label.getFont().getHeight(), 19.0f);
    }
}

TEST(ComponentResizeHelper, TextEditorFontAppliesToTheShownTextWithoutNotification)
{
    Layout layout(3200, 1800); // r = 2
    juce::String const text("Reference text 123");

    juce::TextEditor resized;
    resized.setFont(juce::Font(10.0f));
    // Set before the font changes, since TextEditor::setFont by itself affects only text added
    // later. The width comparison below therefore tells whether the existing text was restyled
    // too.
    resized.setText(text, false);
    int changes = 0;
    resized.onTextChange = [&changes] { ++changes; };
    float const widthBefore = static_cast<float>(resized.getTextWidth());

    // What the editor shows when the text is typed with the larger font.
    juce::TextEditor expected;
    expected.setFont(juce::Font(20.0f));
    int expectedChanges = 0;
    expected.onTextChange = [&expectedChanges] { ++expectedChanges; };
    expected.setText(text, true);

    layout.helper.resizeLabelFont(resized, 10.0f);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50); // change messages are posted

    EXPECT_FLOAT_EQ(resized.getFont().getHeight(), 20.0f);
    EXPECT_EQ(resized.getText(), text);
    EXPECT_EQ(resized.getTextWidth(), expected.getTextWidth());
    // Guards against both widths matching merely because neither font took effect.
    EXPECT_GT(static_cast<float>(resized.getTextWidth()), widthBefore * 1.5f);
    EXPECT_EQ(changes, 0);
    EXPECT_GT(expectedChanges, 0); // the notification path itself works
}

TEST(ComponentResizeHelper, DeletedChildIsForgottenAndItsAddressRegisteredAfresh)
{
    Layout layout(800, 450);
    // One block of storage, so that the second component surely gets the first one's address.
    alignas(juce::Component) unsigned char storage[sizeof(juce::Component)];

    // Placement new leaves destruction to the test, hence the explicit destructor calls.
    auto* first = new (storage) juce::Component();
    first->setBounds(0, 0, 100, 40);
    layout.helper.setPosition(*first, 0, 0);
    EXPECT_EQ(layout.helper.getNumRegisteredComponents(), 1);
    first->~Component();
    // The count drops without a call to the helper, so the entry is removed by the component's own
    // destruction.
    EXPECT_EQ(layout.helper.getNumRegisteredComponents(), 0);

    auto* second = new (storage) juce::Component();
    ASSERT_EQ(static_cast<void*>(second), static_cast<void*>(first));
    second->setBounds(0, 0, 300, 60);
    layout.helper.resize(*second); // never placed: left alone
    EXPECT_EQ(describe(second->getBounds()), describe({0, 0, 300, 60}));
    layout.helper.setPosition(*second, 0, 0);
    EXPECT_EQ(describe(second->getBounds()), describe({0, 0, 150, 30}));
    ASSERT_NE(layout.helper.getDimensions(*second), nullptr);
    // 300 is the second component's own width; an entry left from the first would still say 100.
    EXPECT_EQ(layout.helper.getDimensions(*second)->width, 300);
    // Has to run before the layout goes out of scope, while the registered component and the
    // helper both still exist.
    second->~Component();
}

TEST(ComponentResizeHelper, HelperDestroyedBeforeItsComponentsStopsListening)
{
    // Under the address sanitizer a listener left behind is a use after free when the child goes.
    juce::Component owner;
    owner.setSize(800, 450);
    auto child = std::make_unique<juce::Component>();
    child->setBounds(0, 0, 100, 40);
    {
        // The inner scope ends the helper first, while the child it registered is still alive.
        ComponentResizeHelper helper(&owner, 1600, 900);
        helper.setPosition(*child, 10, 10);
        EXPECT_EQ(helper.getNumRegisteredComponents(), 1);
    }
    // Destroying a component notifies its listeners, so this is the step that would reach a helper
    // that no longer exists. There is no expectation after it: getting past it is the check.
    child.reset();
}

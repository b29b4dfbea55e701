// The stomp-box panels built by the model factory when the models' own resource archives are
// missing: every control without its picture is left without size (nothing shown, nothing to
// click), the panel paints nothing and lays itself out at any size without failing.
#include "Source/SarvikModuleEditor.h"
#include "Source/core/SarvikModelFactory.h"
#include "Source/graphics/modules/stompboxes/AnalogManKingOfToneComponent.h"
#include "Source/graphics/modules/stompboxes/BasicCompressorComponent.h"
#include "Source/graphics/modules/stompboxes/IbanezTS9Component.h"
#include "Source/graphics/modules/stompboxes/ProcoRatComponent.h"
#include "Source/graphics/resources/BinaryResources.h"
#include "Source/tests/support/EditorFixtures.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using Sarvik::ModelFactory;
using Sarvik::ModelTable;

// The main archive only: no model has its own pictures.
::testing::Environment* const dataHome = SarvikTestSupport::addDataHomeAndJuce(
    "sarvik_stompbox_panels_without_art_test_", SarvikTestSupport::DataHome::Archive::installed);

// Any alpha above zero counts as painted, whatever the colour, and the scan stops at the first
// such pixel. An image without pixels counts as blank.
bool isBlank(juce::Image const& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getAlpha() != 0)
                return false;
    return true;
}
} // namespace

TEST(StompboxPanelsWithoutArt, MissingPicturesLeaveControlsWithoutSizeAndNothingPainted)
{
    struct Case
    {
        ModelTable::Value model;
        // The exact number of direct children. The controls still exist without their pictures;
        // they just have no size.
        int controls;
        // The lambdas return the cast pointer, which std::function turns into a bool: a panel of
        // another class gives null and so false.
        std::function<bool(SarvikModuleEditor*)> isOwnClass;
    };
    std::vector<Case> const cases{
        {ModelTable::King, 10, [](SarvikModuleEditor* p) { return dynamic_cast<AnalogManKingOfToneComponent*>(p); }},
        {ModelTable::Comp, 5, [](SarvikModuleEditor* p) { return dynamic_cast<BasicCompressorComponent*>(p); }},
        {ModelTable::Scream, 5, [](SarvikModuleEditor* p) { return dynamic_cast<IbanezTS9Component*>(p); }},
        {ModelTable::Rattus, 5, [](SarvikModuleEditor* p) { return dynamic_cast<ProcoRatComponent*>(p); }},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(ModelTable::getName(c.model));
        // Were a picture found, the checks below would mean nothing, so this ends the whole test,
        // not just this model's turn.
        ASSERT_FALSE(BinaryResources::getImage("Knob.png", static_cast<Sarvik::Model::Value>(c.model)).isValid())
            << "the model's archive is missing here";
        SarvikModule const module(c.model, ModelTable::getModuleType(c.model), ModelTable::getName(c.model),
                                  ModelFactory::getBuilder(c.model));
        // Declared after the module, so it is destroyed before it. The panel is a plain pointer
        // got from this instance and is not deleted here.
        std::unique_ptr<SarvikModule::Instance> const instance(module.createInstance());
        SarvikModuleEditor* const panel = SarvikModuleEditor::of(instance.get());
        ASSERT_NE(panel, nullptr);
        EXPECT_TRUE(c.isOwnClass(panel));
        // One panel goes through all three sizes, so 400 and 1 also test a new layout of a panel
        // already laid out.
        for (int size : {800, 400, 1})
        {
            panel->setSize(size, size);
            EXPECT_TRUE(isBlank(SarvikTestSupport::render(*panel))) << size;
            // Without this count the loop below would pass on a panel that has no children at all.
            ASSERT_EQ(panel->getNumChildComponents(), c.controls);
            for (juce::Component* child : panel->getChildren())
            {
                EXPECT_TRUE(child->getBounds().isEmpty()) << size;
                // The search starts with the panel itself, so null means that neither the control
                // nor the panel behind it claims this point.
                EXPECT_EQ(panel->getComponentAt(child->getPosition()), nullptr)
                    << "a control without picture takes no click";
            }
        }
    }
}

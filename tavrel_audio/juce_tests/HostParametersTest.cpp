/*
 * Checks how the parameters of a program appear as JUCE host parameters: the text and choice
 * helpers, the objects registered at start, and the two directions in which a value travels. A
 * change from the host has to reach the current program and the hook recorded in parameterCalls,
 * while loading a program has to bring the host values in line with it. Tests that count hook
 * calls run clearCalls first, so that calls made during setup are left out.
 */
#include "TestApplication.h"

#include "tavrel_audio/juce_ext/HostParameters.h"

#include <gtest/gtest.h>

using Tavrel::juce_ext::HostParameters;
using Tavrel::testing::TestApplication;

TEST(HostParameters, ValueTexts)
{
    struct Case
    {
        float value;
        int decimals;
        char const* unit;
        int limit;
        char const* expected;
    };
    Case const cases[] = {
        {0.5f, 2, "", 0, "0.50 "},           // every parameter of this system
        {123.456f, 2, "ms", 0, "123.46 ms"}, // no limit
        {123.456f, 2, "ms", 6, "123ms"},     // cut to 6 - 1 - 2 characters, unit attached
        {123.456f, 2, "ms", 3, "ms"},        // nothing of the number fits
        {2.9f, 0, "", 0, "2 "},              // truncated, not rounded
        {-2.9f, 0, "dB", 0, "-2 dB"},
        {123.456f, 2, "ms", 9, "123.46 ms"}, // exactly the limit
    };
    for (auto const& c : cases)
        EXPECT_EQ(HostParameters::valueToText(c.value, c.decimals, c.unit, c.limit), juce::String(c.expected))
            << c.value << " " << c.decimals << " " << c.unit << " " << c.limit;
}

TEST(HostParameters, ChoiceIndices)
{
    EXPECT_EQ(HostParameters::choiceIndexFor(1.0f, 3), 2);
    EXPECT_EQ(HostParameters::choiceIndexFor(0.5f, 3), 1);
    EXPECT_EQ(HostParameters::choiceIndexFor(0.0f, 3), 0);
    // Three choices lie two steps apart, and 0.34 * 2 = 0.68, so the expected 1 rules out simply
    // cutting that product down to 0.
    EXPECT_EQ(HostParameters::choiceIndexFor(0.34f, 3), 1);
    EXPECT_EQ(HostParameters::choiceIndexFor(-1.0f, 3), 0);
    // NaN fails every comparison, so a plain range check can let it through, and converting it to
    // an integer is undefined. Index 0 is expected instead.
    EXPECT_EQ(HostParameters::choiceIndexFor(std::numeric_limits<float>::quiet_NaN(), 3), 0);
}

TEST(HostParameters, RegisteredFromThePrototype)
{
    TestApplication app;
    auto const& parameters = app.getParameters();
    ASSERT_EQ(parameters.size(), 4);

    juce::AudioProcessorParameter* gain = parameters[0];
    ASSERT_NE(dynamic_cast<juce::AudioParameterFloat*>(gain), nullptr);
    EXPECT_EQ(dynamic_cast<juce::AudioParameterFloat*>(gain)->getParameterID(), "Gain");
    EXPECT_EQ(gain->getName(100), "Gain");
    EXPECT_FLOAT_EQ(gain->getValue(), 0.5f);
    EXPECT_EQ(gain->getText(0.5f, 0), "0.50 ");
    EXPECT_EQ(gain->getLabel(), "");

    auto* delay = dynamic_cast<juce::AudioParameterFloat*>(parameters[2]);
    ASSERT_NE(delay, nullptr);
    EXPECT_FLOAT_EQ(delay->get(), 100.0f); // range units
    EXPECT_FLOAT_EQ(delay->convertFrom0to1(0.25f), 250.0f);
    EXPECT_FLOAT_EQ(delay->convertTo0to1(750.0f), 0.75f);
    // getText takes the normalised value: 0.123456 of a range of 1000 is 123.456, shown with two
    // decimals. The cast to the base class is needed because AudioParameterFloat declares its own
    // getText private.
    EXPECT_EQ(static_cast<juce::AudioProcessorParameter*>(delay)->getText(0.123456f, 0), "123.46 ms");
    EXPECT_EQ(static_cast<juce::AudioProcessorParameter*>(delay)->getText(0.123456f, 6), "123ms");

    auto* mode = dynamic_cast<juce::AudioParameterChoice*>(parameters[3]);
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->choices, juce::StringArray({"Clean", "Crunch", "Lead"}));
    EXPECT_EQ(mode->getIndex(), 0);
}

TEST(HostParameters, ChangesWriteThroughToTheProgramAndTheHook)
{
    TestApplication app;
    app.clearCalls();
    auto* level = app.getParameters()[1];

    level->setValueNotifyingHost(0.75f);
    EXPECT_FLOAT_EQ(app.current().getParameterValue(1), 0.75f);
    ASSERT_EQ(app.parameterCalls.size(), 1u);
    EXPECT_EQ(app.parameterCalls[0].index, 1);
    EXPECT_FLOAT_EQ(app.parameterCalls[0].value, 0.75f);
    EXPECT_TRUE(app.current().isModified());

    // The same value again still reaches the hook.
    app.parameterValueChanged(1, 0.75f);
    EXPECT_EQ(app.parameterCalls.size(), 2u);
}

TEST(HostParameters, ReloadSetsEveryHostValueWithoutNotifying)
{
    TestApplication app;
    Tavrel::ProgramBank& bank = app.getProgramBanks().getDefaultProgramBank();
    Tavrel::Program other = Tavrel::Program::buildFromPrototype("Other", bank.getPrototypeProgram());
    // Gain starts at 0.5 and the mode at index 0, so 0.9 and 1.0 can only show up below if the
    // reload really happened.
    other.setParameterValue(0, 0.9f);
    other.setParameterValue(3, 1.0f);
    bank.addProgram(other, false);
    app.clearCalls();

    app.setCurrentProgram(bank.getProgramIndex("Other"), false);
    EXPECT_FLOAT_EQ(app.getParameters()[0]->getValue(), 0.9f);
    EXPECT_EQ(dynamic_cast<juce::AudioParameterChoice*>(app.getParameters()[3])->getIndex(), 2);
    // One hook call per parameter, in index order, from the reload itself.
    ASSERT_EQ(app.parameterCalls.size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(app.parameterCalls[static_cast<size_t>(i)].index, i);
    // Unlike a change made by the host, the hook calls of a reload must leave the program
    // unmodified.
    EXPECT_FALSE(app.current().isModified());
}

/*
 * Runs a page for two cabinets, each fed by an internal model or an external impulse response.
 * Model, file, source and link choices are written as application metadata through setMetadata;
 * knobs, pan, blend, phase and mode are host parameters. The controls mirror those two stores:
 * onIdle reads them back without notifying listeners, so a change made elsewhere, or a refused
 * write, is shown on the next tick. Moving a linked knob or microphone also writes the other
 * cabinet's parameter, and the gesture flags record which of those twin gestures are open. build()
 * wires all of this once, after the members exist.
 */
#include "Source/graphics/CabinetComponent.h"

#include "Source/FileChooserService.h"
#include "Source/graphics/PanelControls.h"
#include "Source/graphics/look_and_feel/AlertHelper.h"
#include "Source/graphics/look_and_feel/SarvikLookAndFeel.h"
#include "Source/graphics/resources/BinaryResources.h"

#include <algorithm>
#include <cmath>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace
{
using Parameter = SarvikAudioApplication::Parameter;
using Metadata = SarvikAudioApplication::Metadata;
using CabinetReference = SarvikCabinetManager::CabinetReference;

constexpr int knobFrames = 129;
// The phase parameters fill the gaps in knobParameters: 252 lies between 251 and 253, and 260
// between 259 and 261. They are switches, so they stay out of the knob loops and have no link.
constexpr int cab1PhaseParameter = 252;
constexpr int cab2PhaseParameter = 260;
constexpr float buttonIconScale = 0.75f;
constexpr int blendTrackLength = 1320;
constexpr float knobDrawnAt = 0.5f;
constexpr float blendDrawnAt = 0.25f;

constexpr char const* infoTooltip =
    "When using external IRs, the cabinet impedance seen by the amplifier is still defined by the current Internal "
    "Cabinet selection.\nFor more accurate results, select an Internal Cabinet of the same model as the one used to "
    "capture the IR whenever possible (microphone model does not affect the impedance, so you can choose any of the "
    "available for the selected cabinet).\nIf the same cabinet model is not available, select one with the closest "
    "speaker model and configuration.\nIf the IR already contains the impedance curve into it, set the Internal "
    "Cabinet to 'Disconnected' for optimal results.";

/** The host parameters of the knobs, cabinet 1 then cabinet 2, each in the order of Knob. */
constexpr std::array<std::array<int, CabinetComponent::numKnobsPerCabinet>, 2> knobParameters{{
    {{248, 249, 250, 251, 253, 952}},
    {{256, 257, 258, 259, 261, 953}},
}};
/** Where a double click puts each knob, as a position over its range. */
constexpr std::array<float, CabinetComponent::numKnobsPerCabinet> knobResetPositions{
    {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}};
/** The member index of cabinet 2's knobs (level comes before the filters there). */
constexpr std::array<int, CabinetComponent::numKnobsPerCabinet> cabinet2KnobMember{{6, 7, 9, 10, 8, 11}};

/** The link flag of each knob, in the order of Knob. */
constexpr std::array<char const*, CabinetComponent::numKnobsPerCabinet> linkFlags{
    {"CabsLinkDistance", "CabsLinkAngle", "CabsLinkHPF", "CabsLinkLPF", "CabsLinkLevel", "CabsLinkRoom"}};

constexpr char const* modelKeys[2] = {"Cab1Model", "Cab2Model"};
// Indexed by the zero-based cabinet, which lets 1 - cabinet name the other one, as
// loadImpulseResponseFromDisk does.
constexpr char const* pathKeys[2] = {"Cab1IRPath", "Cab2IRPath"};
constexpr char const* typeKeys[2] = {"Cab1Type", "Cab2Type"};
constexpr int processingModeParameter = 974;

/** The keys the idle tick reads, made once: a key made per lookup would allocate on every tick. */
struct Keys
{
    std::array<Tavrel::String, 2> model{{Tavrel::String(modelKeys[0]), Tavrel::String(modelKeys[1])}};
    std::array<Tavrel::String, 2> type{{Tavrel::String(typeKeys[0]), Tavrel::String(typeKeys[1])}};
    // Kept in the order of linkFlags, because linked() picks the key by knob index while the click
    // handlers in build() write through linkFlags itself. A different order here would make a
    // button set one flag and show another.
    std::array<Tavrel::String, 6> link{{Tavrel::String(linkFlags[0]), Tavrel::String(linkFlags[1]),
                                        Tavrel::String(linkFlags[2]), Tavrel::String(linkFlags[3]),
                                        Tavrel::String(linkFlags[4]), Tavrel::String(linkFlags[5])}};
    Tavrel::String internal{SarvikAudioApplication::Metadata::Value::CabTypeInternal};
};
Keys const& keys()
{
    // Built on the first call and then shared by every page in the process. The object is const,
    // so callers can hold references into it.
    static Keys const made;
    return made;
}

// The first six follow the order of Knob and the seventh belongs to the phase buttons. The caption
// column of the row table in onResize indexes this list, so the two must change together.
constexpr std::array<char const*, 7> knobCaptionTexts{
    {"MIC DISTANCE", "MIC ANGLE", "HI PASS", "LO PASS", "LEVEL", "ROOM", "PHASE"}};

using PanelControls::setUpMidiLearn;

juce::Font defaultFont(float height)
{
    return SarvikLookAndFeelImpl::Fonts::getDefaultFont().withHeight(height);
}

/** The regular files directly in the folder whose extension is ".wav" in any case, with their
    names, in the order the platform lists them; false (and nothing) when the folder cannot be
    opened. The entry types come with the listing, so a folder of many files costs no file-system
    call per file; a link is followed to see whether it names a regular file. Nothing is opened. */
bool listWavFiles(Tavrel::File const& folder, std::vector<std::pair<juce::String, Tavrel::File>>& listed)
{
    std::string const path = folder.getFullPath().toJuceString().toStdString();
    DIR* const handle = opendir(path.c_str());
    if (handle == nullptr)
        return false;
    // The root folder already ends in a slash; adding another would give paths such as "//a.wav",
    // which would not compare equal to the stored path "/a.wav" as text.
    std::string const prefix = path == "/" ? path : path + "/";
    while (dirent const* entry = readdir(handle))
    {
        std::string const name = entry->d_name;
        // The length test has to come first: for a name of fewer than four characters, size() - 4
        // wraps round to a huge position and substr throws. A file named just ".wav" has exactly
        // four characters and passes.
        if (name.size() < 4 || !juce::String(name.substr(name.size() - 4)).equalsIgnoreCase(".wav"))
            continue;
        std::string const full = prefix + name;
        bool regular = entry->d_type == DT_REG;
        // Some file systems report DT_UNKNOWN for every entry, so those need a stat as links do.
        // stat follows the link: one that leads to a folder is refused by S_ISREG, and a dangling
        // one fails the call, so neither is listed.
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN)
        {
            struct stat info;
            regular = ::stat(full.c_str(), &info) == 0 && S_ISREG(info.st_mode);
        }
        // The name is decoded from UTF-8 for sorting, while the File is made from the full path.
        // Entries are appended and nothing is cleared first, so the caller passes an empty vector.
        if (regular)
            listed.emplace_back(juce::String::fromUTF8(name.c_str()), Tavrel::File(Tavrel::String(full.c_str())));
    }
    // Both ways out are covered: the early return above happens only when there is no handle to
    // close.
    closedir(handle);
    return true;
}

/** The separator between cabinet and microphone in the catalogue's names. */
constexpr char const* separator = " - ";
} // namespace

// Any cabinet other than 0 counts as the second one. The knob index is not checked, so it must lie
// in 0 to numKnobsPerCabinet - 1. For example, knobParameter(1, level) reads entry 4 of the second
// row and gives 261.
int CabinetComponent::knobParameter(int cabinet, int knob)
{
    return knobParameters[static_cast<size_t>(cabinet == 0 ? 0 : 1)][static_cast<size_t>(knob)];
}

// Gives the scale and unit in which a knob's value label shows its position; both cabinets use the
// same mapper for the same kind of knob. The room knob has no case of its own and takes the
// default, 0 to 100 %.
Tavrel::ParameterTextToValueMapper<double> CabinetComponent::knobMapper(int knob)
{
    using Mapper = Tavrel::ParameterTextToValueMapper<double>;
    switch (knob)
    {
        case distance:
            return Mapper(0.0, 100.0, Tavrel::ScaleType::Linear, 0, "%");
        case angle:
            return Mapper(0.0, 45.0, Tavrel::ScaleType::Linear, 0,
                          Tavrel::String(juce::String(juce::CharPointer_UTF8("\xc2\xb0"))));
        case highPass:
            return Mapper(10.0, 400.0, Tavrel::ScaleType::Linear, 0, "Hz");
        case lowPass:
            // The upper end is the float nearest to 22.05 widened to double, which differs
            // slightly from the double literal 22.05. Writing the literal directly would change
            // the range by that small difference.
            return Mapper(6.0, static_cast<double>(22.05f), Tavrel::ScaleType::Linear, 1, "KHz");
        case level:
            return Mapper(-18.0, 18.0, Tavrel::ScaleType::Linear, 0, "dB");
        default:
            return Mapper(0.0, 100.0, Tavrel::ScaleType::Linear, 0, "%");
    }
}

// The usual way in, with the process's shared catalogue. The other constructor does the work and
// accepts a different catalogue.
CabinetComponent::CabinetComponent(SarvikAudioApplication& app, juce::String const& name)
    : CabinetComponent(app, name, SarvikCabinetManager::getInstance())
{}

CabinetComponent::CabinetComponent(SarvikAudioApplication& app, juce::String const& name,
                                   SarvikCabinetManager& cabinets)
    : AudioApplicationEditor(app, name),
      application(app),
      catalogue(cabinets),
      cab1ModelSelector({}),
      cab2ModelSelector({}),
      cab1IRSelector({}),
      cab2IRSelector({}),
      cab1PreviousMicButton(BinaryResources::getImage("IconPrev.png"), buttonIconScale, {}),
      cab1NextMicButton(BinaryResources::getImage("IconNext.png"), buttonIconScale, {}),
      cab2PreviousMicButton(BinaryResources::getImage("IconPrev.png"), buttonIconScale, {}),
      cab2NextMicButton(BinaryResources::getImage("IconNext.png"), buttonIconScale, {}),
      cab1PreviousIRButton(BinaryResources::getImage("IconPrev.png"), buttonIconScale, {}),
      cab1NextIRButton(BinaryResources::getImage("IconNext.png"), buttonIconScale, {}),
      cab2PreviousIRButton(BinaryResources::getImage("IconPrev.png"), buttonIconScale, {}),
      cab2NextIRButton(BinaryResources::getImage("IconNext.png"), buttonIconScale, {}),
      cab1EqualizerButton(BinaryResources::getImage("IconEqualizer.png"), buttonIconScale, {}),
      cab2EqualizerButton(BinaryResources::getImage("IconEqualizer.png"), buttonIconScale, {}),
      cab1InternalButton(BinaryResources::getImage("ButtonPower.png"), buttonIconScale, false, {}),
      cab2InternalButton(BinaryResources::getImage("ButtonPower.png"), buttonIconScale, false, {}),
      cab1ExternalButton(BinaryResources::getImage("ButtonPower.png"), buttonIconScale, false, {}),
      cab2ExternalButton(BinaryResources::getImage("ButtonPower.png"), buttonIconScale, false, {}),
      cab1PhaseButton(BinaryResources::getImage("ButtonPhase.png"), buttonIconScale, false, {}),
      cab2PhaseButton(BinaryResources::getImage("ButtonPhase.png"), buttonIconScale, false, {}),
      linkButtons(PanelControls::makeArray<FilmStripIconButton, numLinks>(
          [] { return FilmStripIconButton(BinaryResources::getImage("ButtonLink.png"), buttonIconScale, false, {}); })),
      cab1MicPositioner(app, "CabinetMicPositionerView"),
      cab2MicPositioner(app, "CabinetMicPositionerView"),
      cab1Equalizer(app, 1, {}),
      cab2Equalizer(app, 2, {}),
      knobs(PanelControls::makeArray<FilmStripKnob, 2 * numKnobsPerCabinet>(
          [] { return FilmStripKnob(BinaryResources::getImage("KnobDefault3d.png"), knobFrames, false, {}); })),
      blendSlider(BinaryResources::getImage("SliderThumbDefaultHorizontal.png"), blendTrackLength,
                  juce::Slider::LinearHorizontal, {}),
      cab1PanSlider(juce::Slider::LinearVertical, {}),
      cab2PanSlider(juce::Slider::LinearVertical, {}),
      processingModeButton({}),
      valueLabels(PanelControls::makeArray<KnobListeningValueLabel, 2 * numKnobsPerCabinet>(
          [] { return KnobListeningValueLabel(nullptr); }))
{
    // Called from the body, when every member has been constructed, because it takes their
    // addresses for lists, listeners and bindings.
    build();
}

CabinetComponent::~CabinetComponent() = default;

// Cabinet 1's knobs sit in the array in the order of Knob, but cabinet 2's do not: getKnob(1,
// level) reads cabinet2KnobMember[4] and returns knobs[8], while getKnob(1, highPass) returns
// knobs[9]. Code that wants a certain knob must come through here and not compute 6 + knob.
FilmStripKnob& CabinetComponent::getKnob(int cabinet, int knob)
{
    size_t const member =
        cabinet == 0 ? static_cast<size_t>(knob) : static_cast<size_t>(cabinet2KnobMember[static_cast<size_t>(knob)]);
    return knobs[member];
}

void CabinetComponent::build()
{
    // These two buttons flip their own state on a click, and the handler set further down reads
    // that state to show or hide the equalizer panel.
    cab1EqualizerButton.setClickingTogglesState(true);
    cab2EqualizerButton.setClickingTogglesState(true);

    juce::Image const warning = BinaryResources::getImage("IconWarning.png");
    for (juce::ImageComponent* icon :
         {&cab1LoadWarning, &cab2LoadWarning, &cab1MissingFileWarning, &cab2MissingFileWarning})
        icon->setImage(warning);
    juce::Image const info = BinaryResources::getImage("IconInfo.png");
    for (juce::ImageComponent* icon : {&cab1InfoIcon, &cab2InfoIcon})
    {
        icon->setImage(info);
        icon->setTooltip(infoTooltip);
    }

    // Labels. Their shown font heights come from the layout pass.
    for (juce::Label* label : {&cab1BlendLabel, &cab2BlendLabel, &cab1PanValueLabel, &cab2PanValueLabel})
    {
        label->setJustificationType(juce::Justification::centred);
        label->setInterceptsMouseClicks(false, true);
    }
    for (juce::Label* label : {&cab1PanLeftLabel, &cab2PanLeftLabel})
        label->setText("L", juce::dontSendNotification);
    for (juce::Label* label : {&cab1PanRightLabel, &cab2PanRightLabel})
        label->setText("R", juce::dontSendNotification);
    for (juce::Label* label : {&cab1PanLeftLabel, &cab2PanLeftLabel, &cab1PanRightLabel, &cab2PanRightLabel})
    {
        label->setJustificationType(juce::Justification::centred);
        label->setInterceptsMouseClicks(false, true);
    }
    for (juce::Label* label : {&cab1ModelLabel, &cab2ModelLabel})
    {
        label->setFont(defaultFont(12.0f));
        label->setJustificationType(juce::Justification::centred);
        // The label lies over its selector at the same centre, 360 units wide on 400. Without this
        // it would swallow the clicks meant to open the list.
        label->setInterceptsMouseClicks(false, true);
    }
    for (juce::Label* label : {&cab1InternalCaption, &cab2InternalCaption, &cab1ExternalCaption, &cab2ExternalCaption})
        label->setFont(defaultFont(12.0f));
    cab1InternalCaption.setJustificationType(juce::Justification::left);
    cab1ExternalCaption.setJustificationType(juce::Justification::left);
    cab2InternalCaption.setJustificationType(juce::Justification::right);
    cab2ExternalCaption.setJustificationType(juce::Justification::right);
    for (juce::Label* label : {&cab1InternalCaption, &cab2InternalCaption})
        label->setText("INTERNAL CABINET", juce::dontSendNotification);
    for (juce::Label* label : {&cab1ExternalCaption, &cab2ExternalCaption})
        label->setText("EXTERNAL IMPULSE RESPONSE", juce::dontSendNotification);
    for (size_t row = 0; row < knobCaptions.size(); ++row)
    {
        knobCaptions[row].setFont(defaultFont(13.0f));
        knobCaptions[row].setJustificationType(juce::Justification::centred);
        knobCaptions[row].setText(knobCaptionTexts[row], juce::dontSendNotification);
    }

    processingModeButton.setSize(140, 28);
    processingModeButton.setButtonText("MIX MODE");

    blendSlider.setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
    blendSlider.setSliderStyle(juce::Slider::LinearHorizontal);
    // An interval of 0 makes the slider continuous. The range 0 to 1 is the host's normalised one,
    // so onIdle can hand over the parameter value unchanged.
    blendSlider.setRange(0.0, 1.0, 0.0);
    for (SliderMidiAware* pan : {&cab1PanSlider, &cab2PanSlider})
    {
        pan->setSize(140, 36);
        pan->setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
        // Replaces the vertical style passed to the constructor.
        pan->setSliderStyle(juce::Slider::LinearHorizontal);
        pan->setRange(0.0, 1.0, 0.0);
    }

    // Filling the lists now gives stepImpulseResponse something to step through before the user
    // has opened a selector. It also brings up the missing-file warning for a stored path that no
    // longer leads to a file.
    populateIRSelector(0);
    populateIRSelector(1);

    // Binds each of the twelve knobs to its own host parameter. Going through getKnob and
    // knobParameter with the same pair of indices keeps the control and the parameter matched in
    // spite of cabinet 2's different member order.
    for (int cabinet = 0; cabinet < 2; ++cabinet)
        for (int knob = 0; knob < numKnobsPerCabinet; ++knob)
            addMakeVisibleAndBind(getKnob(cabinet, knob), knobParameter(cabinet, knob), -1,
                                  knobResetPositions[static_cast<size_t>(knob)]);
    for (FilmStripKnob* knob : {&getKnob(0, distance), &getKnob(1, distance), &getKnob(0, level), &getKnob(1, level)})
        knob->setAlwaysOnTop(true);
    // The label and the mapper are chosen by the same knob index as the knob, so a pointer
    // position and the text beside it refer to the same range.
    for (int cabinet = 0; cabinet < 2; ++cabinet)
        for (int knob = 0; knob < numKnobsPerCabinet; ++knob)
            getKnob(cabinet, knob).attachValueLabel(&getKnobValueLabel(cabinet, knob), knobMapper(knob));

    addMakeVisibleAndBind(blendSlider, Parameter::CabsBalance, -1, 0.5f);
    addMakeVisibleAndBind(cab1PanSlider, Parameter::Cab1Panning, -1);
    addMakeVisibleAndBind(cab2PanSlider, Parameter::Cab2Panning, -1);
    addMakeVisibleAndBind(cab1PhaseButton, cab1PhaseParameter, -1);
    addMakeVisibleAndBind(cab2PhaseButton, cab2PhaseParameter, -1);
    cab1PhaseButton.setAlwaysOnTop(true);
    cab2PhaseButton.setAlwaysOnTop(true);

    for (juce::ImageComponent* icon :
         {&cab1LoadWarning, &cab2LoadWarning, &cab1MissingFileWarning, &cab2MissingFileWarning})
        addChildComponent(icon);

    // Relies on the four microphone parameters of a cabinet having consecutive host indices that
    // start at its X position; axis then serves both as the offset and as the positioner's own
    // index.
    for (int axis = 0; axis < 4; ++axis)
    {
        cab1MicPositioner.registerParameterBinding(Parameter::Cab1MicXPosition + axis, axis);
        cab2MicPositioner.registerParameterBinding(Parameter::Cab2MicXPosition + axis, axis);
    }

    // A model selector shows no text of its own: the model name label over it does.
    for (ComboBoxWithClickCallback* selector : {&cab1ModelSelector, &cab2ModelSelector})
    {
        selector->addListener(this);
        selector->setColour(juce::ComboBox::textColourId, juce::Colour(0x00000000));
    }
    for (ComboBoxWithClickCallback* selector : {&cab1IRSelector, &cab2IRSelector})
    {
        selector->setTextWhenNothingSelected(noFileText);
        selector->addListener(this);
    }

    // The number passed is the receiving cabinet: the item in cabinet 1's menu overwrites cabinet
    // 1 with what cabinet 2 holds. The flag tells a model from an impulse-response path.
    cab1ModelSelector.addConfigurationMenuItem(copyFromOtherSlotText, [this] { copyFromOtherSlot(0, true); });
    cab2ModelSelector.addConfigurationMenuItem(copyFromOtherSlotText, [this] { copyFromOtherSlot(1, true); });
    cab1IRSelector.addConfigurationMenuItem(copyFromOtherSlotText, [this] { copyFromOtherSlot(0, false); });
    cab2IRSelector.addConfigurationMenuItem(copyFromOtherSlotText, [this] { copyFromOtherSlot(1, false); });

    for (auto& link : linkButtons)
        link.addListener(this);

    // Siblings added later are drawn in front. The model labels come after the model selectors for
    // this reason: the selectors' own text is transparent, and the label has to appear on top of
    // them.
    for (juce::Component* child : std::initializer_list<juce::Component*>{
             &cab1MicPositioner,  &cab2MicPositioner,     &cab1ModelSelector,  &cab2ModelSelector,
             &cab1IRSelector,     &cab2IRSelector,        &cab1NextMicButton,  &cab1PreviousMicButton,
             &cab2NextMicButton,  &cab2PreviousMicButton, &cab1NextIRButton,   &cab1PreviousIRButton,
             &cab2NextIRButton,   &cab2PreviousIRButton,  &cab1InternalButton, &cab2InternalButton,
             &cab1ExternalButton, &cab2ExternalButton,    &cab1BlendLabel,     &cab2BlendLabel,
             &cab1PanValueLabel,  &cab2PanValueLabel,     &cab1ModelLabel,     &cab2ModelLabel})
        addAndMakeVisible(child);
    for (auto& caption : knobCaptions)
        addAndMakeVisible(caption);
    // Both panels start hidden and appear through their equalizer buttons. Being added after the
    // positioners, they are drawn over them.
    addChildComponent(cab1Equalizer);
    addChildComponent(cab2Equalizer);
    for (auto& label : valueLabels)
        addChildComponent(label);

    // Positions 0 to 5 stand for cabinet 1 and 6 to 11 for cabinet 2, so the list registers the
    // two distance knobs, then the two angle knobs, and so on. Each of the twelve numbers occurs
    // once; a repeated or dropped one would leave a knob whose link does nothing.
    static constexpr std::array<int, 12> listenOrder{{0, 6, 1, 7, 2, 8, 3, 9, 4, 10, 5, 11}};
    for (int index : listenOrder)
        getKnob(index < 6 ? 0 : 1, index % 6).addListener(this);
    cab1MicPositioner.addMicPositionListener(this);
    cab2MicPositioner.addMicPositionListener(this);

    // The lists are made afresh on a click, so a file added to the folder or a cabinet that has
    // failed since the last fill shows up without a reload of the page.
    cab1ModelSelector.clickCallback = [this] { populateCabinetSelectors(); };
    cab2ModelSelector.clickCallback = [this] { populateCabinetSelectors(); };
    cab1IRSelector.clickCallback = [this] { populateIRSelector(0); };
    cab2IRSelector.clickCallback = [this] { populateIRSelector(1); };

    // The handlers run long after this loop has ended, so they capture c by value; a reference
    // would point to a variable that no longer exists.
    for (int c = 0; c < 2; ++c)
    {
        getPreviousModelButton(c).onClick = [this, c] { stepModel(c, false); };
        getNextModelButton(c).onClick = [this, c] { stepModel(c, true); };
        getPreviousIRButton(c).onClick = [this, c] { stepImpulseResponse(c, false); };
        getNextIRButton(c).onClick = [this, c] { stepImpulseResponse(c, true); };
        getEqualizerButton(c).onClick = [this, c] {
            getEqualizer(c).setVisible(getEqualizerButton(c).getToggleState());
        };
        // A click only stores the type. The pair of buttons is brought to the new state by onIdle,
        // which reads the type back.
        getInternalButton(c).onClick = [this, c] { setType(c, true); };
        getExternalButton(c).onClick = [this, c] { setType(c, false); };
    }
    for (size_t link = 0; link < linkButtons.size(); ++link)
    {
        // Stores the button's state as the link flag. If the write is refused the alert appears,
        // and the next onIdle sets the button back to the stored flag.
        linkButtons[link].onClick = [this, link] {
            check(setMetadata(linkFlags[link], Tavrel::Variant(linkButtons[link].getToggleState())));
            repaint();
        };
    }
    processingModeButton.onClick = [this] {
        auto const& parameters = application.getParameters();
        if (processingModeParameter >= parameters.size())
            return;
        // Toggles between the two ends and not by a stored flag: a value below 0.5 becomes 1, and
        // 0.5 or more becomes 0, the same threshold onIdle uses to tell the modes apart. The begin
        // and end calls bracket the write so that the host sees one complete user gesture.
        auto* mode = parameters[processingModeParameter];
        mode->beginChangeGesture();
        mode->setValueNotifyingHost(mode->getValue() < 0.5f ? 1.0f : 0.0f);
        mode->endChangeGesture();
    };

    // MIDI learn takes the parameter index separately from the binding made above. The two must
    // agree, or a controller learned on one control would move another.
    MidiLearnListener* const listener = &application;
    for (int cabinet = 0; cabinet < 2; ++cabinet)
        for (int knob = 0; knob < numKnobsPerCabinet; ++knob)
            setUpMidiLearn(getKnob(cabinet, knob), listener, knobParameter(cabinet, knob));
    setUpMidiLearn(blendSlider, listener, Parameter::CabsBalance);
    setUpMidiLearn(cab1PanSlider, listener, Parameter::Cab1Panning);
    setUpMidiLearn(cab2PanSlider, listener, Parameter::Cab2Panning);
    setUpMidiLearn(cab1PhaseButton, listener, cab1PhaseParameter);
    setUpMidiLearn(cab2PhaseButton, listener, cab2PhaseParameter);

    for (int c = 0; c < 2; ++c)
    {
        // Titles are what a screen reader announces. They carry the one-based cabinet number
        // because both halves of the page hold the same controls.
        juce::String const n(c + 1);
        getInternalButton(c).setTitle("Internal Cabinet " + n + " Model");
        getExternalButton(c).setTitle("External Cabinet " + n + " Impulse Response");
        getPreviousModelButton(c).setTitle("Internal Cabinet " + n + " Previous Microphone");
        getNextModelButton(c).setTitle("Internal Cabinet " + n + " Next Microphone");
        getPreviousIRButton(c).setTitle("External Cabinet " + n + " Previous Impulse Response");
        getNextIRButton(c).setTitle("External Cabinet " + n + " Next Impulse Response");
        getEqualizerButton(c).setTitle("Cabinet " + n + " Equalizer");
        getPhaseButton(c).setTitle("Cabinet " + n + " Phase Switch");
        getPanSlider(c).setTitle("Cabinet " + n + " Pan");
        getKnob(c, angle).setTitle("Cabinet " + n + " Microphone Angle");
        getKnob(c, distance).setTitle("Cabinet " + n + " Microphone Distance");
        getKnob(c, highPass).setTitle("Cabinet " + n + " High Pass Filter");
        getKnob(c, lowPass).setTitle("Cabinet " + n + " Low Pass Filter");
        getKnob(c, level).setTitle("Cabinet " + n + " Level Level");
        getKnob(c, room).setTitle("Cabinet " + n + " Room Level");
    }
    blendSlider.setTitle("Cabinets Blend");
    static constexpr std::array<char const*, numLinks> linkTitles{
        {"Link Microphone Distance Settings", "Link Microphone Angle Settings", "Link Cabinet HPF Settings",
         "Link Cabinet LPF Settings", "Link Cabinet Level Settings", "Link Cabinet Room Settings"}};
    for (size_t i = 0; i < linkButtons.size(); ++i)
        linkButtons[i].setTitle(linkTitles[i]);
    processingModeButton.setTitle("Cabinets processing mode (blend or pan)");

    // The captions only repeat what the control titles already say, so they are left out of the
    // accessibility tree.
    for (juce::Label* label : {&cab1InternalCaption, &cab2InternalCaption, &cab1ExternalCaption, &cab2ExternalCaption})
        label->setAccessible(false);
    for (auto& caption : knobCaptions)
        caption.setAccessible(false);

    setReferenceSize(referenceWidth, referenceHeight);
}

// An unset value and one that is not a string both come back as an empty text, so callers need a
// single test for "nothing stored".
juce::String CabinetComponent::metadataText(char const* key) const
{
    Tavrel::Variant const& value = application.getMetadataValue(Tavrel::String(key));
    return value.isString() ? value.stringValue().toJuceString() : juce::String();
}

float CabinetComponent::hostValue(int index) const
{
    return PanelControls::drawableHostValue(application.getParameters(), index);
}

//==================================================================================================
CabinetComponent::ModelMenus CabinetComponent::buildModelMenus(Tavrel::Array<CabinetReference> const& catalogue,
                                                               juce::String const& cabinet1Model,
                                                               juce::String const& cabinet2Model)
{
    // Works in two passes: names are first split into cabinet and microphone and grouped, then
    // each group becomes a submenu in both selectors' menus. The item id is firstListId plus the
    // index in the catalogue, not the place in the menu, since grouping changes the order;
    // chooseModel subtracts firstListId to get back to the reference.
    ModelMenus result;
    int const n = catalogue.size();

    // The cabinets in the order first met, each with its microphones in the order met.
    std::vector<std::pair<juce::String, juce::StringArray>> groups;
    // Converted once and kept, because indexOf walks through the names again for every microphone.
    std::vector<juce::String> names(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
    {
        juce::String const name = catalogue[i].name.toJuceString();
        names[static_cast<size_t>(i)] = name;
        // The first separator decides: "A - B - C" gives cabinet "A" and microphone "B - C". A
        // name without one cannot be placed in a group and gets no item.
        int const at = name.indexOf(separator);
        if (at < 0)
            continue;
        juce::String const cabinet = name.substring(0, at).trim();
        // Three is the length of the separator " - "; the two must change together.
        juce::String const microphone = name.substring(at + 3).trim();
        auto group = std::find_if(groups.begin(), groups.end(), [&](auto const& g) { return g.first == cabinet; });
        if (group == groups.end())
            groups.emplace_back(cabinet, juce::StringArray(microphone));
        else
            group->second.addIfNotAlreadyThere(microphone);
    }

    auto indexOf = [&](juce::String const& fullName) {
        for (int i = 0; i < n; ++i)
            if (names[static_cast<size_t>(i)] == fullName)
                return i;
        return -1;
    };

    std::array<juce::String const*, 2> const models{{&cabinet1Model, &cabinet2Model}};
    for (auto const& group : groups)
    {
        std::array<juce::PopupMenu, 2> subMenus;
        std::array<bool, 2> ticked{{false, false}};
        for (juce::String const& microphone : group.second)
        {
            // The name is put together again from trimmed parts. One with extra blanks, such as "A
            // - B", gives "A - B" here, does not match its own catalogue entry and so gets no
            // item. For duplicate names indexOf returns the first index.
            juce::String const fullName = group.first + separator + microphone;
            int const index = indexOf(fullName);
            if (index < 0)
                continue;
            // A cabinet that failed to load stays in the list but cannot be picked. It can still
            // be ticked when it is the stored model.
            bool const enabled = !catalogue[index].hasFailed();
            for (size_t s = 0; s < 2; ++s)
            {
                // Both menus list the same cabinets and differ only in the tick. The id found here
                // becomes the selector's selected id, and the flag also ticks the submenu, so the
                // path to the current microphone can be seen before it is opened.
                bool const tick = fullName == *models[s];
                if (tick)
                {
                    result.selectedIds[s] = firstListId + index;
                    ticked[s] = true;
                }
                subMenus[s].addItem(firstListId + index, microphone, enabled, tick);
            }
        }
        for (size_t s = 0; s < 2; ++s)
            result.menus[s].addSubMenu(group.first, subMenus[s], true, juce::Image(), ticked[s]);
    }
    for (auto& menu : result.menus)
    {
        menu.addSeparator();
        // Present even when the catalogue is empty, so a cabinet can still be disconnected then.
        menu.addItem(resistiveLoadId, resistiveLoadText);
    }
    return result;
}

void CabinetComponent::populateCabinetSelectors()
{
    // A fill is no choice: nothing here notifies the selectors' listener.
    cab1ModelSelector.clear(juce::dontSendNotification);
    cab2ModelSelector.clear(juce::dontSendNotification);
    ModelMenus built = buildModelMenus(catalogue.getCabinetReferences(), metadataText(Metadata::Cab1Model),
                                       metadataText(Metadata::Cab2Model));
    std::array<ComboBoxWithClickCallback*, 2> const selectors{{&cab1ModelSelector, &cab2ModelSelector}};
    for (size_t s = 0; s < 2; ++s)
    {
        *selectors[s]->getRootMenu() = std::move(built.menus[s]);
        // The menu must be in place first, because a combo box looks for the id among its own
        // items.
        selectors[s]->setSelectedId(built.selectedIds[s], juce::dontSendNotification);
    }
}

// Rebuilds one selector from the folder of the stored path. The item ids are firstListId plus the
// position in the files array, which is what chooseImpulseResponse and stepImpulseResponse index,
// so array and items have to be filled together. With no path, or a file that is gone, only the
// load entry is offered; the files array keeps its last listing.
void CabinetComponent::populateIRSelector(int cabinet)
{
    ComboBoxWithClickCallback& selector = getIRSelector(cabinet);
    Tavrel::Array<Tavrel::File>& files = cabinet == 0 ? cab1IRFiles : cab2IRFiles;
    selector.clear(juce::dontSendNotification);
    selector.addItem(loadFileText, loadFileId);
    selector.addSeparator();

    juce::String const path = metadataText(cabinet == 0 ? Metadata::Cab1IRPath : Metadata::Cab2IRPath);
    Tavrel::File const current = path.isEmpty() ? Tavrel::File() : Tavrel::File(Tavrel::String(path));
    // An empty path is kept apart from a missing file: both leave the list short, but only the
    // missing file raises the warning below.
    bool const exists = path.isNotEmpty() && current.existsAsFile();
    if (exists)
    {
        // Only what lies directly in the folder and is a regular file named ".wav" (any case) is
        // offered; nothing is opened here. A folder that cannot be listed keeps the last listing.
        Tavrel::File const folder = current.getParentDirectory();
        std::vector<std::pair<juce::String, Tavrel::File>> listed;
        if (listWavFiles(folder, listed))
        {
            // Folders first, then names ignoring case, as the shared type-and-name comparator
            // orders them; here every entry is a file.
            std::sort(listed.begin(), listed.end(),
                      [](auto const& x, auto const& y) { return x.first.compareIgnoreCase(y.first) < 0; });
            // Cleared only after the folder has been read, which is how the last listing survives
            // a folder that cannot be opened.
            files.clear();
            for (auto const& entry : listed)
                files.add(entry.second);
        }
        int selected = -1;
        for (int i = 0; i < files.size(); ++i)
        {
            selector.addItem(files[i].getFileName(true).toJuceString(), firstListId + i);
            if (files[i] == current)
                selected = i;
        }
        // The stored file may be absent from the listing, for instance when its extension is not
        // ".wav". Nothing is selected then.
        if (selected >= 0)
            selector.setSelectedId(firstListId + selected, juce::dontSendNotification);
    }

    juce::ImageComponent& warning = getMissingFileWarning(cabinet);
    warning.setTooltip("Error loading IR from path:\n" + current.getFullPath().toJuceString()
                       + ".\nCheck if the file exists on your drive");
    warning.setVisible(!exists && path.isNotEmpty());
}

void CabinetComponent::refreshView()
{
    populateCabinetSelectors();
    populateIRSelector(0);
    populateIRSelector(1);
}

// The cabinet given is the one that receives. An unset value on the other side is copied like any
// other, so copying from a disconnected cabinet disconnects this one too.
void CabinetComponent::copyFromOtherSlot(int cabinet, bool model)
{
    char const* const to = model ? (cabinet == 0 ? Metadata::Cab1Model : Metadata::Cab2Model)
                                 : (cabinet == 0 ? Metadata::Cab1IRPath : Metadata::Cab2IRPath);
    char const* const from = model ? (cabinet == 0 ? Metadata::Cab2Model : Metadata::Cab1Model)
                                   : (cabinet == 0 ? Metadata::Cab2IRPath : Metadata::Cab1IRPath);
    // Taken by value and not by reference, because the next line writes to the same metadata store
    // the reference would point into.
    Tavrel::Variant const value = application.getMetadataValue(Tavrel::String(from));
    check(setMetadata(to, value));
    // The receiving selector shows what is in force, copied or not.
    if (model)
        populateCabinetSelectors();
    else
        populateIRSelector(cabinet);
    repaint();
}

//==================================================================================================
Tavrel::Result CabinetComponent::setMetadata(char const* key, Tavrel::Variant const& value)
{
    return application.setMetadataValue(Tavrel::String(key), value);
}

// Passes the outcome on so that callers can undo what a control already shows; the message comes
// from the failed result itself.
bool CabinetComponent::check(Tavrel::Result const& result)
{
    if (result.wasOk())
        return true;
    AlertHelper::showMessageBox(juce::MessageBoxIconType::WarningIcon, "Error", result.message.toJuceString(), "OK",
                                this);
    return false;
}

// Uses a fixed text in place of the result's message. The refill afterwards takes the selector
// back from the refused file to the one still stored.
void CabinetComponent::showIRLoadingErrorAlert(int cabinet)
{
    AlertHelper::showMessageBox(juce::MessageBoxIconType::WarningIcon, "Error", irErrorText, "OK", this);
    populateIRSelector(cabinet);
}

// A missing type, or one that is not a string, counts as external.
bool CabinetComponent::isInternal(int cabinet) const
{
    Tavrel::Variant const& type = application.getMetadataValue(keys().type[cabinet == 0 ? 0 : 1]);
    return type.isString() && type.stringValue().equals(keys().internal);
}

void CabinetComponent::setType(int cabinet, bool internal)
{
    char const* const value = internal ? SarvikAudioApplication::Metadata::Value::CabTypeInternal
                                       : SarvikAudioApplication::Metadata::Value::CabTypeExternal;
    check(setMetadata(typeKeys[cabinet], Tavrel::Variant(value)));
    repaint();
}

// Three outcomes are possible. An id from firstListId up, within the catalogue, stores that
// cabinet's name; another id above resistiveLoadId is ignored; resistiveLoadId and anything below
// it, including the 0 of an empty selection, stores an empty value, which the page shows as
// disconnected.
void CabinetComponent::chooseModel(int cabinet, int id)
{
    auto const& references = catalogue.getCabinetReferences();
    Tavrel::Variant value;
    if (id >= firstListId && id - firstListId < references.size())
        value = Tavrel::Variant(references[id - firstListId].name);
    else if (id > resistiveLoadId)
        return; // no entry of the list: nothing to choose
    // The application loads the chosen cabinet before the write returns.
    if (!check(setMetadata(modelKeys[cabinet], value)))
        populateCabinetSelectors();
    repaint();
}

// An id below loadFileId means that nothing is selected and clears the stored path. The load entry
// opens the file chooser, and a listed file is stored by its full path. An id past the end of the
// files array is ignored. A successful pick needs no refill, because the selector already shows
// it.
void CabinetComponent::chooseImpulseResponse(int cabinet, int id)
{
    Tavrel::Array<Tavrel::File> const& files = getIRFiles(cabinet);
    if (id < loadFileId)
    {
        check(setMetadata(pathKeys[cabinet], Tavrel::Variant()));
        populateIRSelector(cabinet);
    }
    else if (id == loadFileId)
        loadImpulseResponseFromDisk(cabinet);
    else if (id >= firstListId && id - firstListId < files.size())
    {
        if (setMetadata(pathKeys[cabinet], Tavrel::Variant(files[id - firstListId].getFullPath())).failed())
            showIRLoadingErrorAlert(cabinet);
    }
}

void CabinetComponent::loadImpulseResponseFromDisk(int cabinet)
{
    juce::String const otherPath = metadataText(pathKeys[1 - cabinet]);
    juce::File start = juce::File::getSpecialLocation(juce::File::userDocumentsDirectory);
    juce::String const ownPath = metadataText(pathKeys[cabinet]);
    // The browser starts at this cabinet's file, failing that at the other cabinet's, and
    // otherwise in the documents folder. The text is tested for being absolute before a juce::File
    // is made from it, since that constructor expects an absolute path.
    if (juce::File::isAbsolutePath(ownPath) && juce::File(ownPath).existsAsFile())
        start = juce::File(ownPath);
    else if (juce::File::isAbsolutePath(otherPath) && juce::File(otherPath).existsAsFile())
        start = juce::File(otherPath);

    // Until the answer comes the selector shows the file in force, not "Load...".
    populateIRSelector(cabinet);
    FileChooserService::Request request;
    request.title = chooserTitle;
    request.start = start;
    request.wildcard = "*.wav";
    // The answer arrives through a callback, so the cabinet is captured by value. An empty file
    // means that nothing was chosen: the stored path is left alone and the selector is only
    // refilled.
    FileChooserService::get().browse(request, *this, [this, cabinet](juce::File const& chosen) {
        if (chosen != juce::File())
        {
            if (setMetadata(pathKeys[cabinet], Tavrel::Variant(Tavrel::String(chosen.getFullPathName()))).failed())
            {
                showIRLoadingErrorAlert(cabinet); // the refused path is not stored
                return;
            }
            getIRSelector(cabinet).setText(chosen.getFileNameWithoutExtension(), juce::dontSendNotification);
        }
        populateIRSelector(cabinet);
    });
}

// Leaves the search to the catalogue, which passes over cabinets that are not valid. With no model
// stored the search starts from -1, and when it finds nothing an empty value is stored, which
// disconnects the cabinet.
void CabinetComponent::stepModel(int cabinet, bool next)
{
    Tavrel::Variant const& model = application.getMetadataValue(keys().model[static_cast<size_t>(cabinet)]);
    int const index = model.isString() ? catalogue.getCabinetIndex(model.stringValue()) : -1;
    // Candidates are loaded on the way; the catalogue bounds the search.
    int const chosen =
        next ? catalogue.getNextValidCabinetIndex(index, true) : catalogue.getPreviousValidCabinetIndex(index, true);
    // The name is copied into a value of its own before the write; the model reference above is
    // not used after this point.
    Tavrel::Variant const value =
        chosen < 0 ? Tavrel::Variant() : Tavrel::Variant(catalogue.getCabinetReferences()[chosen].name);
    check(setMetadata(modelKeys[cabinet], value));
    repaint();
}

// Steps through the last listing without reading the folder again. Nothing happens when there are
// fewer than two files or when the stored file is not among them, since there is then no position
// to step from.
void CabinetComponent::stepImpulseResponse(int cabinet, bool next)
{
    Tavrel::Array<Tavrel::File> const& files = getIRFiles(cabinet);
    juce::String const path = metadataText(pathKeys[cabinet]);
    if (path.isEmpty() || files.size() < 2)
        return;
    Tavrel::File const current{Tavrel::String(path)};
    int k = -1;
    for (int i = 0; i < files.size() && k < 0; ++i)
        if (files[i] == current)
            k = i;
    if (k < 0)
        return;
    int const n = files.size();
    // Wraps at both ends. With three files, next from index 2 gives 0 and previous from index 0
    // gives 2.
    int const to = next ? (k + 1 >= n ? 0 : k + 1) : (k - 1 < 0 ? n - 1 : k - 1);
    if (setMetadata(pathKeys[cabinet], Tavrel::Variant(files[to].getFullPath())).failed())
        showIRLoadingErrorAlert(cabinet);
    else
        getIRSelector(cabinet).setSelectedId(firstListId + to, juce::dontSendNotification);
}

// Reached by the user's picks: the fills in this class change the selection without notifying. A
// box that is none of the four is ignored.
void CabinetComponent::comboBoxChanged(juce::ComboBox* box)
{
    for (int c = 0; c < 2; ++c)
    {
        if (box == &getModelSelector(c))
            return chooseModel(c, box->getSelectedId());
        if (box == &getIRSelector(c))
            return chooseImpulseResponse(c, box->getSelectedId());
    }
}

//==================================================================================================
// Links

bool CabinetComponent::findKnob(juce::Slider const* slider, int& cabinet, int& knob) const
{
    // The outputs are written only on a match, so callers must test the result before using them.
    // The const_cast is there because getKnob is not const; only the address is compared here.
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < numKnobsPerCabinet; ++k)
            if (slider == &const_cast<CabinetComponent*>(this)->getKnob(c, k))
            {
                cabinet = c;
                knob = k;
                return true;
            }
    return false;
}

// A missing flag, or one that is not a boolean, counts as not linked.
bool CabinetComponent::linked(int knob) const
{
    Tavrel::Variant const& flag = application.getMetadataValue(keys().link[static_cast<size_t>(knob)]);
    return flag.isBoolean() && flag.boolValue();
}

// Writes the other cabinet's parameter inside a change gesture. During a drag the first write
// opens the gesture and leaves it open, later ones only set the value, and endTwinGesture closes
// it. Outside a drag, with none open, a write is wrapped in a gesture of its own. Opening one per
// step of a drag would give the host many short gestures in place of one.
void CabinetComponent::writeTwin(int twinParameter, float value, bool& gestureOpen, bool dragging)
{
    auto const& parameters = application.getParameters();
    if (twinParameter < 0 || twinParameter >= parameters.size())
        return;
    auto* twin = parameters[twinParameter];
    if (dragging && !gestureOpen)
    {
        twin->beginChangeGesture();
        gestureOpen = true;
    }
    if (gestureOpen)
        twin->setValueNotifyingHost(value);
    else
    {
        twin->beginChangeGesture();
        twin->setValueNotifyingHost(value);
        twin->endChangeGesture();
    }
}

void CabinetComponent::endTwinGesture(int twinParameter, bool& gestureOpen)
{
    auto const& parameters = application.getParameters();
    if (gestureOpen && twinParameter >= 0 && twinParameter < parameters.size())
        parameters[twinParameter]->endChangeGesture();
    // Reset whether or not a gesture was open, so calling this twice closes it only once.
    gestureOpen = false;
}

void CabinetComponent::sliderDragStarted(juce::Slider* slider)
{
    int c = 0, k = 0;
    if (!findKnob(slider, c, k) || !linked(k))
        return;
    // The flag belongs to the knob being dragged, not to its twin: cabinet 2's level knob has 1 *
    // 6 + 4 = 10. Each direction of a link therefore has its own flag.
    bool& open = knobTwinGesture[static_cast<size_t>(c * numKnobsPerCabinet + k)];
    if (!open)
    {
        application.getParameters()[knobParameter(1 - c, k)]->beginChangeGesture();
        open = true;
    }
}

// Copies the new position to the twin's parameter, not to the twin's knob. onIdle moves that knob
// later without a notification, so it does not write back and the two cannot chase each other.
void CabinetComponent::sliderValueChanged(juce::Slider* slider)
{
    int c = 0, k = 0;
    if (!findKnob(slider, c, k) || !linked(k))
        return;
    // Passes false for dragging because sliderDragStarted has already opened the gesture of a
    // drag. With the flag set, writeTwin only sets the value; a change without a drag, such as a
    // wheel step, gets a complete gesture of its own.
    writeTwin(knobParameter(1 - c, k), static_cast<float>(slider->getValue()),
              knobTwinGesture[static_cast<size_t>(c * numKnobsPerCabinet + k)], false);
}

void CabinetComponent::sliderDragEnded(juce::Slider* slider)
{
    int c = 0, k = 0;
    // Does not ask whether the knob is linked: if the link is switched off during the drag, the
    // gesture opened at its start still has to be closed.
    if (findKnob(slider, c, k))
        endTwinGesture(knobParameter(1 - c, k), knobTwinGesture[static_cast<size_t>(c * numKnobsPerCabinet + k)]);
}

// Moving the microphone changes distance and angle together, and each is passed on only if its own
// link is set. The values are read from this cabinet's host parameters and not from its knobs,
// which catch up on the next idle tick. An unknown positioner is ignored.
void CabinetComponent::onMicPositionChanged(CabinetMicPositionerComponent* positioner)
{
    int const c = positioner == &cab1MicPositioner ? 0 : positioner == &cab2MicPositioner ? 1 : -1;
    if (c < 0)
        return;
    bool const dragging = positioner->isMicBeingDragged();
    auto const& parameters = application.getParameters();
    int const slot[2] = {distance, angle};
    for (int i = 0; i < 2; ++i)
        if (linked(slot[i]))
            writeTwin(knobParameter(1 - c, slot[i]), parameters[knobParameter(c, slot[i])]->getValue(),
                      micTwinGesture[static_cast<size_t>(c)][static_cast<size_t>(i)], dragging);
}

// Nothing to do yet: writeTwin opens the twin gesture at the first change of a drag, so a press
// without movement opens none.
void CabinetComponent::onMicDraggingStarted(CabinetMicPositionerComponent*) {}

void CabinetComponent::onMicDraggingEnded(CabinetMicPositionerComponent* positioner)
{
    int const c = positioner == &cab1MicPositioner ? 0 : positioner == &cab2MicPositioner ? 1 : -1;
    if (c < 0)
        return;
    // Closes both without asking for the links, for the same reason as sliderDragEnded. An axis
    // that opened no gesture has its flag unset and is passed over.
    endTwinGesture(knobParameter(1 - c, distance), micTwinGesture[static_cast<size_t>(c)][0]);
    endTwinGesture(knobParameter(1 - c, angle), micTwinGesture[static_cast<size_t>(c)][1]);
}

//==================================================================================================
// Painting and the idle read-back

void CabinetComponent::paint(juce::Graphics& g)
{
    cab1MicPositioner.setAlpha(isInternal(0) ? 1.0f : 0.4f);
    cab2MicPositioner.setAlpha(isInternal(1) ? 1.0f : 0.4f);

    ResizeHelper* helper = getResizeHelper();
    double const r = helper != nullptr ? helper->getRatio() : 1.0;
    // Loaded on the first paint and shared by all pages from then on.
    static juce::Image const rail = BinaryResources::getImage("CabinetHorizontalSliderRail.png");
    if (rail.isValid())
    {
        float const w = static_cast<float>(0.3 * r * rail.getWidth());
        float const h = static_cast<float>(0.3 * r * rail.getHeight());
        float const cx = static_cast<float>(getWidth() / 2);
        // A fraction of the current height, because painting works in the component's real size
        // and not in reference units.
        float const cy = static_cast<float>(getHeight() * 0.177);
        g.drawImage(rail,
                    juce::Rectangle<float>(cx - static_cast<float>(static_cast<int>(w / 2.0f)), cy - h / 2.0f, w, h));
    }

    g.setColour(SarvikLookAndFeelImpl::getThemeSecondaryColour().withAlpha(0.25f));
    int const width = getWidth();
    int const c = width / 2;
    int const x1 = static_cast<int>(c - 0.025 * width);
    int const x2 = static_cast<int>(c + 0.025 * width);
    juce::Rectangle<int> const angleBounds = getKnob(0, angle).getBoundsInParent();
    juce::Rectangle<int> const distanceBounds = getKnob(0, distance).getBoundsInParent();
    int const angleCentre = angleBounds.getY() + angleBounds.getHeight() / 2;
    int const distanceCentre = distanceBounds.getY() + distanceBounds.getHeight() / 2;
    // The spacing is measured from the first two knob rows, so the lines follow the layout at any
    // scale. At reference size the centres are 240 and 323: the step is 83, the first line falls
    // at 323 - 41 = 282 and the sixth at 282 + 5 * 83 = 697, between the low-pass row at 656 and
    // the phase row at 739.
    int const step = angleCentre - distanceCentre;
    int const y0 = angleCentre - step / 2;
    for (int k = 0; k < 6; ++k)
        g.drawLine(static_cast<float>(x1), static_cast<float>(y0 + k * step), static_cast<float>(x2),
                   static_cast<float>(y0 + k * step), 1.5f);
}

void CabinetComponent::paintOverChildren(juce::Graphics& g)
{
    g.setOpacity(1.0f);
}

// Brings every control into line with the stored state. The set calls do not notify, because a
// notification would run the listeners and write the value just read back to the host or, through
// a link, to the other cabinet.
void CabinetComponent::onIdle()
{
    bool const panMode = hostValue(processingModeParameter) >= 0.5f;
    blendSlider.setValue(hostValue(Parameter::CabsBalance), juce::dontSendNotification);
    cab1PanSlider.setValue(hostValue(Parameter::Cab1Panning), juce::dontSendNotification);
    cab2PanSlider.setValue(hostValue(Parameter::Cab2Panning), juce::dontSendNotification);
    // Blend and pan controls share one place in the layout, so exactly one of the two groups is
    // visible at a time.
    blendSlider.setVisible(!panMode);
    cab1PanSlider.setVisible(panMode);
    cab2PanSlider.setVisible(panMode);
    // Compared first so that the text is set only when the mode has changed, not on each tick.
    if (processingModeButton.getButtonText() != (panMode ? "PAN MODE" : "MIX MODE"))
        processingModeButton.setButtonText(panMode ? "PAN MODE" : "MIX MODE");

    cab1PhaseButton.setToggleState(hostValue(cab1PhaseParameter) >= 0.5f, juce::dontSendNotification);
    cab2PhaseButton.setToggleState(hostValue(cab2PhaseParameter) >= 0.5f, juce::dontSendNotification);
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < numKnobsPerCabinet; ++k)
            getKnob(c, k).setValue(hostValue(knobParameter(c, k)), juce::dontSendNotification);

    auto const& references = catalogue.getCabinetReferences();
    for (int c = 0; c < 2; ++c)
    {
        Tavrel::Variant const& model = application.getMetadataValue(keys().model[static_cast<size_t>(c)]);
        // The last model shown is remembered, so the name is converted and set only after a
        // change.
        if (!(model == shownModel[static_cast<size_t>(c)]))
        {
            shownModel[static_cast<size_t>(c)] = model;
            getModelLabel(c).setText(model.isString() ? model.stringValue().toJuceString()
                                                      : juce::String("Disconnected (Resistive Load)"),
                                     juce::dontSendNotification);
        }
        if (model.isString())
        {
            int const index = catalogue.getCabinetIndex(model.stringValue());
            // The order of the test matters: an index below 0 means the name is not in the
            // catalogue, and it must not reach the array access on the right.
            getLoadWarning(c).setVisible(index < 0 || references[index].hasFailed());
        }

        bool const internal = isInternal(c);
        getInternalButton(c).setToggleState(internal, juce::dontSendNotification);
        // The button of the source in use ignores clicks, so a source is left only by choosing the
        // other one and the pair cannot both be off.
        getInternalButton(c).setInterceptsMouseClicks(!internal, false);
        getExternalButton(c).setToggleState(!internal, juce::dontSendNotification);
        getExternalButton(c).setInterceptsMouseClicks(internal, false);

        // The controls of the source not in use are dimmed, not disabled. Level, filters and phase
        // are in neither list and keep their full strength with both sources.
        float const a = internal ? 1.0f : 0.4f;
        float const e = internal ? 0.4f : 1.0f;
        for (juce::Component* control : std::initializer_list<juce::Component*>{
                 &getModelSelector(c), &getModelLabel(c), &getPreviousModelButton(c), &getNextModelButton(c),
                 &getKnob(c, distance), &getKnob(c, angle), &getKnob(c, room), &getPositioner(c),
                 &getEqualizerButton(c), &getInternalCaption(c)})
            control->setAlpha(a);
        for (juce::Component* control : std::initializer_list<juce::Component*>{
                 &getIRSelector(c), &getPreviousIRButton(c), &getNextIRButton(c), &getExternalCaption(c)})
            control->setAlpha(e);
        getInfoIcon(c).setAlpha(internal ? 0.0f : 0.8f);
        // The equalizer panel fades to a quarter while the microphone is dragged, so the
        // positioner can be seen behind it: 0.25 with the internal source and 0.1 with the
        // external one.
        getEqualizer(c).setAlpha(getPositioner(c).isMicBeingDragged() ? a * 0.25f : a);
    }
    for (size_t link = 0; link < linkButtons.size(); ++link)
        linkButtons[link].setToggleState(linked(static_cast<int>(link)), juce::dontSendNotification);

    float const blend = hostValue(Parameter::CabsBalance);
    // Cut to a whole percentage, with cabinet 1 getting the remainder so that the two always add
    // up to 100. A blend of 0.25 shows 75 % and 25 %; at 0 the whole share is cabinet 1's.
    int const b = static_cast<int>(blend * 100.0f);
    std::array<int, 2> const shares{{100 - b, b}};
    for (int c = 0; c < 2; ++c)
    {
        if (shares[static_cast<size_t>(c)] != shownBlend[static_cast<size_t>(c)])
        {
            shownBlend[static_cast<size_t>(c)] = shares[static_cast<size_t>(c)];
            getBlendLabel(c).setText(juce::String(shares[static_cast<size_t>(c)]) + "%", juce::dontSendNotification);
        }
        float const p = hostValue(c == 0 ? Parameter::Cab1Panning : Parameter::Cab2Panning);
        // Maps 0 to 1 onto -100 to 100, so 0.25 gives -50 and shows "50% L". The cast cuts towards
        // zero, which makes values within one percent of the middle read "CTR": 0.504 gives 0.8
        // and then 0.
        int const v = static_cast<int>((p - 0.5f) * 200.0f);
        if (v != shownPan[static_cast<size_t>(c)])
        {
            shownPan[static_cast<size_t>(c)] = v;
            getPanValueLabel(c).setText(v < 0    ? juce::String(-v) + "% L"
                                        : v == 0 ? juce::String("CTR")
                                                 : juce::String(v) + "% R",
                                        juce::dontSendNotification);
        }
        getBlendLabel(c).setVisible(!panMode);
        getPanValueLabel(c).setVisible(panMode);
        getPanLeftLabel(c).setVisible(panMode);
        getPanRightLabel(c).setVisible(panMode);
    }

    // The nested views get their tick from this page.
    cab1MicPositioner.idle(false);
    cab2MicPositioner.idle(false);
    cab1Equalizer.idle(false);
    cab2Equalizer.idle(false);
}

void CabinetComponent::placeScaled(juce::Component& component, float drawnAt, int centreX, int centreY)
{
    PanelControls::placeScaled(getResizeHelper(), component, drawnAt, centreX, centreY);
}

void CabinetComponent::onResize()
{
    ResizeHelper* helper = getResizeHelper();
    // Without a helper there are no reference units to place anything in, so the layout waits for
    // a later call.
    if (helper == nullptr)
        return;
    int const w = helper->getReferenceWidth();
    int const mid = w / 2;

    // Reference sizes: they are registered with the helper at the first layout (at scale 1).
    for (juce::Component* c : std::initializer_list<juce::Component*>{&cab1ModelSelector, &cab2ModelSelector,
                                                                      &cab1IRSelector, &cab2IRSelector})
        if (helper->getDimensions(*c) == nullptr)
            c->setSize(400, 36);
    // Each size is set only while the helper has no dimensions for the component. Setting it again
    // on a later pass would put the unscaled size over the scaled one.
    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &cab1PreviousMicButton, &cab1NextMicButton, &cab2PreviousMicButton, &cab2NextMicButton,
             &cab1PreviousIRButton, &cab1NextIRButton, &cab2PreviousIRButton, &cab2NextIRButton})
        if (helper->getDimensions(*c) == nullptr)
            c->setSize(28, 28);
    std::vector<juce::Component*> squares{&cab1InternalButton,  &cab2InternalButton, &cab1ExternalButton,
                                          &cab2ExternalButton,  &cab1PhaseButton,    &cab2PhaseButton,
                                          &cab1EqualizerButton, &cab2EqualizerButton};
    for (auto& link : linkButtons)
        squares.push_back(&link);
    for (juce::Component* c : squares)
        if (helper->getDimensions(*c) == nullptr)
            c->setSize(36, 36);
    for (juce::Component* c : std::initializer_list<juce::Component*>{&cab1BlendLabel, &cab2BlendLabel,
                                                                      &cab1PanValueLabel, &cab2PanValueLabel})
        if (helper->getDimensions(*c) == nullptr)
            c->setSize(72, 36);
    for (juce::Component* c : std::initializer_list<juce::Component*>{&cab1PanLeftLabel, &cab2PanLeftLabel,
                                                                      &cab1PanRightLabel, &cab2PanRightLabel})
        if (helper->getDimensions(*c) == nullptr)
            c->setSize(36, 36);
    for (juce::Component* c : std::initializer_list<juce::Component*>{&cab1ModelLabel, &cab2ModelLabel})
        if (helper->getDimensions(*c) == nullptr)
            c->setSize(360, 36);
    for (juce::Component* c : std::initializer_list<juce::Component*>{&cab1InternalCaption, &cab2InternalCaption,
                                                                      &cab1ExternalCaption, &cab2ExternalCaption})
        if (helper->getDimensions(*c) == nullptr)
            c->setSize(480, 18);
    for (auto& caption : knobCaptions)
    {
        if (helper->getDimensions(caption) == nullptr)
            caption.setSize(220, 32);
        caption.setInterceptsMouseClicks(false, true);
    }
    for (juce::Component* c :
         std::initializer_list<juce::Component*>{&cab1LoadWarning, &cab2LoadWarning, &cab1MissingFileWarning,
                                                 &cab2MissingFileWarning, &cab1InfoIcon, &cab2InfoIcon})
        if (helper->getDimensions(*c) == nullptr)
            c->setSize(32, 32);

    // The top row: blend or pan between the two model selectors.
    constexpr int topY = 160;
    placeScaled(blendSlider, blendDrawnAt, mid, topY);
    helper->setCenter(cab1PanSlider, mid - 90, topY);
    helper->setCenter(cab2PanSlider, mid + 90, topY);
    // Each side label touches its slider: half of the slider's 140 and half of the label's 36 add
    // up to 88.
    helper->setCenter(cab1PanLeftLabel, mid - 90 - 88, topY);
    helper->setCenter(cab1PanRightLabel, mid - 90 + 88, topY);
    helper->setCenter(cab2PanLeftLabel, mid + 90 - 88, topY);
    helper->setCenter(cab2PanRightLabel, mid + 90 + 88, topY);
    helper->setCenter(cab1ModelSelector, 383, topY);
    helper->setCenter(cab1ModelLabel, 383, topY);
    helper->setCenter(cab2ModelSelector, 1216, topY);
    helper->setCenter(cab2ModelLabel, 1216, topY);
    helper->setCenter(cab1InternalButton, 154, topY);
    helper->setCenter(cab2InternalButton, w - 154, topY);
    // The arrows lie on the selector itself. At width 400 around 383 it runs from 183 to 583, so
    // 203 and 563 are 20 units in from its ends; cabinet 2 has the same insets around 1216.
    helper->setCenter(cab1PreviousMicButton, 203, topY);
    helper->setCenter(cab1NextMicButton, 563, topY);
    helper->setCenter(cab2PreviousMicButton, 1036, topY);
    helper->setCenter(cab2NextMicButton, 1396, topY);
    helper->setCenter(cab1BlendLabel, mid - 184, topY);
    helper->setCenter(cab1PanValueLabel, mid - 184, topY);
    helper->setCenter(cab2BlendLabel, mid + 184, topY);
    helper->setCenter(cab2PanValueLabel, mid + 184, topY);
    helper->setCenter(cab1LoadWarning, 114, topY);
    helper->setCenter(cab2LoadWarning, w - 114, topY);
    // 383 - 200 is the selector's left edge, and adding half the caption's width of 480 lines up
    // the left edges at 183. Cabinet 2 is built the other way round, with right edges together at
    // 1416, to suit its right-justified text.
    helper->setCenter(cab1InternalCaption, 383 - 200 + 240, topY - 36);
    helper->setCenter(cab2InternalCaption, 1216 + 200 - 240, topY - 36);
    helper->setCenter(processingModeButton, mid, topY - 50);

    // The positioners, the equalizer panels and the impulse-response row.
    helper->setCenter(cab1MicPositioner, 383, 452);
    helper->setCenter(cab2MicPositioner, 1216, 452);
    helper->setCenter(cab1Equalizer, 383, 590);
    helper->setCenter(cab2Equalizer, 1216, 590);
    helper->setCenter(cab1EqualizerButton, 141, 259);
    helper->setCenter(cab2EqualizerButton, 1458, 259);
    constexpr int irY = 740;
    helper->setCenter(cab1IRSelector, 383, irY);
    helper->setCenter(cab2IRSelector, 1216, irY);
    helper->setCenter(cab1MissingFileWarning, 114, irY);
    helper->setCenter(cab2MissingFileWarning, w - 114, irY);
    helper->setCenter(cab1ExternalButton, 154, irY);
    helper->setCenter(cab2ExternalButton, w - 154, irY);
    helper->setCenter(cab1PreviousIRButton, 203, irY);
    helper->setCenter(cab1NextIRButton, 563, irY);
    helper->setCenter(cab2PreviousIRButton, 1036, irY);
    helper->setCenter(cab2NextIRButton, 1396, irY);
    helper->setCenter(cab1ExternalCaption, 383 - 200 + 240, irY - 36);
    helper->setCenter(cab2ExternalCaption, 1216 + 200 - 240, irY - 36);
    helper->setCenter(cab1InfoIcon, 114, irY - 36);
    helper->setCenter(cab2InfoIcon, w - 114, irY - 36);

    // The centre column: a caption per row, cabinet 1's knob to its left, cabinet 2's mirrored.
    struct Row
    {
        int y, caption, knob, knobX, labelX;
    };
    // From top to bottom the rows go distance, angle, room, level, high pass, low pass, which is
    // not the order of Knob, so each row names its caption and knob by index. The x values bulge
    // towards the centre in the middle rows, and every value label stands 70 units further out
    // than its knob.
    static constexpr std::array<Row, 6> rows{{{240, 0, distance, 671, 601},
                                              {323, 1, angle, 694, 624},
                                              {406, 5, room, 704, 634},
                                              {489, 4, level, 704, 634},
                                              {573, 2, highPass, 694, 624},
                                              {656, 3, lowPass, 671, 601}}};
    for (Row const& row : rows)
    {
        helper->setCenter(knobCaptions[static_cast<size_t>(row.caption)], mid, row.y);
        placeScaled(getKnob(0, row.knob), knobDrawnAt, row.knobX, row.y);
        placeScaled(getKnob(1, row.knob), knobDrawnAt, w - row.knobX, row.y);
        // Value labels are placed by centre only and keep their own size.
        helper->setCenterPreservingSize(getKnobValueLabel(0, row.knob), row.labelX, row.y);
        helper->setCenterPreservingSize(getKnobValueLabel(1, row.knob), w - row.labelX, row.y);
        // The link buttons are stored in the order of Knob, so the row's knob index picks the
        // right one; it sits 30 units under the caption.
        helper->setCenter(linkButtons[static_cast<size_t>(row.knob)], mid, row.y + 30);
    }
    constexpr int phaseY = 739;
    // Caption 6 is the phase text, which has no knob, value label or link and is therefore placed
    // outside the table.
    helper->setCenter(knobCaptions[6], mid, phaseY);
    helper->setCenter(cab1PhaseButton, 638, phaseY);
    helper->setCenter(cab2PhaseButton, w - 638, phaseY);

    for (auto& caption : knobCaptions)
        helper->resizeLabelFont(caption, 13.0f);
    for (juce::Label* label : {&cab1BlendLabel, &cab2BlendLabel, &cab1PanValueLabel, &cab2PanValueLabel})
        helper->resizeLabelFont(*label, 15.0f);
    for (juce::Label* label : {&cab1ModelLabel, &cab2ModelLabel})
        helper->resizeLabelFont(*label, 14.0f);
    for (juce::Label* label : {&cab1InternalCaption, &cab2InternalCaption, &cab1ExternalCaption, &cab2ExternalCaption})
        helper->resizeLabelFont(*label, 13.0f);

    // One drag over the slider's width sweeps its whole range.
    blendSlider.setMouseDragSensitivity(juce::jmax(1, blendSlider.getWidth()));
}

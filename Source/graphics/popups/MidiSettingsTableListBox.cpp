/*
 * Shows the plug-in's MIDI bindings as table rows and lets the user relearn, remove or rescale
 * them in place. refreshContent() drives it: it empties the rows, has loadRows() copy the bindings
 * out of the MIDI learn handler through forEachBinding(), sorts them and rebuilds the cells. The
 * buttons and sliders in the cells carry their row's target and message, and the listener
 * callbacks pass these to the handler or the application. The rows are a snapshot: a button click
 * ends in a reload, a slider change does not.
 */
#include "Source/graphics/popups/MidiSettingsTableListBox.h"

#include "Source/SarvikAudioApplication.h"
#include "Source/graphics/look_and_feel/Icons.h"
#include "Source/graphics/look_and_feel/SarvikLookAndFeel.h"
#include "tavrel_components/midi/MidiLearnHandler.h"

namespace MidiSettingsTableCommons
{
using Tavrel::MidiBinding;
using Tavrel::MidiMessageType;

namespace
{
constexpr int tableRowHeight = 28;
constexpr int tableHeaderHeight = 28;

bool isUnassigned(std::uint8_t number)
{
    // MIDI data bytes run from 0 to 127, so 128 and above can mark a row without a message; new
    // rows start at 255.
    return number >= 128;
}
} // namespace

//==================================================================================================
Tavrel::String DataEntry::getMessageName() const
{
    // Checked before the type, so an out-of-range number reads "Assign..." whatever type the row
    // has. The message comparator sorts by this text, which puts unassigned rows ahead of "CC # 7"
    // in ascending order.
    if (isUnassigned(messageNumber))
        return Tavrel::String("Assign...");
    char const* type = "N.A.";
    switch (messageType)
    {
        case 0:
            type = "CC";
            break;
        case 1:
            type = "PC";
            break;
        case 2:
            type = "EXP";
            break;
        case 3:
            type = "";
            break;
        default:
            break;
    }
    return Tavrel::String(type) + " # " + Tavrel::String::valueOf(static_cast<int>(messageNumber), "%d");
}

void MidiBindingActionButtonBase::setAction(DataEntry const& row, int rowNumber, int actionToRun)
{
    // Target and message together name the binding; the row index alone would not survive a reload
    // that reorders the rows.
    rowIndex = rowNumber;
    parameterId = row.parameterId;
    reference = row.getReference();
    action = actionToRun;
    data = row.data;
    tap = row.tap;
}

int MidiBindingsParameterNameComparator::compare(DataEntry const& a, DataEntry const& b) const
{
    return a.name.compareTo(b.name, 0);
}

int MidiBindingsMidiMessageComparator::compare(DataEntry const& a, DataEntry const& b) const
{
    return a.getMessageName().compareTo(b.getMessageName(), 0);
}

//==================================================================================================
BindingsTable::BindingsTable(SarvikAudioApplication& app, bool globalSet, int width, int height,
                             juce::String const& name, std::initializer_list<Column> columns)
    : juce::TableListBox(name, nullptr),
      application(app),
      rows(16),
      comparator(&MidiBindingsParameterNameComparator::getInstance()),
      global(globalSet)
{
    // The model is set while the rows are still empty, so no cell is requested during
    // construction, when the derived table's refreshComponentForCell() cannot be reached yet.
    setModel(this);
    setHeaderHeight(tableHeaderHeight);
    setRowHeight(tableRowHeight);
    auto& header = getHeader();
    for (Column const& c : columns)
    {
        int flags = juce::TableHeaderComponent::visible | juce::TableHeaderComponent::draggable;
        if (c.sortable)
            flags |= juce::TableHeaderComponent::sortable;
        // -1 leaves the column without a maximum width. The fractions are stored in declaration
        // order and resized() finds them at id - 1, so the ids must run 1, 2, 3 ... without gaps.
        header.addColumn(c.header, c.id, c.width, c.minimumWidth, -1, flags);
        fractions.push_back(c.fraction);
    }
    setColour(juce::ListBox::backgroundColourId, SarvikLookAndFeelImpl::getThemeWidgetBackgroundColour());
    // Comes after the columns: a size change runs resized(), which needs the header and the
    // fractions.
    setSize(width, height);
}

BindingsTable::~BindingsTable()
{
    // The cells go before the rows they show.
    setModel(nullptr);
}

// Both maps are hash tables: an array of buckets, each a chain of entries linked by next, each
// entry holding a list of bindings. Bindings thus arrive in bucket order, and sortRows() gives
// them their final order. The template's body is in this file, so a caller in another file would
// not link.
template <typename Visit>
void BindingsTable::forEachBinding(Visit&& visit) const
{
    auto* handler = application.getMidiLearnHandler();
    if (handler == nullptr)
        return;
    Tavrel::MidiLearnHandler::ReadAccess const view(*handler);
    Tavrel::MidiBindingMaps const& maps = global ? view->global : view->preset;
    for (auto const* map : {&maps.cc, &maps.pc})
    {
        int const type = map == &maps.cc ? MidiMessageType::ControlChange : MidiMessageType::ProgramChange;
        for (int b = 0; b < map->buckets.size(); ++b)
        {
            for (auto const* e = map->buckets[b]; e != nullptr; e = e->next)
            {
                for (int i = 0; i < e->value.size(); ++i)
                    visit(e->value[i], type);
            }
        }
    }
}

void BindingsTable::refreshContent()
{
    // loadRows() only appends, so the rows are emptied first or each reload would double them.
    // Without a handler the old rows stay and only the cells are rebuilt.
    if (application.getMidiLearnHandler() != nullptr)
    {
        rows.clear();
        loadRows();
        sortRows();
    }
    updateContent();
    repaint();
}

void BindingsTable::sortRows()
{
    if (rows.size() >= 2)
        rows.sort(*comparator, 0, rows.size() - 1, ascending);
}

// JUCE calls this when the table's own visible flag changes, so showing a hidden table reloads it
// and hiding it does not.
void BindingsTable::visibilityChanged()
{
    juce::TableListBox::visibilityChanged();
    if (isVisible())
        refreshContent();
}

void BindingsTable::resized()
{
    juce::TableListBox::resized();
    auto& header = getHeader();
    int const width = getWidth();
    for (int i = 0; i < header.getNumColumns(false) && i < static_cast<int>(fractions.size()); ++i)
    {
        // The header's columns can be dragged into another order, so the width is looked up by id,
        // not by position. With a table width of 800, column 1 and its fraction 0.3 get 240;
        // setColumnWidth() keeps at least the column's minimum.
        int const id = header.getColumnIdOfIndex(i, false);
        header.setColumnWidth(
            id, static_cast<int>(static_cast<float>(width) * fractions[static_cast<std::size_t>(id - 1)]));
    }
}

void BindingsTable::paintRowBackground(juce::Graphics& g, int rowNumber, int, int, bool)
{
    g.fillAll(SarvikLookAndFeelImpl::getThemeWidgetBackgroundColour().darker(rowNumber % 2 == 0 ? 0.4f : 0.15f));
}

void BindingsTable::sortOrderChanged(int newSortColumnId, bool isForwards)
{
    // Columns 1 and 2 hold the name and the message in both tables. Another id keeps the
    // comparator and changes only the direction.
    if (newSortColumnId == 1)
        comparator = &MidiBindingsParameterNameComparator::getInstance();
    else if (newSortColumnId == 2)
        comparator = &MidiBindingsMidiMessageComparator::getInstance();
    ascending = isForwards;
    refreshContent();
}

juce::Label* BindingsTable::makeLabel(juce::String const& text) const
{
    auto* label = new juce::Label({}, text);
    label->setInterceptsMouseClicks(false, false);
    return label;
}

MidiBindingActionTextButton* BindingsTable::makeLearnButton(DataEntry const& row, int rowNumber)
{
    auto* button = new MidiBindingActionTextButton(row.getMessageName().toJuceString());
    button->setAction(row, rowNumber, MidiBindingActionButtonBase::learn);
    button->setTooltip("Click to bind a different MIDI message");
    button->addListener(this);
    return button;
}

MidiBindingActionIconButton* BindingsTable::makeRemoveButton(DataEntry const& row, int rowNumber)
{
    auto* button = new MidiBindingActionIconButton();
    button->setAction(row, rowNumber, MidiBindingActionButtonBase::remove);
    button->setIcon(Icons::getDeleteIcon(), 0.6f);
    button->setClickingTogglesState(false);
    // An "Assign..." row stands for no binding, so there is nothing to remove.
    if (isUnassigned(row.messageNumber))
    {
        button->setEnabled(false);
        button->setAlpha(0.5f);
    }
    button->addListener(this);
    return button;
}

void BindingsTable::buttonClicked(juce::Button* button)
{
    // The cast goes sideways, from the widget to the action data the same object inherits, and
    // gives null for a button of another kind.
    auto const* action = dynamic_cast<MidiBindingActionButtonBase const*>(button);
    auto* handler = application.getMidiLearnHandler();
    if (action == nullptr || handler == nullptr)
        return;
    // The button goes with the reload below: work from a copy.
    MidiBindingActionButtonBase const copy = *action;
    if (copy.action == MidiBindingActionButtonBase::learn)
        startLearning(copy);
    else if (copy.action == MidiBindingActionButtonBase::remove)
    {
        if (global)
            handler->removeGlobalBinding(copy.parameterId, copy.reference);
        else
            handler->removePresetBinding(copy.parameterId, copy.reference);
    }
    refreshContent();
}

void BindingsTable::sliderDragStarted(juce::Slider* slider)
{
    // While this is set, sliderValueChanged() ignores that slider: a drag from 0.20 to 0.80 passes
    // many values but stores one, in sliderDragEnded().
    dragging = slider;
}

void BindingsTable::sliderDragEnded(juce::Slider* slider)
{
    dragging = nullptr;
    if (auto const* range = dynamic_cast<MidiValueSlider const*>(slider))
        storeRange(*range);
}

void BindingsTable::sliderValueChanged(juce::Slider* slider)
{
    // A drag stores its value once it ends; any other change (a value typed into the box, a key
    // or the wheel) is stored as it happens.
    if (slider == dragging)
        return;
    if (auto const* range = dynamic_cast<MidiValueSlider const*>(slider))
        storeRange(*range);
}

void BindingsTable::storeRange(MidiValueSlider const& slider)
{
    auto* handler = application.getMidiLearnHandler();
    if (handler == nullptr)
        return;
    auto const value = static_cast<float>(slider.getValue());
    // The handler's flag is true for the preset set, the opposite of the table's own. A reload
    // here would delete the slider whose callback is still running.
    handler->setBindingMinOrMaxValue(slider.parameterId, slider.reference, value, !global, slider.isMax);
}

} // namespace MidiSettingsTableCommons

//==================================================================================================
using namespace MidiSettingsTableCommons;

MidiSettingsTableListBox::MidiSettingsTableListBox(SarvikAudioApplication& app, bool globalSet, int width, int height)
    : BindingsTable(app, globalSet, width, height, "MidiSettingsTableListBox",
                    {{1, "Parameter", 200, 40, 0.3f, false},
                     {2, "MIDI Message", 80, 40, 0.2f, false},
                     {3, "Min Value", 160, 60, 0.225f, false},
                     {4, "Max Value", 160, 60, 0.225f, false},
                     {5, "", 54, 40, 0.05f, false}})
{
    // Called from here, not from the base constructor, where loadRows() is still pure virtual.
    refreshContent();
}

void MidiSettingsTableListBox::loadRows()
{
    forEachBinding([this](Tavrel::MidiBinding const& binding, int type) {
        if (binding.isSpecial())
            return;
        DataEntry row;
        row.parameterId = binding.parameterIndex;
        // A name such as "Amp/Gain" becomes "Amp: Gain". The binding's data is left out of the
        // row, because startLearning() reads it from the handler.
        row.name = application.controller.resolveParameterName(binding.parameterIndex)
                       .replaceAll(Tavrel::String("/"), Tavrel::String(": "));
        row.messageType = type;
        // Clamped before the narrowing cast: 300 becomes 255 and shows as "Assign...", where a
        // bare cast would wrap it to 44 and show a real message.
        row.messageNumber = static_cast<std::uint8_t>(juce::jlimit(0, 255, static_cast<int>(binding.messageNumber)));
        row.minValue = binding.min;
        row.maxValue = binding.max;
        row.tap = binding.tap;
        rows.add(row);
    });
}

juce::Component* MidiSettingsTableListBox::refreshComponentForCell(int rowNumber, int columnId, bool,
                                                                   juce::Component* existing)
{
    // JUCE hands over the old component, which must be either returned or deleted. Deleting it
    // first also covers the early return for a row past the end.
    delete existing;
    if (rowNumber < 0 || rowNumber >= rows.size())
        return nullptr;
    DataEntry const& row = rows[rowNumber];
    switch (columnId)
    {
        case 1:
            return makeLabel(row.name.toJuceString() + (row.tap ? " [TAP]" : ""));
        case 2:
            return makeLearnButton(row, rowNumber);
        case 3:
        case 4:
        {
            if (row.tap || Tavrel::MidiBinding::isSpecialParameterId(row.parameterId))
                return makeLabel("-");
            bool const isMax = columnId == 4;
            auto* slider = new MidiValueSlider();
            slider->rowIndex = rowNumber;
            slider->parameterId = row.parameterId;
            slider->reference = row.getReference();
            slider->isMax = isMax;
            slider->setSliderStyle(juce::Slider::LinearHorizontal);
            slider->setRange(0.0, 1.0, 0.01);
            slider->setTextBoxStyle(isMax ? juce::Slider::TextBoxRight : juce::Slider::TextBoxLeft, false, 40, 24);
            slider->setSize(160, 24);
            // Shows the stored value without a notification, so filling a cell does not write back
            // to the handler. The slider rounds to its 0.01 step: 0.333 shows as 0.33.
            slider->setValue(isMax ? row.maxValue : row.minValue, juce::dontSendNotification);
            slider->addListener(this);
            return slider;
        }
        case 5:
            return makeRemoveButton(row, rowNumber);
        default:
            return nullptr;
    }
}

// Relearning starts from the handler's current binding, not from the row, so range, data and tap
// are carried over as they are now. If the binding is gone, nothing starts.
void MidiSettingsTableListBox::startLearning(MidiBindingActionButtonBase const& action)
{
    auto* handler = application.getMidiLearnHandler();
    if (handler == nullptr || action.rowIndex < 0 || action.rowIndex >= rows.size())
        return;
    auto const set = global ? Tavrel::MidiBinding::Type::Global : Tavrel::MidiBinding::Type::Preset;
    auto const messageType = static_cast<Tavrel::MidiMessageType::Value>(rows[action.rowIndex].messageType);
    auto const binding = handler->getBinding(set, messageType, action.parameterId, action.reference.messageNumber);
    if (!binding)
        return;
    Tavrel::MidiMessageReference const replace{messageType, static_cast<std::uint8_t>(binding->messageNumber)};
    application.enableMidiLearn(set, binding->parameterIndex, binding->min, binding->max, binding->data, binding->tap,
                                &replace);
}

//==================================================================================================
MidiSettingsSpecialBindingsTableListBox::MidiSettingsSpecialBindingsTableListBox(SarvikAudioApplication& app,
                                                                                 bool globalSet, int width, int height)
    : BindingsTable(app, globalSet, width, height, "MidiSettingsSpecialBindingsTableListBox",
                    {{1, "Functionality", 200, 40, 0.3f, true},
                     {2, "MIDI Message", 80, 40, 0.2f, true},
                     {3, "Content", 320, 120, 0.45f, false},
                     {4, "", 54, 24, 0.05f, false}})
{
    refreshContent();
}

void MidiSettingsSpecialBindingsTableListBox::loadRows()
{
    using Special = Tavrel::MidiBinding::SpecialParameterId;
    // One flag per special id, indexed by its distance from the first, so the first id uses slot
    // 0. The isSpecial() test in the visitor keeps parameter indices from being used as an index
    // here.
    bool seen[Tavrel::MidiBinding::lastSpecialParameterId - Tavrel::MidiBinding::firstSpecialParameterId + 1] = {};
    forEachBinding([this, &seen](Tavrel::MidiBinding const& binding, int type) {
        if (!binding.isSpecial())
            return;
        DataEntry row;
        row.parameterId = binding.parameterIndex;
        row.name = Tavrel::MidiBinding::getName(binding.parameterIndex);
        row.messageType = type;
        row.messageNumber = static_cast<std::uint8_t>(juce::jlimit(0, 255, static_cast<int>(binding.messageNumber)));
        row.minValue = binding.min;
        row.maxValue = binding.max;
        // Unlike the parameter table, the row keeps the data: the Content column shows it and
        // startLearning() passes it on.
        row.data = binding.data;
        row.tap = binding.tap;
        rows.add(row);
        seen[binding.parameterIndex - Tavrel::MidiBinding::firstSpecialParameterId] = true;
    });
    if (!global)
        return;
    for (int id : {Special::PresetNext, Special::PresetPrevious, Special::TunerShowHide, Special::TapTempo})
    {
        if (seen[id - Tavrel::MidiBinding::firstSpecialParameterId])
            continue;
        DataEntry row;
        row.parameterId = id;
        row.name = Tavrel::MidiBinding::getName(id);
        row.messageType = Tavrel::MidiMessageType::None;
        // 255 makes the message read "Assign...", disables the remove button and has
        // startLearning() replace nothing.
        row.messageNumber = 255;
        rows.add(row);
    }
}

juce::String MidiSettingsSpecialBindingsTableListBox::describeContent(Tavrel::Variant const& data)
{
    if (data.isObject())
    {
        // Each accessor is called only after its kind check. "Rock" as Bank and "Lead" as Preset
        // give "Rock : Lead"; a number in either place gives " -".
        Tavrel::Variant const& bank = data.objectValue().get(Tavrel::String("Bank"));
        Tavrel::Variant const& preset = data.objectValue().get(Tavrel::String("Preset"));
        if (bank.isString() && preset.isString())
            return bank.stringValue().toJuceString() + " : " + preset.stringValue().toJuceString();
    }
    return " -";
}

juce::Component* MidiSettingsSpecialBindingsTableListBox::refreshComponentForCell(int rowNumber, int columnId, bool,
                                                                                  juce::Component* existing)
{
    delete existing;
    if (rowNumber < 0 || rowNumber >= rows.size())
        return nullptr;
    DataEntry const& row = rows[rowNumber];
    switch (columnId)
    {
        case 1:
            return makeLabel(row.name.toJuceString());
        case 2:
            return makeLearnButton(row, rowNumber);
        case 3:
            return makeLabel(describeContent(row.data));
        case 4:
            return makeRemoveButton(row, rowNumber);
        default:
            return nullptr;
    }
}

// Works from the button's copy alone, since an "Assign..." row has no binding in the handler to
// look up. The handler's presence was already checked in buttonClicked().
void MidiSettingsSpecialBindingsTableListBox::startLearning(MidiBindingActionButtonBase const& action)
{
    auto const set = global ? Tavrel::MidiBinding::Type::Global : Tavrel::MidiBinding::Type::Preset;
    // A row without a message learns a new binding.
    bool const replaces =
        action.reference.messageType != Tavrel::MidiMessageType::None && action.reference.messageNumber < 128;
    application.enableMidiLearn(set, action.parameterId, 0.0f, 1.0f, action.data, action.tap,
                                replaces ? &action.reference : nullptr);
}

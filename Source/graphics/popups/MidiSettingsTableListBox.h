#pragma once

#include "Source/graphics/look_and_feel/IconButtons.h"
#include "tavrel_components/midi/MidiBinding.h"
#include "tavrel_core/containers/Array.h"
#include "tavrel_core/containers/Comparator.h"
#include "tavrel_core/json/Variant.h"
#include "tavrel_core/runtime/Singleton.h"
#include "tavrel_core/text/String.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <type_traits>

class SarvikAudioApplication;

/** What the two binding tables of the MIDI assignments pop-up share: the row, the cell widgets
    and the two row orders. */
namespace MidiSettingsTableCommons
{
/** One row: a binding as the tables show it. */
struct DataEntry
{
    using TavrelRelocatable = std::true_type;

    /** A host parameter index or a special function id. */
    int parameterId = -1;
    Tavrel::String name;
    /** Tavrel::MidiMessageType: 0 CC, 1 PC; 3 a row without a message yet. */
    int messageType = Tavrel::MidiMessageType::None;
    /** 128 or more: unassigned. */
    std::uint8_t messageNumber = 255;
    float minValue = 0.0f;
    float maxValue = 1.0f;
    Tavrel::Variant data;
    bool tap = false;

    /** "Assign..." when unassigned, otherwise "CC # 7", "PC # 12" ... */
    Tavrel::String getMessageName() const;
    /** The same binding: target and message. */
    bool operator==(DataEntry const& other) const noexcept
    {
        return parameterId == other.parameterId && messageType == other.messageType
               && messageNumber == other.messageNumber;
    }
    /** The message the row's binding listens to. */
    Tavrel::MidiMessageReference getReference() const { return {messageType, messageNumber}; }
};

/** What a cell button acts on. */
struct MidiBindingActionButtonBase
{
    enum Action
    {
        learn = 0,
        remove = 1
    };

    int rowIndex = -1;
    int parameterId = -1;
    Tavrel::MidiMessageReference reference;
    int action = learn;
    Tavrel::Variant data;
    bool tap = false;

    virtual ~MidiBindingActionButtonBase() = default;
    void setAction(DataEntry const& row, int rowNumber, int actionToRun);
};

class MidiBindingActionTextButton : public juce::TextButton, public MidiBindingActionButtonBase
{
public:
    using juce::TextButton::TextButton;
};

class MidiBindingActionIconButton : public VectorIconButton, public MidiBindingActionButtonBase
{
public:
    MidiBindingActionIconButton() : VectorIconButton({}) {}
};

/** A range slider of a parameter row; it edits the minimum or the maximum of the row's binding. */
class MidiValueSlider : public juce::Slider
{
public:
    int rowIndex = -1;
    int parameterId = -1;
    /** The row's message: the binding it edits is the target's binding on that message. */
    Tavrel::MidiMessageReference reference;
    bool isMax = false;
};

/** By name, byte-wise; rows of one target are equal. */
class MidiBindingsParameterNameComparator : public Tavrel::AbstractComparator<DataEntry>,
                                            public Tavrel::Singleton<MidiBindingsParameterNameComparator>
{
public:
    int compare(DataEntry const& a, DataEntry const& b) const override;
    bool equals(DataEntry const& a, DataEntry const& b) const override { return a.parameterId == b.parameterId; }
};

/** By the message's text, byte-wise (CC # 10 before CC # 7); rows of one target are equal. */
class MidiBindingsMidiMessageComparator : public Tavrel::AbstractComparator<DataEntry>,
                                          public Tavrel::Singleton<MidiBindingsMidiMessageComparator>
{
public:
    int compare(DataEntry const& a, DataEntry const& b) const override;
    bool equals(DataEntry const& a, DataEntry const& b) const override { return a.parameterId == b.parameterId; }
};

/** The behaviour both tables share: a table that is its own model, rows read from the
    application's MIDI learn handler at every reload, the cells' buttons acting on the handler.
    Message thread only. */
class BindingsTable : public juce::TableListBoxModel,
                      public juce::TableListBox,
                      public juce::Slider::Listener,
                      public juce::Button::Listener,
                      public juce::ComboBox::Listener
{
public:
    struct Column
    {
        int id;
        char const* header;
        int width;
        int minimumWidth;
        float fraction;
        bool sortable;
    };

    BindingsTable(SarvikAudioApplication& application, bool global, int width, int height, juce::String const& name,
                  std::initializer_list<Column> columns);
    ~BindingsTable() override;

    /** Reads the rows from the handler (without a handler they stay), then rebuilds the cells. */
    void refreshContent();
    bool isGlobal() const noexcept { return global; }
    Tavrel::Array<DataEntry> const& getRows() const noexcept { return rows; }
    /** The row order in use and its direction. */
    Tavrel::AbstractComparator<DataEntry> const& getComparator() const noexcept { return *comparator; }
    bool isAscending() const noexcept { return ascending; }

    void visibilityChanged() override;
    void resized() override;

    int getNumRows() override { return rows.size(); }
    void paintRowBackground(juce::Graphics& g, int rowNumber, int width, int height, bool rowIsSelected) override;
    void paintCell(juce::Graphics&, int, int, int, int, bool) override {}
    void cellClicked(int, int, juce::MouseEvent const&) override {}
    void backgroundClicked(juce::MouseEvent const&) override {}
    void sortOrderChanged(int newSortColumnId, bool isForwards) override;

    void sliderValueChanged(juce::Slider* slider) override;
    void sliderDragStarted(juce::Slider* slider) override;
    void sliderDragEnded(juce::Slider* slider) override;
    void buttonClicked(juce::Button* button) override;
    void comboBoxChanged(juce::ComboBox*) override {}

protected:
    /** Fills `rows` from the handler's bindings of the table's set (emptied before). */
    virtual void loadRows() = 0;
    /** Runs a learn click (the remove action is common). */
    virtual void startLearning(MidiBindingActionButtonBase const& action) = 0;

    /** Calls `visit(binding, messageType)` for every CC binding of the table's set, then every
        PC binding. */
    template <typename Visit>
    void forEachBinding(Visit&& visit) const;

    juce::Label* makeLabel(juce::String const& text) const;
    MidiBindingActionTextButton* makeLearnButton(DataEntry const& row, int rowNumber);
    MidiBindingActionIconButton* makeRemoveButton(DataEntry const& row, int rowNumber);

    SarvikAudioApplication& application;
    Tavrel::Array<DataEntry> rows;
    Tavrel::AbstractComparator<DataEntry> const* comparator;
    bool ascending = true;
    bool const global;

private:
    void sortRows();
    /** Hands a range slider's value to the handler's binding of the slider's row. */
    void storeRange(MidiValueSlider const& slider);

    std::vector<float> fractions;
    /** The slider being dragged: its value changes are stored when the drag ends. */
    juce::Slider* dragging = nullptr;
};
} // namespace MidiSettingsTableCommons

/** The bindings of host parameters in one set (global or preset): name, message, value range
    and a remove button per binding, in ascending name order. */
class MidiSettingsTableListBox : public MidiSettingsTableCommons::BindingsTable
{
public:
    MidiSettingsTableListBox(SarvikAudioApplication& application, bool global, int width, int height);

    juce::Component* refreshComponentForCell(int rowNumber, int columnId, bool isRowSelected,
                                             juce::Component* existingComponentToUpdate) override;

protected:
    void loadRows() override;
    void startLearning(MidiSettingsTableCommons::MidiBindingActionButtonBase const& action) override;
};

/** The bindings of the special functions. The global table offers an "Assign..." row for each
    of "Preset - Next", "Preset - Previous", "Tuner - Show/Hide" and "Tap Tempo" while it has no
    binding. Sortable by function and by message. */
class MidiSettingsSpecialBindingsTableListBox : public MidiSettingsTableCommons::BindingsTable
{
public:
    MidiSettingsSpecialBindingsTableListBox(SarvikAudioApplication& application, bool global, int width, int height);

    juce::Component* refreshComponentForCell(int rowNumber, int columnId, bool isRowSelected,
                                             juce::Component* existingComponentToUpdate) override;

    /** The content column's text: "bank : preset" for data with both strings, else " -". */
    static juce::String describeContent(Tavrel::Variant const& data);

protected:
    void loadRows() override;
    void startLearning(MidiSettingsTableCommons::MidiBindingActionButtonBase const& action) override;
};

#pragma once

#include "Source/graphics/look_and_feel/IconButtons.h"
#include "Source/graphics/popups/BasePopupComponent.h"
#include "tavrel_core/json/Variant.h"
#include "tavrel_gui_basics/widgets/MultiCheckboxList.h"

/** What the tags pop-up does after storing a preset's tags. */
struct PresetMetafieldsEditorComponentMode
{
    enum Value : int
    {
        /** Stores the tags and tells the listeners, so that the preset is written to its bank file. */
        StoreAndAnnounce = 0,
        /** Only stores the tags in the program. */
        StoreOnly = 1
    };
};

/** The preset tags pop-up (480 × 486 reference units): one to three genres, a playing style, the
    instrument, the pickup and free notes, kept as one object under the preset-scoped metadata key
    "Metafields" with the members "Genre" (array of strings), "Style", "Instrument", "Pickup" and
    "Notes" (strings), always written whole. Genre, style and instrument are mandatory.

    showFor opens it for one preset of the program banks. The pop-up remembers that preset by its
    bank's and its own name, and resolves them again at Save: the tags are stored (and, in the
    announcing mode, the listeners told with the resolved pair of indices as payload) only while
    that preset is still the current program; otherwise, or when the application refuses the value,
    an "Error" box says so, nothing is stored and the pop-up stays open.

    Stored values are read tolerantly: members of the wrong kind are ignored, never read as
    something else, and the older forms (a single genre text, the style names "Hi Gain" and
    "Lo Gain") are brought up to date in the fields only; the stored preset changes only when the
    user saves. Message thread only. */
class PresetMetafieldsEditorComponent : public BasePopupComponent
{
public:
    static constexpr int referenceWidth = 480;
    static constexpr int referenceHeight = 486;
    static constexpr int maximumGenres = 3;

    static char const* getCategory() noexcept
    {
        static char const* const category = "PresetMetafieldsEditorComponent";
        return category;
    }

    /** The tags as the fields show them. */
    struct Tags
    {
        juce::StringArray genres;
        juce::String style, instrument, pickup, notes;
    };

    /** The tags a stored "Metafields" value holds, older forms brought up to date; empty tags for
        null or any value that is not an object, and an empty field for every member of the wrong
        kind (genre entries that are not texts are skipped). */
    static Tags readTags(Tavrel::Variant const& value);
    /** The value as Save writes it: all five members, in order. */
    static Tavrel::Variant writeTags(Tags const& tags);

    static juce::StringArray genreNames();
    static juce::StringArray styleNames();
    static juce::StringArray instrumentNames();
    static juce::StringArray pickupNames();

    PresetMetafieldsEditorComponent(SarvikAudioApplication& application,
                                    PresetMetafieldsEditorComponentMode::Value mode);
    ~PresetMetafieldsEditorComponent() override;

    /** Opens the pop-up for that preset; ignored while it shows or for indices that name no
        preset. The last argument has no effect. */
    void showFor(int bankIndex, int presetIndex, bool saveOnClose);

    /** Marks every missing mandatory field; true when none is missing. */
    bool validateFields();

    void onVisibilityChanged() override;
    void buttonClicked(juce::Button* button) override;
    void comboBoxChanged(juce::ComboBox* comboBox) override;
    void onResize() override;

    PresetMetafieldsEditorComponentMode::Value getMode() const noexcept { return mode; }
    /** The pair the last message carried (bank index, preset index), -1 before the first save. */
    int const* getTarget() const noexcept { return target; }
    juce::String const& getTargetBankName() const noexcept { return targetBank; }
    juce::String const& getTargetPresetName() const noexcept { return targetPreset; }
    /** The fields' tags now. */
    Tags currentTags() const;

    // The controls, for the tests.
    IconButton& getCloseButton() noexcept { return closeButton; }
    MultiCheckboxList& getGenreList() noexcept { return genreList; }
    juce::ComboBox& getStyleBox() noexcept { return styleBox; }
    juce::ComboBox& getInstrumentBox() noexcept { return instrumentBox; }
    juce::ComboBox& getPickupBox() noexcept { return pickupBox; }
    juce::TextEditor& getNotesEditor() noexcept { return notesEditor; }
    juce::TextButton& getSaveButton() noexcept { return saveButton; }
    juce::Label& getGenreLabel() noexcept { return genreLabel; }
    juce::Label& getStyleLabel() noexcept { return styleLabel; }
    juce::Label& getInstrumentLabel() noexcept { return instrumentLabel; }

    static bool isMarked(juce::ComboBox const& box);
    static bool isMarked(MultiCheckboxList const& list);

private:
    void applyGenreRule(juce::String const& text, bool ticked);
    void fillFields();
    void save();
    void showError(juce::String const& message);
    /** The indices of the remembered preset, or false when its bank or it is gone. */
    bool resolveTarget(int& bankIndex, int& presetIndex) const;

    IconButton closeButton;
    PresetMetafieldsEditorComponentMode::Value const mode;
    MultiCheckboxList genreList;
    int target[2] = {-1, -1};
    juce::String targetBank, targetPreset;
    juce::ComboBox instrumentBox, pickupBox;
    juce::TextEditor notesEditor;
    juce::TextButton saveButton;
    juce::Label genreLabel, instrumentLabel, pickupLabel, notesLabel, titleLabel;
    juce::ComboBox styleBox;
    juce::Label styleLabel, mandatoryLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PresetMetafieldsEditorComponent)
};

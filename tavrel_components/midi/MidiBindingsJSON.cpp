/*
 * Converts the bindings of one scope to and from their JSON form, and carries that form to and
 * from disk. Reading goes from file to text to variant to a fresh pair of maps, which is swapped
 * into the caller's only after both arrays have been accepted, so a failed read changes nothing.
 * Writing goes the other way, from maps to variant to text to file. Both directions identify a
 * target by its name, resolved against the prototype program or the special functions, so an index
 * is never stored.
 */
#include "tavrel_components/midi/MidiBindingsJSON.h"

#include "tavrel_components/parameters/ParameterNameIndex.h"
#include "tavrel_components/programs/Program.h"
#include "tavrel_core/files/ReplacingFileOutputStream.h"
#include "tavrel_core/files/Streams.h"
#include "tavrel_core/json/JSONParser.h"
#include "tavrel_core/json/JSONSerializer.h"
#include "tavrel_core/text/NumberText.h"

#include <cmath>
#include <limits>

namespace Tavrel
{

namespace
{
String const ccName("CC");
String const pcName("PC");
String const minName("Min");
String const maxName("Max");
String const dataName("Data");
String const tapName("Tap");

// A NaN would fail both comparisons and come back unchanged; readLimit has already turned such
// values away.
float clampUnit(float value) noexcept
{
    return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
}

/** The number a member name stands for, or -1 when it is not a whole number from 0 to 127. */
int readMessageNumber(String const& name)
{
    char const* const text = name.getCharPointer();
    if (text == nullptr || !Characters::Conversion::isNumber(text))
        return -1;
    // Parsed as a double so that fractions and huge numbers are rejected before the cast: 7.5
    // differs from its floor 7, and 300 fails the range test. The negated range test also catches
    // a NaN.
    double const value = Characters::Conversion::toNumber<double>(text);
    if (!(value >= 0.0 && value <= 127.0) || value != std::floor(value))
        return -1;
    return static_cast<int>(value);
}

/** A number variant as a float; false when it is none or does not fit a float. */
bool readLimit(Variant const& value, float& out)
{
    if (!value.isNumeric())
        return false;
    double const v = value.isInteger() ? static_cast<double>(value.intValue()) : value.doubleValue();
    // The range is checked before narrowing, because converting a double beyond the float range is
    // undefined; 1e39, for instance, exceeds the largest float of about 3.4e38. On failure the
    // output is left untouched.
    if (!std::isfinite(v) || std::fabs(v) > static_cast<double>(std::numeric_limits<float>::max()))
        return false;
    out = static_cast<float>(v);
    return true;
}

/** False at the first invalid element when `refuse` is set (the rest is then not read). */
bool readArray(Array<Variant> const& elements, MidiMessageType::Value kind, ParameterNameIndex const& names,
               MidiBinding::Type::Value scope, MidiBindingMaps& target, bool refuse)
{
    // An element that fails a test either ends the whole read or is skipped, depending on
    // `refuse`. Elements accepted earlier are already in the target by then, which is why the
    // caller passes a temporary one.
    for (int i = 0; i < elements.size(); ++i)
    {
        Variant const& element = elements[i];
        if (!element.isObject())
        {
            if (refuse)
                return false;
            continue;
        }
        NamedVariantSet const& members = element.objectValue();
        if (members.size() == 0)
        {
            if (refuse)
                return false;
            continue;
        }
        // The position matters here: the first member carries both the number and the target. In {
        // "7" : "Output Level", "Min" : 0 } it gives 7 and "Output Level"; with "Min" in first
        // place the name is no number and the element is invalid.
        int const number = readMessageNumber(members.getNameAt(0));
        Variant const& targetName = members.getVariantAt(0);
        if (number < 0 || !targetName.isString())
        {
            if (refuse)
                return false;
            continue;
        }

        // Parameter names are tried first, so a parameter that shares its name with a special
        // function wins.
        int parameterIndex = names.find(targetName.stringValue());
        if (parameterIndex < 0)
            parameterIndex = MidiBinding::getIndex(targetName.stringValue());
        if (parameterIndex < 0)
        {
            if (refuse)
                return false;
            continue;
        }

        // These starting values are no fallback: both limits must be read successfully, or the
        // element is invalid.
        float min = 0.0f;
        float max = 1.0f;
        if (!readLimit(members.get(minName), min) || !readLimit(members.get(maxName), max))
        {
            if (refuse)
                return false;
            continue;
        }

        // Tap counts as on only for a real boolean true; a number or a string here leaves it off
        // without making the element invalid.
        Variant const& tapValue = members.get(tapName);
        bool const tap = tapValue.isBoolean() && tapValue.boolValue();
        if (!tap)
        {
            // Ordinary limits are held to 0 to 1, so -0.5 and 2 become 0 and 1. Tap limits are
            // milliseconds and must skip this, or 500 would shrink to 1. A minimum above the
            // maximum is kept, in either case.
            min = clampUnit(min);
            max = clampUnit(max);
        }
        // When two elements name the same number and target within one array, add keeps the first
        // and drops this one.
        MidiBinding const binding(scope, parameterIndex, kind, number, min, max, members.get(dataName), tap);
        target.add(binding, static_cast<unsigned char>(number));
    }
    return true;
}

void writeMap(MidiBindingMaps::Map const& map, Program const& prototype, Array<Variant>& out)
{
    for (auto const& entry : map)
    {
        // The number is taken from the map key, not from the binding's own field. It is widened
        // first to match the "%u" format, so key 7 becomes the text "7".
        String const numberText = String::valueOf(static_cast<unsigned int>(entry.key), "%u");
        MidiBindingMaps::Bindings const& bindings = entry.value;
        for (int i = 0; i < bindings.size(); ++i)
        {
            MidiBinding const& binding = bindings[i];
            String const name = MidiBindingsJSON::getTargetName(binding.parameterIndex, prototype);
            if (name.isNull())
                continue;
            NamedVariantSet element;
            // This member has to be set first, since readArray looks for the number and the target
            // at position 0.
            element.set(numberText, Variant(name));
            element.set(minName, Variant(static_cast<double>(binding.min)));
            element.set(maxName, Variant(static_cast<double>(binding.max)));
            element.set(dataName, binding.data);
            element.set(tapName, Variant(binding.tap));
            out.add(Variant(element));
        }
    }
}
} // namespace

//======================================================================================================
void MidiBindingMaps::add(MidiBinding const& binding, unsigned char number)
{
    // Whatever kind is not a control change goes into the program change map.
    Map& map = mapFor(binding.messageType);
    if (Bindings* const present = map.getIfPresent(number))
    {
        present->add(binding);
        return;
    }
    Bindings fresh;
    fresh.add(binding);
    map.put(number, fresh);
}

// The returned pointer leads into the map's own entry, so it must not be kept across a change to
// the map.
MidiBindingMaps::Bindings const* MidiBindingMaps::find(Map const& map, unsigned char number) noexcept
{
    // Walks the chain directly rather than through get(): this runs on the reading side and must
    // neither call the map's hooks nor create anything.
    for (auto const* e = map.buckets[map.bucketIndex(number)]; e != nullptr; e = e->next)
    {
        if (e->key == number)
            return &e->value;
    }
    return nullptr;
}

bool MidiBindingMaps::hasBindings(Map const& map, unsigned char number)
{
    // Finding the key is not enough: removing the last binding of a number can leave its entry
    // behind with an empty set.
    Bindings const* const bindings = find(map, number);
    return bindings != nullptr && bindings->size() > 0;
}

//======================================================================================================
String MidiBindingsJSON::getTargetName(int parameterIndex, Program const& prototype)
{
    // Special ids start at 0x10000 (65536) and are tested first, before the index is compared with
    // the parameter count.
    if (MidiBinding::isSpecialParameterId(parameterIndex))
        return MidiBinding::getName(parameterIndex);
    if (parameterIndex >= 0 && parameterIndex < prototype.getNumParameters())
        return prototype.getParameterName(parameterIndex);
    return String::null;
}

void MidiBindingsJSON::write(MidiBindingMaps const& maps, Program const& prototype, Variant& object)
{
    // With nothing to write, the variant is left entirely as it was, not even turned into an
    // object.
    if (maps.cc.isEmpty() && maps.pc.isEmpty())
        return;
    if (!object.isObject())
        object = Variant(Variant::Type::Object);
    if (!maps.cc.isEmpty())
    {
        Array<Variant> elements;
        writeMap(maps.cc, prototype, elements);
        object.objectValue().set(ccName, Variant(elements));
    }
    if (!maps.pc.isEmpty())
    {
        Array<Variant> elements;
        writeMap(maps.pc, prototype, elements);
        object.objectValue().set(pcName, Variant(elements));
    }
}

Result MidiBindingsJSON::read(Variant const& json, Program const& prototype, MidiBinding::Type::Value scope,
                              MidiBindingMaps& target, InvalidElements invalid)
{
    if (!json.isObject())
        return Result::failure("JSON root is not an Object.");
    Variant const& cc = json.objectValue().get(ccName);
    Variant const& pc = json.objectValue().get(pcName);
    // One list is enough; the map of the other kind then ends up empty. An explicit null counts as
    // a list that is not there.
    if (cc.isNull() && pc.isNull())
        return Result::failure("JSON does not contain any CC or PC binding");
    if (!cc.isNull() && !cc.isArray())
        return Result::failure("CC array not valid.");
    if (!pc.isNull() && !pc.isArray())
        return Result::failure("PC array not valid.");
    // The sizes of both arrays are checked before any element is read, so an oversized document
    // costs no further work.
    if (cc.isArray() && cc.arrayValue().size() > maximumElementsPerArray)
        return Result::failure(String("CC array holds more than ") + maximumElementsPerArray + " bindings.");
    if (pc.isArray() && pc.arrayValue().size() > maximumElementsPerArray)
        return Result::failure(String("PC array holds more than ") + maximumElementsPerArray + " bindings.");

    // One index over the prototype's names serves both arrays.
    ParameterNameIndex const names(prototype);
    MidiBindingMaps fresh;
    bool const refuse = invalid == InvalidElements::refuse;
    if (cc.isArray() && !readArray(cc.arrayValue(), MidiMessageType::ControlChange, names, scope, fresh, refuse))
        return Result::failure("CC array holds an invalid binding.");
    if (pc.isArray() && !readArray(pc.arrayValue(), MidiMessageType::ProgramChange, names, scope, fresh, refuse))
        return Result::failure("PC array holds an invalid binding.");

    // The swap replaces both maps at once; the caller's previous bindings end up in the local
    // object and go away with it.
    target.swapWith(fresh);
    return Result::ok();
}

String MidiBindingsJSON::toText(MidiBindingMaps const& maps, Program const& prototype)
{
    Variant root(Variant::Type::Object);
    write(maps, prototype, root);
    // A file of no bindings still names both lists: "{}" is no bindings document to any reader, so
    // an empty table written as that could not be imported again.
    if (root.objectValue().size() == 0)
    {
        root.objectValue().set(ccName, Variant(Array<Variant>()));
        root.objectValue().set(pcName, Variant(Array<Variant>()));
    }
    return JSONSerializer::serialize(root);
}

Result MidiBindingsJSON::writeFile(File const& file, String const& text, char const* failureSuffix)
{
    ReplacingFileOutputStream stream(file, 16384);
    // A string without a character buffer is written as empty text.
    bool const written = stream.write(text.getCharPointer() != nullptr ? text.getCharPointer() : "");
    Result const committed = stream.commit();
    if (written && committed.wasOk())
        return Result::ok();
    String message = String("Error writing file: ") + file.getFullPath();
    if (failureSuffix != nullptr)
        message = message + failureSuffix;
    return Result::failure(message);
}

Result MidiBindingsJSON::readFile(File const& file, Program const& prototype, MidiBinding::Type::Value scope,
                                  MidiBindingMaps& target, InvalidElements invalid)
{
    if (!file.exists())
        return Result::failure(String("File does not exist: ") + file.getFullPath());
    FileInputStream stream(file);
    // The limit is 8388608 bytes; a file of exactly that length is still read.
    if (stream.getTotalLength() > maximumFileSize)
        return Result::failure(String("File is too large for MIDI bindings: ") + file.getFullPath());

    String const text = stream.readEntireStreamAsString();
    Variant root;
    // The form is read only if the text parses. The reader's more detailed messages are replaced
    // by one general message for both kinds of failure.
    if (JSONParser::parse(text, root).failed() || read(root, prototype, scope, target, invalid).failed())
        return Result::failure("The selected file doesn't contain valid MIDI bindings data");
    return Result::ok();
}

} // namespace Tavrel

// Reading and writing a bank-sized JSON document (about 1.5 MB: programs of 992 parameters with
// their metadata, as the bank files hold them), and the cost per string value of reading
// strings with and without escapes.
#include "tavrel_core/json/JSONParser.h"
#include "tavrel_core/json/JSONSerializer.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <string>

#include "tavrel_core/bench/HeapAllocationHooks.h"

namespace
{
using Tavrel::String;
using Tavrel::Variant;

/** One program in the form the banks store: attributes, 992 one-member parameter objects and a
    metadata object with strings, numbers and a nested list. */
Variant makeProgram(int index)
{
    Variant program(Variant::Type::Object);
    // A reference into `program`, valid while that object lives. Each nested value is completed
    // before it is passed to `set`, so the result does not depend on whether `set` copies or
    // shares it.
    auto& members = program.objectValue();
    members.set(String("Model"), Variant("Brevanti Lumo OD"));
    members.set(String("Name"), Variant(String("Preset ") + index));
    members.set(String("Author"), Variant("Factory"));

    Variant attributes(Variant::Type::Object);
    attributes.objectValue().set(String("Read Only"), Variant(index % 3 == 0));
    attributes.objectValue().set(String("Copyable"), Variant(true));
    attributes.objectValue().set(String("Bank"), Variant("Factory Bank"));
    attributes.objectValue().set(String("Version"), Variant(1100));
    members.set(String("Attributes"), attributes);

    Variant parameters(Variant::Type::Array);
    for (int p = 0; p < 992; ++p)
    {
        Variant parameter(Variant::Type::Object);
        // Spreads the values over [0, 1) in steps of one millionth, the same in each run: index 1
        // and p = 10 give 1055209, reduced to 55209, so 0.055209. With 50 programs the largest sum
        // is 104174470, which fits an int.
        double const value = static_cast<double>((index * 7919 + p * 104729) % 1000000) / 1000000.0;
        parameter.objectValue().set(String("Parameter ") + p, Variant(value));
        parameters.arrayValue().add(parameter);
    }
    members.set(String("Parameters"), parameters);

    Variant metadata(Variant::Type::Object);
    for (int k = 0; k < 16; ++k)
        metadata.objectValue().set(String("Key ") + k, Variant(String("Value of key ") + k));
    // The newline, the quotes and the backslashes all need escaping in JSON, so the bank exercises
    // that path in both the writer and the reader.
    metadata.objectValue().set(String("Notes"), Variant("First line\nSecond line with a \"quote\" and C:\\path"));
    Variant slots(Variant::Type::Array);
    // Slots 0, 4, 8, 12 and 16 hold a default-constructed Variant, the other 13 a string.
    for (int s = 0; s < 18; ++s)
        slots.arrayValue().add(Variant(s % 4 == 0 ? Variant() : Variant(String("Module ") + s)));
    metadata.objectValue().set(String("Slots"), slots);
    members.set(String("Metadata"), metadata);
    return program;
}

Variant const& bankDocument()
{
    // Built on first use and kept, so the 50 programs are assembled once for both the parse and
    // the write benchmark.
    static Variant const bank = [] {
        Variant document(Variant::Type::Object);
        document.objectValue().set(String("Name"), Variant("Factory Bank"));
        document.objectValue().set(String("Version"), Variant(1100));
        Variant programs(Variant::Type::Array);
        for (int i = 0; i < 50; ++i)
            programs.arrayValue().add(makeProgram(i));
        document.objectValue().set(String("Programs"), programs);
        return document;
    }();
    return bank;
}

String const& bankText()
{
    // The parser's input is the serializer's own output, so a change in how the serializer formats
    // text also changes what BM_ParseBank measures.
    static String const text = Tavrel::JSONSerializer::serialize(bankDocument());
    return text;
}

void BM_ParseBank(benchmark::State& state)
{
    // Fetched before the loop, because the first call builds and serializes the whole bank.
    String const& text = bankText();
    for (auto _ : state)
    {
        // Declared inside the loop, so each parse starts from an empty value and the time includes
        // destroying the parsed tree.
        Variant document;
        Tavrel::Result const result = Tavrel::JSONParser::parse(text, document);
        if (!result.success)
            state.SkipWithError("the bank text does not parse");
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(state.iterations() * text.getSizeInBytes(false));
    state.counters["document_bytes"] = static_cast<double>(text.getSizeInBytes(false));
}
BENCHMARK(BM_ParseBank)->Unit(benchmark::kMillisecond);

void BM_WriteBank(benchmark::State& state)
{
    Variant const& document = bankDocument();
    long long bytes = 0;
    for (auto _ : state)
    {
        String const text = Tavrel::JSONSerializer::serialize(document);
        // Overwritten in each iteration; the document does not change, so the last size stands for
        // all of them when the throughput is computed.
        bytes = text.getSizeInBytes(false);
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_WriteBank)->Unit(benchmark::kMillisecond);

/** An array of n string values of 64 bytes, with or without one escape each. The reader copies a
    string without escapes once, straight from the text; an escaped one is unescaped once more. */
void parseStrings(benchmark::State& state, bool escaped)
{
    int const count = 10000;
    std::string text = "[";
    for (int i = 0; i < count; ++i)
    {
        text += "\"";
        // The letter changes with i and repeats after 26 strings, so neighbouring values differ.
        text += std::string(60, static_cast<char>('a' + i % 26));
        // Both endings put three characters before the closing quote, so an element takes 66 bytes
        // of text either way and the two benchmarks read equally long documents. The escaped
        // ending decodes to two characters, a quote and q.
        text += escaped ? "\\\"q\"," : "xyz\",";
    }
    text += "]";
    String const document(text);
    long long allocations = 0;
    for (auto _ : state)
    {
        Variant values;
        // Taken after `values` is constructed, so the difference covers the parse call alone.
        long long const before = allocationsSoFar();
        Tavrel::JSONParser::parse(document, values);
        allocations += allocationsSoFar() - before;
        benchmark::DoNotOptimize(values);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(text.size()));
    // The total over all iterations divided by all strings parsed: 20000 allocations in one
    // iteration over 10000 strings would show as 2. Allocations for the array itself are spread
    // over the strings as well.
    state.counters["allocations_per_string"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations() * count));
}

void BM_ParsePlainStrings(benchmark::State& state)
{
    parseStrings(state, false);
}
BENCHMARK(BM_ParsePlainStrings);

// Differs from the plain run only in the ending of each string, so the gap between the two is the
// cost of handling one escape.
void BM_ParseEscapedStrings(benchmark::State& state)
{
    parseStrings(state, true);
}
BENCHMARK(BM_ParseEscapedStrings);
} // namespace

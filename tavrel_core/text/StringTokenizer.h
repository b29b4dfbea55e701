#pragma once

#include "tavrel_core/text/String.h"

namespace Tavrel
{

/** Splits a text at occurrences of a delimiter text, matched as a whole (a delimiter of several
    characters is one delimiter, not a set of characters), at character boundaries. Quotes have
    no special meaning.

    Without returned delimiters the text is first trimmed of leading and trailing delimiters,
    and runs of delimiters yield no empty tokens: "//4//4//" split at "/" gives "4", "4". With
    returned delimiters every occurrence comes out as a token of its own and no token is empty:
    "a/b" gives "a", "/", "b".

    Used once: construct, then hasMoreTokens()/nextToken() until exhausted. */
class StringTokenizer
{
public:
    /** A null text gives a tokenizer without tokens; a null or empty delimiter never splits. */
    StringTokenizer(String const& text, String const& delimiter, bool returnDelimiters);

    /** A one-code-point delimiter whose code point is the character's byte value. */
    StringTokenizer(String const& text, char delimiter, bool returnDelimiters);

    /** Whether the position is before the end of the (trimmed) text. */
    bool hasMoreTokens() const noexcept { return position < text.getLength(); }

    /** The next token, moving past it; the empty string when no token is left. */
    String nextToken();

    /** How many tokens the whole text holds, counted from its start whatever the current
        position; the tokenizer does not change. */
    int countTokens() const noexcept;

private:
    /** Where the token at (codePoint, byte) ends and where the next one starts. */
    struct Step
    {
        long long tokenEndByte;
        long long nextCodePoint;
        long long nextByte;
        bool isDelimiter;
    };
    Step step(long long codePoint, long long byte) const noexcept;

    String text;
    String delimiter;
    long long position = 0;
    bool returnDelimiters;
    long long bytePosition = 0; // byte offset of `position` in the text
};

} // namespace Tavrel

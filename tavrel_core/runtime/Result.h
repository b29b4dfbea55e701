#pragma once

#include "tavrel_core/text/String.h"

namespace Tavrel
{

/** The outcome of a fallible operation. The library reports failures through results and never
    throws for them.

    A success carries the message "OK"; a failure carries the text of what went wrong (the
    operating system's error text for file errors). The code is 0 in every result the library
    builds. Callers read the three fields directly.

    Copies share the message's text buffer, as strings always do. */
class Result
{
public:
    Result(bool succeeded, String const& text, int resultCode = 0) : success(succeeded), code(resultCode), message(text)
    {}

    Result(Result const& other) = default;
    Result(Result&& other) noexcept = default;

    /** Self-assignment changes nothing; the message buffer is shared. */
    Result& operator=(Result const& other) = default;
    Result& operator=(Result&& other) noexcept = default;

    ~Result() = default;

    /** A success: (true, "OK", 0). */
    static Result ok() { return Result(true, okText()); }

    /** A failure with the given text and code 0. */
    static Result failure(String const& text) { return Result(false, text); }

    bool wasOk() const noexcept { return success; }
    bool failed() const noexcept { return !success; }

    /** Success, code 0, message "OK". */
    static Result const OK;
    /** Failure, code 0, message "KO". */
    static Result const KO;

    bool success;
    int code;
    String message;

private:
    static String const& okText();
};

} // namespace Tavrel

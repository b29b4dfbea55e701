#pragma once

#include "tavrel_core/text/String.h"

namespace Tavrel
{

/** An event raised by the application for the host bridge to handle. The bridge only reads its
    text; what an event means is the application's business. */
class Event
{
public:
    Event() = default;
    explicit Event(String eventText) : text(std::move(eventText)) {}

    String const& getText() const noexcept { return text; }

private:
    String text;
};

} // namespace Tavrel

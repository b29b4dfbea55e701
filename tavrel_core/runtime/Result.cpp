#include "tavrel_core/runtime/Result.h"

namespace Tavrel
{

String const& Result::okText()
{
    // Built on first use, so results made by other static initialisers find it ready.
    static String const text("OK");
    return text;
}

Result const Result::OK(true, Result::okText(), 0);
Result const Result::KO(false, String("KO"), 0);

} // namespace Tavrel

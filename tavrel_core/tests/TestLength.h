#pragma once

// How long the long numerical renders of the tests run. The optimised build runs them at full
// length; the sanitizer builds (AddressSanitizer with UndefinedBehaviorSanitizer, unoptimised, and
// ThreadSanitizer) run them on a short input, which shows a memory or thread fault as well, and
// make the same assertions on it. TAVREL_FULL_LENGTH_TESTS=1 in the environment runs them at full
// length there too.

#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TAVREL_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TAVREL_TEST_SANITIZED 1
#endif
#endif
#ifndef TAVREL_TEST_SANITIZED
#define TAVREL_TEST_SANITIZED 0
#endif

namespace TestLength
{

/** Whether this build runs the long renders on their short input. */
inline bool shortRenders()
{
    if (!TAVREL_TEST_SANITIZED)
        return false;
    char const* full = std::getenv("TAVREL_FULL_LENGTH_TESTS");
    return full == nullptr || std::strcmp(full, "1") != 0;
}

/** The full length in the optimised build, the short one in the sanitizer builds. */
template <typename T>
T fullOrShort(T full, T shortened)
{
    return shortRenders() ? shortened : full;
}

} // namespace TestLength

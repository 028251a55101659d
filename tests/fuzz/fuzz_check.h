#pragma once

#include <cstdio>
#include <cstdlib>

// A property a fuzz target holds its parser to. Breaking one is a finding
// like a crash: it aborts, and the driver (libFuzzer or the replay) keeps
// the input.
#define FUZZ_CHECK(condition, what)                                                                                    \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "%s:%d: %s (%s)\n", __FILE__, __LINE__, what, #condition);                            \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (false)

// The one source of the targets that build the tests' precompiled headers;
// CMake needs a translation unit to hang each header on.

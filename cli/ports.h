#pragma once
// `kront-cli ports`: the serial devices present, one a line.

#include <cstdio>

namespace kront {

// Prints each device present as its path, a tab and its readable name (UTF-8) on `out`; a
// note on `err` when there is none. Returns the exit status: 0, or 2 when the list could
// not be written.
int RunPortsCommand(FILE* out, FILE* err);

}  // namespace kront

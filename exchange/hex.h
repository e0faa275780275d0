#pragma once
// Bytes as hexadecimal text, capital digits, two a byte: the reply as the decoding reads it
// ("0603..."), and the byte logs of kront-cli's trace and kront-emu (" 06 03 ..."). No Qt.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kront {

// Appends the `count` bytes at `data` to `out`; with `spaced`, a blank before each byte.
void AppendHex(std::string& out, const uint8_t* data, size_t count, bool spaced);

}  // namespace kront

/*
 * Turns bytes into hexadecimal text with capital digits, two a byte, optionally a blank before
 * each.
 */
#include "hex.h"

namespace kront {

void AppendHex(std::string& out, const uint8_t* data, size_t count, bool spaced) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out.reserve(out.size() + (spaced ? 3 : 2) * count);
  for (size_t k = 0; k < count; ++k) {
    if (spaced) out += ' ';
    // High nibble first: 0x3F gives "3F".
    out += kDigits[data[k] >> 4];
    out += kDigits[data[k] & 0x0F];
  }
}

}  // namespace kront

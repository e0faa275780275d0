#pragma once
// Failures of the exchange and the decoding that reach the host's error box.

#include <stdexcept>

namespace kront {

// A text that is no number where one is needed (the port box, a hex field of a reply).
class ConversionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace kront

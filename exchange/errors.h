#pragma once
// Failures of the exchange and the decoding that reach the host's error box.

#include <stdexcept>
#include <string>

namespace kront {

// A text that is no number where one is needed (the port box, a hex field of a reply). The
// message is the toolkit's English one; a host that speaks another language builds its own
// from the text.
class ConversionError : public std::runtime_error {
 public:
  explicit ConversionError(const std::string& text)
      : std::runtime_error("'" + text + "' is not a valid integer value"), text_(text) {}
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace kront

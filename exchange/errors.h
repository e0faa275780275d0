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

// A port number outside 1 … 255: no such port exists, and a number is never wrapped onto
// another one. The message is English like ConversionError's; a host may build its own from
// the text.
class PortNumberError : public std::runtime_error {
 public:
  explicit PortNumberError(const std::string& text)
      : std::runtime_error("port number " + text + " is outside 1 to 255"), text_(text) {}
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace kront

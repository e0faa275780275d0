// The wording of a failed opening shared by both platforms (open_failure.h).

#include "open_failure.h"

namespace kront::open_failure {

std::string Reason(const std::string& path, const char* phrase, const std::string& system_text,
                   const std::string& hint) {
  std::string text = path + ": " + phrase + " (" + system_text + ").";
  if (!hint.empty()) text += " " + hint;
  return text;
}

}  // namespace kront::open_failure

#include "lesson/Errors.h"

namespace quelvo {

std::string InOutError::MessageFor(int code) {
  switch (code) {
    case 2: return "File not found";
    case 3: return "Invalid filename";
    case 4: return "Too many open files";
    case 5: return "File access denied";
    default: return "I/O error " + std::to_string(code);
  }
}

InOutError::InOutError(int code) : LessonError(MessageFor(code)), code_(code) {}

ConversionError::ConversionError(std::string line)
    : LessonError("'" + line + "' is not a valid integer value"), line_(std::move(line)) {}

std::string ErrorBoxText(const std::string& message) {
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
  return message;
}

}  // namespace quelvo

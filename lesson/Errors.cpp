// SPDX-License-Identifier: GPL-3.0-or-later
#include "lesson/Errors.h"

#include <new>

namespace quelvo {

namespace {

// Turns failures into the texts that an error box shows. Codes and system numbers become messages
// as the exception is constructed; FailureOf catches what a piece of work throws and returns its
// message, and ErrorBoxText adds the closing period separately.
std::string NumberedMessage(int number) { return "I/O error " + std::to_string(number); }

// clang-format off
std::string MessageFor(InOutError::Code code) {
  switch (code) {
    case InOutError::Code::FileNotFound: return "File not found";
    case InOutError::Code::InvalidFilename: return "Invalid filename";
    case InOutError::Code::TooManyOpenFiles: return "Too many open files";
    case InOutError::Code::FileAccessDenied: return "File access denied";
    // Neither has wording of its own, so ReadNotOpen shows as "I/O error 104".
    case InOutError::Code::CloseNotOpen:
    case InOutError::Code::ReadNotOpen: break;
  }
  return NumberedMessage(static_cast<int>(code));
}
// clang-format on

}  // namespace

InOutError::InOutError(Code code) : InOutError(static_cast<int>(code), MessageFor(code)) {}

InOutError InOutError::FromSystem(int error_number) {
  return InOutError(error_number, NumberedMessage(error_number));
}

ConversionError::ConversionError(std::string line)
    : LessonError("'" + line + "' is not a valid integer value"), line_(std::move(line)) {}

std::string ErrorBoxText(const std::string& message) {
  // Without the cast, bytes from 0x80 up would be negative where char is signed and would get no
  // period.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
  return message;
}

std::optional<std::string> FailureOf(const std::function<void()>& work) {
  try {
    work();
  } catch (const LessonError& error) {
    // The message as raised: a conversion error keeps the whole line, NUL bytes included.
    return error.message();
  } catch (const std::bad_alloc&) {
    return "Out of memory";
  } catch (const std::exception& error) {
    // Caught last, since both types above also derive from std::exception.
    return error.what();
  }
  return std::nullopt;
}

}  // namespace quelvo

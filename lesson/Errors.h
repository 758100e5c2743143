// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace quelvo {

// Every failure that reaches an error box is a LessonError (the pictures' too); message() is the text exactly as raised, before
// the box's period rule, and keeps any NUL byte a script line brought in (what() would stop there).
class LessonError : public std::runtime_error {
 public:
  explicit LessonError(const std::string& message) : std::runtime_error(message), message_(message) {}
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

// A failure of the script file. Its number is one of the error box's own codes, or for any other failure
// the operating system's own number, which always shows as "I/O error n": a read that fails with EIO (5)
// after a good open is "I/O error 5", never the text of code 5.
class InOutError : public LessonError {
 public:
  enum class Code : int {
    FileNotFound = 2,
    InvalidFilename = 3,
    TooManyOpenFiles = 4,
    FileAccessDenied = 5,
    CloseNotOpen = 103,
    ReadNotOpen = 104,
  };
  explicit InOutError(Code code);
  static InOutError FromSystem(int error_number);

  // The number the message shows, or the code's number.
  int code() const { return code_; }

 private:
  InOutError(int code, const std::string& message) : LessonError(message), code_(code) {}
  int code_;
};

// A parameter line that is not a valid integer; carries the line exactly as read.
class ConversionError : public LessonError {
 public:
  explicit ConversionError(std::string line);
  const std::string& line() const { return line_; }

 private:
  std::string line_;
};

// A graphics resource that could not be had.
class ResourceError : public LessonError {
 public:
  explicit ResourceError(const std::string& message = "Out of system resources") : LessonError(message) {}
};

// The text an error box shows for a message: a period is added when the message is not empty and its last
// byte lies above '.', so "File not found" gains one while "... value." or "(x)" stay as they are.
std::string ErrorBoxText(const std::string& message);

// Runs `work` as the player runs an event handler: the message of the error that ends it, for the error box
// (a LessonError's message as raised, "Out of memory", or another exception's text), or none.
std::optional<std::string> FailureOf(const std::function<void()>& work);

}  // namespace quelvo

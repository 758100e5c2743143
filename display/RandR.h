// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Reading the server's configuration and applying one, the shared record on the root window and the
// copies' marks: the plan's data to and from RandR. Every call expects errors to be ignored (ErrorsIgnored)
// where the server may refuse.

#include <X11/Xlib.h>

#include <optional>

#include "display/Plan.h"

namespace quelvo::display {

// Xlib's default handler ends the process on any protocol error; a refused change must only fail.
class ErrorsIgnored {
 public:
  ErrorsIgnored();
  ~ErrorsIgnored();
  ErrorsIgnored(const ErrorsIgnored&) = delete;
  ErrorsIgnored& operator=(const ErrorsIgnored&) = delete;

 private:
  XErrorHandler previous_;
};

// No other client changes the screen, or the shared record, between our read and our write.
class ServerGrab {
 public:
  explicit ServerGrab(Display* display);
  ~ServerGrab();
  ServerGrab(const ServerGrab&) = delete;
  ServerGrab& operator=(const ServerGrab&) = delete;

 private:
  Display* display_;
};

bool HasRandR(Display* display, int major, int minor);

// The configuration and what the server offers; RandR 1.0's whole screen when `whole_screen`.
std::optional<ServerState> ReadServer(Display* display, bool whole_screen);

// Takes the server to `target`; true when it then shows it.
bool Apply(Display* display, const Configuration& target);

std::optional<SharedRecord> ReadRecord(Display* display);
void WriteRecord(Display* display, const SharedRecord& record);

// A new mark window of this connection, with a random token; the server destroys it when the
// connection goes, however the copy ends.
CopyId NewCopyMark(Display* display);
void RemoveCopyMark(Display* display, const CopyId& copy);
bool CopyPlays(Display* display, const CopyId& copy);

// `copy` stops playing: the record without it, or, from the last copy, the desktop put back. Nothing
// when the record is not this copy's.
void LeaveRecord(Display* display, const CopyId& copy);

}  // namespace quelvo::display

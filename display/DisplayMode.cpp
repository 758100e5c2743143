// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/DisplayMode.h"

#include <X11/Xlib.h>

#include "display/Guard.h"
#include "display/RandR.h"

namespace quelvo {

using display::ErrorsIgnored;
using Result = SwitchReport::Result;

X11DisplayMode::X11DisplayMode(Display* display, std::string monitor, Protocol protocol)
    : display_(display), monitor_(std::move(monitor)), protocol_(protocol) {}

X11DisplayMode::X11DisplayMode(const std::string& display_name, std::string monitor, Protocol protocol)
    : monitor_(std::move(monitor)), protocol_(protocol) {
  const ErrorsIgnored errors;
  display_ = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
  owns_display_ = display_ != nullptr;
}

X11DisplayMode::~X11DisplayMode() {
  RestoreDisplayMode();
  if (owns_display_) XCloseDisplay(display_);
}

SwitchReport X11DisplayMode::Survey() const {
  SwitchReport report;
  if (!display_) {
    report.result = Result::NoDisplay;
    return report;
  }
  const ErrorsIgnored errors;
  if (!display::HasRandR(display_, 1, 0)) {
    report.result = Result::NoRandR;
    return report;
  }
  // X cannot change the depth of a running server, so a screen of at least 16 bits (which shows 16-bit
  // colours exactly) and an 800 x 600 mode for the monitor are what the request needs.
  if (DefaultDepth(display_, DefaultScreen(display_)) < kPlayerScreenDepth) {
    report.result = Result::TooShallow;
    return report;
  }
  const bool whole_screen = protocol_ == Protocol::RandR1_0 || !display::HasRandR(display_, 1, 2);
  const std::optional<display::ServerState> state = display::ReadServer(display_, whole_screen);
  if (!state) {
    report.result = Result::Refused;
    return report;
  }
  const display::Plan plan = display::PlanSwitch(*state, monitor_);
  report.result = plan.result;
  if (plan.result == Result::Switched && state->fixed_screen_size) report.result = Result::Emulated;
  report.monitor = plan.monitor;
  report.mirrors_left_alone = plan.mirrors_left_alone;
  return report;
}

bool X11DisplayMode::SwitchDisplayMode() {
  if (copy_.window != 0) return false;
  report_ = Survey();
  if (!report_.Shown()) return false;
  const ErrorsIgnored errors;
  const bool whole_screen = protocol_ == Protocol::RandR1_0 || !display::HasRandR(display_, 1, 2);
  const display::CopyId copy = display::NewCopyMark(display_);
  // Told before the change, so no ending can leave it unrecorded; a copy that is not on the record is
  // nothing to the guard.
  display::TellGuard(DisplayString(display_), copy);
  bool switched = false;
  {
    const display::ServerGrab grab(display_);
    // Read again under the grab: the survey's view may be old by now.
    const std::optional<display::ServerState> state = display::ReadServer(display_, whole_screen);
    const display::Plan plan = state ? display::PlanSwitch(*state, monitor_) : display::Plan{};
    if (state && plan.result == Result::Switched) {
      const auto plays = [this](const display::CopyId& other) { return display::CopyPlays(display_, other); };
      display::WriteRecord(display_, display::Joined(display::ReadRecord(display_), plays,
                                                     state->configuration, plan.target, copy));
      copy_ = copy;
      area_ = plan.area;
      switched = display::Apply(display_, plan.target);
    }
  }
  if (!switched) report_.result = Result::Refused;
  if (!switched && copy_.window != 0) {
    RestoreDisplayMode();
  } else if (!switched) {
    display::TellGuard(DisplayString(display_), {});
    display::RemoveCopyMark(display_, copy);
  }
  return switched;
}

bool X11DisplayMode::EmulatedPerClient() const {
  if (!display_ || !display::HasRandR(display_, 1, 2)) return false;
  const ErrorsIgnored errors;
  const std::optional<display::ServerState> state = display::ReadServer(display_, false);
  return state && state->fixed_screen_size;
}

void X11DisplayMode::RestoreDisplayMode() {
  if (copy_.window == 0) return;
  display::LeaveRecord(display_, copy_);
  display::TellGuard(DisplayString(display_), {});
  const ErrorsIgnored errors;
  display::RemoveCopyMark(display_, copy_);
  copy_ = {};
}

}  // namespace quelvo

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "display/Plan.h"

struct _XDisplay;  // Xlib's Display

namespace quelvo {

inline constexpr int kPlayerScreenDepth = 16;

// The temporary full-screen switch to 800 x 600 at 16 bits per pixel that ends the splash.
class DisplayMode {
 public:
  virtual ~DisplayMode() = default;

  // First asks whether the mode can be had, then sets it; false when either step fails. Called once.
  virtual bool SwitchDisplayMode() = 0;

  // Puts back the mode that was in force before the switch; nothing when there was no switch.
  virtual void RestoreDisplayMode() {}

  // After a successful switch: the monitor that was switched, in screen coordinates.
  virtual PlayerArea Area() const { return {}; }

  // What the last request found: whether the player is shown switched, else why not and on which
  // monitor, for a caller that then shows the lesson some other way.
  virtual SwitchReport Report() const { return {}; }

  // After a switch that returned false: true where it was not tried because the player shows better
  // scaled on the monitor as it is (nothing failed, so nothing is to be said about it).
  virtual bool ScaledInstead() const { return false; }
};

// On X11 through RandR: only the monitor that shows the splash is set to 800 x 600 (a CRTC of RandR 1.2;
// the whole screen where the server only has RandR 1.0), with the monitors that mirror it; every other
// monitor stays as it is. The server keeps a mode after the program ends, so the desktop's whole
// configuration (screen size, every CRTC with its rotation and panning, the primary output) is saved
// first and put back on every ending: by RestoreDisplayMode, and by the guard process
// (StartDisplayModeGuard) when the program dies without doing so.
//
// Copies of the program share one saved configuration, kept on the root window with a list of the copies
// playing: it is the one from before the first copy switched, and the last copy to end puts it back (a
// copy that died with its guard plays no more: its X connection is gone). The rules are in Plan.h.
class X11DisplayMode : public DisplayMode {
 public:
  enum class Protocol {
    Best,      // RandR 1.2 or later where the server has it, else 1.0
    RandR1_0,  // the whole-screen size change of RandR 1.0 only
  };

  // The request goes over `display`, which must outlive this object. On Xwayland it must be the
  // connection that owns the program's windows: the mode change is emulated for that client alone, and
  // its full-screen window is then scaled to the monitor. `monitor` names the output to switch (the
  // toolkit's primary screen); empty or unknown: the server's primary output, else the first lit one.
  X11DisplayMode(_XDisplay* display, std::string monitor, Protocol protocol = Protocol::Best);
  // Opens a connection of its own to `display_name` (empty: DISPLAY).
  explicit X11DisplayMode(const std::string& display_name = {}, std::string monitor = {},
                          Protocol protocol = Protocol::Best);
  ~X11DisplayMode() override;

  bool SwitchDisplayMode() override;
  void RestoreDisplayMode() override;
  PlayerArea Area() const override { return area_; }
  SwitchReport Report() const override { return report_; }

  // What a request would find now, changing nothing (result Switched: it would switch).
  SwitchReport Survey() const;

  // True where the server emulates a mode change for the asking client alone (Xwayland): it then scales
  // only the windows that client has on screen when it asks, so the player window must be there first.
  bool EmulatedPerClient() const;

 private:
  _XDisplay* display_ = nullptr;
  bool owns_display_ = false;
  std::string monitor_;
  Protocol protocol_;
  display::CopyId copy_;  // this copy's entry in the shared record while switched; else {}
  PlayerArea area_;
  SwitchReport report_;
};

// A screen with nothing to switch (the offscreen platform): the request succeeds and changes nothing.
class VirtualDisplayMode : public DisplayMode {
 public:
  bool SwitchDisplayMode() override { return true; }
  SwitchReport Report() const override { return {SwitchReport::Result::Switched, {}, {}}; }
};

// No display that can change its mode: the request fails.
class UnavailableDisplayMode : public DisplayMode {
 public:
  bool SwitchDisplayMode() override { return false; }
  SwitchReport Report() const override { return {SwitchReport::Result::NoDisplay, {}, {}}; }
};

// Starts the guard that puts the desktop's configuration back if this process ends without doing so
// itself (a crash, SIGKILL of the process or of its whole process group). The guard is a program of its
// own (quelvo-guard), the first of `guard_programs` that runs; it runs in a session of its own, so what
// kills the program's group or terminal leaves it alone; its own death costs the program nothing (no
// signal, no blocking). Call it before the first switch; threads may be running (the program is not
// forked, the guard program is spawned). Safe to skip, and nothing where none of the programs runs:
// without a guard only abnormal endings leave the mode switched. Returns once the guard program's exec has
// begun: the guard itself is not waited for.
void StartDisplayModeGuard(const std::vector<std::string>& guard_programs);

// Where the running executable's guard program is: where the install puts it, then beside the executable
// (the build tree).
std::vector<std::string> GuardProgramsOfThisExecutable();

}  // namespace quelvo

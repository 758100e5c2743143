#pragma once

#include <memory>
#include <string>

namespace quelvo {

// The temporary full-screen switch to 800 x 600 at 16 bits per pixel that ends the splash.
class DisplayMode {
 public:
  virtual ~DisplayMode() = default;

  // First asks whether the mode can be had, then sets it; false when either step fails. Called once.
  virtual bool SwitchDisplayMode() = 0;

  // Puts back the mode that was in force before the switch; nothing when there was no switch.
  virtual void RestoreDisplayMode() {}
};

inline constexpr int kPlayerScreenWidth = 800;
inline constexpr int kPlayerScreenHeight = 600;
inline constexpr int kPlayerScreenDepth = 16;

// On X11 through RandR. The mode is a setting of the whole X display, which the server keeps after the
// program ends; so the previous mode is put back on every ending: by RestoreDisplayMode on a normal exit,
// and by a guard process (see StartDisplayModeGuard) after a crash or a kill.
class X11DisplayMode : public DisplayMode {
 public:
  // `display_name` empty: the DISPLAY of the environment.
  explicit X11DisplayMode(std::string display_name = {});
  ~X11DisplayMode() override;

  bool SwitchDisplayMode() override;
  void RestoreDisplayMode() override;

 private:
  struct Connection;
  std::unique_ptr<Connection> connection_;
  std::string display_name_;
};

// A screen with nothing to switch (the offscreen platform): the request succeeds and changes nothing.
class VirtualDisplayMode : public DisplayMode {
 public:
  bool SwitchDisplayMode() override { return true; }
};

// No display that can change its mode: the request fails.
class UnavailableDisplayMode : public DisplayMode {
 public:
  bool SwitchDisplayMode() override { return false; }
};

// Forks the guard that puts the previous display mode back if this process ends without doing so itself
// (a crash, SIGKILL). Must run while the process has a single thread, before any toolkit starts. Safe to
// skip: without it only abnormal endings leave the mode switched.
void StartDisplayModeGuard();

}  // namespace quelvo

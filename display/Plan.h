// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The display switch as data: what the server has, what to set for the lesson, the steps that take the
// server from one configuration to another, and the record that copies of the program share. Nothing
// here talks to a server, so every rule is tested without one.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "stage/PlayerScreen.h"

namespace quelvo {

// A rectangle in screen coordinates.
struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  int Right() const { return x + width; }
  int Bottom() const { return y + height; }
  bool operator==(const Rect&) const = default;
};

// Where the player window goes once the mode is switched: the monitor that shows 800 x 600.
struct PlayerArea {
  int x = 0;
  int y = 0;
  int width = kPlayerScreenWidth;
  int height = kPlayerScreenHeight;
};

// What a request for the player's mode found: the player is shown switched, or the caller shows the
// lesson some other way and can say why.
struct SwitchReport {
  enum class Result {
    NotAsked,
    Switched,      // a real mode change
    Emulated,      // Xwayland: the mode is emulated for this client and scaled to the monitor
    NoDisplay,     // no connection to the X server
    NoRandR,       // the server cannot change modes
    TooShallow,    // fewer than 16 bits per pixel
    NoMonitor,     // nothing lit to switch
    NoPlayerMode,  // the monitor lists no 800 x 600 mode
    Refused,       // the server did not take the configuration
  };
  Result result = Result::NotAsked;
  // The monitor the player is for, as it was before the request (zero when there is none).
  Rect monitor;
  // Outputs that show the monitor's picture but list no 800 x 600 mode: left as they are.
  std::vector<std::string> mirrors_left_alone;
  bool Shown() const { return result == Result::Switched || result == Result::Emulated; }
};

namespace display {

using XId = uint32_t;  // RandR's CRTC, output and mode ids are 32 bits on the wire

// RandR's rotation and reflection bits, with the protocol's values.
inline constexpr unsigned kRotate0 = 1;
inline constexpr unsigned kRotate90 = 2;
inline constexpr unsigned kRotate180 = 4;
inline constexpr unsigned kRotate270 = 8;
inline constexpr unsigned kReflectX = 16;
inline constexpr unsigned kReflectY = 32;

// A CRTC's panning (RandR 1.3): the CRTC shows part of a larger area and follows the pointer in it.
// All zero when off.
struct Panning {
  int left = 0, top = 0, width = 0, height = 0;
  int track_left = 0, track_top = 0, track_width = 0, track_height = 0;
  int border_left = 0, border_top = 0, border_right = 0, border_bottom = 0;
  bool On() const { return width > 0 && height > 0; }
  bool operator==(const Panning&) const = default;
};

// One CRTC as RandR 1.2 sets it; mode 0 when it is off.
struct CrtcSetting {
  XId crtc = 0;
  XId mode = 0;
  int x = 0;
  int y = 0;
  unsigned rotation = kRotate0;
  std::vector<XId> outputs;
  Panning panning;
  bool operator==(const CrtcSetting&) const = default;
};

// What the desktop looks like: enough to put it back exactly.
struct Configuration {
  bool whole_screen = false;  // RandR 1.0: only the screen's size and rotation
  int width = 0;
  int height = 0;
  int width_mm = 0;
  int height_mm = 0;
  unsigned rotation = kRotate0;  // RandR 1.0
  XId primary = 0;
  std::vector<CrtcSetting> crtcs;  // every CRTC, lit or not
  bool operator==(const Configuration&) const = default;
};

// The configuration and what the server offers around it.
struct ServerState {
  Configuration configuration;
  struct Output {
    XId id = 0;
    std::string name;
    XId crtc = 0;
    std::vector<XId> modes;
    std::vector<XId> crtcs;  // the CRTCs it can be shown on
  };
  std::vector<Output> outputs;
  struct Mode {
    XId id = 0;
    int width = 0;
    int height = 0;
  };
  std::vector<Mode> modes;
  // RandR 1.0: the whole-screen sizes the server offers, unrotated.
  std::vector<std::pair<int, int>> sizes;
  // Xwayland's screen follows the compositor and refuses a size from a client; its CRTCs take modes,
  // which it emulates for the client that asked.
  bool fixed_screen_size = false;
};

// The configuration for the lesson, or why there is none.
struct Plan {
  SwitchReport::Result result = SwitchReport::Result::NoMonitor;  // Switched when there is a target
  Configuration target;
  PlayerArea area;
  Rect monitor;
  std::vector<std::string> mirrors_left_alone;
};

// The player's configuration: the monitor named `monitor` (else the primary output's, else the first lit
// one) at 800 x 600 in its place, upright and without panning, with every monitor that shows the same
// picture; the others as they are; the screen just big enough for what is lit.
Plan PlanSwitch(const ServerState& state, const std::string& monitor);

// One request to the server.
struct Step {
  enum class Kind {
    SetCrtc,         // `crtc`'s mode, place, rotation and outputs
    SetPanning,      // `crtc`'s panning
    SetScreenSize,   // RandR 1.2: `width` x `height`, `width_mm` x `height_mm`
    SetWholeScreen,  // RandR 1.0: the size `width` x `height` at `rotation`
    SetPrimary,      // `primary`
  };
  Kind kind = Kind::SetCrtc;
  CrtcSetting crtc;
  int width = 0, height = 0, width_mm = 0, height_mm = 0;
  unsigned rotation = kRotate0;
  XId primary = 0;
};

// The requests that take the server from `now` to `target`, in an order the server accepts at every
// step: a CRTC is only set inside the screen as it is then, an output is freed before it moves, panning
// goes off before its CRTC changes and comes back after, and the screen only shrinks around what fits.
std::vector<Step> StepsTo(const ServerState& now, const Configuration& target);

// The server shows `target` (a panning CRTC's place follows the pointer, so it is not compared; nor is
// the size of a screen the server fixes).
bool Matches(const ServerState& now, const Configuration& target);

// A copy of the program that plays: a window of its own connection (gone when the connection goes) and
// a random token beside it, since a window id comes back on another connection or another server.
struct CopyId {
  uint32_t window = 0;
  uint64_t token = 0;
  bool operator==(const CopyId&) const = default;
};

// The record on the root window that all copies share: the copies playing, the desktop from before the
// first of them switched, and what they switched it to.
struct SharedRecord {
  std::vector<CopyId> copies;
  Configuration desktop;
  Configuration switched;
  bool operator==(const SharedRecord&) const = default;
};

// As the 32-bit items of the root window's property; nullopt for anything that is not a whole record
// of this layout.
std::vector<uint32_t> EncodeRecord(const SharedRecord& record);
std::optional<SharedRecord> DecodeRecord(const std::vector<uint32_t>& items);

using StillPlays = std::function<bool(const CopyId&)>;

// The record once `copy` has joined it, about to apply `target` to `now`. A record whose copies all
// ended without putting the desktop back (killed with their guards) keeps its desktop while the screen
// still shows what they switched to; when it does not, the user has arranged the desktop since, and
// the desktop as it is now is the one to come back.
SharedRecord Joined(std::optional<SharedRecord> record, const StillPlays& plays, const Configuration& now,
                    const Configuration& target, const CopyId& copy);

// What `copy` does as it stops playing.
struct Leaving {
  enum class Kind {
    NotOnRecord,  // not this copy's record (another run's, another server's): touch nothing
    Rewrite,      // others still play: write `record` without this copy
    PutBack,      // the last copy: put `record.desktop` back and delete the record
  };
  Kind kind = Kind::NotOnRecord;
  SharedRecord record;
};
Leaving Leave(const std::optional<SharedRecord>& record, const StillPlays& plays, const CopyId& copy);

}  // namespace display
}  // namespace quelvo

// SPDX-License-Identifier: GPL-3.0-or-later
// The display switch's rules without an X server: which configuration the lesson gets on each kind of
// desktop, that the steps to it and back are ones a RandR server takes, and the record copies share.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "display/Plan.h"

namespace quelvo::display {
namespace {

using Result = SwitchReport::Result;

constexpr XId kMode1024 = 0x5e, kMode1280 = 0x60, kMode800 = 0x6d, kMode3840 = 0x70;
// Sizes are those of the upright picture, so code that needs the area on screen swaps them for a
// quarter turn. Lookups use `at`, which throws on an unknown id, so a mode used in a test desktop
// has to be listed here first.
const std::map<XId, std::pair<int, int>> kModeSizes{
    {kMode1024, {1024, 768}}, {kMode1280, {1280, 1024}}, {kMode800, {800, 600}}, {kMode3840, {3840, 2160}}};

// Text for failure messages only. It leaves out the millimetre sizes, the whole-screen flag and
// the screen's own rotation, so two configurations can compare unequal and still print alike.
std::string Describe(const Configuration& c) {
  std::ostringstream out;
  out << "screen " << c.width << "x" << c.height << " primary " << c.primary;
  for (const CrtcSetting& crtc : c.crtcs) {
    out << "\n  crtc " << crtc.crtc << " mode " << crtc.mode << " +" << crtc.x << "+" << crtc.y << " rot "
        << crtc.rotation << " outputs";
    for (XId output : crtc.outputs) out << " " << output;
    if (crtc.panning.On())
      out << " panning " << crtc.panning.width << "x" << crtc.panning.height << "+" << crtc.panning.left
          << "+" << crtc.panning.top;
  }
  return out.str();
}

// A monitor of a test desktop: one output on a CRTC of its own.
struct Monitor {
  std::string name;
  XId mode;
  int x = 0, y = 0;
  unsigned rotation = kRotate0;
  Panning panning = {};
  bool lists_800x600 = true;
};

XId OutputId(size_t index) { return static_cast<XId>(0x41 + index); }
// With up to three monitors the CRTC ids are 0x3f, 0x4f, 0x5f and the spare 0x6f. They meet
// neither the output ids from 0x41 up nor the mode ids above, so an id used in the wrong place
// finds nothing. None is 0, which stands for "off" or "none".
XId CrtcId(size_t index) { return static_cast<XId>(0x3f + index * 0x10); }

// A RandR 1.2 server with `monitors` lit (the first primary unless `primary` names another), one CRTC
// spare, and the screen just big enough.
ServerState Desktop(const std::vector<Monitor>& monitors, size_t primary = 0) {
  ServerState state;
  for (const auto& [id, size] : kModeSizes) state.modes.push_back({id, size.first, size.second});
  Configuration& c = state.configuration;
  // `<=` makes one CRTC more than there are monitors. All start off, with mode 0 and no outputs,
  // and the loop below lights all but the last.
  for (size_t i = 0; i <= monitors.size(); ++i)
    c.crtcs.push_back(CrtcSetting{CrtcId(i), 0, 0, 0, kRotate0, {}, {}});
  // Each output can be driven by any CRTC, the spare included, which leaves a plan free to move a
  // mirror to another one.
  std::vector<XId> all_crtcs;
  for (const CrtcSetting& crtc : c.crtcs) all_crtcs.push_back(crtc.crtc);
  for (size_t i = 0; i < monitors.size(); ++i) {
    const Monitor& m = monitors[i];
    std::vector<XId> modes{kMode1024, kMode1280, kMode3840};
    if (m.lists_800x600) modes.push_back(kMode800);
    state.outputs.push_back({OutputId(i), m.name, CrtcId(i), modes, all_crtcs});
    c.crtcs[i] = CrtcSetting{CrtcId(i), m.mode, m.x, m.y, m.rotation, {OutputId(i)}, m.panning};
    auto [w, h] = kModeSizes.at(m.mode);
    // `w` and `h` are copies, so the swap leaves the table alone. A 1024x768 mode turned by 90 or
    // 270 degrees covers 768x1024.
    if (m.rotation & (kRotate90 | kRotate270)) std::swap(w, h);
    // The screen reaches the farthest edge of a picture or a panning area. A monitor at x 1024
    // panning over 1280 pixels gives 1024 + 1280 = 2304, although its picture ends at 2048.
    // Panning that is off adds 0.
    c.width = std::max({c.width, m.x + w, m.panning.left + m.panning.width});
    c.height = std::max({c.height, m.y + h, m.panning.top + m.panning.height});
  }
  // Multiplying before dividing matters in integers, since 254 / 960 alone is 0. The result is
  // cut, not rounded: 1024 gives 270 and 768 gives 203, the figures the RandR 1.0 test writes out.
  c.width_mm = c.width * 254 / 960;
  c.height_mm = c.height * 254 / 960;
  c.primary = monitors.empty() ? 0 : OutputId(primary);
  return state;
}

// Both outputs of `state` on the first CRTC, the second CRTC off: a mirror the driver drives as one.
ServerState OnOneCrtc(ServerState state) {
  Configuration& c = state.configuration;
  // Needs a desktop of at least two monitors with the same mode and position. The output is taken
  // from the second CRTC before the next line empties it.
  c.crtcs[0].outputs.push_back(c.crtcs[1].outputs[0]);
  c.crtcs[1] = CrtcSetting{c.crtcs[1].crtc, 0, 0, 0, kRotate0, {}, {}};
  // The output's own note of its CRTC has to follow the move, or the two halves of the state would
  // contradict each other.
  state.outputs[1].crtc = c.crtcs[0].crtc;
  return state;
}

// A server that takes requests as a RandR server does: it refuses a CRTC outside the screen, a mode an
// output does not list, an output lit on two CRTCs, a screen size that cuts into a lit CRTC or a panning
// area, and a panning area outside the screen or smaller than its CRTC's picture.
class ModelServer {
 public:
  // The server works on its own copy, so the test's desktop stays as it was for the comparison at
  // the end. Steps change only the configuration; the output list, with the CRTC each output was
  // built on, stays the same.
  explicit ModelServer(ServerState state) : state_(std::move(state)) {}

  const ServerState& state() const { return state_; }

  // Runs `steps`; the refused ones are listed in `refused`.
  void Run(const std::vector<Step>& steps) {
    for (const Step& step : steps) {
      // A refusal does not stop the run: later steps are still tried against the unchanged state,
      // so one misplaced step may bring others down with it.
      if (!Take(step)) refused.push_back(static_cast<int>(step.kind));
    }
  }
  // Kinds of the refused steps as numbers, in order. The list is never cleared, so a check after
  // several runs covers all of them.
  std::vector<int> refused;

 private:
  // The area the picture covers on the screen, with width and height swapped for a quarter turn,
  // or nothing for a CRTC that is off.
  std::optional<Rect> Extent(const CrtcSetting& crtc) const {
    if (crtc.mode == 0) return std::nullopt;
    auto [w, h] = kModeSizes.at(crtc.mode);
    if (crtc.rotation & (kRotate90 | kRotate270)) std::swap(w, h);
    return Rect{crtc.x, crtc.y, w, h};
  }
  bool Inside(const Rect& r, int width, int height) const {
    // Touching the edge counts as inside: a 1024 wide picture at x 1024 fits a screen 2048 wide
    // exactly.
    return r.x >= 0 && r.y >= 0 && r.Right() <= width && r.Bottom() <= height;
  }
  bool FitsScreen(const CrtcSetting& crtc, int width, int height) const {
    const std::optional<Rect> extent = Extent(crtc);
    // A CRTC that is off fits a screen of any size, so it never stands in the way of shrinking.
    if (!extent) return true;
    const Panning& p = crtc.panning;
    return Inside(*extent, width, height) &&
           (!p.On() || Inside(Rect{p.left, p.top, p.width, p.height}, width, height));
  }
  CrtcSetting* Crtc(XId id) {
    for (CrtcSetting& crtc : state_.configuration.crtcs) {
      if (crtc.crtc == id) return &crtc;
    }
    return nullptr;
  }

  // Carries out one step, or returns false. Each check comes before the first assignment of its
  // case, so a refused step leaves the state as it was.
  bool Take(const Step& step) {
    Configuration& c = state_.configuration;
    switch (step.kind) {
      case Step::Kind::SetCrtc: {
        CrtcSetting* crtc = Crtc(step.crtc.crtc);
        if (!crtc || c.whole_screen) return false;
        CrtcSetting next = step.crtc;
        // Setting a CRTC does not touch its panning; that takes a step of its own. The old panning
        // area therefore still counts in the check below and still blocks a smaller screen until
        // it is turned off.
        next.panning = crtc->panning;
        if (next.mode != 0) {
          // The check uses the screen size of this moment, which fixes the order of steps. Going
          // back from 800x600 to 1024x768, the screen has to grow before the CRTC gets its larger
          // mode.
          if (!FitsScreen(next, c.width, c.height) || next.outputs.empty()) return false;
          for (XId id : next.outputs) {
            const auto output = std::find_if(state_.outputs.begin(), state_.outputs.end(),
                                             [id](const auto& o) { return o.id == id; });
            if (output == state_.outputs.end()) return false;
            if (std::find(output->modes.begin(), output->modes.end(), next.mode) == output->modes.end())
              return false;
            // To split a mirror, the shared CRTC must let go of the output before another one
            // lights it. The CRTC being set is skipped, because its old outputs are about to be
            // replaced.
            for (const CrtcSetting& other : c.crtcs) {
              if (other.crtc != next.crtc && other.mode != 0 &&
                  std::find(other.outputs.begin(), other.outputs.end(), id) != other.outputs.end())
                return false;
            }
          }
        } else {
          // Turning a CRTC off clears position, rotation, outputs and panning, whatever the step
          // carried. It then equals an unused CRTC as `Desktop` builds it, which the exact
          // comparison after the put-back relies on.
          next = CrtcSetting{next.crtc, 0, 0, 0, kRotate0, {}, {}};
        }
        *crtc = next;
        return true;
      }
      case Step::Kind::SetPanning: {
        CrtcSetting* crtc = Crtc(step.crtc.crtc);
        if (!crtc) return false;
        const Panning& p = step.crtc.panning;
        if (p.On()) {
          // Panning is measured against the mode set now, not one still to come, and is refused on
          // a CRTC that is off. Turning panning off skips these checks.
          const std::optional<Rect> extent = Extent(*crtc);
          if (!extent || p.width < extent->width || p.height < extent->height ||
              !Inside(Rect{p.left, p.top, p.width, p.height}, c.width, c.height))
            return false;
        }
        crtc->panning = p;
        return true;
      }
      case Step::Kind::SetScreenSize:
        // On a fixed screen even a request for the present size is refused, so a plan for Xwayland
        // must hold no size step at all.
        if (state_.fixed_screen_size || c.whole_screen) return false;
        for (const CrtcSetting& crtc : c.crtcs) {
          // Shrinking has to wait for the CRTCs: 800x600 is refused while one still shows 1024x768
          // or pans over a larger area.
          if (!FitsScreen(crtc, step.width, step.height)) return false;
        }
        c.width = step.width;
        c.height = step.height;
        c.width_mm = step.width_mm;
        c.height_mm = step.height_mm;
        return true;
      case Step::Kind::SetWholeScreen:
        // The size is looked up as listed, without regard to rotation. The millimetre fields are
        // not touched by this step, so they are unchanged when the old size returns.
        if (!c.whole_screen || std::find(state_.sizes.begin(), state_.sizes.end(),
                                         std::pair{step.width, step.height}) == state_.sizes.end())
          return false;
        c.width = step.width;
        c.height = step.height;
        c.rotation = step.rotation;
        return true;
      case Step::Kind::SetPrimary:
        c.primary = step.primary;
        return true;
    }
    return false;
  }

  ServerState state_;
};

// What a test expects of one lit output. The rectangle is the area covered on the screen, after
// rotation.
struct Lit {
  std::string output;
  Rect rect;
  unsigned rotation = kRotate0;
  bool panning = false;
  bool operator==(const Lit&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Lit& lit) {
  return out << lit.output << " " << lit.rect.width << "x" << lit.rect.height << "+" << lit.rect.x << "+"
             << lit.rect.y << " rot " << lit.rotation << (lit.panning ? " panning" : "");
}

// The lit monitors, by output name, as a client would list them.
std::vector<Lit> LitMonitors(const ServerState& state) {
  std::vector<Lit> lit;
  for (const CrtcSetting& crtc : state.configuration.crtcs) {
    if (crtc.mode == 0) continue;
    auto [w, h] = kModeSizes.at(crtc.mode);
    if (crtc.rotation & (kRotate90 | kRotate270)) std::swap(w, h);
    // Two outputs on one CRTC give two entries with the same rectangle, so a mirror looks the same
    // here whether it shares a CRTC or has its own.
    for (XId id : crtc.outputs) {
      for (const auto& output : state.outputs) {
        if (output.id == id)
          lit.push_back({output.name, {crtc.x, crtc.y, w, h}, crtc.rotation, crtc.panning.On()});
      }
    }
  }
  // Sorting by name frees the expected lists from CRTC order, which may change when a mirror moves
  // to another CRTC.
  std::sort(lit.begin(), lit.end(), [](const Lit& a, const Lit& b) { return a.output < b.output; });
  return lit;
}

// The case that uses this puts a 1024x768 picture at 256,256. It ends at 1280,1024, the far corner
// of the area.
const Panning kPanning1280{0, 0, 1280, 1024};

TEST(DisplayPlan, EachDesktopGetsThePlayerWholeAndComesBackExactly) {
  ServerState xwayland = Desktop({{"XWAYLAND0", kMode1024}});
  xwayland.fixed_screen_size = true;
  ServerState none_lit = Desktop({{"DUMMY0", kMode1024}});
  // The CRTC goes off after the screen size was worked out, so the screen stays 1024x768 and the
  // primary still names the dark output.
  none_lit.configuration.crtcs[0] = CrtcSetting{CrtcId(0), 0, 0, 0, kRotate0, {}, {}};

  const struct {
    const char* name;
    ServerState desktop;
    std::string monitor;  // as the toolkit names it
    Result result;
    // For a case that is not switched, this is the untouched desktop.
    std::vector<Lit> during;
    // Checked only after a switch. The screen shrinks as far as the other monitors allow: with the
    // right-hand one switched it ends at 1024 + 800 = 1824, with the left-hand one it stays 2048
    // because its neighbour does not move.
    std::pair<int, int> screen_during;
    // Compared with the plan's area after a switch, otherwise with the plan's monitor. It is an
    // empty rectangle when nothing is lit.
    Rect area;
    // Mirrors that list no 800x600 mode and so keep their own. Their 1024x768 picture also keeps
    // the screen at that size.
    std::vector<std::string> left_alone;
  } cases[] = {
      {"one monitor",
       Desktop({{"DUMMY0", kMode1024}}),
       "",
       Result::Switched,
       {{"DUMMY0", {0, 0, 800, 600}}},
       {800, 600},
       {0, 0, 800, 600},
       {}},
      {"two monitors side by side",
       Desktop({{"DUMMY0", kMode1024}, {"DUMMY1", kMode1024, 1024}}),
       "",
       Result::Switched,
       {{"DUMMY0", {0, 0, 800, 600}}, {"DUMMY1", {1024, 0, 1024, 768}}},
       {2048, 768},
       {0, 0, 800, 600},
       {}},
      {"two monitors, the right-hand one primary",
       Desktop({{"DUMMY0", kMode1024}, {"DUMMY1", kMode1024, 1024}}, 1),
       "",
       Result::Switched,
       {{"DUMMY0", {0, 0, 1024, 768}}, {"DUMMY1", {1024, 0, 800, 600}}},
       {1824, 768},
       {1024, 0, 800, 600},
       {}},
      {"three monitors, the middle one named by the toolkit",
       Desktop({{"DUMMY0", kMode1024}, {"DUMMY1", kMode1024, 1024}, {"DUMMY2", kMode1024, 2048}}),
       "DUMMY1",
       Result::Switched,
       {{"DUMMY0", {0, 0, 1024, 768}}, {"DUMMY1", {1024, 0, 800, 600}}, {"DUMMY2", {2048, 0, 1024, 768}}},
       {3072, 768},
       {1024, 0, 800, 600},
       {}},
      {"a mirrored projector on a CRTC of its own",
       Desktop({{"DUMMY0", kMode1024}, {"DUMMY1", kMode1024}}),
       "",
       Result::Switched,
       {{"DUMMY0", {0, 0, 800, 600}}, {"DUMMY1", {0, 0, 800, 600}}},
       {800, 600},
       {0, 0, 800, 600},
       {}},
      {"a mirrored projector without an 800x600 mode",
       Desktop({{"DUMMY0", kMode1024}, {"DUMMY1", kMode1024, 0, 0, kRotate0, {}, false}}),
       "",
       Result::Switched,
       {{"DUMMY0", {0, 0, 800, 600}}, {"DUMMY1", {0, 0, 1024, 768}}},
       {1024, 768},
       {0, 0, 800, 600},
       {"DUMMY1"}},
      {"a mirror on the same CRTC",
       OnOneCrtc(Desktop({{"DUMMY0", kMode1024}, {"DUMMY1", kMode1024}})),
       "",
       Result::Switched,
       {{"DUMMY0", {0, 0, 800, 600}}, {"DUMMY1", {0, 0, 800, 600}}},
       {800, 600},
       {0, 0, 800, 600},
       {}},
      {"a mirror on the same CRTC without an 800x600 mode: kept on a CRTC of its own",
       OnOneCrtc(Desktop({{"DUMMY0", kMode1024}, {"DUMMY1", kMode1024, 0, 0, kRotate0, {}, false}})),
       "",
       Result::Switched,
       {{"DUMMY0", {0, 0, 800, 600}}, {"DUMMY1", {0, 0, 1024, 768}}},
       {1024, 768},
       {0, 0, 800, 600},
       {"DUMMY1"}},
      {"a monitor turned left (portrait)",
       Desktop({{"DUMMY0", kMode1024, 0, 0, kRotate90}}),
       "",
       Result::Switched,
       {{"DUMMY0", {0, 0, 800, 600}}},
       {800, 600},
       {0, 0, 800, 600},
       {}},
      {"a monitor upside down and mirrored",
       Desktop({{"DUMMY0", kMode1024, 0, 0, kRotate180 | kReflectX}}),
       "",
       Result::Switched,
       {{"DUMMY0", {0, 0, 800, 600}}},
       {800, 600},
       {0, 0, 800, 600},
       {}},
      {"a portrait monitor beside an upright one",
       Desktop({{"DUMMY0", kMode1024}, {"DUMMY1", kMode1024, 1024, 0, kRotate270}}),
       "DUMMY1",
       Result::Switched,
       {{"DUMMY0", {0, 0, 1024, 768}}, {"DUMMY1", {1024, 0, 800, 600}}},
       {1824, 768},
       {1024, 0, 800, 600},
       {}},
      {"panning on the player's monitor, the pointer at its far corner",
       Desktop({{"DUMMY0", kMode1024, 256, 256, kRotate0, kPanning1280}}),
       "",
       Result::Switched,
       {{"DUMMY0", {0, 0, 800, 600}}},
       {800, 600},
       {0, 0, 800, 600},
       {}},
      {"panning on another monitor is left alone",
       Desktop({{"DUMMY0", kMode1024}, {"DUMMY1", kMode1024, 1024, 0, kRotate0, {1024, 0, 1280, 1024}}}),
       "",
       Result::Switched,
       {{"DUMMY0", {0, 0, 800, 600}}, {"DUMMY1", {1024, 0, 1024, 768}, kRotate0, true}},
       {2304, 1024},
       {0, 0, 800, 600},
       {}},
      {"Xwayland: the screen keeps its size",
       xwayland,
       "",
       Result::Switched,
       {{"XWAYLAND0", {0, 0, 800, 600}}},
       {1024, 768},
       {0, 0, 800, 600},
       {}},
      {"no 800x600 mode (a 4K monitor)",
       Desktop({{"DUMMY0", kMode3840, 0, 0, kRotate0, {}, false}}),
       "",
       Result::NoPlayerMode,
       {{"DUMMY0", {0, 0, 3840, 2160}}},
       {3840, 2160},
       {0, 0, 3840, 2160},
       {}},
      {"nothing lit", none_lit, "", Result::NoMonitor, {}, {1024, 768}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Plan plan = PlanSwitch(c.desktop, c.monitor);
    // A wrong result ends the whole test, not just this case, since the checks below depend on it.
    ASSERT_EQ(plan.result, c.result);
    EXPECT_EQ(plan.mirrors_left_alone, c.left_alone);
    ModelServer server(c.desktop);
    if (plan.result != Result::Switched) {
      EXPECT_EQ(plan.monitor, c.area) << "the monitor the lesson would be shown on";
      EXPECT_EQ(LitMonitors(server.state()), c.during);
      continue;
    }
    // The outer parentheses keep the macro from splitting the braces at their commas.
    EXPECT_EQ((Rect{plan.area.x, plan.area.y, plan.area.width, plan.area.height}), c.area);

    server.Run(StepsTo(c.desktop, plan.target));
    EXPECT_EQ(server.refused, std::vector<int>{}) << "kinds of the refused steps";
    EXPECT_TRUE(Matches(server.state(), plan.target)) << Describe(server.state().configuration);
    EXPECT_EQ(LitMonitors(server.state()), c.during);
    EXPECT_EQ(server.state().configuration.width, c.screen_during.first);
    EXPECT_EQ(server.state().configuration.height, c.screen_during.second);

    // The one copy ends: it finds itself on the record and puts the desktop back, exactly.
    const CopyId copy{0x200003, 0x0123456789abcdefULL};
    const SharedRecord record = Joined(
        std::nullopt, [](const CopyId&) { return true; }, c.desktop.configuration, plan.target, copy);
    // The record passes through its 32-bit items first, so the desktop put back is one that was
    // written out and read again. The copy's token is wider than one item, so both halves have to
    // survive.
    const Leaving leaving = Leave(
        DecodeRecord(EncodeRecord(record)), [](const CopyId&) { return true; }, copy);
    ASSERT_EQ(leaving.kind, Leaving::Kind::PutBack);
    // The steps start from what the server shows now, not from the plan's target.
    server.Run(StepsTo(server.state(), leaving.record.desktop));
    EXPECT_EQ(server.refused, std::vector<int>{});
    // Full equality, stricter than the `Matches` used after the switch.
    EXPECT_EQ(server.state().configuration, c.desktop.configuration)
        << "now:\n"
        << Describe(server.state().configuration) << "\nbefore:\n"
        << Describe(c.desktop.configuration);
  }
}

// RandR 1.0 changes only the whole screen, to one of the sizes it lists.
TEST(DisplayPlan, TheWholeScreenOfRandR10) {
  const auto screen = [](unsigned rotation, std::vector<std::pair<int, int>> sizes) {
    ServerState state;
    // Only the whole-screen fields are filled in; there are no CRTCs, outputs or primary.
    state.configuration = Configuration{true, 1024, 768, 270, 203, rotation, 0, {}};
    state.sizes = std::move(sizes);
    return state;
  };
  const struct {
    const char* name;
    ServerState desktop;
    Result result;
  } cases[] = {
      {"upright", screen(kRotate0, {{1024, 768}, {800, 600}}), Result::Switched},
      {"turned left", screen(kRotate90, {{1024, 768}, {800, 600}}), Result::Switched},
      {"no 800x600 size", screen(kRotate0, {{1024, 768}, {640, 480}}), Result::NoPlayerMode},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Plan plan = PlanSwitch(c.desktop, "");
    ASSERT_EQ(plan.result, c.result);
    EXPECT_EQ(plan.monitor, (Rect{0, 0, 1024, 768}));
    if (plan.result != Result::Switched) continue;
    ModelServer server(c.desktop);
    server.Run(StepsTo(c.desktop, plan.target));
    EXPECT_EQ(server.state().configuration.width, 800);
    EXPECT_EQ(server.state().configuration.height, 600);
    // The player's screen is upright even if the desktop was turned, so the way back has to
    // restore the rotation as well as the size.
    EXPECT_EQ(server.state().configuration.rotation, kRotate0);
    server.Run(StepsTo(server.state(), c.desktop.configuration));
    EXPECT_EQ(server.refused, std::vector<int>{});
    EXPECT_EQ(server.state().configuration, c.desktop.configuration);
  }
}

SharedRecord SampleRecord() {
  SharedRecord record;
  // The first token fills both 32-bit halves with different values and the second leaves the upper
  // half zero, so lost or swapped halves show up.
  record.copies = {{0x200003, 0xfedcba9876543210ULL}, {0x400003, 7}};
  // Rotation, an offset and panning with a negative field make the record carry signed values
  // through unsigned items.
  record.desktop =
      Desktop({{"DUMMY0", kMode1024, 256, 256, kRotate90, {0, 0, 1280, 1024, 0, 0, 0, 0, -5, 0, 3, 0}},
               {"DUMMY1", kMode1024, 1024}})
          .configuration;
  // Planned from a one-monitor desktop on purpose different from the one above, so mixing up the
  // two configurations would be noticed.
  record.switched = PlanSwitch(Desktop({{"DUMMY0", kMode1024}}), "").target;
  return record;
}

TEST(DisplayPlan, TheSharedRecordReadsBackAndNothingElseReadsAsOne) {
  const SharedRecord record = SampleRecord();
  const std::vector<uint32_t> items = EncodeRecord(record);
  EXPECT_EQ(DecodeRecord(items), record);

  // Tries each shorter length from the empty list up, so a cut at any item must be noticed.
  for (size_t length = 0; length < items.size(); ++length) {
    SCOPED_TRACE(length);
    EXPECT_FALSE(
        DecodeRecord(std::vector<uint32_t>(items.begin(), items.begin() + static_cast<long>(length))))
        << "a cut record";
  }
  std::vector<uint32_t> longer = items;
  longer.push_back(0);
  EXPECT_FALSE(DecodeRecord(longer)) << "an item too many";
  std::vector<uint32_t> older = items;
  older[0] = 1;  // the layout before copies carried tokens
  EXPECT_FALSE(DecodeRecord(older));
  std::vector<uint32_t> huge = items;
  // The count has to be held against the items present before it is used, and the answer is a
  // plain refusal.
  huge[1] = 0xFFFFFFFF;  // a count of copies far beyond the items there are
  EXPECT_FALSE(DecodeRecord(huge));
}

TEST(DisplayPlan, ACopyJoinsTheRecordOrStartsANewOne) {
  const ServerState before = Desktop({{"DUMMY0", kMode1024}, {"DUMMY1", kMode1024, 1024}});
  const Configuration switched = PlanSwitch(before, "").target;
  // The first monitor now shows 1280x1024 and the second has moved right to 1280, so this matches
  // neither configuration of the existing record.
  ServerState rearranged = Desktop({{"DUMMY0", kMode1280}, {"DUMMY1", kMode1024, 1280}});
  const CopyId earlier{0x200003, 11}, copy{0x400003, 22};
  const SharedRecord existing{{earlier}, before.configuration, switched};
  const struct {
    const char* name;
    std::optional<SharedRecord> record;
    // Two questions decide which desktop is kept: whether a copy on the record still plays and, if
    // none does, whether the screen is still as the record's switch left it.
    bool earlier_plays;
    Configuration now;
    SharedRecord expected;
  } cases[] = {
      {"no record: the desktop as it is",
       std::nullopt,
       false,
       before.configuration,
       {{copy}, before.configuration, switched}},
      {"a copy plays: its desktop is kept",
       existing,
       true,
       switched,
       {{earlier, copy}, before.configuration, switched}},
      {"the copies died with their guards, the screen still theirs: their desktop is kept",
       existing,
       false,
       switched,
       {{copy}, before.configuration, switched}},
      {"the copies died with their guards and the user arranged the desktop since: the new one is kept",
       existing,
       false,
       rearranged.configuration,
       {{copy}, rearranged.configuration, switched}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool plays = c.earlier_plays;
    const SharedRecord joined = Joined(
        c.record, [plays](const CopyId&) { return plays; }, c.now, switched, copy);
    EXPECT_EQ(joined.copies, c.expected.copies);
    EXPECT_TRUE(joined.desktop == c.expected.desktop) << Describe(joined.desktop);
    EXPECT_TRUE(joined.switched == c.expected.switched) << Describe(joined.switched);
  }
}

TEST(DisplayPlan, ACopyThatStopsPutsTheDesktopBackOnlyWhenItIsTheLastOnItsOwnRecord) {
  const SharedRecord record = SampleRecord();
  const CopyId self = record.copies[0], other = record.copies[1];
  const struct {
    const char* name;
    std::optional<SharedRecord> record;
    CopyId copy;
    bool other_plays;
    Leaving::Kind kind;
    std::vector<CopyId> left;
  } cases[] = {
      {"another copy plays", record, self, true, Leaving::Kind::Rewrite, {other}},
      {"the other copy died with its guard", record, self, false, Leaving::Kind::PutBack, {}},
      {"the same window id of another server or run, another token",
       record,
       CopyId{self.window, 99},
       false,
       Leaving::Kind::NotOnRecord,
       {}},
      {"no record (the server went away and a new one has none)",
       std::nullopt,
       self,
       false,
       Leaving::Kind::NotOnRecord,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CopyId leaving_copy = c.copy;
    const bool other_plays = c.other_plays;
    // The leaving copy counts as playing here, as its window still exists at that moment. It must
    // not count itself, or the last copy would never put the desktop back.
    const Leaving leaving = Leave(
        c.record, [&](const CopyId& id) { return id == other ? other_plays : id == leaving_copy; }, c.copy);
    EXPECT_EQ(leaving.kind, c.kind);
    // Without a place on the record there is nothing to write or restore, so the record inside the
    // answer is not looked at.
    if (c.kind == Leaving::Kind::NotOnRecord) continue;
    EXPECT_EQ(leaving.record.copies, c.left);
    EXPECT_TRUE(leaving.record.desktop == record.desktop);
  }
}

// `pkill -9 quelvo` ends a copy and its guard together; the user then arranges the desktop anew. The
// next copy keeps that arrangement, and puts it back at its end.
TEST(DisplayPlan, TheUsersNewDesktopSurvivesARecordLeftByKilledCopies) {
  const ServerState original = Desktop({{"DUMMY0", kMode1024}});
  ModelServer server(original);
  const CopyId killed{0x200003, 1}, next{0x200003, 2};  // the same window id, as on the next run
  const Plan first = PlanSwitch(original, "");
  // The record as the killed copy leaves it: the desktop at 1024x768 and the switched screen at
  // 800x600.
  const SharedRecord left_behind = Joined(
      std::nullopt, [](const CopyId&) { return true; }, original.configuration, first.target, killed);
  server.Run(StepsTo(server.state(), first.target));

  // The user's own change: 1280x1024.
  Configuration users = server.state().configuration;
  users.crtcs[0].mode = kMode1280;
  users.width = 1280;
  users.height = 1024;
  server.Run(StepsTo(server.state(), users));
  ASSERT_TRUE(Matches(server.state(), users));

  // Only the token tells the two runs apart. Comparing window ids alone would take the killed copy
  // for a living one and keep its old desktop.
  const auto plays = [&](const CopyId& id) { return id == next; };
  const Plan second = PlanSwitch(server.state(), "");
  // This has to come before the next switch is run. Now the server shows 1280x1024, which differs
  // from the record's 800x600, so the user's desktop is kept. After the switch it would look like
  // the killed copy's screen, and the old 1024x768 would come back.
  const SharedRecord joined = Joined(left_behind, plays, server.state().configuration, second.target, next);
  server.Run(StepsTo(server.state(), second.target));
  const Leaving leaving = Leave(joined, plays, next);
  ASSERT_EQ(leaving.kind, Leaving::Kind::PutBack);
  server.Run(StepsTo(server.state(), leaving.record.desktop));
  // Covers all four runs, the user's own change included.
  EXPECT_EQ(server.refused, std::vector<int>{});
  EXPECT_TRUE(Matches(server.state(), users)) << Describe(server.state().configuration);
}

}  // namespace
}  // namespace quelvo::display

// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/Plan.h"

#include <algorithm>

namespace quelvo::display {
namespace {

using Result = SwitchReport::Result;

// The pointer leads into `state.modes`, so it holds only while `state` lives unchanged. An id the
// state does not list gives nullptr, which callers must check.
const ServerState::Mode* ModeOf(const ServerState& state, XId id) {
  for (const ServerState::Mode& mode : state.modes) {
    if (mode.id == id) return &mode;
  }
  return nullptr;
}

const ServerState::Output* OutputOf(const ServerState& state, XId id) {
  for (const ServerState::Output& output : state.outputs) {
    if (output.id == id) return &output;
  }
  return nullptr;
}

bool Lists(const ServerState::Output& output, XId mode) {
  return std::find(output.modes.begin(), output.modes.end(), mode) != output.modes.end();
}

// Sides are compared unrotated and exactly, so a 600 x 800 mode does not count; an id the state
// does not know is no player mode either.
bool IsPlayerMode(const ServerState& state, XId id) {
  const ServerState::Mode* mode = ModeOf(state, id);
  return mode && mode->width == kPlayerScreenWidth && mode->height == kPlayerScreenHeight;
}

// The rectangle a lit CRTC covers on the screen (a quarter turn swaps the mode's sides).
std::optional<Rect> ExtentOf(const ServerState& state, const CrtcSetting& crtc) {
  // Empty for a dark CRTC and for a mode missing from the state's list. Example: an 800 x 600 mode
  // at (1920, 0) with kRotate90 covers 1920, 0, 600 x 800.
  if (crtc.mode == 0) return std::nullopt;
  const ServerState::Mode* mode = ModeOf(state, crtc.mode);
  if (!mode) return std::nullopt;
  const bool turned = (crtc.rotation & (kRotate90 | kRotate270)) != 0;
  return Rect{crtc.x, crtc.y, turned ? mode->height : mode->width, turned ? mode->width : mode->height};
}

// What a CRTC needs of the screen: its picture and, while it pans, the whole area it pans over.
Rect Needs(const ServerState& state, const CrtcSetting& crtc) {
  Rect needed = ExtentOf(state, crtc).value_or(Rect{});
  if (crtc.mode != 0 && crtc.panning.On()) {
    const Panning& p = crtc.panning;
    // The far edges are taken before x and y move, because Right() and Bottom() depend on them.
    // Example: a 1024 x 768 picture at (100, 50) panning over 1600 x 1200 from (0, 0) has right =
    // max(1124, 1600) and bottom = max(818, 1200), so it needs 0, 0, 1600 x 1200.
    const int right = std::max(needed.Right(), p.left + p.width);
    const int bottom = std::max(needed.Bottom(), p.top + p.height);
    needed.x = std::min(needed.x, p.left);
    needed.y = std::min(needed.y, p.top);
    needed.width = right - needed.x;
    needed.height = bottom - needed.y;
  }
  return needed;
}

// Only the right and bottom edges are compared, as the screen begins at (0, 0). Touching the edge
// still fits, and a dark CRTC fits any size.
bool Fits(const ServerState& state, const CrtcSetting& crtc, int width, int height) {
  if (crtc.mode == 0) return true;
  const Rect needed = Needs(state, crtc);
  return needed.Right() <= width && needed.Bottom() <= height;
}

// The same picture on the same outputs; a panning CRTC's place follows the pointer.
bool SameCrtc(const CrtcSetting& now, const CrtcSetting& target) {
  // The place is free only while both sides pan alike. Once StepsTo has cleared the panning, x and
  // y count again. A difference in panning alone is not reported here, so callers compare it
  // themselves.
  const bool place_free = target.mode != 0 && target.panning.On() && now.panning == target.panning;
  return now.mode == target.mode && now.rotation == target.rotation && now.outputs == target.outputs &&
         (place_free || (now.x == target.x && now.y == target.y));
}

// The CRTC that shows `monitor`; else the one of the primary output; else the first lit one.
const CrtcSetting* MonitorCrtc(const ServerState& state, const std::string& monitor) {
  // Finds the first output that satisfies `matches` and sits on a lit CRTC; one that is dark or
  // unattached is passed over, which lets the search fall through to the next choice.
  const auto crtc_of_output = [&](auto matches) -> const CrtcSetting* {
    for (const ServerState::Output& output : state.outputs) {
      if (!matches(output) || output.crtc == 0) continue;
      for (const CrtcSetting& crtc : state.configuration.crtcs) {
        if (crtc.crtc == output.crtc && crtc.mode != 0) return &crtc;
      }
    }
    return nullptr;
  };
  if (!monitor.empty()) {
    if (const CrtcSetting* crtc = crtc_of_output([&](const auto& output) { return output.name == monitor; }))
      return crtc;
  }
  const XId primary = state.configuration.primary;
  if (const CrtcSetting* crtc = crtc_of_output([&](const auto& output) { return output.id == primary; }))
    return crtc;
  for (const CrtcSetting& crtc : state.configuration.crtcs) {
    // Like the other results, this points into `state.configuration.crtcs`; PlanSwitch relies on
    // that to work out the CRTC's index.
    if (crtc.mode != 0) return &crtc;
  }
  return nullptr;
}

// An 800 x 600 mode that every one of `outputs` lists, in the first one's order of preference.
std::optional<XId> CommonPlayerMode(const ServerState& state,
                                    const std::vector<const ServerState::Output*>& outputs) {
  // Guards front() below, which must not be called on an empty list.
  if (outputs.empty()) return std::nullopt;
  for (XId id : outputs.front()->modes) {
    if (!IsPlayerMode(state, id)) continue;
    // One CRTC drives all its outputs with a single mode, so the same id must be on every list.
    // Example: if the first output lists player modes 70 and 71 and the second only 71, the answer
    // is 71.
    if (std::all_of(outputs.begin(), outputs.end(), [id](const auto* output) { return Lists(*output, id); }))
      return id;
  }
  return std::nullopt;
}

std::vector<const ServerState::Output*> OutputsOf(const ServerState& state, const CrtcSetting& crtc) {
  std::vector<const ServerState::Output*> outputs;
  for (XId id : crtc.outputs) {
    // Ids the state does not know are dropped, so the result may be shorter than `crtc.outputs`,
    // or empty.
    if (const ServerState::Output* output = OutputOf(state, id)) outputs.push_back(output);
  }
  return outputs;
}

// During the lesson the monitor shows the layout upright, still and whole.
void MakePlayerCrtc(CrtcSetting& crtc, XId mode) {
  // While panning, x and y are wherever the pointer last dragged the picture, so the corner of the
  // panning area serves as the fixed place. This must be read before the panning is cleared below.
  if (crtc.panning.On()) {
    crtc.x = crtc.panning.left;
    crtc.y = crtc.panning.top;
  }
  crtc.mode = mode;
  crtc.rotation = kRotate0;
  crtc.panning = {};
}

// An output of the player's CRTC that lists no mode of the player's goes to a free CRTC it can use,
// showing what it showed. False when there is none.
bool KeepOnFreeCrtc(const ServerState& state, Configuration& target, const CrtcSetting& before,
                    XId output_id) {
  const ServerState::Output* output = OutputOf(state, output_id);
  if (!output) return false;
  for (CrtcSetting& crtc : target.crtcs) {
    const bool usable =
        std::find(output->crtcs.begin(), output->crtcs.end(), crtc.crtc) != output->crtcs.end();
    // Free means dark and without outputs in `target`, not in the state as it was: a CRTC handed
    // to one output by an earlier call is thus not handed out again.
    if (crtc.mode != 0 || !crtc.outputs.empty() || !usable) continue;
    // Mode, place and rotation come from the CRTC before the switch; panning is not carried over.
    crtc = CrtcSetting{crtc.crtc, before.mode, before.x, before.y, before.rotation, {output_id}, {}};
    return true;
  }
  return false;
}

Plan PlanWholeScreen(const ServerState& state) {
  const Configuration& current = state.configuration;
  Plan plan;
  plan.monitor = Rect{0, 0, current.width, current.height};
  const bool offered = std::find(state.sizes.begin(), state.sizes.end(),
                                 std::pair{kPlayerScreenWidth, kPlayerScreenHeight}) != state.sizes.end();
  if (!offered) {
    plan.result = Result::NoPlayerMode;
    return plan;
  }
  plan.result = Result::Switched;
  // Starting from a copy keeps `whole_screen` set, which makes StepsTo and Matches treat the
  // target as a RandR 1.0 one.
  plan.target = current;
  plan.target.width = kPlayerScreenWidth;
  plan.target.height = kPlayerScreenHeight;
  plan.target.rotation = kRotate0;
  return plan;
}

}  // namespace

Plan PlanSwitch(const ServerState& state, const std::string& monitor) {
  const Configuration& current = state.configuration;
  if (current.whole_screen) return PlanWholeScreen(state);
  Plan plan;
  const CrtcSetting* chosen = MonitorCrtc(state, monitor);
  // With no lit CRTC the plan goes back with its initial result and no target.
  if (!chosen) return plan;
  const std::optional<Rect> shown = ExtentOf(state, *chosen);
  if (!shown) return plan;
  plan.monitor = *shown;
  // A panning picture moves with the pointer, so its rectangle is anchored at the panning area's
  // corner, as MakePlayerCrtc does for the player.
  if (chosen->panning.On())
    plan.monitor = Rect{chosen->panning.left, chosen->panning.top, shown->width, shown->height};

  // The mode comes from the output the user looks at (the one asked for, or the primary) where it is on
  // this CRTC; outputs of the same CRTC that lack it keep their picture on a CRTC of their own.
  std::vector<const ServerState::Output*> outputs = OutputsOf(state, *chosen);
  const auto leading = std::find_if(outputs.begin(), outputs.end(), [&](const auto* output) {
    return output->name == monitor || (monitor.empty() && output->id == current.primary);
  });
  // Moves the leading output to the front and keeps the others in order, so [A, B, C] with C
  // leading becomes [C, A, B]. CommonPlayerMode then follows C's preference.
  if (leading != outputs.end()) std::rotate(outputs.begin(), leading, leading + 1);
  std::optional<XId> mode = CommonPlayerMode(state, outputs);
  std::vector<XId> without_mode;
  if (!mode && !outputs.empty()) {
    // No mode suits all, so the front output decides alone. If it lists no player mode, `mode`
    // stays empty and the request ends in NoPlayerMode below.
    mode = CommonPlayerMode(state, {outputs.front()});
    for (const auto* output : outputs) {
      if (mode && !Lists(*output, *mode)) without_mode.push_back(output->id);
    }
  }
  if (!mode) {
    plan.result = Result::NoPlayerMode;
    return plan;
  }

  Configuration target = current;
  // `chosen` points into `current.crtcs`, and `target` is a copy with the same order, so one index
  // serves both. `player` stays valid because target.crtcs is never resized, and `chosen` still
  // shows the setting from before the switch.
  const auto index = static_cast<size_t>(chosen - current.crtcs.data());
  CrtcSetting& player = target.crtcs[index];
  MakePlayerCrtc(player, *mode);
  for (XId output : without_mode) {
    std::erase(player.outputs, output);
    // One output that finds no free CRTC gives up the whole switch; `plan.target` has not been
    // filled at that point.
    if (!KeepOnFreeCrtc(state, target, *chosen, output)) {
      plan.result = Result::NoPlayerMode;
      return plan;
    }
    if (const ServerState::Output* left = OutputOf(state, output))
      plan.mirrors_left_alone.push_back(left->name);
  }

  // A monitor that shows the same part of the screen (a mirrored projector) shows the player whole too.
  for (size_t i = 0; i < current.crtcs.size(); ++i) {
    const CrtcSetting& other = current.crtcs[i];
    // Only an identical rectangle counts as a mirror; a partial overlap is left as it is. The loop
    // reads `current`, so a CRTC that KeepOnFreeCrtc has just lit is still dark here and is
    // skipped.
    if (i == index || other.mode == 0 || ExtentOf(state, other) != shown) continue;
    if (const std::optional<XId> its_mode = CommonPlayerMode(state, OutputsOf(state, other))) {
      MakePlayerCrtc(target.crtcs[i], *its_mode);
      // The mirror may have had panning of its own, which would have moved it to another corner,
      // so it takes the player's place.
      target.crtcs[i].x = player.x;
      target.crtcs[i].y = player.y;
    } else {
      // A mirror without a player mode keeps its setting and is only named in the plan.
      for (const auto* output : OutputsOf(state, other)) plan.mirrors_left_alone.push_back(output->name);
    }
  }

  const std::optional<Rect> extent = ExtentOf(state, player);
  if (!extent) return plan;
  plan.area = PlayerArea{extent->x, extent->y, extent->width, extent->height};
  if (!state.fixed_screen_size) {
    // The screen becomes just large enough for every lit CRTC, and none is moved. Example: two
    // 1920 x 1080 monitors side by side, the right one switched, need max(1920, 1920 + 800) = 2720
    // by max(1080, 600) = 1080.
    int width = 0, height = 0;
    for (const CrtcSetting& crtc : target.crtcs) {
      if (crtc.mode == 0) continue;
      const Rect needed = Needs(state, crtc);
      width = std::max(width, needed.Right());
      height = std::max(height, needed.Bottom());
    }
    // The physical size keeps the screen's pixel density.
    if (current.width > 0) target.width_mm = current.width_mm * width / current.width;
    // Multiplying first keeps the precision of the integer division: 1016 mm on 3840 pixels cut to
    // 2720 gives 719 mm. A zero size would divide by zero, so the old millimetres then stay.
    if (current.height > 0) target.height_mm = current.height_mm * height / current.height;
    target.width = width;
    target.height = height;
  }
  plan.target = std::move(target);
  plan.result = Result::Switched;
  return plan;
}

// Orders the changes so that each lit CRTC lies inside the screen after every step: RandR refuses
// a CRTC beyond the screen's edge and a screen too small for its CRTCs. CRTCs that already suit
// the target get no step, so the list is empty when nothing differs.
std::vector<Step> StepsTo(const ServerState& now, const Configuration& target) {
  std::vector<Step> steps;
  if (target.whole_screen) {
    if (!Matches(now, target)) {
      Step step;
      step.kind = Step::Kind::SetWholeScreen;
      step.width = target.width;
      step.height = target.height;
      step.rotation = target.rotation;
      steps.push_back(step);
    }
    return steps;
  }
  // The server as the steps so far leave it.
  std::vector<CrtcSetting> crtcs = now.configuration.crtcs;
  int width = now.configuration.width, height = now.configuration.height;
  // Looks up by id, not by position. A CRTC the target does not name gives nullptr and is left
  // alone, unless it sticks out of the new screen size.
  const auto wanted = [&](const CrtcSetting& crtc) -> const CrtcSetting* {
    for (const CrtcSetting& setting : target.crtcs) {
      if (setting.crtc == crtc.crtc) return &setting;
    }
    return nullptr;
  };
  const auto set_panning = [&](CrtcSetting& crtc, const Panning& panning) {
    Step step;
    step.kind = Step::Kind::SetPanning;
    step.crtc = crtc;
    step.crtc.panning = panning;
    steps.push_back(step);
    crtc.panning = panning;
  };
  const auto set_crtc = [&](CrtcSetting& crtc, CrtcSetting setting) {
    // Setting a CRTC does not touch its panning, which has steps of its own, so the tracked value
    // is carried over whatever `setting` says.
    setting.panning = crtc.panning;
    Step step;
    step.crtc = setting;
    steps.push_back(step);
    crtc = setting;
  };
  const auto turn_off = [&](CrtcSetting& crtc) {
    // Panning goes first, since set_crtc would otherwise carry it over to the dark CRTC.
    if (crtc.panning.On()) set_panning(crtc, {});
    set_crtc(crtc, CrtcSetting{crtc.crtc, 0, 0, 0, kRotate0, {}, {}});
  };
  const auto changes = [&](const CrtcSetting& crtc) {
    const CrtcSetting* setting = wanted(crtc);
    return setting && !SameCrtc(crtc, *setting);
  };

  // Panning is lifted wherever the CRTC or its panning will change, so that the old area does not
  // constrain the steps that follow.
  for (CrtcSetting& crtc : crtcs) {
    const CrtcSetting* setting = wanted(crtc);
    if (setting && crtc.panning.On() && !(crtc.panning == setting->panning && SameCrtc(crtc, *setting)))
      set_panning(crtc, {});
  }
  // Releases outputs before another CRTC takes them, as when KeepOnFreeCrtc moved one. changes()
  // is asked first, which makes wanted() non-null in the rest of the condition.
  for (CrtcSetting& crtc : crtcs) {
    if (changes(crtc) && crtc.mode != 0 && crtc.outputs != wanted(crtc)->outputs) turn_off(crtc);
  }
  // Settings that fit the present screen go in before it is resized. From 1920 x 1080 to 800 x 600
  // the CRTC shrinks here and the screen after it; on the way back the larger mode does not fit
  // yet and waits for the last pass.
  for (CrtcSetting& crtc : crtcs) {
    if (changes(crtc) && Fits(now, *wanted(crtc), width, height)) set_crtc(crtc, *wanted(crtc));
  }
  if (!now.fixed_screen_size && (width != target.width || height != target.height)) {
    for (CrtcSetting& crtc : crtcs) {
      // Catches CRTCs that fit neither way round: turning 1920 x 1080 into 1080 x 1920, the new
      // picture is too tall for the old screen and the old one too wide for the new, so the CRTC
      // goes dark until the size is set.
      if (!Fits(now, crtc, target.width, target.height)) turn_off(crtc);
    }
    Step step;
    step.kind = Step::Kind::SetScreenSize;
    step.width = width = target.width;
    step.height = height = target.height;
    step.width_mm = target.width_mm;
    step.height_mm = target.height_mm;
    steps.push_back(step);
  }
  // Sets what had to wait for the new size and what was turned off on the way.
  for (CrtcSetting& crtc : crtcs) {
    if (changes(crtc)) set_crtc(crtc, *wanted(crtc));
  }
  // Panning comes after the size and the modes, because its area must lie within the final screen.
  // Panning that the target lacks was already lifted in the first pass.
  for (CrtcSetting& crtc : crtcs) {
    const CrtcSetting* setting = wanted(crtc);
    if (setting && setting->panning.On() && !(crtc.panning == setting->panning))
      set_panning(crtc, setting->panning);
  }
  if (target.primary != now.configuration.primary) {
    Step step;
    step.kind = Step::Kind::SetPrimary;
    step.primary = target.primary;
    steps.push_back(step);
  }
  return steps;
}

// CRTCs are compared position by position, so both lists must have the same order. Physical sizes
// are not compared, and a server with a fixed screen size is not held to the target's size.
bool Matches(const ServerState& now, const Configuration& target) {
  const Configuration& current = now.configuration;
  if (!now.fixed_screen_size && (current.width != target.width || current.height != target.height))
    return false;
  if (target.whole_screen) return current.rotation == target.rotation;
  if (current.primary != target.primary || current.crtcs.size() != target.crtcs.size()) return false;
  for (size_t i = 0; i < target.crtcs.size(); ++i) {
    const CrtcSetting& a = current.crtcs[i];
    const CrtcSetting& b = target.crtcs[i];
    if (a.crtc != b.crtc || !SameCrtc(a, b) || !(a.panning == b.panning)) return false;
  }
  return true;
}

namespace {

// The record's layout; a record of any other is not ours to read.
constexpr uint32_t kRecordLayout = 2;

// Writes 8 items, then 18 for each CRTC followed by its outputs: one CRTC with one output makes 8
// + 18 + 1 = 27. DecodeConfiguration reads the same order, so a change here needs the same change
// there and a new kRecordLayout.
void EncodeConfiguration(const Configuration& c, std::vector<uint32_t>& items) {
  const auto put = [&items](long long value) { items.push_back(static_cast<uint32_t>(value)); };
  for (long long value : {static_cast<long long>(c.whole_screen), static_cast<long long>(c.width),
                          static_cast<long long>(c.height), static_cast<long long>(c.width_mm),
                          static_cast<long long>(c.height_mm), static_cast<long long>(c.rotation),
                          static_cast<long long>(c.primary), static_cast<long long>(c.crtcs.size())}) {
    put(value);
  }
  for (const CrtcSetting& crtc : c.crtcs) {
    const Panning& p = crtc.panning;
    for (long long value :
         {static_cast<long long>(crtc.crtc), static_cast<long long>(crtc.mode),
          static_cast<long long>(crtc.x), static_cast<long long>(crtc.y),
          static_cast<long long>(crtc.rotation), static_cast<long long>(p.left),
          static_cast<long long>(p.top), static_cast<long long>(p.width), static_cast<long long>(p.height),
          static_cast<long long>(p.track_left), static_cast<long long>(p.track_top),
          static_cast<long long>(p.track_width), static_cast<long long>(p.track_height),
          static_cast<long long>(p.border_left), static_cast<long long>(p.border_top),
          static_cast<long long>(p.border_right), static_cast<long long>(p.border_bottom),
          static_cast<long long>(crtc.outputs.size())}) {
      put(value);
    }
    for (XId output : crtc.outputs) put(output);
  }
}

// Reads items in order; any read past the end, or a count larger than what is left, spoils the whole.
class ItemReader {
 public:
  explicit ItemReader(const std::vector<uint32_t>& items) : items_(items) {}
  // Past the end it returns 0 and marks the reader spoiled, so decoding can run on without checks
  // and ask Whole() once at the end.
  uint32_t Id() {
    if (next_ >= items_.size()) {
      complete_ = false;
      return 0;
    }
    return items_[next_++];
  }
  // The signed cast undoes the wrap made when encoding: -1 is stored as 0xFFFFFFFF and comes back
  // as -1.
  int Int() { return static_cast<int32_t>(Id()); }
  size_t Count(size_t item_size) {
    const size_t count = Id();
    // `item_size` is the least number of items one element takes. A count of 5 at 3 items each
    // with 10 left spoils the reader and returns 0, so a bad count cannot start a long loop.
    if (count * item_size > items_.size() - std::min(next_, items_.size())) complete_ = false;
    return complete_ ? count : 0;
  }
  // Leftover items fail too, not just missing ones.
  bool Whole() const { return complete_ && next_ == items_.size(); }

 private:
  const std::vector<uint32_t>& items_;
  size_t next_ = 0;
  bool complete_ = true;
};

Configuration DecodeConfiguration(ItemReader& in) {
  Configuration c;
  c.whole_screen = in.Id() != 0;
  c.width = in.Int();
  c.height = in.Int();
  c.width_mm = in.Int();
  c.height_mm = in.Int();
  c.rotation = in.Id();
  c.primary = in.Id();
  // 18 is the fixed part of a CRTC in EncodeConfiguration, its output count included; the two must
  // change together.
  const size_t crtcs = in.Count(18);
  for (size_t i = 0; i < crtcs; ++i) {
    CrtcSetting crtc;
    crtc.crtc = in.Id();
    crtc.mode = in.Id();
    crtc.x = in.Int();
    crtc.y = in.Int();
    crtc.rotation = in.Id();
    Panning& p = crtc.panning;
    for (int* field : {&p.left, &p.top, &p.width, &p.height, &p.track_left, &p.track_top, &p.track_width,
                       &p.track_height, &p.border_left, &p.border_top, &p.border_right, &p.border_bottom}) {
      *field = in.Int();
    }
    const size_t outputs = in.Count(1);
    for (size_t j = 0; j < outputs; ++j) crtc.outputs.push_back(in.Id());
    c.crtcs.push_back(std::move(crtc));
  }
  return c;
}

}  // namespace

std::vector<uint32_t> EncodeRecord(const SharedRecord& record) {
  std::vector<uint32_t> items{kRecordLayout, static_cast<uint32_t>(record.copies.size())};
  for (const CopyId& copy : record.copies) {
    items.push_back(copy.window);
    // The 64-bit token is split high half first: 0x0000000100000002 becomes 1, then 2.
    items.push_back(static_cast<uint32_t>(copy.token >> 32));
    items.push_back(static_cast<uint32_t>(copy.token));
  }
  EncodeConfiguration(record.desktop, items);
  EncodeConfiguration(record.switched, items);
  return items;
}

std::optional<SharedRecord> DecodeRecord(const std::vector<uint32_t>& items) {
  ItemReader in(items);
  // An empty list reads as 0 here and is refused like a foreign layout.
  if (in.Id() != kRecordLayout) return std::nullopt;
  SharedRecord record;
  const size_t copies = in.Count(3);
  for (size_t i = 0; i < copies; ++i) {
    CopyId copy;
    copy.window = in.Id();
    // The high half is read in a statement of its own, because C++ does not fix the order in which
    // the two operands of | are evaluated.
    const uint64_t high = in.Id();
    copy.token = high << 32 | in.Id();
    record.copies.push_back(copy);
  }
  record.desktop = DecodeConfiguration(in);
  record.switched = DecodeConfiguration(in);
  // Until this check the values may be zeros from reads past the end, so nothing decoded is used
  // before it.
  if (!in.Whole()) return std::nullopt;
  return record;
}

SharedRecord Joined(std::optional<SharedRecord> record, const StillPlays& plays, const Configuration& now,
                    const Configuration& target, const CopyId& copy) {
  if (record) {
    std::erase_if(record->copies, [&plays](const CopyId& other) { return !plays(other); });
    ServerState shown;
    shown.configuration = now;
    // With copies still playing, or the switched mode left behind by dead ones, `now` is not the
    // user's desktop, so the saved one is kept. Example: a copy saves 1920 x 1080, switches to 800
    // x 600 and dies; the next joins that record and 1920 x 1080 is still what gets put back.
    if (!record->copies.empty() || Matches(shown, record->switched)) {
      record->copies.push_back(copy);
      return *record;
    }
  }
  // No usable record: what the server shows now is the desktop to return to, and `copy` is the
  // first on the list.
  return SharedRecord{{copy}, now, target};
}

Leaving Leave(const std::optional<SharedRecord>& record, const StillPlays& plays, const CopyId& copy) {
  Leaving leaving;
  // A copy that is not on the record changes nothing, so leaving twice has no further effect.
  if (!record || std::find(record->copies.begin(), record->copies.end(), copy) == record->copies.end())
    return leaving;
  leaving.record = *record;
  // The leaving copy is removed whatever `plays` would say of it; the others stay only if they
  // still play.
  std::erase(leaving.record.copies, copy);
  std::erase_if(leaving.record.copies, [&plays](const CopyId& other) { return !plays(other); });
  // The last one out puts the desktop back; otherwise the record is only rewritten, without the
  // copies that are gone.
  leaving.kind = leaving.record.copies.empty() ? Leaving::Kind::PutBack : Leaving::Kind::Rewrite;
  return leaving;
}

}  // namespace quelvo::display

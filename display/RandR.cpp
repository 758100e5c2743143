// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/RandR.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>
#include <sys/random.h>

#include <random>
#include <string>
#include <vector>

#include "display/XProperty.h"

namespace quelvo::display {

// Moves the plan's data to and from an X server through Xlib and Xrandr, and keeps the record and
// marks that copies of the program share. ReadServer turns the server's answers into a
// ServerState; Apply passes one to StepsTo, sends the steps through Perform and reads the state
// again to learn whether they took. ReadRecord and WriteRecord carry the shared record as a
// root-window property, while NewCopyMark and CopyPlays tell whether a copy listed there still has
// its window. LeaveRecord joins both halves under a server grab, so the record it read is still
// current when it rewrites or deletes it.
static_assert(kRotate0 == RR_Rotate_0 && kRotate90 == RR_Rotate_90 && kRotate180 == RR_Rotate_180 &&
              kRotate270 == RR_Rotate_270 && kReflectX == RR_Reflect_X && kReflectY == RR_Reflect_Y);

namespace {

// Xlib discards the return value. With the event swallowed, a failure shows only in a null result
// or in the state read back.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// The root-window property that all copies share (INTEGER, format 32), and the mark on each copy's window.
constexpr const char* kRecordProperty = "_QUELVO_DESKTOP";
constexpr const char* kCopyProperty = "_QUELVO_COPY";

// The size of the root window as the server has it now (Xlib's cached one may be stale on a connection
// whose events the toolkit reads), with the physical size and the sizes RandR 1.0 offers.
bool ReadScreen(Display* display, ServerState& state) {
  Configuration& configuration = state.configuration;
  Window root_return;
  int x, y;
  unsigned width, height, border, depth;
  if (!XGetGeometry(display, DefaultRootWindow(display), &root_return, &x, &y, &width, &height, &border,
                    &depth)) {
    return false;
  }
  configuration.width = static_cast<int>(width);
  configuration.height = static_cast<int>(height);
  XRRScreenConfiguration* info = XRRGetScreenInfo(display, DefaultRootWindow(display));
  // The width and height are filled in by now, but a false return makes ReadServer give up the
  // whole state.
  if (!info) return false;
  Rotation rotation = RR_Rotate_0;
  const SizeID current = XRRConfigCurrentConfiguration(info, &rotation);
  int count = 0;
  const XRRScreenSize* sizes = XRRConfigSizes(info, &count);
  for (int i = 0; i < count; ++i) state.sizes.emplace_back(sizes[i].width, sizes[i].height);
  // The index is checked against the list before it is used; when it is out of range the
  // millimetre sizes stay 0.
  if (current < count) {
    configuration.width_mm = sizes[current].mwidth;
    configuration.height_mm = sizes[current].mheight;
  }
  configuration.rotation = rotation;
  XRRFreeScreenConfigInfo(info);
  return true;
}

// When the server gives no panning the result stays all zero, which On() reads as off.
Panning PanningOf(Display* display, XRRScreenResources* resources, RRCrtc crtc) {
  Panning panning;
  if (XRRPanning* p = XRRGetPanning(display, resources, crtc)) {
    // Xrandr holds these eight values as unsigned, and braces refuse an implicit narrowing to int;
    // the borders are int already.
    const auto i = [](unsigned value) { return static_cast<int>(value); };
    panning = Panning{i(p->left),       i(p->top),       i(p->width),       i(p->height),
                      i(p->track_left), i(p->track_top), i(p->track_width), i(p->track_height),
                      p->border_left,   p->border_top,   p->border_right,   p->border_bottom};
    XRRFreePanning(p);
  }
  return panning;
}

// Xlib keeps ids in unsigned long, but they are 32 bits on the wire, so the cast loses nothing.
// With a count of 0 the pointer is not touched.
std::vector<XId> Ids(const unsigned long* ids, int count) {
  std::vector<XId> result;
  for (int i = 0; i < count; ++i) result.push_back(static_cast<XId>(ids[i]));
  return result;
}

// RandR 1.0 names a size by its index in the server's list, so the step's width and height are
// looked up in a list read just now. Without a match nothing is sent, and the initial
// RRSetConfigFailed makes the result false.
bool SetWholeScreen(Display* display, const Step& step) {
  const Window root = DefaultRootWindow(display);
  XRRScreenConfiguration* info = XRRGetScreenInfo(display, root);
  if (!info) return false;
  int count = 0;
  const XRRScreenSize* sizes = XRRConfigSizes(info, &count);
  Status status = RRSetConfigFailed;
  for (int i = 0; i < count; ++i) {
    if (sizes[i].width == step.width && sizes[i].height == step.height) {
      // A plain cast is enough for the rotation because the assertion at the top ties our
      // constants to RandR's bits.
      status = XRRSetScreenConfig(display, info, root, i, static_cast<Rotation>(step.rotation), CurrentTime);
      break;
    }
  }
  XRRFreeScreenConfigInfo(info);
  XSync(display, False);
  return status == RRSetConfigSuccess;
}

// One step of a plan; the server's refusal shows in the configuration read afterwards.
void Perform(Display* display, XRRScreenResources*& resources, const Step& step) {
  const Window root = DefaultRootWindow(display);
  switch (step.kind) {
    case Step::Kind::SetCrtc: {
      // Copied because Xrandr takes an array of unsigned long, while the plan keeps 32-bit ids.
      std::vector<RROutput> outputs(step.crtc.outputs.begin(), step.crtc.outputs.end());
      // Mode 0 with no outputs, passed as a null pointer and a count of 0, switches the CRTC off.
      XRRSetCrtcConfig(display, resources, step.crtc.crtc, CurrentTime, step.crtc.x, step.crtc.y,
                       step.crtc.mode, static_cast<Rotation>(step.crtc.rotation),
                       outputs.empty() ? nullptr : outputs.data(), static_cast<int>(outputs.size()));
      break;
    }
    case Step::Kind::SetPanning: {
      const Panning& p = step.crtc.panning;
      // A panning of all zeros is the request that turns panning off.
      XRRPanning panning{CurrentTime,
                         static_cast<unsigned>(p.left),
                         static_cast<unsigned>(p.top),
                         static_cast<unsigned>(p.width),
                         static_cast<unsigned>(p.height),
                         static_cast<unsigned>(p.track_left),
                         static_cast<unsigned>(p.track_top),
                         static_cast<unsigned>(p.track_width),
                         static_cast<unsigned>(p.track_height),
                         p.border_left,
                         p.border_top,
                         p.border_right,
                         p.border_bottom};
      XRRSetPanning(display, resources, step.crtc.crtc, &panning);
      break;
    }
    case Step::Kind::SetScreenSize:
      XRRSetScreenSize(display, root, step.width, step.height, step.width_mm, step.height_mm);
      break;
    case Step::Kind::SetWholeScreen:
      SetWholeScreen(display, step);
      // Apply holds no resources in whole-screen mode and SetWholeScreen has already synced, so
      // the refresh below must be skipped.
      return;
    case Step::Kind::SetPrimary:
      XRRSetOutputPrimary(display, root, step.primary);
      break;
  }
  XSync(display, False);
  // Each change moves the configuration's timestamp on; a request with the old one is refused.
  XRRFreeScreenResources(resources);
  // The caller's pointer is replaced, hence the reference parameter. A null here ends Apply's loop
  // before another step can use it.
  resources = XRRGetScreenResourcesCurrent(display, root);
}

// False creates the atom if nobody has interned the name yet, so the first writer and later
// readers agree on it.
Atom RecordAtom(Display* display) { return XInternAtom(display, kRecordProperty, False); }
Atom CopyAtom(Display* display) { return XInternAtom(display, kCopyProperty, False); }

uint64_t RandomToken() {
  uint64_t token = 0;
  // A short or failed read falls back to two 32-bit draws, the first becoming the high half.
  if (::getrandom(&token, sizeof token, 0) != static_cast<ssize_t>(sizeof token)) {
    std::random_device device;
    token = static_cast<uint64_t>(device()) << 32 | device();
  }
  return token;
}

}  // namespace

// The handler is one per process, not per display, so the previous one is kept for the destructor
// to put back.
ErrorsIgnored::ErrorsIgnored() : previous_(XSetErrorHandler(IgnoreXError)) {}
ErrorsIgnored::~ErrorsIgnored() { XSetErrorHandler(previous_); }

ServerGrab::ServerGrab(Display* display) : display_(display) { XGrabServer(display_); }
// XUngrabServer only queues its request; the sync sends it and waits, so other clients are not
// held until the buffer happens to be flushed.
ServerGrab::~ServerGrab() {
  XUngrabServer(display_);
  XSync(display_, False);
}

// Compares major first, then minor: asked for 1.3, a server with 1.6 or 2.0 passes and one with
// 1.2 does not. A server without the extension fails before its version is asked.
bool HasRandR(Display* display, int major, int minor) {
  int event_base = 0, error_base = 0, server_major = 0, server_minor = 0;
  if (!XRRQueryExtension(display, &event_base, &error_base)) return false;
  if (!XRRQueryVersion(display, &server_major, &server_minor)) return false;
  return server_major > major || (server_major == major && server_minor >= minor);
}

std::optional<ServerState> ReadServer(Display* display, bool whole_screen) {
  ServerState state;
  Configuration& configuration = state.configuration;
  configuration.whole_screen = whole_screen;
  if (!ReadScreen(display, state)) return std::nullopt;
  // Outputs, modes and CRTCs stay empty for RandR 1.0, which describes only the screen as a whole.
  if (whole_screen) return state;

  const Window root = DefaultRootWindow(display);
  // Panning requests came with RandR 1.3, so an older server is not asked and its CRTCs count as
  // not panning.
  const bool has_panning = HasRandR(display, 1, 3);
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
  if (!resources) return std::nullopt;
  for (int i = 0; i < resources->nmode; ++i) {
    const XRRModeInfo& mode = resources->modes[i];
    state.modes.push_back(
        {static_cast<XId>(mode.id), static_cast<int>(mode.width), static_cast<int>(mode.height)});
  }
  // One missing answer fails the whole reading, since a configuration that lacks a CRTC could not
  // restore the desktop. The flag, rather than a return, lets the resources be freed first.
  bool complete = true;
  for (int i = 0; i < resources->ncrtc && complete; ++i) {
    XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, resources->crtcs[i]);
    if (!crtc) {
      complete = false;
      break;
    }
    configuration.crtcs.push_back(
        {static_cast<XId>(resources->crtcs[i]), static_cast<XId>(crtc->mode), crtc->x, crtc->y,
         crtc->rotation, Ids(crtc->outputs, crtc->noutput),
         has_panning ? PanningOf(display, resources, resources->crtcs[i]) : Panning{}});
    XRRFreeCrtcInfo(crtc);
  }
  for (int i = 0; i < resources->noutput && complete; ++i) {
    XRROutputInfo* output = XRRGetOutputInfo(display, resources, resources->outputs[i]);
    if (!output) {
      complete = false;
      break;
    }
    state.outputs.push_back({static_cast<XId>(resources->outputs[i]),
                             std::string(output->name, static_cast<size_t>(output->nameLen)),
                             static_cast<XId>(output->crtc), Ids(output->modes, output->nmode),
                             Ids(output->crtcs, output->ncrtc)});
    // One output of this name marks the whole screen as fixed in size.
    if (state.outputs.back().name.starts_with("XWAYLAND")) state.fixed_screen_size = true;
    XRRFreeOutputInfo(output);
  }
  XRRFreeScreenResources(resources);
  if (!complete) return std::nullopt;
  configuration.primary = static_cast<XId>(XRRGetOutputPrimary(display, root));
  return state;
}

// The steps start from the state read here, not from one the caller may hold. Success is judged by
// Matches on a second reading, so a refused step gives false, and a target that already holds
// gives true.
bool Apply(Display* display, const Configuration& target) {
  const std::optional<ServerState> state = ReadServer(display, target.whole_screen);
  if (!state) return false;
  XRRScreenResources* resources = nullptr;
  if (!target.whole_screen) {
    // ReadServer frees the resources it used, so the steps need their own; they stay null for a
    // whole-screen target.
    resources = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
    if (!resources) return false;
  }
  for (const Step& step : StepsTo(*state, target)) {
    if (!resources && !target.whole_screen) break;
    Perform(display, resources, step);
  }
  if (resources) XRRFreeScreenResources(resources);
  XSync(display, False);
  const std::optional<ServerState> after = ReadServer(display, target.whole_screen);
  return after && Matches(*after, target);
}

std::optional<SharedRecord> ReadRecord(Display* display) {
  // The limit counts 32-bit items: a property of more than 1,048,576 is taken as no record.
  const std::optional<std::vector<long>> longs =
      Property32(display, DefaultRootWindow(display), RecordAtom(display), XA_INTEGER, 1 << 20);
  if (!longs) return std::nullopt;
  std::vector<uint32_t> items;
  // Xlib may sign-extend an item into a 64-bit long: 0xFFFFFFFF arrives as -1, and the mask brings
  // it back.
  for (const long item : *longs) items.push_back(static_cast<uint32_t>(item & 0xFFFFFFFF));
  return DecodeRecord(items);
}

void WriteRecord(Display* display, const SharedRecord& record) {
  const std::vector<uint32_t> items = EncodeRecord(record);
  // For format 32 Xlib reads an array of long, even where a long has 64 bits; passing the 32-bit
  // items directly would garble them.
  const std::vector<long> longs(items.begin(), items.end());
  XChangeProperty(display, DefaultRootWindow(display), RecordAtom(display), XA_INTEGER, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(longs.data()), static_cast<int>(longs.size()));
}

// The window is never mapped; it exists only to carry the token. An InputOnly window must have
// depth 0 and no border, and CopyFromParent is 0.
CopyId NewCopyMark(Display* display) {
  const Window mark = XCreateWindow(display, DefaultRootWindow(display), -1, -1, 1, 1, 0, CopyFromParent,
                                    InputOnly, CopyFromParent, 0, nullptr);
  const CopyId copy{static_cast<uint32_t>(mark), RandomToken()};
  // High half first, the order in which CopyPlays joins them: token 0x0000000500000007 is stored
  // as 5 and 7.
  const long token[] = {static_cast<long>(copy.token >> 32), static_cast<long>(copy.token & 0xFFFFFFFF)};
  XChangeProperty(display, mark, CopyAtom(display), XA_INTEGER, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(token), 2);
  // Once this returns the server has handled the window and its token, so another copy that finds
  // this id on the record can check it.
  XSync(display, False);
  return copy;
}

void RemoveCopyMark(Display* display, const CopyId& copy) {
  XDestroyWindow(display, copy.window);
  XSync(display, False);
}

bool CopyPlays(Display* display, const CopyId& copy) {
  // A window that is gone answers BadWindow (ignored by the caller's handler) and no property; one of
  // another connection with the same id carries another token.
  const std::optional<std::vector<long>> items =
      Property32(display, copy.window, CopyAtom(display), XA_INTEGER, 2);
  // A mark needs both halves; any other count means the window is not a copy's mark.
  if (!items || items->size() != 2) return false;
  // Both halves are masked before joining, or a sign-extended low half would overwrite the high
  // one with ones.
  const uint64_t token = static_cast<uint64_t>((*items)[0] & 0xFFFFFFFF) << 32 | ((*items)[1] & 0xFFFFFFFF);
  return token == copy.token;
}

void LeaveRecord(Display* display, const CopyId& copy) {
  // Declared before the grab and so destroyed after it: the sync in ~ServerGrab brings in late
  // errors while they are still ignored.
  const ErrorsIgnored errors;
  const ServerGrab grab(display);
  // CopyPlays asks the server about other copies from inside Leave, so the grab must already hold
  // for them not to come or go meanwhile.
  const Leaving leaving = Leave(
      ReadRecord(display), [display](const CopyId& other) { return CopyPlays(display, other); }, copy);
  switch (leaving.kind) {
    case Leaving::Kind::NotOnRecord:
      return;
    case Leaving::Kind::Rewrite:
      WriteRecord(display, leaving.record);
      return;
    case Leaving::Kind::PutBack:
      // The desktop is put back before the record goes, all within one grab, so no other copy sees
      // the lesson's mode without a record explaining it.
      Apply(display, leaving.record.desktop);
      XDeleteProperty(display, DefaultRootWindow(display), RecordAtom(display));
      return;
  }
}

}  // namespace quelvo::display

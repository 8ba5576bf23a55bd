/*
 * Turns a layout rectangle into either a computed frame or layout-code constraints, and measures
 * text. autoSetupWithRect checks the rectangle, then handles the two axes independently:
 * getFrameWithOrigin works out numbers on older systems, while setAxis writes a format line for
 * each axis on newer ones. The system version is read anew on each call and nothing is kept
 * between calls. The setters for a single axis go straight to constraints without asking for the
 * version.
 */
#include "app/UI/Widgets/VmpAutoLayout.h"

#include "app/UI/Widgets/VmpFastAutoLayouting.h"
#include "app/Utility/VMUtility_SystemInfo.h"
#include "platform/Device.h"
#include "platform/PlatformLog.h"
#include "platform/ui/TextLayout.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// An equal version is not below, so exactly 8.0 already takes the constraint path.
bool below(const char* version) {
  return VMUtility_SystemInfo::compareNumerically(platform::foundation::Device::current().system_version(), version) < 0;
}

// %f writes six decimals, so f("(%f)", 12.5) gives "(12.500000)"; the buffer cuts the text at 63
// characters.
std::string f(const char* fmt, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

// The view's own layout pass after it has been placed.
void layoutSubViewFrame(platform::ui::View& view) {
  // Marking the view first makes the pass run now even if nothing else had asked for one.
  view.set_needs_layout();
  view.layout_if_needed();
}

void setAxis(platform::ui::View& view, bool vertical, double lead, double length, double trail) {
  auto superview = view.superview();
  if (!superview) return;
  // Otherwise constraints derived from the autoresizing mask would compete with the ones added
  // below.
  view.set_translates_autoresizing_mask_into_constraints(false);
  const char* axis = vertical ? "V:" : "H:";
  std::string format;
  VmpLayoutConstraintGenerating::Views views{
      {"self", std::static_pointer_cast<platform::ui::View>(view.shared_from_this())}};
  std::string names = "self";
  // With neither edge given the view is centred, and length must be given. The size goes on this
  // axis, the alignment on a line of the other one: a height of 50 gives
  // "V:[{2}(50.000000)],H:[{1}]-<=1-[{2}]$acy". Here {1} is the superview and {2} the view.
  if (!VmpIsGiven(lead) && !VmpIsGiven(trail)) {
    format = std::string(vertical ? "V:[{2}(" : "H:[{2}(") + f("%f", length) + ")]," + (vertical ? "H:" : "V:") +
             "[{1}]-<=1-[{2}]$" + (vertical ? "acy" : "acx");
    views["superview"] = superview;
    names = "superview, self";
  } else {
    // Only given parts are written: lead 10 and length 100 make
    // "H:|-(10.000000)-[{1}(100.000000)]".
    format = std::string(axis) + (VmpIsGiven(lead) ? f("|-(%f)-", lead) : "") + "[{1}" +
             (VmpIsGiven(length) ? f("(%f)", length) : "") + "]" + (VmpIsGiven(trail) ? f("-(%f)-|", trail) : "");
  }
  // A refused line places nothing on that axis; without a word the view sat
  // at a stale frame and nobody could tell why.
  std::vector<std::string> refused;
  VmpFastAddLayoutConstraints(superview.get(), format, {}, views, names, &refused);
  for (const auto& error : refused) platform::PlatformLog::write("layout: line refused: " + error);
}

} // namespace

namespace VmpAutoLayout {

bool checkWithOrigin(double o, double s, double e) { return VmpIsGiven(o) || VmpIsGiven(s) || VmpIsGiven(e); }

// Both axes need a value; a rectangle with only horizontal values makes autoSetupWithRect leave
// the whole view untouched.
bool checkFrame(const VmpLayoutRect& r) {
  return checkWithOrigin(r.origin.x, r.size.width, r.end.x) && checkWithOrigin(r.origin.y, r.size.height, r.end.y);
}

void getFrameWithOrigin(double o, double s, double e, double S, double& x, double& w) {
  if (!VmpIsGiven(o) && !VmpIsGiven(e)) {
    w = s;
    x = (S - s) * 0.5;
    return;
  }
  // x comes first because w may depend on it. In a container of 100, end 10 with length 40 gives x
  // 50; start 10 with end 20 gives w 70; end 10 alone gives x 0 and w 90. When all three are
  // given, the end is ignored.
  x = VmpIsGiven(o) ? o : VmpIsGiven(s) ? S - e - s : 0;
  w = VmpIsGiven(s) ? s : VmpIsGiven(e) ? S - x - e : S - x;
}

void autoSetupFrame(platform::ui::View& view, const platform::ui::Rect& rect) {
  if (below("8.0")) {
    view.set_frame(rect);
    layoutSubViewFrame(view);
    return;
  }
  // `end` stays unset, so each axis is fixed by its start and length.
  VmpLayoutRect r;
  r.origin = rect.origin;
  r.size = rect.size;
  autoSetupWithRect(view, r);
}

void autoSetupWithRect(platform::ui::View& view, const VmpLayoutRect& r) {
  auto superview = view.superview();
  if (!superview || !checkFrame(r)) return;
  if (below("8.0")) {
    // The frame follows from the superview's size at this moment; a later resize does not
    // recompute it.
    const platform::ui::Size s = superview->frame().size;
    double x, w, y, h;
    getFrameWithOrigin(r.origin.x, r.size.width, r.end.x, s.width, x, w);
    getFrameWithOrigin(r.origin.y, r.size.height, r.end.y, s.height, y, h);
    view.set_frame({x, y, w, h});
  } else {
    view.set_translates_autoresizing_mask_into_constraints(false);
    setHorizontalWithLeft(view, r.origin.x, r.size.width, r.end.x);
    setVerticalWithLeft(view, r.origin.y, r.size.height, r.end.y);
  }
  layoutSubViewFrame(view);
}

void setHorizontalWithLeft(platform::ui::View& view, double left, double width, double right) {
  setAxis(view, false, left, width, right);
}

void setVerticalWithLeft(platform::ui::View& view, double top, double height, double bottom) {
  setAxis(view, true, top, height, bottom);
}

void HorizontalFillWithOffest(platform::ui::View& view, double d) {
  if (!view.superview()) return;
  // An unset width leaves the view to stretch between two margins of d.
  setHorizontalWithLeft(view, d, VmpRectUnset, d);
}

platform::ui::Size sizeWithRenderText(const std::string& text, const platform::ui::Font& font, platform::ui::Size size) {
  const auto mode = below("7.0") ? platform::ui::LineBreakMode::kTruncateTail : platform::ui::LineBreakMode::kWordWrap;
  const double line = font.line_height();
  // Whole lines that fit, at least one: height 50 with 20-point lines allows 2. A line height of 0
  // also gives one line and avoids the division.
  const int lines = line > 0 ? std::max(1, static_cast<int>(size.height / line)) : 1;
  const auto layout = platform::ui::TextLayout::make(text, font, size.width, lines, mode);
  return layout.size();
}

} // namespace VmpAutoLayout

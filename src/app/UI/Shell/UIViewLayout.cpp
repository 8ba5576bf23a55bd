/*
 * Places views by frame or by visual-format constraints, depending on the system version, and
 * keeps extra data about views in a table beside them. layoutBySizeWithView() and
 * layoutSingleView() both go through setupFrameCallBack(), whose callback runs addFormats() to
 * record the formats under the superview and add their constraints. Back frame, name tag and
 * formats share one table entry per view, read through find() and written through slot(). The
 * table has no lock.
 */
#include "app/UI/Shell/UIViewLayout.h"

#include <cstdio>
#include <map>
#include <memory>
#include <optional>

#include "app/Utility/VMUtility_SystemInfo.h"
#include "platform/Device.h"
#include "platform/PlatformLog.h"
#include "platform/ui/LayoutConstraint.h"

namespace pui = platform::ui;

namespace {

struct Extra {
  // Tells a living view from a new one at a reused address: once this has expired, the entry's
  // data belongs to a view that is gone.
  std::weak_ptr<const platform::ui::Responder> owner;
  std::optional<std::string> backFrame;
  std::optional<std::string> nameTag;
  std::vector<std::string> formats;
};

// Keyed by address; an entry whose owner has gone is stale and dropped when
// its address is seen again or on the next insertion.
std::map<const pui::View*, Extra>& extras() {
  static std::map<const pui::View*, Extra> table;
  return table;
}

// Also removes a stale entry it meets, so even a read can change the table. The pointer stays
// valid until its entry is erased, since a std::map does not move its elements.
Extra* find(const pui::View& view) {
  auto& table = extras();
  auto it = table.find(&view);
  if (it == table.end()) return nullptr;
  if (it->second.owner.expired()) {
    table.erase(it);
    return nullptr;
  }
  return &it->second;
}

// The view must already be owned by a shared_ptr. Otherwise weak_from_this() is empty, the owner
// counts as expired and the entry is dropped at the next lookup.
Extra& slot(pui::View& view) {
  if (Extra* e = find(view)) return *e;
  auto& table = extras();
  // Must run before the insertion: a new entry has no owner until e.owner is set, and the sweep
  // would erase it.
  std::erase_if(table, [](const auto& entry) { return entry.second.owner.expired(); });
  Extra& e = table[&view];
  e.owner = view.weak_from_this();
  return e;
}

std::optional<pui::Rect> parse_rect(const std::string& text) {
  double x = 0, y = 0, w = 0, h = 0;
  // All four numbers must be read: "{{10, 20}, {300, 40}}" gives {10, 20, 300, 40}, while a text
  // that stops after 20 gives nullopt.
  if (std::sscanf(text.c_str(), "{{%lf, %lf}, {%lf, %lf}}", &x, &y, &w, &h) != 4)
    return std::nullopt;
  return pui::Rect{x, y, w, h};
}

std::string rect_text(const pui::Rect& r) {
  return "{{" + pui::format_number(r.origin.x) + ", " + pui::format_number(r.origin.y) + "}, {" +
         pui::format_number(r.size.width) + ", " + pui::format_number(r.size.height) + "}}";
}

std::string fixed(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%f", v);
  return buf;
}

} // namespace

bool UIViewLayout::olderThan8() {
  // As text, "10.0" would sort before "8.0" and pass for the older system, hence the numeric
  // comparison.
  return VMUtility_SystemInfo::compareNumerically(
             platform::foundation::Device::current().system_version(), "8.0") < 0;
}

void UIViewLayout::layoutHook(pui::View& view) {
  if (auto* lv = dynamic_cast<VMLayoutView*>(&view)) lv->layoutSubViewFrame();
}

bool UIViewLayout::setupFrame(pui::View& view, const pui::Rect& rect) {
  return setupFrame(view, rect, {});
}

bool UIViewLayout::setupFrame(pui::View& view, const pui::Rect& rect,
                              const std::function<void()>& targetAction) {
  bool framed = false;
  if (olderThan8()) {
    view.set_frame(rect);
    framed = true;
  } else {
    view.set_translates_autoresizing_mask_into_constraints(false);
    if (targetAction) targetAction();
  }
  layoutHook(view);
  return framed;
}

void UIViewLayout::setupFrameCallBack(pui::View& view, const pui::Rect& rect,
                                      const std::function<void()>& callback) {
  if (olderThan8()) {
    setupFrame(view, rect);
  } else {
    view.set_translates_autoresizing_mask_into_constraints(false);
    if (callback) callback();
  }
  layoutHook(view);
}

std::string UIViewLayout::horizontalFormat(const pui::Rect& r) {
  // For example, {16, 0, 299, 730} gives "H:|-16.000000-[view(==299.000000)]".
  return "H:|-" + fixed(r.min_x()) + "-[view(==" + fixed(r.size.width) + ")]";
}

std::string UIViewLayout::verticalFormat(const pui::Rect& r) {
  return "V:|-" + fixed(r.min_y()) + "-[view(==" + fixed(r.size.height) + ")]";
}

void UIViewLayout::layoutBySizeWithView(pui::View& superview, pui::View& subview,
                                        const pui::Rect& rect) {
  // The captured references are good because the callback runs before setupFrameCallBack()
  // returns. Below 8.0 it is not run, so no format is recorded.
  setupFrameCallBack(subview, rect, [&] {
    addFormats(superview, subview, {horizontalFormat(rect), verticalFormat(rect)});
  });
}

void UIViewLayout::addFormats(pui::View& superview, pui::View& subview,
                              const std::vector<std::string>& formats) {
  const std::map<std::string, std::shared_ptr<pui::View>> views{
      {"view", std::static_pointer_cast<pui::View>(subview.shared_from_this())}};
  pui::LayoutConstraints all;
  for (const auto& format : formats) {
    // Recorded before parsing, so skipped formats are listed too, and a repeated set-up appends to
    // the list.
    slot(superview).formats.push_back(format);
    const auto result = pui::constraints_with_visual_format(format, 0, {}, views);
    if (!result.ok()) {
      // The platform raises on a format it cannot read, which would stop
      // the application over one misplaced view: the line is left out.
      platform::PlatformLog::diagnostic("layout: format skipped: " + result.error);
      continue;
    }
    all.insert(all.end(), result.constraints.begin(), result.constraints.end());
  }
  if (!all.empty()) superview.add_constraints(all);
}

void UIViewLayout::layoutSingleView(pui::View& superview, pui::View& subview, const pui::Rect& rect,
                                    const std::vector<std::string>& formats) {
  setupFrameCallBack(subview, rect, [&] { addFormats(superview, subview, formats); });
}

void UIViewLayout::autoLayoutFrame(pui::View& view, const pui::Rect& rect) {
  setBackFrame(view, rect);
  view.set_frame(rect);
}

void UIViewLayout::setBackFrame(pui::View& view, const pui::Rect& rect) {
  slot(view).backFrame = rect_text(rect);
}

pui::Rect UIViewLayout::backFrame(const pui::View& view) {
  const Extra* e = find(view);
  if (!e || !e->backFrame) return {};
  return parse_rect(*e->backFrame).value_or(pui::Rect{});
}

void UIViewLayout::setNameTag(pui::View& view, const std::string& tag) { slot(view).nameTag = tag; }

std::string UIViewLayout::nameTag(const pui::View& view) {
  const Extra* e = find(view);
  return e && e->nameTag ? *e->nameTag : std::string();
}

std::vector<std::string> UIViewLayout::constraintFormats(const pui::View& view) {
  // Formats are kept under the superview given to addFormats(), so asking with the placed subview
  // does not find them.
  const Extra* e = find(view);
  return e ? e->formats : std::vector<std::string>{};
}

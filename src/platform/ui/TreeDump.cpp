/*
 * Writes a view tree or a controller tree as indented text, one line per node and two spaces per
 * level. Both public functions start a recursive walk at depth 0, and the walk appends to a single
 * string passed by reference, so parents come before their children and siblings keep their order.
 */
#include "platform/ui/TreeDump.h"

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"

namespace platform::ui {

namespace {

void dump_view(const View& v, int depth, DumpHidden hidden, std::string& out) {
  out.append(size_t(depth) * 2, ' ');
  out += v.class_name();
  if (!v.identifier().empty()) out += " #" + v.identifier();
  out += " frame=" + to_string(v.frame());
  std::vector<std::string> words;
  // The view's own attributes come first, then the common ones in a fixed order. Values at their
  // default, such as tag 0 or alpha 1, are left out to keep lines short.
  v.dump_attributes(words);
  if (v.tag() != 0) words.push_back("tag=" + std::to_string(v.tag()));
  if (v.hidden()) words.push_back("hidden");
  if (v.alpha() != 1) words.push_back("alpha=" + format_number(v.alpha()));
  if (v.exclusive_touch()) words.push_back("exclusive");
  if (!v.background_color().is_clear()) words.push_back("bg=" + v.background_color().to_string());
  if (auto vc = v.view_controller()) words.push_back("vc=" + vc->class_name());
  if (!v.gesture_recognizers().empty()) {
    std::string g = "gestures=";
    for (const auto& r : v.gesture_recognizers()) {
      // A trailing "=" means no kind has been added yet, so two taps read "gestures=tap,tap".
      if (g.back() != '=') g += ',';
      g += r->kind();
    }
    words.push_back(g);
  }
  if (v.is_animating()) words.push_back("animating");
  for (const auto& w : words) out += " " + w;
  out += "\n";
  // The hidden view's own line is already written; only its descendants are skipped.
  if (v.hidden() && hidden == DumpHidden::kSkipSubtrees) return;
  for (const auto& sub : v.subviews()) dump_view(*sub, depth + 1, hidden, out);
}

const char* appearance_name(Appearance a) {
  switch (a) {
    case Appearance::kDisappeared: return "disappeared";
    case Appearance::kAppearing: return "appearing";
    case Appearance::kAppeared: return "appeared";
    case Appearance::kDisappearing: return "disappearing";
  }
  // Reached only by a value outside the enumerators.
  return "?";
}

void dump_controller(const ViewController& vc, int depth, std::string& out) {
  out.append(size_t(depth) * 2, ' ');
  out += vc.class_name();
  if (!vc.title().empty()) out += " " + quote_text(vc.title());
  out += std::string(" [") + appearance_name(vc.appearance()) + "]\n";
  for (const auto& child : vc.children()) dump_controller(*child, depth + 1, out);
  // Only the context (a controller without parent) owns a presentation.
  if (!vc.parent()) {
    if (auto presented = vc.presented_view_controller()) {
      // The "presents:" line sits at the children's level and the presented controller one level
      // deeper, which sets it apart from the children listed before it.
      out.append(size_t(depth + 1) * 2, ' ');
      out += "presents:\n";
      dump_controller(*presented, depth + 2, out);
    }
  }
}

}  // namespace

std::string dump_tree(const View& root, DumpHidden hidden) {
  std::string out;
  dump_view(root, 0, hidden, out);
  return out;
}

std::string dump_controllers(const ViewController& root) {
  std::string out;
  dump_controller(root, 0, out);
  return out;
}

}  // namespace platform::ui

#pragma once
// Text dumps of a view tree and of a controller tree, for tests and for a
// person reading a failure. One line per view, two spaces of indent per
// level:
//   Label #name frame=(10,20,100x21) "Hello" tag=3 bg=#ff0000 alpha=0.5
// (class, identifier, frame in the superview, the class's own attributes,
// then tag, hidden, alpha and background when not default, vc=Class for
// a controller's root view, gestures=tap,pan for attached recognisers and
// "animating" while an animation runs). Model values are shown, not the
// presentation of a running animation. Subviews of hidden views are left out unless
// asked for. Main thread.

#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

#include <string>

namespace platform::ui {

enum class DumpHidden { kSkipSubtrees, kShowAll };

std::string dump_tree(const View& root, DumpHidden hidden = DumpHidden::kSkipSubtrees);
// One line per controller: "Class \"title\" [appeared]", children indented,
// and "presents:" followed by the presented controller.
std::string dump_controllers(const ViewController& root);

}  // namespace platform::ui

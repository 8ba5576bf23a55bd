#pragma once
// Constraint layout as the platform offers it: linear relations
// item1.attribute (==, <=, >=) item2.attribute x multiplier + constant,
// made one by one or from the visual format language, held by the view they
// are added to (the nearest common superview) and solved into the frames of
// its subviews when they are added and at every layout pass.
//
// The solver takes the equalities in turn, as long as one of them tells an
// unknown from knowns, and keeps each view's own size where a constraint
// leaves an axis open; inequalities are kept but not enforced (the screens
// use them only next to equalities that already fix the layout).
//
// Visual format: [H:|V:] [|connection] [view(predicates)] (connection
// [view])* [connection|], a connection being "-" (8 points; 20 to the
// superview's edge), "-n-", "-(predicates)-", "-metric-" or nothing
// (adjacent); a predicate is [==|<=|>=](number|metric|view). A format that
// does not parse, or names a view or metric that is not bound, is refused
// with a message saying where. Main thread.
#include "platform/ui/Geometry.h"

#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace platform::ui {

class View;

enum class LayoutAttribute {
  kNotAnAttribute,
  kLeft,
  kRight,
  kTop,
  kBottom,
  kLeading,
  kTrailing,
  kWidth,
  kHeight,
  kCenterX,
  kCenterY,
  kBaseline,
};
enum class LayoutRelation { kLessThanOrEqual = -1, kEqual = 0, kGreaterThanOrEqual = 1 };

// Alignment and direction options of the visual format (the platform's bits).
namespace LayoutFormat {
constexpr unsigned kAlignAllLeft = 2;
constexpr unsigned kAlignAllRight = 4;
constexpr unsigned kAlignAllTop = 8;
constexpr unsigned kAlignAllBottom = 16;
constexpr unsigned kAlignAllLeading = 32;
constexpr unsigned kAlignAllTrailing = 64;
constexpr unsigned kAlignAllCenterX = 512;
constexpr unsigned kAlignAllCenterY = 1024;
constexpr unsigned kAlignAllBaseline = 2048;
constexpr unsigned kAlignAllLastBaseline = 2048;
constexpr unsigned kAlignAllFirstBaseline = 4096;
constexpr unsigned kAlignmentMask = 0xFFFF;
constexpr unsigned kDirectionLeadingToTrailing = 0;
constexpr unsigned kDirectionLeftToRight = 1 << 16;
constexpr unsigned kDirectionRightToLeft = 2 << 16;
constexpr unsigned kDirectionMask = 0x3 << 16;
} // namespace LayoutFormat

struct LayoutConstraint {
  std::weak_ptr<View> item1;
  LayoutAttribute attribute1 = LayoutAttribute::kNotAnAttribute;
  LayoutRelation relation = LayoutRelation::kEqual;
  std::weak_ptr<View> item2; // empty: a constant
  LayoutAttribute attribute2 = LayoutAttribute::kNotAnAttribute;
  double multiplier = 1;
  double constant = 0;

  // A readable form for tests and dumps: "a.left == b.right + 8".
  std::string description(const std::map<const View*, std::string>& names = {}) const;
};

using LayoutConstraints = std::vector<std::shared_ptr<LayoutConstraint>>;

// The constraints of one visual-format line, or `error` set (and nothing).
struct VisualFormatResult {
  LayoutConstraints constraints;
  std::string error;
  bool ok() const { return error.empty(); }
};
VisualFormatResult constraints_with_visual_format(const std::string& format, unsigned options,
                                                  const std::map<std::string, double>& metrics,
                                                  const std::map<std::string, std::shared_ptr<View>>& views);

// Sets the frames of `superview`'s subviews from its constraints.
void solve_constraints(View& superview);

} // namespace platform::ui

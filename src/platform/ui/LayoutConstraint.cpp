/*
 * Turns visual-format text into constraints, and constraints into frames; the two halves share
 * just the LayoutConstraint objects. In the first, Parser walks the text with one position, make
 * builds each relation, and a parse failure is thrown as ParseError and caught in
 * constraints_with_visual_format, which reports it as a message. In the second, solve_constraints
 * keeps four optional numbers per view and axis, fills unknown ones from known ones until nothing
 * changes, then writes the subviews' frames. A number once filled is not changed, so the order of
 * the constraints decides between conflicting ones.
 */
#include "platform/ui/LayoutConstraint.h"

#include "platform/ui/View.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <optional>
#include <stdexcept>

namespace platform::ui {

namespace {

constexpr double kStandardSpacing = 8;
constexpr double kSuperviewSpacing = 20;

struct Predicate {
  LayoutRelation relation = LayoutRelation::kEqual;
  double constant = 0;
  std::shared_ptr<View> view; // set: relative to that view's length
  bool standard = false;       // a bare "-": the standard spacing
};

struct ParseError {
  std::string message;
};

// Holds references, so the text and both maps must outlive it; the parameters of
// constraints_with_visual_format do.
class Parser {
public:
  Parser(const std::string& text, const std::map<std::string, double>& metrics,
         const std::map<std::string, std::shared_ptr<View>>& views)
      : m_text(text), m_metrics(metrics), m_views(views) {}

  bool at_end() const { return m_pos >= m_text.size(); }
  char peek() const { return at_end() ? '\0' : m_text[m_pos]; }
  bool take(char c) {
    if (peek() != c) return false;
    ++m_pos;
    return true;
  }
  [[noreturn]] void fail(const std::string& what) const {
    throw ParseError{what + " at position " + std::to_string(m_pos) + " of \"" + m_text + "\""};
  }
  void expect(char c) {
    if (!take(c)) fail(std::string("expected '") + c + "'");
  }
  std::string identifier() {
    const size_t start = m_pos;
    while (!at_end() && (std::isalnum(static_cast<unsigned char>(peek())) || peek() == '_')) ++m_pos;
    return m_text.substr(start, m_pos - start);
  }
  // Nullopt leaves the position where it was, sign included, so predicate can try a name next.
  // Reading stops at a dash after the digits: in "-12-" the connection has taken the first dash,
  // this reads 12, and the closing dash is left for the caller.
  std::optional<double> number() {
    const size_t start = m_pos;
    if (peek() == '-' || peek() == '+') ++m_pos;
    bool digits = false;
    while (!at_end() && (std::isdigit(static_cast<unsigned char>(peek())) || peek() == '.')) {
      ++m_pos;
      digits = true;
    }
    if (!digits) {
      m_pos = start;
      return std::nullopt;
    }
    // Dots alone or a value past the largest double: refused like any other
    // bad text, not thrown past the caller as the conversion's exception.
    try {
      return std::stod(m_text.substr(start, m_pos - start));
    } catch (const std::logic_error&) {
      fail("bad number");
    }
  }
  Predicate predicate() {
    Predicate p;
    if (take('=')) {
      expect('=');
    } else if (take('<')) {
      expect('=');
      p.relation = LayoutRelation::kLessThanOrEqual;
    } else if (take('>')) {
      expect('=');
      p.relation = LayoutRelation::kGreaterThanOrEqual;
    }
    if (auto n = number()) {
      p.constant = *n;
    } else {
      const std::string name = identifier();
      if (name.empty()) fail("expected a number, metric or view");
      // Metrics are looked up first, so a name bound in both maps means the metric.
      if (auto m = m_metrics.find(name); m != m_metrics.end()) {
        p.constant = m->second;
      } else if (auto v = m_views.find(name); v != m_views.end()) {
        p.view = v->second;
      } else {
        fail("unknown metric or view \"" + name + "\"");
      }
    }
    if (take('@')) {
      if (!number()) identifier(); // priorities are accepted and not used
    }
    return p;
  }
  // One predicate, or several in brackets: "(>=8,<=20)" gives two, both applied to the same gap or
  // length. Empty brackets fail in predicate.
  std::vector<Predicate> predicate_list() {
    std::vector<Predicate> out;
    if (take('(')) {
      do {
        out.push_back(predicate());
      } while (take(','));
      expect(')');
    } else {
      out.push_back(predicate());
    }
    return out;
  }

  const std::string& m_text;
  const std::map<std::string, double>& m_metrics;
  const std::map<std::string, std::shared_ptr<View>>& m_views;
  size_t m_pos = 0;
};

std::shared_ptr<LayoutConstraint> make(const std::shared_ptr<View>& a, LayoutAttribute aa, LayoutRelation r,
                                       const std::shared_ptr<View>& b, LayoutAttribute ba, double c) {
  auto k = std::make_shared<LayoutConstraint>();
  k->item1 = a;
  k->attribute1 = aa;
  k->relation = r;
  k->item2 = b;
  k->attribute2 = b ? ba : LayoutAttribute::kNotAnAttribute;
  k->constant = c;
  return k;
}

// A connection: spacing predicates, or nullopt when the views touch.
using Connection = std::vector<Predicate>;

const char* name_of(LayoutAttribute a) {
  switch (a) {
  case LayoutAttribute::kLeft: return "left";
  case LayoutAttribute::kRight: return "right";
  case LayoutAttribute::kTop: return "top";
  case LayoutAttribute::kBottom: return "bottom";
  case LayoutAttribute::kLeading: return "leading";
  case LayoutAttribute::kTrailing: return "trailing";
  case LayoutAttribute::kWidth: return "width";
  case LayoutAttribute::kHeight: return "height";
  case LayoutAttribute::kCenterX: return "centerX";
  case LayoutAttribute::kCenterY: return "centerY";
  case LayoutAttribute::kBaseline: return "baseline";
  case LayoutAttribute::kNotAnAttribute: break;
  }
  return "none";
}

} // namespace

std::string LayoutConstraint::description(const std::map<const View*, std::string>& names) const {
  auto name = [&](const std::weak_ptr<View>& w) {
    auto v = w.lock();
    if (!v) return std::string("?");
    // The caller's name wins, then the view's identifier, then its class name.
    if (auto it = names.find(v.get()); it != names.end()) return it->second;
    return v->identifier().empty() ? v->class_name() : v->identifier();
  };
  char num[32];
  std::string out = name(item1) + "." + name_of(attribute1);
  out += relation == LayoutRelation::kEqual ? " == " : relation == LayoutRelation::kLessThanOrEqual ? " <= " : " >= ";
  if (item2.lock()) {
    out += name(item2) + "." + name_of(attribute2);
    if (multiplier != 1) {
      std::snprintf(num, sizeof num, " * %g", multiplier);
      out += num;
    }
    if (constant != 0) {
      // The sign is printed apart from the magnitude, so a constant of -8 reads "b.right - 8" and
      // not "b.right + -8".
      std::snprintf(num, sizeof num, " %c %g", constant < 0 ? '-' : '+', std::fabs(constant));
      out += num;
    }
  } else {
    std::snprintf(num, sizeof num, "%g", constant);
    out += num;
  }
  return out;
}

VisualFormatResult constraints_with_visual_format(const std::string& format, unsigned options,
                                                  const std::map<std::string, double>& metrics,
                                                  const std::map<std::string, std::shared_ptr<View>>& views) {
  VisualFormatResult result;
  Parser p(format, metrics, views);
  try {
    bool vertical = false;
    if (format.rfind("V:", 0) == 0) {
      vertical = true;
      p.m_pos = 2;
    } else if (format.rfind("H:", 0) == 0) {
      p.m_pos = 2;
    }
    const auto lead = vertical ? LayoutAttribute::kTop : LayoutAttribute::kLeft;
    const auto trail = vertical ? LayoutAttribute::kBottom : LayoutAttribute::kRight;
    const auto length = vertical ? LayoutAttribute::kHeight : LayoutAttribute::kWidth;

    // A connection after the current position: nullopt when none is written.
    auto connection = [&]() -> std::optional<Connection> {
      if (!p.take('-')) return std::nullopt;
      // The dash just taken is the whole connection when a view or an edge follows. The gap is
      // chosen later, in spacing_constraints, because it depends on whether the superview is one
      // of the ends.
      if (p.peek() == '[' || p.peek() == '|') return Connection{Predicate{LayoutRelation::kEqual, 0, nullptr, true}};
      Connection c = p.predicate_list();
      p.expect('-');
      return c;
    };

    bool leading_edge = p.take('|');
    std::optional<Connection> pending = leading_edge ? connection() : std::nullopt;
    // "|[a]" writes no connection, yet the edge still binds: a zero gap makes the view touch the
    // superview, and the dereference of pending in the loop relies on a value being here.
    if (leading_edge && !pending) pending = Connection{Predicate{LayoutRelation::kEqual, 0, nullptr}};
    std::shared_ptr<View> previous;
    std::shared_ptr<View> superview;
    std::vector<std::shared_ptr<View>> line;
    // The view or edge further along the axis goes on the left of the relation, so "<=" and ">="
    // read as limits on the gap. "[a]-12-[b]" gives b.left == a.right + 12, and "[a]-|" gives
    // superview.right == a.right + 20.
    auto spacing_constraints = [&](const std::shared_ptr<View>& first, LayoutAttribute first_attr,
                                   const std::shared_ptr<View>& second, LayoutAttribute second_attr,
                                   const Connection& c, bool to_edge) {
      for (const auto& pr : c) {
        const double gap = pr.standard ? (to_edge ? kSuperviewSpacing : kStandardSpacing) : pr.constant;
        // second.attr (rel) first.attr + gap
        result.constraints.push_back(make(second, second_attr, pr.relation, first, first_attr, gap));
      }
    };
    // One view per turn. The connection read at the end of a turn is used by the next view or by
    // the closing "|"; one left over fails below.
    while (p.take('[')) {
      const std::string name = p.identifier();
      auto it = views.find(name);
      if (name.empty() || it == views.end()) p.fail("unknown view \"" + name + "\"");
      auto view = it->second;
      if (!superview) superview = view->superview();
      if (p.peek() == '(') {
        // "[a(100)]" gives a.width == 100 and "[a(b)]" gives a.width == b.width; under "V:" both
        // are heights.
        for (const auto& pr : p.predicate_list()) {
          if (pr.view)
            result.constraints.push_back(make(view, length, pr.relation, pr.view, length, 0));
          else
            result.constraints.push_back(make(view, length, pr.relation, nullptr, length, pr.constant));
        }
      }
      p.expect(']');
      if (previous) {
        spacing_constraints(previous, trail, view, lead, pending.value_or(Connection{Predicate{}}), false);
      } else if (leading_edge) {
        if (!superview) p.fail("\"|\" needs a superview");
        spacing_constraints(superview, lead, view, lead, *pending, true);
      }
      line.push_back(view);
      previous = view;
      pending = connection();
    }
    if (!previous) p.fail("expected a view");
    if (p.take('|')) {
      if (!superview) p.fail("\"|\" needs a superview");
      spacing_constraints(previous, trail, superview, trail, pending.value_or(Connection{Predicate{}}), true);
    } else if (pending) {
      p.fail("a connection needs a view or \"|\" after it");
    }
    if (!p.at_end()) p.fail("unexpected text");

    static const std::pair<unsigned, LayoutAttribute> kAlign[] = {
        {LayoutFormat::kAlignAllLeft, LayoutAttribute::kLeft},         {LayoutFormat::kAlignAllRight, LayoutAttribute::kRight},
        {LayoutFormat::kAlignAllTop, LayoutAttribute::kTop},           {LayoutFormat::kAlignAllBottom, LayoutAttribute::kBottom},
        {LayoutFormat::kAlignAllLeading, LayoutAttribute::kLeading},   {LayoutFormat::kAlignAllTrailing, LayoutAttribute::kTrailing},
        {LayoutFormat::kAlignAllCenterX, LayoutAttribute::kCenterX},   {LayoutFormat::kAlignAllCenterY, LayoutAttribute::kCenterY},
        {LayoutFormat::kAlignAllBaseline, LayoutAttribute::kBaseline}, {LayoutFormat::kAlignAllFirstBaseline, LayoutAttribute::kTop}};
    const unsigned align = options & LayoutFormat::kAlignmentMask;
    // No bits, or the whole mask, means no alignment. Otherwise each view is tied to the one
    // before it: for a, b, c and kAlignAllTop, b.top == a.top and c.top == b.top.
    if (align != 0 && align != LayoutFormat::kAlignmentMask) {
      for (const auto& [bit, attr] : kAlign) {
        if ((align & bit) == 0) continue;
        for (size_t i = 1; i < line.size(); ++i)
          result.constraints.push_back(make(line[i], attr, LayoutRelation::kEqual, line[i - 1], attr, 0));
      }
    }
  } catch (const ParseError& e) {
    // Constraints read before the failure are dropped, so a result holds either a full set or an
    // error.
    result.constraints.clear();
    result.error = e.message;
  }
  return result;
}

namespace {

// The four values of one axis of one view; a view's position is in its
// superview's bounds.
struct Axis {
  std::optional<double> min, max, size, center;
  // Two known values give the other two; filled ones are left alone. The second pass is needed
  // because a value found late can feed an earlier line: center 50 and size 20 give min 40 in the
  // first pass, and max 60 in the second.
  void derive() {
    for (int i = 0; i < 2; ++i) {
      if (min && max && !size) size = *max - *min;
      if (min && size && !max) max = *min + *size;
      if (max && size && !min) min = *max - *size;
      if (center && size && !min) min = *center - *size / 2;
      if (center && min && !size) size = 2 * (*center - *min);
      if (center && max && !size) size = 2 * (*max - *center);
      if (min && max && !center) center = (*min + *max) / 2;
    }
  }
};

struct Values {
  Axis x, y;
};

// Finds the number an attribute stands for. Leading and trailing are left and right whatever the
// text direction, and a baseline counts as the bottom edge. Null makes the solver skip the
// constraint.
std::optional<double>* slot(Values& v, LayoutAttribute a) {
  switch (a) {
  case LayoutAttribute::kLeft:
  case LayoutAttribute::kLeading: return &v.x.min;
  case LayoutAttribute::kRight:
  case LayoutAttribute::kTrailing: return &v.x.max;
  case LayoutAttribute::kWidth: return &v.x.size;
  case LayoutAttribute::kCenterX: return &v.x.center;
  case LayoutAttribute::kTop: return &v.y.min;
  case LayoutAttribute::kBottom:
  case LayoutAttribute::kBaseline: return &v.y.max;
  case LayoutAttribute::kHeight: return &v.y.size;
  case LayoutAttribute::kCenterY: return &v.y.center;
  case LayoutAttribute::kNotAnAttribute: break;
  }
  return nullptr;
}

} // namespace

void solve_constraints(View& superview) {
  const auto& all = superview.constraints();
  if (all.empty()) return;
  std::map<const View*, Values> values;
  auto values_of = [&](const View* v) -> Values& {
    auto [it, fresh] = values.try_emplace(v);
    // The superview starts fully known, with its left and top at 0, and the rest is measured from
    // it. Other views start with nothing known.
    if (fresh && v == &superview) {
      const Size s = superview.bounds().size;
      it->second.x = Axis{0.0, s.width, s.width, s.width / 2};
      it->second.y = Axis{0.0, s.height, s.height, s.height / 2};
    }
    return it->second;
  };
  // When the equalities stall, a view placed on an axis whose length no
  // constraint gives keeps its own length, and solving goes on.
  auto seed_own_size = [&]() {
    for (const auto& sub : superview.subviews()) {
      auto it = values.find(sub.get());
      if (it == values.end()) continue;
      const Size own = sub->frame().size;
      for (auto [axis, length] : {std::pair{&it->second.x, own.width}, std::pair{&it->second.y, own.height}}) {
        if (axis->size || !(axis->min || axis->max || axis->center)) continue;
        axis->size = length;
        axis->derive();
        return true;
      }
    }
    return false;
  };
  // Ends when neither the equalities nor the seeding adds a value; slots are filled and not
  // emptied, so it must end. For "|-[a]-[b(100)]" with a 50 wide, a.left becomes 20 and the
  // equalities stall; seeding sets a's width, which gives a.right 70, and the next round gives
  // b.left 78.
  for (bool progress = true; progress || (progress = seed_own_size());) {
    progress = false;
    for (const auto& k : all) {
      if (k->relation != LayoutRelation::kEqual) continue;
      auto a = k->item1.lock();
      if (!a) continue;
      auto b = k->item2.lock();
      // This pointer stays valid while values_of adds the second view below, since std::map does
      // not move its elements.
      auto* va = slot(values_of(a.get()), k->attribute1);
      if (!va) continue;
      std::optional<double>* vb = nullptr;
      if (b) {
        vb = slot(values_of(b.get()), k->attribute2);
        if (!vb) continue;
      }
      // Works forward when the left side is unknown, otherwise backward: superview.right ==
      // a.right + 20 in a width of 300 gives a.right 280. A zero multiplier cannot be inverted.
      // When both sides are known nothing is done, even if they disagree.
      if (!*va && (!vb || *vb)) {
        *va = (vb ? **vb * k->multiplier : 0) + k->constant;
        progress = true;
      } else if (*va && vb && !*vb && k->multiplier != 0) {
        *vb = (**va - k->constant) / k->multiplier;
        progress = true;
      }
      // Derived at once, so later constraints in the same round can use the new values.
      values_of(a.get()).x.derive();
      values_of(a.get()).y.derive();
      if (b) {
        values_of(b.get()).x.derive();
        values_of(b.get()).y.derive();
      }
    }
  }
  for (const auto& sub : superview.subviews()) {
    auto it = values.find(sub.get());
    // A subview that no equality reached has no entry and keeps its frame.
    if (it == values.end()) continue;
    Values v = it->second;
    const Rect old = sub->frame();
    // An axis the constraints leave open keeps the view's own size.
    if (!v.x.size) v.x.size = old.size.width;
    if (!v.y.size) v.y.size = old.size.height;
    v.x.derive();
    v.y.derive();
    // A length without a position keeps the old origin on that axis, so a lone a.width == 100
    // resizes the view in place.
    sub->set_frame({v.x.min.value_or(old.origin.x), v.y.min.value_or(old.origin.y), *v.x.size, *v.y.size});
  }
}

} // namespace platform::ui

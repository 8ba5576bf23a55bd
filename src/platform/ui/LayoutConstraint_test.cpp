/*
 * Checks constraints_with_visual_format against one superview of 300 by 200 holding two subviews
 * of 40 by 30. The tests go from text to effect: first the descriptions of the constraints a
 * format yields, then formats that must be refused with an error, and last the frames that come
 * out once constraints are added to the superview. The fixture is built afresh for each test, so
 * frames changed in one don't reach another.
 */
#include "platform/ui/LayoutConstraint.h"

#include "platform/ui/View.h"

#include <gtest/gtest.h>

namespace platform::ui {
namespace {

class VisualFormatTest : public ::testing::Test {
protected:
  VisualFormatTest() {
    m_super = std::make_shared<View>(Rect{0, 0, 300, 200});
    for (const char* n : {"a", "b"}) {
      auto v = std::make_shared<View>(Rect{0, 0, 40, 30});
      v->set_identifier(n);
      m_super->add_subview(v);
      m_views[n] = v;
    }
    m_super->set_identifier("super");
  }
  // The metric gap is 12 in each call, so a format may use it as a name. A refused format is
  // reported here with its error text, and the caller's comparison then still runs on whatever
  // constraints came back.
  std::vector<std::string> describe(const std::string& format, unsigned options = 0) {
    auto r = constraints_with_visual_format(format, options, {{"gap", 12}}, m_views);
    EXPECT_TRUE(r.ok()) << format << ": " << r.error;
    std::vector<std::string> out;
    for (const auto& c : r.constraints) out.push_back(c->description());
    return out;
  }
  std::shared_ptr<View> m_super;
  std::map<std::string, std::shared_ptr<View>> m_views;
};

TEST_F(VisualFormatTest, LinesBecomeConstraints) {
  struct Case {
    const char* format;
    unsigned options;
    std::vector<std::string> constraints;
  };
  const Case cases[] = {
      {"H:|-[a]-|", 0, {"a.left == super.left + 20", "super.right == a.right + 20"}},
      {"|[a][b]|", 0, {"a.left == super.left", "b.left == a.right", "super.right == b.right"}},
      {"V:[a(>=10,<=gap)]-gap-[b(==a)]", 0,
       {"a.height >= 10", "a.height <= 12", "b.height == a.height", "b.top == a.bottom + 12"}},
      {"H:[a]-(-5@750)-[b]", LayoutFormat::kAlignAllCenterY, {"b.left == a.right - 5", "b.centerY == a.centerY"}},
      {"V:[a]-<=1-[b]", LayoutFormat::kAlignAllCenterX | LayoutFormat::kAlignAllLeft,
       {"b.top <= a.bottom + 1", "b.left == a.left", "b.centerX == a.centerX"}},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(c.format, c.options), c.constraints) << c.format;
}

TEST_F(VisualFormatTest, RefusedFormatsSayWhere) {
  // A number of dots only, or past the largest double, is refused too (it
  // used to escape as the number conversion's own exception).
  const std::string huge = "[a(" + std::string(400, '9') + ")]";
  // No metrics are passed in this test, which is why the name q in "|-(q)-[a]" can't be resolved,
  // while [zz] names a view missing from the map.
  for (const std::string bad : {"", "H:", "[a", "[zz]", "[a]-", "[a](3)", "|-(q)-[a]", "[a(==)]", "V:|-[a]-|junk",
                                "|-(.)-[a]", "[a(..)]", huge.c_str()}) {
    auto r = constraints_with_visual_format(bad, 0, {}, m_views);
    EXPECT_FALSE(r.ok()) << bad;
    EXPECT_TRUE(r.constraints.empty()) << bad;
    EXPECT_NE(r.error.find("position"), std::string::npos) << r.error;
  }
  // "|" needs a superview.
  auto lonely = std::make_shared<View>();
  EXPECT_FALSE(constraints_with_visual_format("|[x]", 0, {}, {{"x", lonely}}).ok());
}

TEST_F(VisualFormatTest, SolvedFramesKeepOwnSizesWhereOpen) {
  // Across: a starts at 10 and keeps its width of 40, so b starts at 10 + 40 + 5 = 55 and ends at
  // 300 - 10 = 290, which makes it 235 wide. Down: a is 50 high against the bottom edge, so its
  // top is 200 - 50 = 150.
  auto r1 = constraints_with_visual_format("H:|-(10)-[a]-(5)-[b]-(10)-|", 0, {}, m_views);
  auto r2 = constraints_with_visual_format("V:[a(50)]-(0)-|", LayoutFormat::kAlignAllLeft, {}, m_views);
  m_super->add_constraints(r1.constraints);
  m_super->add_constraints(r2.constraints);
  // a's width is left open: it keeps its own, and b takes the rest.
  EXPECT_EQ(m_views["a"]->frame(), (Rect{10, 150, 40, 50}));
  EXPECT_EQ(m_views["b"]->frame().origin.x, 55);
  EXPECT_EQ(m_views["b"]->frame().size.width, 235);
  // A resize of the superview re-solves at the next layout pass.
  m_super->set_frame({0, 0, 300, 400});
  // With the superview now 400 high, a's top moves to 400 - 50 = 350.
  m_super->layout_if_needed();
  EXPECT_EQ(m_views["a"]->frame().origin.y, 350);
}

} // namespace
} // namespace platform::ui

/*
 * Tests the segmented control and the count badge inside a window. A stub delegate chooses the
 * control's type while handing out buttons and records the touches it is told of. The fixture
 * builds a three-segment control from it, gives it a frame and puts it on the root view, so that
 * the tests can select by index or by a tap at window coordinates and then read back buttons,
 * lines and rendered pixels.
 */
#include "app/UI/Widgets/VMCustomSegmentedControl.h"
#include "app/UI/Widgets/VMRemindBudge.h"
#include "app/UI/Widgets/VmpWidgetsTestSupport.h"
#include "app/Utility/IdentifierAddition.h"
#include "platform/ui/Renderer.h"

using platform::ui::Button;
using platform::ui::Rect;

namespace {

// Sets the type from within buttonFor, because the factory takes no type and reads it after the
// buttons are made. The odd origin of 500, 500 would show up in the layout checks if the control
// kept it.
struct SegmentDelegate : CustomSegmentedControlDelegate {
  int type = 0;
  bool answers = true;
  std::vector<std::size_t> touched;
  std::shared_ptr<Button> buttonFor(VMCustomSegmentedControl& control, std::size_t index) override {
    control.setSegmentType(type);
    return std::make_shared<Button>(Rect{500, 500, 80, 30}, "s" + std::to_string(index));
  }
  void touchUpInsideSegment(VMCustomSegmentedControl&, std::size_t index) override {
    if (answers) touched.push_back(index);
  }
};

// Reads the selection from the buttons themselves and returns every match, so two buttons selected
// at once would fail a comparison with a single index.
std::vector<std::size_t> selected(const VMCustomSegmentedControl& c) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < c.buttons().size(); ++i)
    if (c.buttons()[i]->selected()) out.push_back(i);
  return out;
}

} // namespace

class SegmentTest : public WidgetsTest {
protected:
  std::shared_ptr<VMCustomSegmentedControl> make(int type) {
    m_delegate->type = type;
    auto divider = std::make_shared<const platform::ui::Image>(
        platform::ui::Image::filled(2, 30, platform::ui::Color::gray()));
    auto c = VMCustomSegmentedControl::create(3, {80, 30}, divider, 42, m_delegate);
    // The width is three segments and two dividers: 3 x 80 + 2 x 2 = 244.
    c->set_frame({100, 100, 244, 30});
    rootView().add_subview(c);
    return c;
  }
  std::shared_ptr<SegmentDelegate> m_delegate = std::make_shared<SegmentDelegate>();
};

TEST_F(SegmentTest, ButtonsAndDividersSideBySide) {
  auto c = make(0);
  ASSERT_EQ(c->buttons().size(), 3u);
  EXPECT_EQ(c->tag(), 42);
  std::vector<double> buttons, dividers;
  // Whatever is not a button counts as a divider, which holds for type 0 because it adds no line
  // labels.
  for (const auto& v : c->subviews())
    (v->class_name() == "Button" ? buttons : dividers).push_back(v->frame().origin.x);
  // A slot takes 80 + 2 points, hence 0, 82 and 164; the dividers follow the first two buttons at
  // 80 and 82 + 80 = 162.
  EXPECT_EQ(buttons, (std::vector<double>{0, 82, 164}));
  EXPECT_EQ(dividers, (std::vector<double>{80, 162}));
  EXPECT_EQ(c->buttons()[1]->frame(), (Rect{82, 0, 80, 30}));
  for (const auto& b : c->buttons()) EXPECT_TRUE(b->exclusive_touch()); // one segment pressed at a time
}

TEST_F(SegmentTest, SelectionByIndexAndByTouch) {
  auto c = make(0);
  c->setSelectedIndex(1);
  EXPECT_EQ(selected(*c), std::vector<std::size_t>{1});
  // 3 is the first index past the end; -1 must be refused before it is converted to an unsigned
  // index.
  for (std::int64_t bad : {std::int64_t{3}, std::int64_t{-1}}) {
    c->setSelectedIndex(bad);
    EXPECT_EQ(selected(*c), std::vector<std::size_t>{1}) << bad;
  }
  // This has to come before the first tap, since it shows that selecting by index stayed silent.
  EXPECT_TRUE(m_delegate->touched.empty());
  // The control starts at x = 100 and its third button at 164, so this tap falls 10 points inside
  // that button.
  m_window->tap({100 + 164 + 10, 110});
  EXPECT_EQ(selected(*c), std::vector<std::size_t>{2});
  EXPECT_EQ(m_delegate->touched, std::vector<std::size_t>{2});
  EXPECT_FALSE(c->buttons()[2]->highlighted());
  // A delegate that does not answer still sees the selection change.
  m_delegate->answers = false;
  m_window->tap({105, 110});
  EXPECT_EQ(selected(*c), std::vector<std::size_t>{0});
  renderPng(*c, "segments");
}

TEST_F(SegmentTest, MarkLineOfTypeOneAndFrameOfTypeTwo) {
  auto c = make(1);
  ASSERT_NE(c->markLine(), nullptr);
  // The mark line is twice as thick as the bottom line: 1 and 0.5 on retina, 2 and 1 otherwise.
  const double mark = IdentifierAddition::getIsRetina() ? 1 : 2;
  const double line = mark / 2;
  // Sized from the frame at creation, which the caller had not set yet.
  EXPECT_EQ(c->buttomLine()->frame(), (Rect{0, -line, 0, line}));
  EXPECT_EQ(c->markLine()->frame(), (Rect{0, -mark, 80, mark}));
  // By index: index x the mark's width; by touch: the button's x (dividers included).
  c->setSelectedIndex(2);
  EXPECT_EQ(c->markLine()->frame(), (Rect{160, 30 - mark, 80, mark}));
  // The third segment is selected already, so the tap changes nothing but the mark's x. The next
  // check expects the final frame straight away, without waiting out the animation.
  m_window->tap({100 + 164 + 10, 110});
  EXPECT_EQ(c->markLine()->frame(), (Rect{164, 30 - mark, 80, mark}));
  auto framed = make(2);
  EXPECT_EQ(framed->borderWidth(), 1);
  EXPECT_EQ(framed->cornerRadius(), 5);
  EXPECT_EQ(framed->markLine(), nullptr);
  // Drawn rounded: orange along the top edge, nothing in the very corner.
  const auto drawn = platform::ui::Renderer::render(*framed, platform::ui::Color::white());
  const auto edge = drawn.pixel(drawn.width() / 2, 0);
  EXPECT_GT(edge.r, 200);
  EXPECT_LT(edge.b, 100) << "an orange edge";
  // The background is white, with blue at its maximum, so a high blue value tells it from the
  // orange border.
  const auto corner = drawn.pixel(0, 0);
  EXPECT_GT(corner.b, 200) << "the corner is rounded off";
  renderPng(*framed, "segments-framed");
}

TEST_F(SegmentTest, BadgeCountsUpTo99AndHidesAtZero) {
  auto badge = std::make_shared<VMRemindBudge>(platform::ui::Point{10, 20});
  EXPECT_FALSE(badge->user_interaction_enabled());
  struct Case {
    std::uint64_t count;
    const char* title;
  };
  // 42 has to stay last: the check after the loop expects that title to survive the hiding.
  for (const Case c :
       {Case{5, "5"}, Case{100, "99"}, Case{150, "99"}, Case{1000, "99"}, Case{42, "42"}}) {
    badge->updateBudgeNum(c.count);
    EXPECT_FALSE(badge->hidden()) << c.count;
    EXPECT_EQ(badge->current_title(), c.title) << c.count;
    EXPECT_LE(badge->frame().size.width, 27) << c.count;
    EXPECT_EQ(badge->frame().origin, (platform::ui::Point{10, 20}));
    EXPECT_EQ(badge->frame().size.height, 16);
  }
  // Zero hides the badge and leaves its title as it was.
  badge->updateBudgeNum(0);
  EXPECT_TRUE(badge->hidden());
  EXPECT_EQ(badge->current_title(), "42");
  badge->updateBudgeNum(7);
  rootView().add_subview(badge);
  renderPng(rootView(), "badge");
}

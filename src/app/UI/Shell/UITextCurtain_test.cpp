/*
 * Drives the text curtain through its static show and hide entry, the touch API and posted
 * notifications, and checks geometry, dragging and which text is shown. The fixture gives it a
 * 1024 by 768 window and two callbacks: one hands out m_tasks, the other writes the curtain's
 * queries to m_queries. Tests take the shared curtain from show() and step the time with advance()
 * before looking for a query or a finished animation.
 */
#include "app/UI/Shell/UITextCurtain.h"

#include "app/UI/Shell/VMShellTestSupport.h"
#include "app/UI/Shell/VMUIPositionAndSize.h"
#include "app/Utility/VmpAppStores.h"
#include "platform/ui/Window.h"

namespace pf = platform::foundation;
namespace pui = platform::ui;

namespace {

std::shared_ptr<VmpTaskEntity> task(const std::string& hash, const std::string& name) {
  auto t = std::make_shared<VmpTaskEntity>();
  t->hashId = hash;
  t->mediaName = name;
  return t;
}

class CurtainTest : public ShellTest {
protected:
  CurtainTest() {
    m_window = pui::Window::make(pui::Rect{0, 0, 1024, 768});
    m_window->make_key_and_visible();
    // An instance left by an earlier test would bring that test's state and callbacks with it, so
    // it goes before the screen size is set.
    UITextCurtain::releaseInstance();
    VMUIPositionAndSize::defaultManager().setScreenW(1024);
    VMUIPositionAndSize::defaultManager().setScreenH(768);
  }
  // The callbacks set in show() capture this, so the shared curtain has to be released before the
  // fixture's members are destroyed.
  ~CurtainTest() override { UITextCurtain::releaseInstance(); }

  std::shared_ptr<UITextCurtain> show() {
    UITextCurtain::showOrHideTextCurtain(false);
    auto c = UITextCurtain::current();
    c->setSources({[this] { return m_tasks; },
                   [this](const std::string& hash, int type) { m_queries.push_back(hash + ":" + std::to_string(type)); }});
    return c;
  }
  void post(const char* name, pf::Dictionary info) {
    VmpAppStores::center().post(name, {}, std::move(info));
    pump();
  }

  std::shared_ptr<pui::Window> m_window;
  std::vector<std::shared_ptr<VmpTaskEntity>> m_tasks;
  std::vector<std::string> m_queries;
};

TEST_F(CurtainTest, ShowBuildsTheCurtainOpenAndHideBeforeShowDoesNothing) {
  UITextCurtain::showOrHideTextCurtain(true);
  EXPECT_EQ(UITextCurtain::current(), nullptr);
  auto c = show();
  // The frame ends at the screen's right edge, -16 + 1040 = 1024; closed at 1008 it leaves 1024 -
  // 1008 = 16 points on the screen.
  EXPECT_EQ(c->frame(), (pui::Rect{-16, 0, 1040, 768}));
  EXPECT_EQ(c->closedX(), 1008);
  EXPECT_EQ(c->superview(), m_window);
  // Neighbouring buttons are 187 apart, the width 86 plus the gap 101: 113 + 187 = 300, and so on
  // to 861.
  const double xs[] = {113, 300, 487, 674, 861}; // g = 101
  ASSERT_EQ(c->queryButtons().size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(c->queryButtons()[i]->frame(), (pui::Rect{xs[i], 732, 86, 36})) << i;
    EXPECT_EQ(c->queryButtons()[i]->selected(), i == 4) << i;
  }
  // The table ends at 16 + 299 = 315 and the text starts at 316, a one-point gap; the text reaches
  // 316 + 724 = 1040, the curtain's full width.
  EXPECT_EQ(c->taskListTableView()->frame(), (pui::Rect{16, 0, 299, 730}));
  EXPECT_EQ(c->myTextView()->frame(), (pui::Rect{316, 0, 724, 730}));

  UITextCurtain::showOrHideTextCurtain(true);
  EXPECT_TRUE(c->hidden());
  // The curtain is moved to its closed x while hidden, so that an x of -16 afterwards can only
  // come from the show.
  pui::Rect closed = c->frame();
  closed.origin.x = 1008;
  c->set_frame(closed);
  UITextCurtain::showOrHideTextCurtain(false); // each show reopens it
  EXPECT_FALSE(c->hidden());
  EXPECT_EQ(c->frame().origin.x, -16);
  EXPECT_EQ(UITextCurtain::current(), c);
}

TEST_F(CurtainTest, DragsCloseOrSpringBack) {
  auto c = show();
  struct Case {
    double startX; // the curtain's x when the drag begins
    double dx, dy;
    double endX; // after the animation
    double duration;
  };
  const Case cases[] = {
      {-16, 70, 0, 1008, 0.5},    // far enough right: closes
      {-16, 30, 0, -16, 0.1},     // not far enough: springs back open
      {-16, 0, 130, -16, 0.1},    // vertical, centre left of S: open
      {1008, -70, 0, -16, 0.5},   // far enough left: opens
      {1008, -30, 0, 1008, 0.1},  // not far enough: back to closed
      {-16, 530, 130, 1008, 0.5}, // vertical with the centre right of S: closes
  };
  for (const auto& k : cases) {
    pui::Rect f = c->frame();
    f.origin.x = k.startX;
    c->set_frame(f);
    const pui::Point down{500, 300};
    c->pushBtnDown(down);
    c->pushBtnMoved(pui::Point{down.x + k.dx, down.y + k.dy});
    c->pushBtnUp(pui::Point{down.x + k.dx, down.y + k.dy});
    // The animation must be over once k.duration has passed; an earlier end would pass as well.
    advance(k.duration);
    pump();
    EXPECT_DOUBLE_EQ(c->frame().origin.x, k.endX) << k.startX << " " << k.dx << " " << k.dy;
  }
  // Through the touch API, on the text panel, measured from touch-down: 30
  // points to the right spring back open in 0.1 s, 70 close it in 0.5 s.
  pui::Rect open = c->frame();
  open.origin.x = -16;
  c->set_frame(open);
  m_window->drag(pui::Point{600, 300}, pui::Point{630, 300});
  advance(0.1);
  pump();
  EXPECT_DOUBLE_EQ(c->frame().origin.x, -16);
  m_window->drag(pui::Point{600, 300}, pui::Point{670, 300});
  pump();
  advance(0.5);
  pump();
  EXPECT_DOUBLE_EQ(c->frame().origin.x, 1008);
}

TEST_F(CurtainTest, QueriesTheSelectedTaskAndShowsTheMatchingAnswer) {
  auto c = show();
  m_tasks = {task("AAAA", "first"), task("BBBB", "second")};
  post(UITextCurtain::kListInfo, pf::Dictionary{{"description", "list A"}, {"hashId", "AAAA"}});
  ASSERT_EQ(c->p2pTaskList().size(), 2u);
  EXPECT_EQ(c->myTextView()->text(), ""); // query type 0 shows nothing

  c->did_select_row(*c->taskListTableView(), pui::IndexPath{0, 1});
  EXPECT_EQ(c->selTaskHashID().value_or(""), "BBBB");
  advance(1.2);
  EXPECT_TRUE(m_queries.empty()); // type 0: no queries

  // "Peer" pressed through the touch API.
  const auto peer = c->queryButtons()[2]->frame();
  // 43 and 18 are half of the button's 86 by 36, so the tap lands on its centre. The conversion is
  // needed because the curtain starts at -16 and the window at 0.
  m_window->tap(c->convert_point_to(pui::Point{peer.origin.x + 43, peer.origin.y + 18}, m_window.get()));
  EXPECT_EQ(c->queryType(), 3);
  EXPECT_TRUE(c->queryButtons()[2]->selected());
  EXPECT_FALSE(c->queryButtons()[4]->selected());
  advance(1.2);
  EXPECT_EQ(m_queries, std::vector<std::string>{"BBBB:3"});
  // No further tap: the query repeats by itself, once more in the next 1.2 s.
  advance(1.2);
  EXPECT_EQ(m_queries.size(), 2u);

  post(UITextCurtain::kTrackInfo, pf::Dictionary{{"description", "trackers"}});
  EXPECT_EQ(c->myTextView()->text(), "");
  post(UITextCurtain::kPeerInfo, pf::Dictionary{{"description", "peers of B"}});
  EXPECT_EQ(c->myTextView()->text(), "peers of B");

  // Task list: only the selected task's record is shown.
  c->taskButtonPressed(*c->queryButtons()[3]);
  post(UITextCurtain::kListInfo, pf::Dictionary{{"description", "list A"}, {"hashId", "AAAA"}});
  EXPECT_EQ(c->myTextView()->text(), "");
  post(UITextCurtain::kListInfo, pf::Dictionary{{"description", "list B"}, {"hashId", "BBBB"}});
  EXPECT_EQ(c->myTextView()->text(), "list B");

  // "noQuery" clears the panel and stops the queries.
  m_queries.clear();
  c->taskButtonPressed(*c->queryButtons()[4]);
  EXPECT_EQ(c->myTextView()->text(), "");
  // Long enough for several queries at the pace seen above, so a repeat still running would leave
  // entries.
  advance(5);
  EXPECT_TRUE(m_queries.empty());
}

} // namespace

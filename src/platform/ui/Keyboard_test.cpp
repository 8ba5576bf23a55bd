#include "platform/ui/Keyboard.h"

#include "platform/ManualClock.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::ui {
namespace {

// Records the keyboard's notifications as "name end-frame" lines.
class KeyboardNotifications : public ::testing::Test {
protected:
  void SetUp() override {
    runloop::RunLoop::main().bind_to_current_thread();
    runloop::RunLoop::main().run_until_idle();
    for (const char* name : {Keyboard::kWillShowNotification, Keyboard::kDidShowNotification,
                             Keyboard::kWillHideNotification, Keyboard::kDidHideNotification}) {
      m_observations.push_back(foundation::NotificationCenter::default_center().observe(
          name, [this](const foundation::Notification& n) {
            const auto begin = Keyboard::rect_in(n, Keyboard::kFrameBeginKey);
            const auto end = Keyboard::rect_in(n, Keyboard::kFrameEndKey);
            ASSERT_TRUE(begin && end) << n.name;
            EXPECT_EQ(n.user_info.at(Keyboard::kAnimationDurationKey).to_double(),
                      Keyboard::kAnimationSeconds);
            m_seen.push_back(n.name.substr(10) + " " + std::to_string(int(begin->origin.y)) + ">" +
                             std::to_string(int(end->origin.y)));
          }));
    }
  }
  void TearDown() override {
    if (auto f = TextField::focused()) f->resign_first_responder();
    m_clock->advance_seconds(1);
  }
  std::vector<std::string> take() { return std::exchange(m_seen, {}); }

  std::shared_ptr<ManualClock> m_clock = std::make_shared<ManualClock>();
  ScopedClock m_scoped{m_clock};
  std::vector<foundation::Observation> m_observations;
  std::vector<std::string> m_seen;
  std::shared_ptr<TextField> a = std::make_shared<TextField>(Rect{0, 0, 100, 30});
  std::shared_ptr<TextField> b = std::make_shared<TextField>(Rect{0, 40, 100, 30});
};

// The keyboard of the 1024 x 768 screen is 352 high: it slides between 768
// (off the screen) and 416, "will" at once and "did" when the slide ends.
TEST_F(KeyboardNotifications, FocusRaisesTheKeyboardAndResigningPutsItAway) {
  EXPECT_EQ(Keyboard::frame(), (Rect{0, 416, 1024, 352}));
  ASSERT_TRUE(a->become_first_responder());
  EXPECT_EQ(take(), (std::vector<std::string>{"WillShowNotification 768>416"}));
  EXPECT_TRUE(Keyboard::visible());
  m_clock->advance_seconds(0.24);
  EXPECT_EQ(take(), (std::vector<std::string>{}));
  m_clock->advance_seconds(0.01);
  EXPECT_EQ(take(), (std::vector<std::string>{"DidShowNotification 768>416"}));

  // Moving the focus to another field keeps the keyboard up.
  ASSERT_TRUE(b->become_first_responder());
  m_clock->advance_seconds(1);
  EXPECT_EQ(take(), (std::vector<std::string>{}));

  b->resign_first_responder();
  EXPECT_FALSE(Keyboard::visible());
  m_clock->advance_seconds(0.25);
  EXPECT_EQ(take(), (std::vector<std::string>{"WillHideNotification 416>768",
                                              "DidHideNotification 416>768"}));
  b->resign_first_responder(); // already down: nothing more
  m_clock->advance_seconds(1);
  EXPECT_EQ(take(), (std::vector<std::string>{}));
}

// A slide reversed before it ended posts no "did" of its own; a field that
// went away while focused took the keyboard down, told before it rises again.
TEST_F(KeyboardNotifications, AReversedSlideAndAFieldThatWentAway) {
  ASSERT_TRUE(a->become_first_responder());
  m_clock->advance_seconds(0.1);
  a->resign_first_responder();
  m_clock->advance_seconds(1);
  EXPECT_EQ(take(), (std::vector<std::string>{"WillShowNotification 768>416",
                                              "WillHideNotification 416>768",
                                              "DidHideNotification 416>768"}));

  ASSERT_TRUE(a->become_first_responder());
  m_clock->advance_seconds(1);
  a.reset();
  take();
  ASSERT_TRUE(b->become_first_responder());
  EXPECT_EQ(take(), (std::vector<std::string>{"WillHideNotification 416>768",
                                              "WillShowNotification 768>416"}));
}

// A focused field taken out of its window gives up the focus and the
// keyboard goes down, as when a page holding a search box is closed.
TEST_F(KeyboardNotifications, AFocusedFieldLeavingItsWindowResigns) {
  auto window = Window::make();
  auto page = std::make_shared<View>(Rect{0, 0, 400, 300});
  page->add_subview(a);
  window->add_subview(page);
  ASSERT_TRUE(a->become_first_responder());
  m_clock->advance_seconds(1);
  take();
  page->remove_from_superview();
  EXPECT_FALSE(a->is_first_responder());
  EXPECT_EQ(take(), (std::vector<std::string>{"WillHideNotification 416>768"}));
}

} // namespace
} // namespace platform::ui

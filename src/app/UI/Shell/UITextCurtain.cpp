/*
 * Runs a draggable overlay that polls for one chosen task's diagnostics and prints the answers. A
 * tap on a button stores a query type and a tap on a table row stores a task hash; a repeating
 * timer reads both and sends the query. Answers come back separately, as notifications that are
 * filtered by the stored type before their text is shown. One static pointer holds the curtain,
 * and building it wires up its views, gestures, observers and timer in one pass. Dragging is a
 * down, moved, up sequence in which the later steps measure from what the first one recorded.
 */
#include "app/UI/Shell/UITextCurtain.h"

#include "app/Download/VmpDownloadTaskManager.h"
#include "app/UI/Widgets/VmpImageNamed.h"
#include "app/UI/Shell/VMUIPositionAndSize.h"
#include "app/Utility/VmpAppStores.h"
#include "platform/Dispatch.h"
#include "platform/Queue.h"
#include "platform/RunLoop.h"
#include "platform/ui/Animator.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Window.h"

#include <cmath>

namespace pf = platform::foundation;
namespace pui = platform::ui;
namespace prl = platform::runloop;

namespace {

std::shared_ptr<UITextCurtain> g_curtain; // main thread only

double screenW() { return VMUIPositionAndSize::defaultManager().screenW(); }
double screenH() { return VMUIPositionAndSize::defaultManager().screenH(); }

// The type becomes the button's tag and, once pressed, m_queryType, so these numbers must agree
// with the ones addObserver pairs with the notification names. Array order is the left-to-right
// order on screen.
struct QueryButton {
  const char* title;
  int type;
};
constexpr QueryButton kQueryButtons[] = {{"Detail", 1}, {"Tracker", 2}, {"Peer", 3}, {"taskList", 4}, {"noQuery", 0}};

} // namespace

std::shared_ptr<UITextCurtain> UITextCurtain::current() { return g_curtain; }

// Stops the repeating timer and detaches the view before giving up the static reference. A later
// show then builds a new curtain with no selected task and query type 0.
void UITextCurtain::releaseInstance() {
  if (!g_curtain) return;
  if (g_curtain->m_querySubInfoTimer) g_curtain->m_querySubInfoTimer->invalidate();
  g_curtain->remove_from_superview();
  g_curtain.reset();
}

void UITextCurtain::showOrHideTextCurtain(bool hide) {
  // Hiding before anything was shown must not create a curtain, with its timer and observers, just
  // to hide it.
  if (!g_curtain && hide) return;
  if (!g_curtain) {
    const double s = screenW();
    g_curtain = std::make_shared<UITextCurtain>(pui::Rect{s - kEdge, 0, s + kEdge, screenH()});
    // Kept out of the constructor because build calls shared_from_this, which works only once a
    // shared_ptr owns the object.
    g_curtain->build();
    // Every supported system lays the key window out in landscape, so the
    // curtain goes onto it directly.
    if (auto window = pui::Window::key_window()) window->add_subview(g_curtain);
  }
  g_curtain->set_hidden(hide);
  // Runs on hide as well, so a curtain that was dragged shut is back at its open position by the
  // next show.
  pui::Rect f = g_curtain->frame();
  f.origin.x = g_curtain->openX();
  g_curtain->set_frame(f);
}

UITextCurtain::UITextCurtain(const pui::Rect& frame) : Button(pui::ButtonType::kCustom) { set_frame(frame); }

// With a screen 844 wide the frame is 860 wide, which gives openX = 844 - 860 = -16 and closedX =
// 844 - 16 = 828.
double UITextCurtain::openX() const { return screenW() - frame().size.width; }
double UITextCurtain::closedX() const { return screenW() - kEdge; }

void UITextCurtain::build() {
  set_background_color(pui::Color::clear());
  set_exclusive_touch(true);
  const double w = frame().size.width;
  const double h = frame().size.height;
  // Starting at 16 leaves free the strip that is still on screen when the curtain is closed. The
  // 38 points taken off the height make room for the button row.
  m_taskListTableView = std::make_shared<pui::TableView>(pui::Rect{16, 0, 299, h - 38}, pui::TableViewStyle::kPlain);
  m_taskListTableView->set_background_color(pui::Color::black().with_alpha(0.5));
  m_taskListTableView->set_row_height(50);
  add_subview(m_taskListTableView);

  m_myTextView = std::make_shared<UIP2PTextView>(pui::Rect{316, 0, w - 316, h - 38});
  m_myTextView->set_background_color(pui::Color::black().with_alpha(0.5));
  m_myTextView->set_text_color(pui::Color::white());
  m_myTextView->set_font(pui::Font::bold_system(14));
  m_myTextView->set_number_of_lines(0);
  add_subview(m_myTextView);

  const double y0 = std::trunc(h - 36);
  // Shares the width left by five 86-point buttons (430) among six gaps. For w = 860, 430 / 6
  // truncates to 71, so the buttons start at 83, 240, 397, 554 and 711.
  const double g = std::trunc((w - 430) / 6);
  int i = 0;
  for (const auto& b : kQueryButtons) {
    auto button = std::make_shared<pui::Button>(pui::Rect{12 + 86.0 * i + g * (i + 1), y0, 86, 36}, b.title,
                                                pui::ButtonType::kCustom);
    button->set_tag(b.type);
    if (auto normal = VmpImageNamed("publish_btn_enable_img.png")) button->set_background_image(normal);
    if (auto selected = VmpImageNamed("media_score_submit.png"))
      button->set_background_image(selected, pui::ControlState::kSelected);
    // Type 0 starts selected to match the initial m_queryType.
    button->set_selected(b.type == 0);
    // The curtain owns its buttons, so a strong capture in a button's action would form a cycle
    // and keep both alive.
    std::weak_ptr<UITextCurtain> weak = std::static_pointer_cast<UITextCurtain>(shared_from_this());
    button->add_action(pui::ControlEvent::kTouchUpInside, [weak](pui::Control& c) {
      if (auto self = weak.lock()) self->taskButtonPressed(c);
    });
    add_subview(button);
    m_buttons.push_back(button);
    ++i;
  }

  auto self = std::static_pointer_cast<UITextCurtain>(shared_from_this());
  // These pointers share the curtain's own control block and merely point at its base class part;
  // they are not separate owners.
  m_taskListTableView->set_data_source(std::shared_ptr<pui::TableViewDataSource>(self, self.get()));
  m_taskListTableView->set_table_delegate(std::shared_ptr<pui::TableViewDelegate>(self, self.get()));

  // Dragging the curtain (or its text panel) moves it between open and closed.
  std::weak_ptr<UITextCurtain> weak = self;
  auto pan = std::make_shared<pui::PanGestureRecognizer>();
  pan->add_action([weak](pui::GestureRecognizer& r) {
    auto me = weak.lock();
    if (!me) return;
    auto super = me->superview();
    // Measured in the superview because the curtain moves under the finger, which would shift
    // positions taken in its own co-ordinates.
    const pui::Point p = r.location_in_view(super ? super.get() : me.get());
    switch (r.state()) {
    case pui::GestureState::kBegan: {
      // The drag counts from where the finger came down, not from where
      // the pan was recognised 10 points later.
      const pui::Point moved =
          static_cast<pui::PanGestureRecognizer&>(r).translation_in_view(super ? super.get() : me.get());
      // If the finger is at x = 110 after a translation of 10, the drag starts at 100. The move
      // that follows applies those 10 points at once.
      me->pushBtnDown(pui::Point{p.x - moved.x, p.y - moved.y});
      me->pushBtnMoved(p);
      break;
    }
    case pui::GestureState::kChanged:
      me->pushBtnMoved(p);
      break;
    case pui::GestureState::kEnded:
    // A cancelled drag settles like a finished one, so the curtain isn't left part way.
    case pui::GestureState::kCancelled:
      me->pushBtnUp(p);
      break;
    default:
      break;
    }
  });
  add_gesture_recognizer(pan);

  addObserver();
  setQueryTaskInfoTimer();
}

void UITextCurtain::addObserver() {
  std::weak_ptr<UITextCurtain> weak = std::static_pointer_cast<UITextCurtain>(shared_from_this());
  auto& center = VmpAppStores::center();
  const std::pair<const char*, int> infos[] = {{kDetailInfo, 1}, {kTrackInfo, 2}, {kPeerInfo, 3}, {kListInfo, 4}};
  for (const auto& [name, type] : infos) {
    // The init-capture copies the number, since a structured binding can't be captured directly
    // before C++20.
    m_observations.push_back(center.observe(name, [weak, type = type](const pf::Notification& n) {
      if (auto self = weak.lock()) self->onInfo(type, n);
    }));
  }
}

void UITextCurtain::onInfo(int type, const pf::Notification& n) {
  const auto text = [&](const char* key) {
    const auto it = n.user_info.find(key);
    // A missing key reads as empty text, so a notification without a description blanks the panel.
    return it == n.user_info.end() ? std::string() : it->second.to_string();
  };
  if (type == 4) {
    // The table is refreshed whichever button is selected; only the text depends on type 4 and a
    // matching hash.
    p2pTaskListChanged();
    if (m_queryType == 4 && m_selTaskHashID && text("hashId") == *m_selTaskHashID) inMainThreadShowText(text("description"));
    return;
  }
  if (m_queryType == type) inMainThreadShowText(text("description"));
}

void UITextCurtain::setQueryTaskInfoTimer() {
  std::weak_ptr<UITextCurtain> weak = std::static_pointer_cast<UITextCurtain>(shared_from_this());
  // The weak capture keeps the timer from prolonging the curtain's life.
  m_querySubInfoTimer = prl::Timer::scheduled_seconds(kQueryInterval, prl::Repeat::kRepeating, [weak](prl::Timer&) {
    if (auto self = weak.lock()) self->onQueryTaskTimer();
  });
}

void UITextCurtain::onQueryTaskTimer() {
  // Type 4 sends no query, as its text arrives with the list notifications, and type 0 turns
  // polling off.
  if (!m_selTaskHashID || m_queryType < 1 || m_queryType > 3) return;
  if (m_sources.query) {
    m_sources.query(*m_selTaskHashID, m_queryType);
  } else {
    VmpDownloadTaskManager::sharedInstance()->queryTaskInfoWithHashID(*m_selTaskHashID, m_queryType);
  }
}

void UITextCurtain::p2pTaskListChanged() {
  // The list must be replaced before the reload, because the row count and the cells are read from
  // it. The selection survives, being stored as a hash and not as a row number.
  m_p2pTaskList = m_sources.tasks ? m_sources.tasks() : VmpDownloadTaskManager::sharedInstance()->getP2PDownloadingTaskArray();
  m_taskListTableView->reload_data();
}

// Buttons are compared by address, so pressing one deselects the others. The panel is then blanked
// to remove text belonging to the former type.
void UITextCurtain::taskButtonPressed(pui::Control& pressed) {
  for (const auto& b : m_buttons) {
    const bool on = b.get() == &pressed;
    b->set_selected(on);
    if (on) m_queryType = b->tag();
  }
  showMeAndText(std::string());
}

void UITextCurtain::inMainThreadShowText(const std::string& text) {
  if (prl::RunLoop::main().is_main_thread()) {
    showMeAndText(text);
    return;
  }
  std::weak_ptr<UITextCurtain> weak = std::static_pointer_cast<UITextCurtain>(shared_from_this());
  // The text is captured by value because the caller's string may be gone when the block runs.
  platform::dispatch::main_queue()->async([weak, text] {
    if (auto self = weak.lock()) self->showMeAndText(text);
  });
}

void UITextCurtain::showMeAndText(const std::string& text) {
  if (auto super = superview()) super->bring_subview_to_front(*this);
  m_myTextView->set_text(text);
}

int UITextCurtain::number_of_rows(pui::TableView&, int) { return static_cast<int>(m_p2pTaskList.size()); }

std::shared_ptr<pui::TableViewCell> UITextCurtain::cell_for_row(pui::TableView& table, const pui::IndexPath& ip) {
  auto cell = table.dequeue_reusable_cell(kCellIdentifier);
  if (!cell) cell = std::make_shared<pui::TableViewCell>(pui::TableViewCellStyle::kDefault, kCellIdentifier);
  cell->content_view()->set_background_color(pui::Color::rgba(0, 1.0, 0.5, 0.5));
  cell->text_label()->set_background_color(pui::Color::clear());
  cell->text_label()->set_font(pui::Font::system(14));
  // A negative row turns into a huge unsigned value, so the single upper bound check rejects it
  // too.
  const auto row = static_cast<size_t>(ip.row);
  if (row < m_p2pTaskList.size()) {
    const auto& task = m_p2pTaskList[row];
    cell->text_label()->set_text(task->title());
    cell->set_selected(m_selTaskHashID && task->hashId == *m_selTaskHashID);
  }
  return cell;
}

void UITextCurtain::did_select_row(pui::TableView&, const pui::IndexPath& ip) {
  const auto row = static_cast<size_t>(ip.row);
  if (row >= m_p2pTaskList.size()) return;
  const auto& hash = m_p2pTaskList[row]->hashId;
  // Tapping the selected task again keeps its text; choosing another clears what was shown for the
  // old one.
  if (m_selTaskHashID && *m_selTaskHashID == hash) return;
  m_selTaskHashID = hash;
  m_myTextView->set_text(std::string());
}

void UITextCurtain::pushBtnDown(pui::Point position) {
  m_pushBtnDownPos = position;
  m_pushBtnPreCenter = center();
}

void UITextCurtain::pushBtnMoved(pui::Point position) {
  const float dx = static_cast<float>(position.x - m_pushBtnDownPos.x);
  const double cx = m_pushBtnPreCenter.x + dx;
  const double s = screenW();
  const double w = frame().size.width;
  // The bounds are the centres of the open and closed positions: 414 and 1258 for a screen of 844.
  // A move outside them is dropped, not clamped, and y stays fixed.
  if (cx > s - w / 2 && cx < s - kEdge + w / 2) set_center(pui::Point{cx, m_pushBtnPreCenter.y});
}

// Picks the resting side. Beyond 66 points sideways the direction decides; a shorter drag springs
// back to the side it came from, judged by whether the centre lies past the screen's right edge.
// With neither sideways movement nor a large vertical one, nothing happens.
void UITextCurtain::pushBtnUp(pui::Point position) {
  const float dx = static_cast<float>(position.x - m_pushBtnDownPos.x);
  const float dy = static_cast<float>(position.y - m_pushBtnDownPos.y);
  const double cx = m_pushBtnPreCenter.x + dx;
  const double s = screenW();
  // After more than 120 points of vertical travel the sideways direction is ignored and the
  // centre's position alone decides.
  if (std::fabs(dy) > 120) {
    if (cx > s) {
      animateToX(closedX(), 0.5);
    } else {
      animateToX(openX(), 0.1);
    }
  } else if (dx > 0) {
    if (dx > 66) {
      animateToX(closedX(), 0.5);
    } else if (cx < s) {
      animateToX(openX(), 0.1);
    }
  } else if (dx < 0) {
    if (-dx > 66) {
      m_myTextView->set_text(std::string());
      animateToX(openX(), 0.5);
    } else if (cx > s) {
      animateToX(closedX(), 0.1);
    }
  }
}

void UITextCurtain::animateToX(double x, double duration) {
  auto self = std::static_pointer_cast<UITextCurtain>(shared_from_this());
  pui::Animator::animate(duration, [self, x] {
    // Rereads the frame so that only x changes.
    pui::Rect f = self->frame();
    f.origin.x = x;
    self->set_frame(f);
  });
}

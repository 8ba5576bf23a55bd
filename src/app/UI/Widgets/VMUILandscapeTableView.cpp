/*
 * Builds the banner once, then turns a list of focus items into carousel pages and keeps the
 * panel, the dots and the page index in step with them. reloadTableWithArray() fills m_items and
 * asks the flow view to rebuild; the flow view calls back for count, size and cells, and
 * reloadDataFinished() starts the timer. Timer ticks, swipes and touches on the dots all end in
 * setPageInfo(), the one place that changes m_current. m_count and m_wait, shared by these paths,
 * decide when the next move comes.
 */
#include "app/UI/Widgets/VMUILandscapeTableView.h"

#include "app/UI/Widgets/VmpIVOImageView.h"
#include "app/UI/Widgets/VmpImageNamed.h"
#include "app/Utility/VMUtility_SystemInfo.h"
#include "platform/Device.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/Window.h"

using platform::ui::Color;
using platform::ui::Font;
using platform::ui::Label;
using platform::ui::Rect;

namespace {

std::string text(const std::optional<std::string>& s) { return s.value_or(""); }

bool systemAtLeast6() {
  return VMUtility_SystemInfo::compareNumerically(platform::foundation::Device::current().system_version(), "6.0") >= 0;
}

template <class L>
std::shared_ptr<L> topicLabel(const Rect& frame, double size) {
  auto label = std::make_shared<L>(frame);
  label->set_font(Font("HelveticaNeue", size));
  label->set_text_color(Color::white());
  label->set_background_color(Color::clear());
  label->set_number_of_lines(0);
  label->set_line_break_mode(platform::ui::LineBreakMode::kTruncateTail);
  label->set_hidden(true);
  return label;
}

} // namespace

// build() runs after make_shared has returned because it takes shared and weak pointers to the
// view through self(), which is not possible while the constructor runs. Until build() has run,
// m_flow is null and a list must not be loaded.
std::shared_ptr<VMUILandscapeTableView> VMUILandscapeTableView::create(
    std::int32_t type, std::shared_ptr<const platform::ui::Image> placeholder, bool autoscroll) {
  auto view = std::make_shared<VMUILandscapeTableView>(type, std::move(placeholder), autoscroll);
  view->build();
  return view;
}

VMUILandscapeTableView::VMUILandscapeTableView(std::int32_t type, std::shared_ptr<const platform::ui::Image> placeholder,
                                               bool autoscroll)
    : m_type(type), m_autoscroll(autoscroll), m_placeholder(std::move(placeholder)) {}

VMUILandscapeTableView::~VMUILandscapeTableView() {
  if (m_timer) m_timer->invalidate();
}

void VMUILandscapeTableView::build() {
  // The carousel spans the screen's width.
  const double w = platform::ui::Window::screen_bounds().size.width;
  const double h = viewHeight();
  set_frame({0, 0, w, h});
  set_background_color(Color::white());

  m_default_image = std::make_shared<platform::ui::ImageView>(Rect{0, 0, w, h - 1}, m_placeholder);
  add_subview(m_default_image);
  auto line = std::make_shared<platform::ui::View>(m_type == 1 ? Rect{0, 305, w - 50, 1} : Rect{0, 325, w, 1});
  line->set_background_color(Color::white(0.8));
  add_subview(line);

  // Only type 0 has the panel and the dots, so these members stay null for type 1 and their users
  // must check the type or the pointer first. On a screen 1024 wide the panel fills what the
  // picture leaves: 799 + 225 = 1024.
  if (m_type == 0) {
    m_topic_back = std::make_shared<platform::ui::ImageView>(Rect{799, 0, 225, h - 1}, VmpImageNamed("focusTopicBg"));
    add_subview(m_topic_back);
    m_name = topicLabel<VmpCustomUILabel>({828, 82, 176, 47}, 21);
    m_sub_name = topicLabel<Label>({828, 82, 176, 47}, 12);
    m_intro = topicLabel<VmpCustomUILabel>({828, 145, 176, 40}, 14);
    m_intro->setVerticalAlignment(0);
    add_subview(m_name);
    add_subview(m_sub_name);
    add_subview(m_intro);

    m_page_control = VmpPageControl::create({799, h - 27, w - 827, 15});
    std::weak_ptr<VMUILandscapeTableView> weak = self<VMUILandscapeTableView>();
    m_page_control->add_action(platform::ui::ControlEvent::kValueChanged, [weak](platform::ui::Control&) {
      if (auto me = weak.lock()) me->pageControlTouchUpInside();
    });
    m_page_control->setCurrentPage(0);
    m_page_control->setDotImages(VmpImageNamed("home_Indicator.png"), VmpImageNamed("home_CurIndicator.png"));
    m_page_control->setNumberOfPages(1);
    add_subview(m_page_control);
  }

  const Rect flow_frame = m_type == 1 ? Rect{0, 0, w - 50, 305} : Rect{0, 0, w, 325};
  m_flow = VmpPageFlowView::create(flow_frame);
  m_flow->setFlowType(m_type);
  m_flow->set_background_color(m_type == 1 ? Color::white() : Color::black());
  auto me = self<VMUILandscapeTableView>();
  m_flow->setDelegate(std::shared_ptr<VmpPageFlowViewDelegate>(me));
  m_flow->setDataSource(std::shared_ptr<VmpPageFlowViewDataSource>(me));
  m_flow->setDefaultImageView(std::make_shared<platform::ui::ImageView>(Rect{}, m_placeholder));
  add_subview(m_flow);
  // The flow view was added last and is as wide as the screen, so the panel would lie hidden
  // behind it. Later calls end up further in front, hence the background picture goes first.
  if (m_type == 0) {
    bring_subview_to_front(*m_topic_back);
    bring_subview_to_front(*m_name);
    bring_subview_to_front(*m_sub_name);
    bring_subview_to_front(*m_intro);
    bring_subview_to_front(*m_page_control);
  }

  std::weak_ptr<VMUILandscapeTableView> weak = me;
  if (m_autoscroll) {
    // The timer is created paused by a fire date in the distant future; startScroll() and
    // stopScroll() switch it on and off by moving that date. Without autoscroll there is no timer,
    // and startScroll() only sets its flag and counters.
    m_timer = platform::runloop::Timer::scheduled_seconds(1, platform::runloop::Repeat::kRepeating,
                                                          [weak](platform::runloop::Timer&) {
                                                            if (auto self = weak.lock()) self->onTimer();
                                                          });
    m_timer->set_fire_date(platform::runloop::Timer::distant_future());
    resetCount();
  }
  auto press = std::make_shared<platform::ui::LongPressGestureRecognizer>();
  press->add_action([weak](platform::ui::GestureRecognizer& g) {
    if (auto self = weak.lock()) self->longPressChanged(g.state());
  });
  add_gesture_recognizer(press);
}

void VMUILandscapeTableView::reloadTableWithArray(const std::optional<FocusList>& list) {
  m_items.clear();
  if (!list || list->empty()) {
    if (m_page_control) m_page_control->setNumberOfPages(1);
    // Once hidden by a loaded list the placeholder stays hidden: the old
    // pages keep showing.
    bring_subview_to_front(*m_default_image);
    return;
  }
  // The vector is copied, so the padding does not reach the caller's list, but the entities stay
  // shared.
  m_items = *list;
  while (m_items.size() < 3) m_items.push_back(std::make_shared<VMHomePageFocusEntity>());
  // Stops first, so that reloadDataFinished() finds m_scrolling false and startScroll() does not
  // return early; the restart then counts from 0 again.
  stopScroll();
  m_flow->reloadData();
  m_default_image->set_hidden(true);
  send_subview_to_back(*m_default_image);
  if (m_page_control) m_page_control->setNumberOfPages(static_cast<std::int64_t>(m_items.size()));
  setPageInfo(0);
  m_loaded = true;
}

std::optional<std::int64_t> VMUILandscapeTableView::numberOfPagesInFlowView(VmpPageFlowView&) {
  return static_cast<std::int64_t>(m_items.size());
}

std::optional<platform::ui::Size> VMUILandscapeTableView::sizeForPageInFlowView(VmpPageFlowView&) {
  return m_type == 1 ? platform::ui::Size{512, 255} : platform::ui::Size{799, 325};
}

std::shared_ptr<platform::ui::View> VMUILandscapeTableView::flowViewCellForPageAtIndex(VmpPageFlowView&,
                                                                                     std::size_t index) {
  if (index >= m_items.size()) return nullptr;
  const auto& item = *m_items[index];
  auto page = std::make_shared<VmpIVOImageView>(m_type == 1 ? Rect{0, 0, 512, 255} : Rect{0, 0, 799, 325},
                                                VmpImageNamed(kPagePlaceholder));
  page->set_tag(0);
  page->setImageURL(text(m_type == 1 ? item.focus : item.banner));
  page->set_identifier(text(item.name)); // the page's view name
  if (m_type == 1) {
    // The caption gets no frame here. Tags 1 and 2 tell it from the black overlay, which is added
    // above it.
    auto caption = std::make_shared<Label>(Rect{}, "  " + text(item.aword));
    caption->set_font(Font("HelveticaNeue", 14));
    caption->set_text_color(Color::white());
    caption->set_background_color(Color::rgba(0, 0, 0, 0.5));
    caption->set_number_of_lines(0);
    caption->set_line_break_mode(platform::ui::LineBreakMode::kTruncateTail);
    caption->set_tag(1);
    page->add_subview(caption);
    auto overlay = std::make_shared<platform::ui::View>(page->frame());
    overlay->set_background_color(Color::black());
    overlay->set_alpha(0.5);
    overlay->set_tag(2);
    page->add_subview(overlay);
  } else if (item.focusTemplate == "mtopic" || item.focusTemplate == "vtopic") {
    page->add_subview(std::make_shared<platform::ui::ImageView>(Rect{754, 0, 45, 45}, VmpImageNamed("album_budge.png")));
  }
  return page;
}

// Records the page and updates what depends on it; it does not move the flow view, so callers
// scroll that themselves. Each call on an ad item reports it, even if the page was already
// current.
void VMUILandscapeTableView::setPageInfo(std::int64_t p) {
  const auto n = static_cast<std::int64_t>(m_items.size());
  // A move reported after an empty list: the page modulo 0 stopped the
  // application.
  if (n == 0) return;
  // Wraps the index: with 5 items, 5 becomes 0 and -1 becomes 4. Below 0 only one turn is added,
  // so a caller may go no lower than -n.
  if (p >= n) p %= n;
  if (p < 0) p += n;
  m_current = p;
  const auto& item = *m_items[static_cast<std::size_t>(p)];
  if (item.isAd) {
    if (auto d = delegate()) d->reportAdInfo(m_current);
  }
  if (m_type == 0) {
    updateTopicView(text(item.focusTemplate), text(item.name), text(item.aword), text(item.update));
    m_page_control->setCurrentPage(p);
  }
}

// The texts are set before any styling, because the paragraph helpers measure what the labels
// hold. A non-empty intro is shown first, and the template branch may hide it again, as vplay
// does.
void VMUILandscapeTableView::updateTopicView(const std::string& t, const std::string& title, const std::string& aword,
                                             const std::string& upinfo) {
  m_name->set_hidden(false);
  m_name->set_text(title);
  m_sub_name->set_text(upinfo);
  m_intro->set_text(aword);
  if (!aword.empty()) {
    setIntroLabelParagraphStyle();
    m_intro->set_hidden(false);
  }
  if (t == "mplay" || t == "lplay") {
    if (!m_sub_name->text().empty()) {
      m_sub_name->set_hidden(false);
      // With a sub-name the title moves up: it covers y 78 to 103 and the sub-name 107 to 118.
      // Without one the title sits alone at 95.
      m_sub_name->set_frame({828, 107, 176, 11});
      m_name->set_frame({828, 78, 176, 25});
    } else {
      m_name->set_frame({828, 95, 176, 25});
    }
    if (!m_intro->text().empty()) {
      m_intro->set_hidden(false);
      m_intro->set_frame({828, 145, 176, 40});
    }
  } else if (t == "vplay") {
    setNameLabelParagraphStyle();
    m_sub_name->set_hidden(true);
    m_intro->set_hidden(true);
  } else if (t == "web") {
    m_name->set_frame({828, 95, 176, 25});
    m_sub_name->set_hidden(true);
    m_intro->set_frame({828, 145, 176, 40});
    m_intro->set_hidden(false);
  } else if (t == "mtopic" || t == "vtopic") {
    m_sub_name->set_hidden(true);
    if (!m_intro->text().empty()) {
      m_intro->set_hidden(false);
      m_intro->set_frame({828, 145, 176, 40});
    }
    setNameLabelParagraphStyle();
  } else {
    m_sub_name->set_hidden(upinfo.empty());
  }
}

void VMUILandscapeTableView::setNameLabelParagraphStyle() {
  const double width = platform::ui::TextLayout::make(m_name->text(), Font("HelveticaNeue", 21), 0, 1,
                                                      platform::ui::LineBreakMode::kTruncateTail)
                           .size()
                           .width;
  // Both layouts end at y 120, as 95 + 25 and 65 + 55, so a long title grows upwards. The 55
  // points are two lines of 25 and the gap of 5.
  if (width <= 176) {
    m_name->set_frame({828, 95, 176, 25});
  } else {
    // A title on two lines, 5 points apart.
    m_name->set_frame({828, 65, 176, 55});
    if (systemAtLeast6()) m_name->setLinesSpacing(5, m_name->text(), 55, 176);
  }
}

void VMUILandscapeTableView::setIntroLabelParagraphStyle() {
  const double width = platform::ui::TextLayout::make(m_intro->text(), Font("HelveticaNeue", 14), 0, 1,
                                                      platform::ui::LineBreakMode::kTruncateTail)
                           .size()
                           .width;
  if (width > 176 && systemAtLeast6()) m_intro->setLinesSpacing(6, m_intro->text(), 40, 176);
}

void VMUILandscapeTableView::startScroll() {
  if (!m_loaded || m_scrolling) return;
  m_scrolling = true;
  resetCount();
  if (!m_timer) return;
  // The past date makes the timer due at the next run-loop pass, and fire() ticks at once. Both
  // ticks count, so m_count reaches 3 about one second after the start, not three.
  m_timer->set_fire_date(platform::runloop::Timer::distant_past());
  m_timer->fire();
}

void VMUILandscapeTableView::stopScroll() {
  if (!m_scrolling) return;
  m_scrolling = false;
  if (m_timer) m_timer->set_fire_date(platform::runloop::Timer::distant_future());
}

void VMUILandscapeTableView::onTimer() {
  ++m_count;
  // The test is for equality, so code that lowers m_wait must also reset m_count; a count already
  // past it would be missed.
  if (m_count != m_wait) return;
  // Loaded lists hold at least 3 items, so this is the case after an empty reload: the timer still
  // runs, but there is nothing to advance to.
  if (m_items.size() < 2) {
    m_count = 0;
    return;
  }
  resetCount();
  // The page is recorded only if the flow view accepted the move. From the last of 4 items this
  // passes 4, which setPageInfo() turns into 0.
  if (m_flow->scrollToNextPage(m_current + 1)) setPageInfo(m_current + 1);
}

// The flow view has already moved, so only the index and the panel follow. The longer wait holds
// for one move, as onTimer() then goes back to 3.
void VMUILandscapeTableView::didScrollToPage(std::int64_t page, VmpPageFlowView&) {
  setPageInfo(page);
  m_count = 0;
  m_wait = 5;
}

void VMUILandscapeTableView::didSelectItemAtIndex(std::int64_t index, VmpPageFlowView&) {
  auto d = delegate();
  if (d && m_items.size() > 1) d->didselectIndex(index + 1);
}

void VMUILandscapeTableView::pageControlTouchUpInside() {
  m_count = 0;
  m_wait = 5;
  // Going back from page 0 passes -1, which setPageInfo() wraps to the last item.
  if (!m_page_control->touchToIncreasePage()) {
    m_flow->scrollToPrePage(m_current - 1);
    setPageInfo(m_current - 1);
  } else if (m_flow->scrollToNextPage(m_current + 1)) {
    setPageInfo(m_current + 1);
  }
}

void VMUILandscapeTableView::longPressChanged(platform::ui::GestureState state) {
  // A cancelled press must resume too, or the carousel would stay stopped.
  if (state == platform::ui::GestureState::kBegan)
    stopScroll();
  else if (state == platform::ui::GestureState::kEnded || state == platform::ui::GestureState::kCancelled)
    startScroll();
}

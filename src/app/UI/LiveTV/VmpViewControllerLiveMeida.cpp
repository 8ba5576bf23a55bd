/*
 * Drives one live channel's page by a chain of requests that starts when the page first appears.
 * The week answer fills m_listWeek and picks a day, the picked day asks for its programmes, and
 * that answer fills m_listProgram, which the table reads through its data source methods. Play
 * starts beside this chain, not at its end. m_liveID and m_curSelectedDayCode say what the page
 * shows now, so they are set before a request goes out and compared when its answer returns. The
 * answers come in through weak pointers, so one that arrives after the page is gone does nothing.
 */
#include "app/UI/LiveTV/VmpViewControllerLiveMeida.h"

#include "app/CommonService/Push/VmpLiveOrderService.h"
#include "app/CommonService/VmpLiveProgramListEntity.h"
#include "app/UI/LiveTV/VmpLiveOrderViewController.h"
#include "app/UI/Media/VMUIViewMediaTop.h"
#include "app/UI/Player/VmpPlayManager.h"
#include "app/UI/Search/VmpMakeView.h"
#include "app/UI/Search/VmpScreenServices.h"
#include "app/Utility/VmpAppStores.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TapGestureRecognizer.h"

#include <algorithm>
#include <cmath>

namespace pui = platform::ui;
namespace pf = platform::foundation;

namespace {

constexpr double kScreenW = 1024;
constexpr double kScreenH = 768;
constexpr double kTopH = 44;
constexpr double kDayArea = 690;
constexpr double kDayBarH = 55;
constexpr int kWeekTag = 8082;
const pui::Color kPage = pui::Color::white(246 / 255.0);
const pui::Color kViewControllerLiveMeidaOrange = pui::Color::rgba(248 / 255.0, 100 / 255.0, 0);

// A missing string and an empty one become the same value here, so codes, names and ids can be
// compared and passed on without testing the optional first.
std::string view_controller_live_meida_text(const std::optional<std::string>& s) {
  return s.value_or(std::string());
}

} // namespace

VmpViewControllerLiveMeida::VmpViewControllerLiveMeida(std::string liveID, std::string liveName,
                                                       std::optional<std::string> channelID)
    : m_liveID(std::move(liveID)), m_liveName(std::move(liveName)),
      m_channelID(std::move(channelID)) {}

VmpViewControllerLiveMeida::~VmpViewControllerLiveMeida() {
  // The observer was added in view_did_load under this same address, through a shared_ptr that
  // aliases `this`; the two must stay the same for the removal to find it.
  VmpAppStores::center().remove_observer(this);
}

void VmpViewControllerLiveMeida::load_view() {
  auto view = std::make_shared<pui::View>(pui::Rect{0, 0, kScreenW, kScreenH});
  view->set_identifier("VmpViewControllerLiveMeida");
  view->set_background_color(kPage);
  set_view(view);
}

void VmpViewControllerLiveMeida::view_did_load() {
  VMBaseViewController::view_did_load();
  auto self = std::static_pointer_cast<VmpViewControllerLiveMeida>(shared_from_this());
  // The page owns the views that keep these handlers, so a strong pointer in a handler would form
  // a cycle and the page would never be destroyed.
  std::weak_ptr<VmpViewControllerLiveMeida> weak = self;
  // Starts 20 points down and is 748 high. The frames of its subviews are relative to it: the
  // table at 500 with height 248 ends exactly at its bottom edge.
  m_background = std::make_shared<pui::View>(pui::Rect{0, 20, kScreenW, kScreenH - 20});
  m_background->set_background_color(kPage);
  view()->add_subview(m_background);

  // Top bar: the media page's bar, with the back button and the channel's
  // name as its title.
  auto top = VMUIViewMediaTop::create(pui::Rect{0, 0, kScreenW, kTopH}, [weak](pui::Button& b) {
    auto s = weak.lock();
    if (!s || b.tag() != VMUIViewMediaTop::kTagBack) return;
    s->quitPage();
    if (auto nav = s->navigation_controller()) nav->pop(true);
  });
  top->set_identifier("liveTopNavigationBar");
  top->setTitle(m_liveName);
  m_title = top;
  m_background->add_subview(top);

  m_programTable = std::make_shared<pui::TableView>(pui::Rect{0, 500, 710, 248});
  m_programTable->set_identifier("programTable");
  m_programTable->set_background_color(kPage);
  m_programTable->set_separator_style(pui::TableViewSeparatorStyle::kNone);
  m_programTable->set_row_height(kRowHeight);
  m_programTable->set_data_source(self);
  m_programTable->set_table_delegate(self);
  m_background->add_subview(m_programTable);

  m_liveList = std::make_shared<VmpLiveListViewController>(
      pui::Rect{711, kTopH, kScreenW - 710, m_background->bounds().size.height - kTopH - 2},
      m_channelID);
  m_liveList->delegate = self;
  m_liveList->playingLiveID = m_liveID;
  m_background->add_subview(m_liveList->view());

  // Lies over the programme table and stays hidden until showMessage. A tap goes to
  // retryProgramWithDay, which decides from m_listProgram whether there is anything to ask for
  // again.
  m_messageView = std::make_shared<pui::View>(pui::Rect{0, 550, 700, 80});
  m_messageView->set_hidden(true);
  m_messageLabel = std::make_shared<pui::Label>(pui::Rect{0, 40, 700, 40}, kNoProgram);
  m_messageLabel->set_identifier("programMessage");
  m_messageLabel->set_font(pui::Font::system(16));
  m_messageLabel->set_text_alignment(pui::TextAlignment::kCenter);
  m_messageView->add_subview(m_messageLabel);
  auto tap = std::make_shared<pui::TapGestureRecognizer>();
  tap->add_action([weak](pui::GestureRecognizer& g) {
    auto s = weak.lock();
    if (s && g.state() == pui::GestureState::kEnded) s->retryProgramWithDay();
  });
  m_messageView->add_gesture_recognizer(tap);
  m_background->add_subview(m_messageView);

  // Only made here: its view joins the page in onWeekDataRequsetFinished, when a week has arrived.
  // The appearance methods use m_playerUI without a null test, so it has to exist before the first
  // of them runs.
  m_playerUI = VmpPlayerUIControllerPad::make(self, kPlayerEnterType);
  // The player's "tap to retry" restarts a play through its page; here, the
  // channel, while this page's player is the one playing. Without it the
  // retry on a failed channel did nothing and the channel stayed failed
  // until the page was left.
  VmpAppStores::center().add_observer(
      std::weak_ptr<const void>(std::shared_ptr<const void>(self, static_cast<const void*>(this))),
      VmpPlayTask::kRetryMediaPlay, [weak](const pf::Notification&) {
        auto s = weak.lock();
        if (s && VmpPlayManager::sharedInstance()->playerUIdelegate().lock() == s->m_playerUI)
          s->startLivePlay();
      });

  // Added last and left visible, so it lies over all of the background below the top bar until a
  // week answer hides it. It begins at kTopH to keep the back button free while loading or after a
  // failure.
  m_coverHost = std::make_shared<pui::View>(
      pui::Rect{0, kTopH, kScreenW, m_background->bounds().size.height - kTopH});
  m_coverHost->set_identifier("liveCoverHost");
  m_background->add_subview(m_coverHost);
}

void VmpViewControllerLiveMeida::view_will_appear(bool) {
  m_playerUI->viewWillAppear();
  // The flag means that the first requests were sent, not that they succeeded. Coming back from a
  // page opened over this one therefore neither reloads nor restarts the play; after a failed
  // week, retryButtonDown does that.
  if (m_isDataHaveLoaded) return;
  m_isDataHaveLoaded = true;
  requestWeek();
  m_liveList->requestData();
  startLivePlay();
}

void VmpViewControllerLiveMeida::view_did_appear(bool) { m_playerUI->viewDidAppear(); }
void VmpViewControllerLiveMeida::view_will_disappear(bool) { m_playerUI->viewWillDisappear(); }
void VmpViewControllerLiveMeida::view_did_disappear(bool) { m_playerUI->viewDidDisappear(); }

void VmpViewControllerLiveMeida::startLivePlay() {
  auto manager = VmpPlayManager::sharedInstance();
  // Another page's player may have taken the play manager since this page
  // was made (a page opened over this one and left).
  manager->setPlayerUIdelegate(m_playerUI);
  manager->playLiveWithLiveId(m_liveID, m_liveName, m_channelID.value_or(std::string()));
}

void VmpViewControllerLiveMeida::quitPage() {
  // The back button calls this before it pops the page, so the play has been told to stop and the
  // notification is out while the page still exists.
  VmpPlayManager::sharedInstance()->quitPlay();
  pf::NotificationCenter::default_center().post(VmpLiveOrderViewController::kLiveOrderNotification);
}

void VmpViewControllerLiveMeida::requestWeek() {
  // The waiting toast sits 100 points above the page's centre.
  VmpScreenServices::shared().showPromptOnView(0, m_background, -100);
  std::weak_ptr<VmpViewControllerLiveMeida> weak =
      std::static_pointer_cast<VmpViewControllerLiveMeida>(shared_from_this());
  VmpScreenServices::shared().request(kWeekKey, std::nullopt, std::nullopt,
                                      [weak](const VMDisToUIDelegateEntity& r) {
                                        if (auto s = weak.lock()) s->onWeekDataRequsetFinished(r);
                                      });
}

// Takes the answer of the first load and of a retry alike. Both the week and the programme request
// show prompt 0, and each answer hides it before anything else, so no early return leaves it up.
void VmpViewControllerLiveMeida::onWeekDataRequsetFinished(const VMDisToUIDelegateEntity& result) {
  VmpScreenServices::shared().hidePrompt(0);
  if (result.returnType != 0) {
    // A failed reload keeps the days already on screen. Only a page without days takes the player
    // away and shows the default view on the cover.
    if (!m_listWeek.empty()) return;
    m_playerUI->view()->remove_from_superview();
    m_coverHost->set_hidden(false);
    showDefaultViewWithView(*m_coverHost, 0);
    return;
  }
  // The player goes into view(), not m_background, so it is drawn above everything the background
  // holds. The superview test avoids adding it again when it is still in place.
  if (m_playerUI->view()->superview() != view()) view()->add_subview(m_playerUI->view());
  // The first load has its play started by view_will_appear, so only a retry starts it here. A
  // retry that fails returns above with the flag still set, and the next successful week then
  // starts the play.
  if (m_isRetry) {
    startLivePlay();
    m_isRetry = false;
  }
  hideDefaultImage(*m_coverHost);
  m_coverHost->set_hidden(true);
  // A null or differently typed object gives a null entity; the list then stays empty and the page
  // ends in weekDataError instead of the week bar.
  auto entity = std::dynamic_pointer_cast<VmpLiveWeekListEntity>(result.returnObj);
  m_defaultDayCode = entity ? view_controller_live_meida_text(entity->selected) : std::string();
  m_listWeek.clear();
  if (entity && entity->weeks) {
    // Null days are dropped here, which lets the code below dereference the entries of m_listWeek
    // unchecked.
    for (const auto& day : *entity->weeks)
      if (day) m_listWeek.push_back(day);
  }
  if (!m_listWeek.empty()) {
    initWeekSegmented();
  } else {
    weekDataError();
  }
}

void VmpViewControllerLiveMeida::weekDataError() {
  auto failed = std::make_shared<pui::Label>(pui::Rect{0, 550, 700, 80}, "数据加载失败");
  failed->set_text_alignment(pui::TextAlignment::kCenter);
  m_background->add_subview(failed);
}

void VmpViewControllerLiveMeida::initWeekSegmented() {
  if (!m_weekBar) {
    // The caller passes only a non-empty week, so the division is defined. Seven days give
    // floor(690 / 7) = 98 points each and a bar 686 wide. buttonFor sizes its buttons by this
    // value, so it is set before the control is created.
    m_segmentWidth = std::floor(kDayArea / static_cast<double>(m_listWeek.size()));
    const double y = kTopH + 400; // under the small player
    auto self = std::static_pointer_cast<VmpViewControllerLiveMeida>(shared_from_this());
    m_weekBar = VMCustomSegmentedControl::create(
        m_listWeek.size(), pui::Size{m_segmentWidth, kDayBarH}, nullptr, kWeekTag, self);
    m_weekBar->set_identifier("weekBar");
    m_weekBar->set_frame(
        pui::Rect{10, y, m_segmentWidth * static_cast<double>(m_listWeek.size()), kDayBarH});
    m_background->add_subview(m_weekBar);
    auto line = std::make_shared<pui::View>(pui::Rect{20, y + kDayBarH, kDayArea, 1});
    line->set_background_color(pui::Color::rgba(200 / 255.0, 199 / 255.0, 204 / 255.0));
    m_background->add_subview(line);
    m_weekMark = std::make_shared<pui::View>(pui::Rect{10, y + kDayBarH, m_segmentWidth, 1});
    m_weekMark->set_background_color(kViewControllerLiveMeidaOrange);
    m_background->add_subview(m_weekMark);
  }
  // The first day whose code equals the answer's selected one wins; with no match the first day is
  // chosen.
  std::size_t index = 0;
  for (std::size_t i = 0; i < m_listWeek.size(); ++i) {
    if (view_controller_live_meida_text(m_listWeek[i]->code) == m_defaultDayCode) {
      index = i;
      break;
    }
  }
  m_weekBar->setSelectedIndex(static_cast<std::int64_t>(index));
  // Goes through the same path as a touch, which moves the mark, records the day and asks for its
  // programmes.
  touchUpInsideSegment(*m_weekBar, index);
}

std::shared_ptr<pui::Button> VmpViewControllerLiveMeida::buttonFor(VMCustomSegmentedControl&,
                                                                   std::size_t index) {
  const std::string name = index < m_listWeek.size()
                               ? view_controller_live_meida_text(m_listWeek[index]->name)
                               : std::string();
  auto button = std::make_shared<pui::Button>(pui::Rect{0, 0, m_segmentWidth, kDayBarH}, name,
                                              pui::ButtonType::kCustom);
  button->set_identifier("day:" + std::to_string(index));
  button->set_font(pui::Font::system(20));
  button->set_title_color(pui::Color::white(102 / 255.0));
  button->set_title_color(kViewControllerLiveMeidaOrange, pui::ControlState::kSelected);
  if (index == 0) button->set_selected(true);
  return button;
}

void VmpViewControllerLiveMeida::touchUpInsideSegment(VMCustomSegmentedControl&,
                                                      std::size_t index) {
  if (index >= m_listWeek.size()) return;
  if (m_weekMark) {
    auto f = m_weekMark->frame();
    // The bar begins at x = 10, so with segments 98 wide the day at index 3 puts the mark at 10 +
    // 3 * 98 = 304.
    f.origin.x = 10 + static_cast<double>(index) * m_segmentWidth;
    m_weekMark->set_frame(f);
  }
  // Set before the request, because onProgramRequestFinished drops an answer whose day differs
  // from this field.
  m_curSelectedDayCode = view_controller_live_meida_text(m_listWeek[index]->code);
  requestProgramWithDay(m_curSelectedDayCode);
}

void VmpViewControllerLiveMeida::requestProgramWithDay(const std::string& dayCode) {
  // The waiting toast sits 100 points above the page's centre.
  VmpScreenServices::shared().showPromptOnView(0, m_background, -100);
  std::weak_ptr<VmpViewControllerLiveMeida> weak =
      std::static_pointer_cast<VmpViewControllerLiveMeida>(shared_from_this());
  // The handler needs the channel and day as they were when asked. This copy, and the capture of
  // dayCode by value, keep them even though callers pass m_curSelectedDayCode by reference and it
  // may change before the answer.
  const std::string liveID = m_liveID;
  VmpScreenServices::shared().request(
      kProgramKey, pf::Dictionary{{"id", liveID}, {"datecode", dayCode}}, std::nullopt,
      [weak, liveID, dayCode](const VMDisToUIDelegateEntity& r) {
        if (auto s = weak.lock()) s->onProgramRequestFinished(r, liveID, dayCode);
      });
}

void VmpViewControllerLiveMeida::onProgramRequestFinished(const VMDisToUIDelegateEntity& result,
                                                          const std::string& liveID,
                                                          const std::string& dayCode) {
  // Every request's spinner ends with its answer, also one dropped below: a
  // spinner left up by a dropped answer kept the next one queued behind it.
  VmpScreenServices::shared().hidePrompt(0);
  // The page moved on to another channel or day since it asked.
  if (liveID != m_liveID || dayCode != m_curSelectedDayCode) return;
  if (result.returnType != 0) {
    // No list at all marks a failure, unlike an empty list, which means a day without programmes.
    // retryProgramWithDay relies on that difference.
    m_listProgram.reset();
    m_programTable->reload_data();
    showMessage(kProgramFailed);
    return;
  }
  auto entity = std::dynamic_pointer_cast<VmpLiveProgramListEntity>(result.returnObj);
  // Emplaced before the entity is looked at, so a successful answer without a list counts as an
  // empty day, not as a failure.
  m_listProgram.emplace();
  std::size_t onAir = 0;
  if (entity && entity->listProgram) {
    auto order = VmpLiveOrderService::sharedInstance();
    for (const auto& p : *entity->listProgram) {
      if (!p) continue;
      p->liveID = entity->liveID;
      // The answer has passed the channel test above, so the page's current name belongs to these
      // programmes.
      p->liveName = m_liveName;
      if (p->status == std::optional<std::string>("4"))
        p->isOrdered =
            order->isOrderExistWithProgramID(view_controller_live_meida_text(p->programID));
      // The size before the push is the row this programme gets, with null entries already left
      // out. If several have status "3" the last one counts; if none has, the table starts at row
      // 0.
      if (p->status == std::optional<std::string>("3")) onAir = m_listProgram->size();
      m_listProgram->push_back(p);
    }
  }
  m_programTable->reload_data();
  // Lays the new rows out first, so that content_size below is that of this list. Ten rows are 620
  // high in a table of 248, so the limit is 372: row 3 scrolls to 186, while row 8 would need 496
  // and stops at 372. Three rows fit, and the limit is 0.
  m_programTable->layout_if_needed();
  const double limit =
      std::max(0.0, m_programTable->content_size().height - m_programTable->bounds().size.height);
  m_programTable->set_content_offset(
      pui::Point{m_programTable->content_offset().x,
                 std::min(static_cast<double>(onAir) * kRowHeight, limit)});
  if (m_listProgram->empty()) {
    showMessage(kNoProgram);
  } else {
    m_messageView->set_hidden(true);
  }
}

// The parameter has the same name as the helper at the top and hides it inside this method.
void VmpViewControllerLiveMeida::showMessage(const char* view_controller_live_meida_text) {
  m_messageLabel->set_text(view_controller_live_meida_text);
  m_messageView->set_hidden(false);
  m_background->bring_subview_to_front(*m_messageView);
}

void VmpViewControllerLiveMeida::retryProgramWithDay() {
  // Asks again only while there is no list. A tap on the message for an empty day finds a list and
  // does nothing.
  if (!m_listProgram) requestProgramWithDay(m_curSelectedDayCode);
}

void VmpViewControllerLiveMeida::retryButtonDown() {
  // Set before the request so that the week answer finds it. The play itself waits for that answer
  // and is not restarted if the week fails again.
  m_isRetry = true;
  requestWeek();
  m_liveList->requestData();
}

int VmpViewControllerLiveMeida::number_of_rows(pui::TableView&, int) {
  return m_listProgram ? static_cast<int>(m_listProgram->size()) : 0;
}

std::shared_ptr<pui::TableViewCell>
VmpViewControllerLiveMeida::cell_for_row(pui::TableView& table, const pui::IndexPath& ip) {
  auto cell = std::dynamic_pointer_cast<VmpLiveMeidaTableViewCell>(
      table.dequeue_reusable_cell(VmpLiveMeidaTableViewCell::kReuseIdentifier));
  if (!cell) {
    cell = vmpMake<VmpLiveMeidaTableViewCell>();
    cell->set_selection_style(pui::TableViewCellSelectionStyle::kNone);
  }
  // Set on reused cells as well as new ones, so that the row's button reaches this page through
  // meidaCellButtonClicked.
  cell->setDelegate(std::static_pointer_cast<VmpViewControllerLiveMeida>(shared_from_this()));
  if (m_listProgram && ip.row >= 0 && static_cast<std::size_t>(ip.row) < m_listProgram->size())
    cell->refreshCell((*m_listProgram)[static_cast<std::size_t>(ip.row)]);
  return cell;
}

void VmpViewControllerLiveMeida::meidaCellButtonClicked(
    const std::shared_ptr<VmpLiveProgramEntity>& program) {
  if (!program || program->status != std::optional<std::string>("4")) return;
  auto order = VmpLiveOrderService::sharedInstance();
  // The limit stops new bookings only: with 44 booked one more is taken, with 45 the prompt
  // appears, and a booked programme can still be unbooked.
  if (order->getOrderCount() < kOrderLimit || program->isOrdered) {
    // Flipped before the record is made and the branch chosen, so isOrdered below is the new
    // state. The table's list shares this entity, and the reload shows the change.
    program->isOrdered = !program->isOrdered;
    const auto record = VmpLiveRecordOf(*program);
    if (program->isOrdered) {
      order->insertOneOrder(record);
    } else {
      order->deleteOneOrder(record);
    }
    m_programTable->reload_data();
    return;
  }
  VmpScreenServices::shared().showPrompt(10005, kLimitText, nullptr);
}

void VmpViewControllerLiveMeida::onRelateLiveClicked(const std::shared_ptr<VmpLiveEntity>& live) {
  // Compares with the list's playingLiveID and not with the touched entity, so the list must have
  // moved that id to the new channel before it calls here; while the two are equal nothing
  // changes.
  if (!live || m_liveID == m_liveList->playingLiveID) return;
  // The new id comes first because the request and the play below both read it. From here on, a
  // late answer for the former channel no longer matches and is dropped. The chosen day is kept.
  m_liveID = view_controller_live_meida_text(live->mid);
  m_liveName = view_controller_live_meida_text(live->name);
  m_title->setTitle(m_liveName);
  requestProgramWithDay(m_curSelectedDayCode);
  startLivePlay();
}

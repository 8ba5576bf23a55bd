/*
 * Fills a table with either related media, two to a row, or videos, one to a row, depending on the
 * kind of media the controller was made for. Data comes from the shared model or the network, and
 * replies meet in onFetchDataCompleted, which ends the loading state and splits them into success
 * and failure. Play control runs in a loop: a tap asks the shared model to play, and the highlight
 * moves when the model's current video is announced as changed. The views must be created before a
 * load starts, because the reply handlers use the table directly.
 */
#include "app/UI/Media/VMViewControllerRelate.h"

#include "app/UI/Media/VMMediaPageHooks.h"
#include "app/UI/Media/VmpMediaPageComon.h"
#include "app/UI/Media/VmpMediaPageNetworkUtility.h"
#include "app/UI/Media/VmpMediaPageNotifications.h"
#include "app/UI/Widgets/VMAboutDefaultView.h"
#include "app/Utility/VMUtility_SystemInfo.h"
#include "app/Utility/VmpAppStores.h"
#include "platform/Device.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"

#include <cstdlib>

namespace pui = platform::ui;
namespace pf = platform::foundation;
namespace N = VmpMediaPageNotification;

namespace {

constexpr const char* kRetryMediaPlay = "kRetryMediaPlay";
const pui::Color kViewControllerRelateOrange = pui::Color::rgba(247 / 255.0, 110 / 255.0, 0);

pui::Color view_controller_relate_rgb(int r, int g, int b) {
  return pui::Color::rgba(r / 255.0, g / 255.0, b / 255.0);
}

VmpMediaPageSharedData& view_controller_relate_model() {
  return *VmpMediaPageSharedData::sharedInstance();
}

// Absent text and text without leading digits both count as 0, which shouldReloadMore then takes
// as nothing more to load.
std::int64_t numberOf(const std::optional<std::string>& text) {
  return text ? std::strtoll(text->c_str(), nullptr, 10) : 0;
}

} // namespace

// ---------------------------------------------------------------- VMDataSourceRelate

int VMDataSourceRelate::number_of_rows(pui::TableView&, int) {
  // Type 0 puts two media in a row and rounds up, so 5 media need (5 + 1) / 2 = 3 rows.
  return type == 0 ? static_cast<int>((medias.size() + 1) / 2) : static_cast<int>(videos.size());
}

std::shared_ptr<pui::TableViewCell> VMDataSourceRelate::cell_for_row(pui::TableView& table,
                                                                     const pui::IndexPath& ip) {
  if (type == 0) {
    auto cell = std::dynamic_pointer_cast<VMCellRelate>(
        table.dequeue_reusable_cell(VMCellRelate::kReuseIdentifier));
    if (!cell) {
      cell = std::make_shared<VMCellRelate>();
      // Runs for new cells alone; a reused one has already been built and needs just its contents
      // replaced by loadIndex.
      cell->build();
    }
    cell->loadIndex(ip.row, medias, delegate.lock());
    return cell;
  }
  auto cell = std::dynamic_pointer_cast<VMCellVideo>(
      table.dequeue_reusable_cell(VMCellVideo::kReuseIdentifier));
  if (!cell) {
    cell = std::make_shared<VMCellVideo>();
    cell->build();
  }
  // The highlighted index is handed over on each load, so redrawing a row is enough to add or
  // remove its highlight.
  cell->loadIndex(ip.row, videos, delegate.lock(), selectindex);
  return cell;
}

// ---------------------------------------------------------------- VMViewControllerRelate

VMViewControllerRelate::VMViewControllerRelate(
    std::string mid, std::string videotype, int showType,
    std::shared_ptr<VMViewControllerRelate> secViewController)
    : m_mediaId(std::move(mid)), m_videoType(std::move(videotype)),
      m_template(VmpMediaPageSharedData::parsePlayTemplate(m_videoType)), m_showType(showType),
      m_sec(std::move(secViewController)) {
  // -1 means that no row is highlighted; updateCurrentPlayVideo tests for it before redrawing the
  // former row.
  m_dataSource->selectindex = -1;
}

VMViewControllerRelate::~VMViewControllerRelate() { VmpAppStores::center().remove_observer(this); }

void VMViewControllerRelate::view_did_load() {
  VMUITableBaseViewController::view_did_load();
  auto self = std::static_pointer_cast<VMViewControllerRelate>(shared_from_this());
  m_dataSource->delegate = std::shared_ptr<TapRelateDelegate>(self, self.get());
  createViews();
  addObserver();
  // Other kinds set up their views and observers here but don't start a load.
  if (isVideoTopic()) loadDataWithShowTip(true);
}

void VMViewControllerRelate::createViews() {
  auto root = view();
  if (m_showType == 0 && isVideoTopic()) {
    createVspecMediaHeaderView();
    // The table starts below the header built just before: the last header label ends at 166 + 16
    // = 182, and the table begins at 193.
    m_table = std::make_shared<pui::TableView>(pui::Rect{0, 193, 313, 511});
    // The topic's list sits under its header, so its loading prompt is
    // moved well clear of the centre.
    m_loading.setPromptOffset(320);
  } else if (m_showType == 0) {
    m_table = std::make_shared<pui::TableView>(pui::Rect{0, 9, 313, 641});
  } else {
    // Show types other than 0 get a titled strip, with a 45-point header and the table directly
    // under it.
    auto header = std::make_shared<pui::View>(pui::Rect{0, 0, 313, 45});
    header->set_background_color(pui::Color::clear());
    auto title = std::make_shared<pui::Label>(pui::Rect{20, 15, 100, 20}, kStripTitle);
    title->set_font(pui::Font("HelveticaNeue", 16));
    title->set_text_color(view_controller_relate_rgb(169, 169, 169));
    header->add_subview(title);
    VmpMediaPageComon::createLineViewWithFrame(pui::Rect{0, 0, 313, 1}, header, false);
    root->add_subview(header);
    m_table = std::make_shared<pui::TableView>(pui::Rect{0, 45, 313, 262});
    root->set_background_color(pui::Color::clear());
  }
  m_table->set_separator_style(pui::TableViewSeparatorStyle::kNone);
  auto self = std::static_pointer_cast<VMViewControllerRelate>(shared_from_this());
  m_table->set_table_delegate(std::shared_ptr<pui::TableViewDelegate>(self, self.get()));
  m_table->set_data_source(m_dataSource);
  m_table->set_background_color(pui::Color::clear());
  m_table->set_tag(kTableTag);
  m_table->set_clips_to_bounds(true);
  root->add_subview(m_table);
  // Show type 2 is a fixed strip, so it gets no scrolling and no refresh view at the bottom.
  if (m_showType == 2) {
    m_table->set_scroll_enabled(false);
  } else {
    addBottomRefreshView(m_table, 0);
  }
}

void VMViewControllerRelate::createVspecMediaHeaderView() {
  auto root = view();
  root->set_background_color(pui::Color::white());
  m_introBody = std::make_shared<VmpCustomUILabel>(pui::Rect{20, 22, 273, 105});
  m_introBody->set_font(pui::Font("HelveticaNeue", 15));
  m_introBody->set_text_color(view_controller_relate_rgb(60, 60, 60));
  m_introBody->set_number_of_lines(0);
  // The lead reads from the top of its box and ends in an ellipsis when long.
  m_introBody->setVerticalAlignment(0);
  m_introBody->set_line_break_mode(pui::LineBreakMode::kTruncateTail);
  m_introBody->set_hidden(true);
  root->add_subview(m_introBody);
  m_introTitle = std::make_shared<pui::Label>(pui::Rect{20, 20, 50, 21}, "导语");
  m_introTitle->set_font(pui::Font("HelveticaNeue", 15));
  m_introTitle->set_text_color(pui::Color::white());
  m_introTitle->set_background_color(kViewControllerRelateOrange);
  m_introTitle->set_text_alignment(pui::TextAlignment::kCenter);
  m_introTitle->set_hidden(true);
  // Added after m_introBody so that the tag lies on top of the label's first line, which
  // updateVspecMediaHeaderView leaves blank at its start.
  root->add_subview(m_introTitle);
  m_works = std::make_shared<pui::Label>(pui::Rect{20, 166, 313, 16}, "选集");
  m_works->set_font(pui::Font("HelveticaNeue", 16));
  m_works->set_text_color(view_controller_relate_rgb(60, 60, 60));
  m_works->set_hidden(true);
  root->add_subview(m_works);
}

void VMViewControllerRelate::updateVspecMediaHeaderView(const std::optional<std::string>& brief) {
  // The labels exist just for a video topic of show type 0, so for other layouts there is nothing
  // to update.
  if (!m_introBody) return;
  VmpMediaPageComon::createLineViewWithFrame(pui::Rect{20, 146, 273, 1}, view(), false);
  m_introBody->set_hidden(false);
  m_introTitle->set_hidden(false);
  m_works->set_hidden(false);
  // Thirteen spaces leave room for the "导语" tag.
  if (brief) m_introBody->set_text("             " + *brief);
}

void VMViewControllerRelate::addObserver() {
  auto self = std::static_pointer_cast<VMViewControllerRelate>(shared_from_this());
  view_controller_relate_model().addClearDelegate(
      std::shared_ptr<VmpMediaPageClearWhenQuitDelegate>(self, self.get()));
  auto& center = VmpAppStores::center();
  std::weak_ptr<VMViewControllerRelate> weak = self;
  std::weak_ptr<const void> owner = std::shared_ptr<const void>(self, this);
  // Related media have no current row to follow, so the play and retry announcements are observed
  // for the two video kinds alone.
  if (isMicroVideoOrVideoTopic()) {
    center.add_observer(owner, N::kCurrentPlayVideoChanged, [weak](const pf::Notification&) {
      if (auto s = weak.lock()) s->updateCurrentPlayVideoInfo();
    });
    center.add_observer(owner, kRetryMediaPlay, [weak](const pf::Notification&) {
      if (auto s = weak.lock()) s->retryMediaPlay();
    });
  }
  // Both announcements share one handler, since loadDataFinished tells the replies apart by their
  // dataType.
  for (const char* name : {N::kRequestMediaRelates, N::kRequestVideoRelates}) {
    center.add_observer(owner, name, [weak](const pf::Notification& n) {
      auto s = weak.lock();
      const auto* result = VmpMediaPageResult::of(n);
      if (s && result) s->onFetchDataCompleted(*result);
    });
  }
}

// Stops the announcements, but replies to requestVideoProfile and requestVideoTopic come through
// their own callbacks and can still arrive while the controller lives.
void VMViewControllerRelate::clearWhenQuitPlay() { VmpAppStores::center().remove_observer(this); }

void VMViewControllerRelate::loadDataWithShowTip(bool tip) {
  // The prompt is for a first load in a visible view. The load itself goes ahead whether or not
  // the prompt is shown.
  if (tip && !m_dataSource->hasItems && !view()->hidden()) showLoading();
  loadDataImpl();
}

void VMViewControllerRelate::loadDataImpl() {
  m_loading.setLoading(true);
  // Raised before the request, so m_page names the page being fetched when the reply is handled.
  // If topic page 3 fails with type 149, loadDataFailed puts it back to 2 and the next load asks
  // for 3 again.
  ++m_page;
  if (isMicroVideoOrVideoTopic()) {
    m_dataSource->type = 1;
    if (isVideoTopic()) {
      loadVideoTopic();
    } else {
      loadVideoProfile();
    }
  } else {
    m_dataSource->type = 0;
    loadMediaRelates();
  }
}

void VMViewControllerRelate::loadMediaRelates() {
  // An answer the shared model already holds is wrapped as a successful reply of type 141 and
  // handled at once, on the same path as a fetched one. Otherwise the answer arrives later through
  // the kRequestMediaRelates observer.
  if (auto relates = view_controller_relate_model().mediaRelates()) {
    VMDisToUIDelegateEntity result;
    result.dataType = 141;
    result.returnType = 0;
    result.isFinished = true;
    result.returnObj = relates;
    onFetchDataCompleted(result);
    return;
  }
  view_controller_relate_model().requestMediaRelates(m_mediaId);
}

// The related videos are requested once the shared model has a video profile, so a missing profile
// is fetched first and onFetchVideoProfileCompleted carries on from there.
void VMViewControllerRelate::loadVideoProfile() {
  if (view_controller_relate_model().videoProfile()) {
    loadVideoRelates();
    return;
  }
  std::weak_ptr<VMViewControllerRelate> weak =
      std::static_pointer_cast<VMViewControllerRelate>(shared_from_this());
  VmpMediaPageNetworkUtility::sharedInstance().requestVideoProfile(
      m_mediaId, [weak](const VMDisToUIDelegateEntity& result) {
        if (auto s = weak.lock()) s->onFetchVideoProfileCompleted(result);
      });
}

void VMViewControllerRelate::onFetchVideoProfileCompleted(const VMDisToUIDelegateEntity& result) {
  auto profile = std::dynamic_pointer_cast<VmpEntityVideoProfile>(result.returnObj);
  // A failed profile ends the load here. A good one doesn't go through onFetchDataCompleted, so
  // the loading state lasts until the related videos have been answered.
  if (result.returnType != 0 || !profile) {
    onFetchDataCompleted(result);
    return;
  }
  view_controller_relate_model().setVideoProfile(profile);
  loadVideoRelates();
}

void VMViewControllerRelate::loadVideoRelates() {
  if (view_controller_relate_model().videoRelates()) return;
  view_controller_relate_model().requestVideoRelates(m_mediaId);
}

void VMViewControllerRelate::loadVideoTopic() {
  std::weak_ptr<VMViewControllerRelate> weak =
      std::static_pointer_cast<VMViewControllerRelate>(shared_from_this());
  // Unlike the related lists, a topic page is answered to this callback, which holds the
  // controller weakly because the reply may outlast it.
  VmpMediaPageNetworkUtility::sharedInstance().requestVideoTopic(
      m_mediaId, m_page, kTopicPageSize, [weak](const VMDisToUIDelegateEntity& result) {
        if (auto s = weak.lock()) s->onFetchDataCompleted(result);
      });
}

void VMViewControllerRelate::onFetchDataCompleted(const VMDisToUIDelegateEntity& result) {
  hidePromptView();
  // Cleared for success and failure alike, since reloadTableViewDataSourcePullup refuses to fetch
  // another page while it is set.
  m_loading.setLoading(false);
  if (result.returnType == 0) {
    loadDataFinished(result);
  } else {
    loadDataFailed(result);
  }
  if (m_table) doneLoadingTableViewData(*m_table);
}

void VMViewControllerRelate::loadDataFinished(const VMDisToUIDelegateEntity& result) {
  hideDefaultImage(*m_table);
  m_dataSource->hasItems = true;
  // Later pages of a topic are added to the rows already there; every other reply replaces the
  // list.
  if (m_page == 1 || !isVideoTopic()) m_dataSource->clear();
  switch (result.dataType) {
  case 141:
    if (auto relates = std::dynamic_pointer_cast<VmpEntityMediaRelate>(result.returnObj);
        relates && relates->medias)
      for (const auto& m : *relates->medias)
        if (m) m_dataSource->medias.push_back(m);
    break;
  case 144:
    onFetchVideoRelatesSuccessedWithData(result);
    break;
  case 149:
    onFetchVideoTopicCompleted(result);
    break;
  default:
    break;
  }
  // A topic reply reloads the table inside onFetchVideoTopicCompleted, before the delegate is told
  // and play starts, so it is left out here.
  if (result.dataType != 149) m_table->reload_data();
  if (m_dataSource->count() == 0) {
    VMAboutDefaultView::showDefautViewOnView(*view(), 6);
    if (m_showType == 2)
      VmpMediaPageComon::createLineViewWithFrame(pui::Rect{0, 0, 313, 1}, view(), false);
  }
}

void VMViewControllerRelate::showStatus(const VMDisToUIDelegateEntity& result) {
  // The delegate gets a pointer to the caller's result, which is valid for the length of this call
  // and must not be kept.
  if (auto d = delegate.lock()) d->showStatus(&result);
}

void VMViewControllerRelate::onFetchVideoRelatesSuccessedWithData(
    const VMDisToUIDelegateEntity& result) {
  m_dataSource->videos.clear();
  if (auto relates = std::dynamic_pointer_cast<VmpEntityVideoRelates>(result.returnObj);
      relates && relates->videos)
    for (const auto& v : *relates->videos)
      if (v) m_dataSource->videos.push_back(v);
  // An index into the old list means nothing in the new one. Resetting it also lets the first tap
  // through, whichever row it hits.
  m_tapindex = -1;
  showStatus(result);
  view_controller_relate_model().startPlay(-1);
}

void VMViewControllerRelate::onFetchVideoTopicCompleted(const VMDisToUIDelegateEntity& result) {
  auto topic = std::dynamic_pointer_cast<VmpEntityVideoTopic>(result.returnObj);
  if (!topic) return;
  // Gives the topic an empty list when it has none, so the code below can use videos without
  // testing it.
  if (!topic->videos) topic->videos.emplace();
  if (m_page == 1) {
    updateVspecMediaHeaderView(topic->brief);
    m_dataSource->videos.clear();
    // The first page's topic becomes the shared one, and later pages are appended to its videos:
    // 20 held and 5 new make 25. The test for shared != topic keeps a list from being inserted
    // into itself.
    view_controller_relate_model().setVideoTopic(topic);
  } else if (auto shared = view_controller_relate_model().videoTopic(); shared && shared != topic) {
    if (!shared->videos) shared->videos.emplace();
    shared->videos->insert(shared->videos->end(), topic->videos->begin(), topic->videos->end());
  }
  for (const auto& v : *topic->videos)
    if (v) m_dataSource->videos.push_back(v);
  // The first page selects its first video, which startPlay is given below. Later pages leave both
  // the selection and the playback alone.
  if (!m_dataSource->videos.empty() && m_page == 1) m_tapindex = 0;
  m_table->reload_data();
  showStatus(result);
  if (m_page == 1) view_controller_relate_model().startPlay(m_tapindex);
}

void VMViewControllerRelate::loadDataFailed(const VMDisToUIDelegateEntity& result) {
  auto& hooks = VMMediaPageHooks::shared();
  // Rows already loaded stay usable and the failure shows as a prompt. An empty table is covered
  // by a default view instead, with scrolling off until a retry turns it on again.
  if (m_dataSource->count() > 0) {
    hideDefaultImage(*m_table);
    hooks.showPrompt(hooks.isNetAvailable() ? 3 : 2, nullptr);
  } else {
    m_table->set_scroll_enabled(false);
    // Repeated failures would otherwise ask for another cover over the one already showing.
    if (!coverViewIsShow(*m_table)) showDefaultViewWithView(*m_table, 0, -80);
  }
  if (result.dataType == 149) --m_page;
  if (result.dataType == 149 || result.dataType == 145) showStatus(result);
  if (isMicroVideoOrVideoTopic()) view_controller_relate_model().startPlay(-1);
}

void VMViewControllerRelate::view_will_appear(bool animated) {
  VMUITableBaseViewController::view_will_appear(animated);
  // The callback captures a bare this, which holds as long as m_loading, itself a member, is what
  // keeps it.
  m_loading.willAppear(m_table, [this] { retryMediaPlay(); });
}

void VMViewControllerRelate::view_did_disappear(bool animated) {
  VMUITableBaseViewController::view_did_disappear(animated);
  m_loading.didDisappear();
}

void VMViewControllerRelate::showLoading() { m_loading.show(m_table); }

void VMViewControllerRelate::hidePromptView() { m_loading.hide(); }

// Restarts playback when the shared model already has what this kind needs, and loads otherwise. A
// micro video needs both profile and related videos; with the profile alone it reaches
// loadVideoProfile, which goes straight to the related videos.
void VMViewControllerRelate::retryMediaPlay() {
  auto& m = view_controller_relate_model();
  if (isMicroVideo() && m.videoProfile() && m.videoRelates()) {
    m.startPlay(-1);
  } else if (isVideoTopic() && m.videoTopic()) {
    m.startPlay(m_tapindex);
  } else if (!isMicroVideoOrVideoTopic() && m.mediaRelates()) {
    // the list fills from the shared model's answer
  } else {
    loadDataWithShowTip(true);
  }
}

void VMViewControllerRelate::retryButtonDown() {
  if (m_showType == 2) {
    // Set before the callback runs, so that whoever handles it can already read the new value.
    // Show type 2 leaves the loading to that handler.
    m_kvoRetry = "retry";
    if (onKvoRetry) onKvoRetry();
    return;
  }
  m_table->set_scroll_enabled(true);
  loadDataWithShowTip(true);
}

void VMViewControllerRelate::doRetryOperation() {
  // The view is touched after is_view_loaded has confirmed it exists. The prompt goes on the
  // second controller's table, and this controller then loads without one of its own.
  if (m_sec && m_sec->is_view_loaded() && !m_sec->view()->hidden() && m_sec->vmUITableView())
    VMMediaPageHooks::shared().showPrompt(0, m_sec->vmUITableView());
  if (m_table) m_table->set_scroll_enabled(true);
  loadDataWithShowTip(false);
}

bool VMViewControllerRelate::shouldReloadMore(pui::ScrollView&) {
  if (!isVideoTopic()) return false;
  auto topic = view_controller_relate_model().videoTopic();
  // Compares the items covered by the pages so far with the total. If a page held 20 and the total
  // were 45, pages 1 and 2 would give 20 and 40 and allow more, while page 3 gives 60 and stops.
  return topic && m_page * kTopicPageSize < numberOf(topic->total);
}

void VMViewControllerRelate::reloadTableViewDataSourcePullup(pui::ScrollView& table) {
  // Without the loading test, a second pull during a request would raise m_page again and ask for
  // a further page too early.
  if (!m_loading.isLoading() && isVideoTopic() && shouldReloadMore(table))
    loadDataWithShowTip(true);
}

void VMViewControllerRelate::eventForTapItemWithIndex(long index) {
  // Tapping the current video again does nothing, but related media accept repeated taps.
  // m_tapindex changes at once, while the highlight waits for updateCurrentPlayVideo.
  if (isMicroVideoOrVideoTopic() && index == m_tapindex) return;
  m_tapindex = index;
  if (isMicroVideo()) {
    if (index < static_cast<long>(m_dataSource->videos.size()))
      view_controller_relate_model().playVideoRelative(index);
  } else if (isVideoTopic()) {
    view_controller_relate_model().changePlay(index);
  } else {
    view_controller_relate_model().playMediaRelative(index);
  }
}

void VMViewControllerRelate::updateCurrentPlayVideoInfo() {
  auto info = view_controller_relate_model().currentPlayVideoInfo();
  if (m_dataSource->videos.empty() || !info) return;
  // The play index is taken as a row when the type fits the list: 1 for a micro video, 2 for a
  // topic. Other types leave the highlight where it is.
  if (isMicroVideo() && info->type() != 1) return;
  if (isVideoTopic() && info->type() != 2) return;
  updateCurrentPlayVideo(static_cast<long>(info->currentPlayIndex()));
}

void VMViewControllerRelate::updateCurrentPlayVideo(long index) {
  // Rejects -1 and indexes past the loaded rows, so the lookup below stays inside videos.
  if (index < 0 || index >= static_cast<long>(m_dataSource->videos.size())) return;
  m_tapindex = index;
  if (auto d = delegate.lock()) d->showVideoProfile(m_dataSource->videos[index]);
  // System 7.0 itself redraws the whole list rather than the two rows.
  if (VMUtility_SystemInfo::compareNumerically(pf::Device::current().system_version(), "7.0") ==
      0) {
    // Must be set before the reload, because cell_for_row reads it to draw the highlight.
    m_dataSource->selectindex = m_tapindex;
    if (m_table) m_table->reload_data();
    return;
  }
  // Collects the rows whose highlight changes. Moving from 2 to 5 redraws 5 and 2; with no former
  // highlight, or the same row again, just one is listed.
  std::vector<pui::IndexPath> rows{{0, static_cast<int>(m_tapindex)}};
  if (m_dataSource->selectindex != -1 && m_dataSource->selectindex != m_tapindex)
    rows.push_back({0, static_cast<int>(m_dataSource->selectindex)});
  m_dataSource->selectindex = m_tapindex;
  if (!m_table) return;
  // Single rows can be redrawn when the table's row count agrees with videos. If the list has
  // changed since the last reload, the whole table is reloaded instead.
  if (m_table->number_of_rows(0) == static_cast<int>(m_dataSource->videos.size())) {
    m_table->reload_rows(rows);
  } else {
    m_table->reload_data();
  }
}

#pragma once
// The related tab of the media page: media related to a long-video media
// (two a row), short videos related to a short video, or the videos of a
// video topic (one a row, 20 a page on pull-up). Show type 0 is the "相关"
// tab (for a topic, the panel beside the player with the topic's lead text);
// show type 2 the strip of one row under the episodes ("相关视频"). A tap
// asks the shared page model to open another media or video, or, inside a
// topic, to switch play in place; for short videos and topics the tab marks
// the item now playing. Main thread; std::make_shared.

#include "app/CommonService/VMDisToUIDelegateEntity.h"
#include "app/CommonService/VmpEntityMediaRelate.h"
#include "app/CommonService/VmpEntityVideoRelates.h"
#include "app/CommonService/VmpEntityVideoProfile.h"
#include "app/CommonService/VmpEntityVideoTopic.h"
#include "app/UI/Media/VMRelateCells.h"
#include "app/UI/Media/VmpMediaPageSharedData.h"
#include "app/UI/Media/VmpMediaTabLoading.h"
#include "app/UI/Widgets/VMUITableBaseViewController.h"
#include "app/UI/Widgets/VmpCustomUILabel.h"
#include "platform/ui/TableView.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The rows of the related list: two related media a row (type 0) or one video a row (type 1).
class VMDataSourceRelate : public platform::ui::TableViewDataSource {
public:
  int number_of_rows(platform::ui::TableView&, int) override;
  std::shared_ptr<platform::ui::TableViewCell> cell_for_row(platform::ui::TableView& table,
                                                            const platform::ui::IndexPath& ip) override;

  int type = 0;
  long selectindex = -1;
  std::vector<std::shared_ptr<VmpRelateMedia>> medias;       // type 0
  std::vector<std::shared_ptr<VmpEntityRelateVideo>> videos; // type 1
  bool hasItems = false; // the item list exists (nil before the first answer)
  std::weak_ptr<TapRelateDelegate> delegate;

  std::size_t count() const { return type == 0 ? medias.size() : videos.size(); }
  void clear() {
    medias.clear();
    videos.clear();
  }
};

class VMViewControllerRelate : public VMUITableBaseViewController,
                               public platform::ui::TableViewDelegate,
                               public TapRelateDelegate,
                               public VmpMediaPageClearWhenQuitDelegate {
public:
  static constexpr int kTopicPageSize = 20;
  static constexpr int kTableTag = 10;
  static constexpr const char* kStripTitle = "相关视频";

  VMViewControllerRelate(std::string mid, std::string videotype, int showType,
                         std::shared_ptr<VMViewControllerRelate> secViewController);
  ~VMViewControllerRelate() override;
  std::string class_name() const override { return "VMViewControllerRelate"; }

  bool isMicroVideo() const { return m_template == 1; }
  bool isVideoTopic() const { return m_template == 2; }
  bool isMicroVideoOrVideoTopic() const { return isMicroVideo() || isVideoTopic(); }

  void loadDataWithShowTip(bool tip);
  void onFetchDataCompleted(const VMDisToUIDelegateEntity& result);
  void retryButtonDown() override;
  void doRetryOperation();
  void retryMediaPlay();
  void showLoading();
  void hidePromptView();
  void updateCurrentPlayVideoInfo();
  void updateCurrentPlayVideo(long index);
  void eventForTapItemWithIndex(long index);
  void TapItem(std::int32_t index) override { eventForTapItemWithIndex(index); }
  void clearWhenQuitPlay() override;

  bool shouldReloadMore(platform::ui::ScrollView& table) override;
  void reloadTableViewDataSourcePullup(platform::ui::ScrollView& table) override;
  double height_for_row(platform::ui::TableView&, const platform::ui::IndexPath&) override {
    return isMicroVideoOrVideoTopic() ? 95 : 251;
  }
  void scroll_view_did_scroll(platform::ui::ScrollView& s) override { scrollViewDidScroll(s, m_loading.isLoading()); }
  void scroll_view_will_begin_dragging(platform::ui::ScrollView& s) override { refreshHeaderViewTimeText(s); }
  void scroll_view_did_end_dragging(platform::ui::ScrollView& s, bool d) override { scrollViewDidEndDragging(s, d); }

  // The media page: told of each answer (showStatus) and of the video now shown (showVideoProfile).
  std::weak_ptr<MediaControllerDelegate> delegate;
  // The strip asks the page for a retry; the page calls doRetryOperation() on the tab.
  std::function<void()> onKvoRetry;

  const std::string& mediaId() const { return m_mediaId; }
  const std::string& videoType() const { return m_videoType; }
  int showType() const { return m_showType; }
  long tapindex() const { return m_tapindex; }
  long page() const { return m_page; }
  bool isLoading() const { return m_loading.isLoading(); }
  const std::string& kvoRetry() const { return m_kvoRetry; }
  const std::shared_ptr<VMDataSourceRelate>& tableDataSource() const { return m_dataSource; }
  const std::shared_ptr<platform::ui::TableView>& vmUITableView() const { return m_table; }
  const std::shared_ptr<VMViewControllerRelate>& secViewController() const { return m_sec; }
  const std::shared_ptr<VmpCustomUILabel>& introBodyLabel() const { return m_introBody; }

protected:
  void view_did_load() override;
  void view_will_appear(bool animated) override;
  void view_did_disappear(bool animated) override;

private:
  void createViews();
  void createVspecMediaHeaderView();
  void updateVspecMediaHeaderView(const std::optional<std::string>& brief);
  void addObserver();
  void loadDataImpl();
  void loadMediaRelates();
  void loadVideoProfile();
  void onFetchVideoProfileCompleted(const VMDisToUIDelegateEntity& result);
  void loadVideoRelates();
  void loadVideoTopic();
  void loadDataFinished(const VMDisToUIDelegateEntity& result);
  void loadDataFailed(const VMDisToUIDelegateEntity& result);
  void onFetchVideoRelatesSuccessedWithData(const VMDisToUIDelegateEntity& result);
  void onFetchVideoTopicCompleted(const VMDisToUIDelegateEntity& result);
  void showStatus(const VMDisToUIDelegateEntity& result);

  std::string m_mediaId;
  std::string m_videoType;
  int m_template = 0;
  int m_showType = 0;
  std::shared_ptr<VMViewControllerRelate> m_sec;
  std::shared_ptr<VMDataSourceRelate> m_dataSource = std::make_shared<VMDataSourceRelate>();
  std::shared_ptr<platform::ui::TableView> m_table;
  std::string m_kvoRetry;
  long m_tapindex = 0;
  long m_page = 0;
  VmpMediaTabLoading m_loading;
  std::shared_ptr<VmpCustomUILabel> m_introBody;
  std::shared_ptr<platform::ui::Label> m_introTitle, m_works;
};

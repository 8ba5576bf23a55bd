#pragma once
// The episodes tab of a media page: the media's episodes and trailers as a
// grid of numbered buttons (five to a row) or a list of rows, as the episode
// list's template says, then a "预告花絮" header and the highlight clips. It
// loads through the shared page model (profile, then episodes, then
// highlights through the request utility), asks the model for the first
// play, never plays by itself (a tap asks the model to change play), and
// follows "VmpCurrentPlayVideoChanged" to mark and scroll to the item that
// plays. VMDataSourceEpisode is its table data source; in download mode the
// same data source feeds the download choice.
//
// Table co-ordinates: section 0 holds the episodes followed by the trailers
// (trailer n at row episodes + n; a grid row holds five of them), section 1
// the header row, section 2 the highlights. Main thread; make_shared, then
// the page shows its view.

#include "app/UI/Media/VmpMediaPageDelegates.h"
#include "app/UI/Media/VmpMediaTabLoading.h"
#include "app/UI/Widgets/VMUITableBaseViewController.h"
#include "platform/ui/IndexPath.h"
#include "platform/ui/TableView.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class VmpEntityMediaEpisodes;
class VmpEntityMediaPrevue;
class VmpEntityRelateVideo;
class VmpMediaEpisodeEntity;

class VMDataSourceEpisode : public platform::ui::TableViewDataSource {
public:
  bool isDownload = false;
  std::weak_ptr<TapVideoDelegate> delegate;
  std::vector<std::shared_ptr<VmpMediaEpisodeEntity>> dataSource;
  std::vector<std::shared_ptr<VmpEntityMediaPrevue>> dataSourcePrevues;
  std::vector<std::shared_ptr<VmpEntityRelateVideo>> dataSourceAdvancePre;
  std::string templateType;
  // The item that plays; while unset, row 0 of section 0 counts as current.
  std::optional<platform::ui::IndexPath> indexPath;

  // Grid rows of section 0: ceil(entries / 5), or ceil(episodes / 6) in
  // download mode.
  int gridRows() const;
  int number_of_sections(platform::ui::TableView&) override { return 3; }
  int number_of_rows(platform::ui::TableView&, int section) override;
  std::shared_ptr<platform::ui::TableViewCell> cell_for_row(platform::ui::TableView& table,
                                                            const platform::ui::IndexPath& ip) override;
};

class VMViewControllerEpisode : public VMUITableBaseViewController,
                                public platform::ui::TableViewDelegate,
                                public TapVideoDelegate,
                                public VmpMediaPageClearWhenQuitDelegate {
public:
  explicit VMViewControllerEpisode(std::string mid);
  ~VMViewControllerEpisode() override;
  std::string class_name() const override { return "VMViewControllerEpisode"; }

  void setDelegate(std::weak_ptr<MediaControllerDelegate> d) { m_delegate = std::move(d); }
  const std::string& mediaId() const { return m_mediaId; }
  const std::shared_ptr<VMDataSourceEpisode>& tableDataSource() const { return m_tableDataSource; }
  const std::shared_ptr<platform::ui::TableView>& vmUITableView() const { return m_table; }
  const std::optional<platform::ui::IndexPath>& currentIndexPath() const { return m_currentIndexPath; }
  const std::string& templatetype() const { return m_templatetype; }
  bool isLoading() const { return m_loading.isLoading(); }

  // 0 profile, 1 episodes, 2 highlights; other values do nothing.
  void loadDataWithType(int type);
  void retryMediaPlay();
  void retryButtonDown() override { retryMediaPlay(); }
  void showLoading();
  void hideLoading();
  void updateCurrentPlayInfo();
  void scrollSelect();

  // TapVideoDelegate: a grid button.
  void TapItem(std::int32_t index) override;
  // VmpMediaPageClearWhenQuitDelegate
  void clearWhenQuitPlay() override;
  // TableViewDelegate
  double height_for_row(platform::ui::TableView&, const platform::ui::IndexPath& ip) override;
  double height_for_header(platform::ui::TableView&, int section) override { return section == 0 ? 11 : 0; }
  void did_select_row(platform::ui::TableView&, const platform::ui::IndexPath& ip) override;
  bool shouldReloadMore(platform::ui::ScrollView&) override { return false; }
  void scroll_view_did_scroll(platform::ui::ScrollView& s) override { scrollViewDidScroll(s, false); }

protected:
  void view_did_load() override;
  void view_will_appear(bool animated) override;
  void view_did_disappear(bool animated) override;

private:
  void addObserver();
  void loadMediaProfile();
  void loadMediaEpisodes();
  void loadMediaAdvance();
  void onFetchMediaProfileCompleted(const VMDisToUIDelegateEntity* r);
  void onFetchMediaEpisodesCompleted(const VMDisToUIDelegateEntity* r);
  void onFetchMediaAdvanceCompleted(VMDisToUIDelegateEntity r);
  void loadEpisodesDataSource(const std::shared_ptr<VmpEntityMediaEpisodes>& list);
  void loadDataFailed();
  void updateTableView();
  void tapIndex(long index);
  void report(const VMDisToUIDelegateEntity* r);
  long entryCount() const;

  const std::string m_mediaId;
  std::shared_ptr<VMDataSourceEpisode> m_tableDataSource = std::make_shared<VMDataSourceEpisode>();
  std::shared_ptr<platform::ui::TableView> m_table;
  std::string m_templatetype;
  std::optional<platform::ui::IndexPath> m_currentIndexPath;
  std::weak_ptr<MediaControllerDelegate> m_delegate;
  VmpMediaTabLoading m_loading;
  bool m_observing = false;
};

#pragma once
// The download choice: a 450 by 549 card that slides up over the media page
// above a dimming layer, with "请选择要下载的剧集", one segment per clarity,
// the episodes in grid or list form (the episodes tab's data source in
// download mode: downloaded episodes shown disabled) and the cancel and
// confirm ("确定(n)") buttons. Confirm hands the chosen episodes at the
// chosen clarity to VmpDownloadUlitilies; the card then slides away and
// play resumes. Confirm adds nothing when no clarity exists at the chosen
// index. Main thread; std::make_shared, then the page adds the view and
// calls showUserCenterView().

#include "app/UI/Media/VmpMediaPageDelegates.h"
#include "app/UI/Widgets/VMCustomSegmentedControl.h"
#include "app/UI/Widgets/VMUITableBaseViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/IndexPath.h"
#include "platform/ui/TableView.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class VMDataSourceEpisode;

class DownloadViewDelegate {
public:
  virtual ~DownloadViewDelegate() = default;
  virtual void hiddenDownload() {}
};

class VMViewControllerDownload : public VMUITableBaseViewController,
                                 public platform::ui::TableViewDelegate,
                                 public TapVideoDelegate,
                                 public CustomSegmentedControlDelegate {
public:
  static constexpr double kX = 287;
  static constexpr double kShownY = 109;
  static constexpr double kHiddenY = 1317;
  static constexpr double kWidth = 450;
  static constexpr double kHeight = 549;
  static constexpr int kClarityTag = 10000;
  static constexpr int kCancelTag = 121;
  static constexpr int kConfirmTag = 122;
  static constexpr int kGridItemsPerRow = 6;
  static constexpr double kAnimation = 0.3;
  static constexpr const char* kHeader = "请选择要下载的剧集";

  explicit VMViewControllerDownload(std::string mid);
  ~VMViewControllerDownload() override;
  std::string class_name() const override { return "VMViewControllerDownload"; }

  void setCurrentIndexPath(std::optional<platform::ui::IndexPath> ip) { m_currentIndexPath = ip; }
  const std::optional<platform::ui::IndexPath>& currentIndexPath() const { return m_currentIndexPath; }
  void showUserCenterView();
  void hideUserCenterView();
  void shadowViewTouched() { hideUserCenterView(); }
  void buttonClick(int tag);
  void TapItem(std::int32_t index) override;
  void showDownloadCount();

  double height_for_row(platform::ui::TableView&, const platform::ui::IndexPath& ip) override;
  void did_select_row(platform::ui::TableView& table, const platform::ui::IndexPath& ip) override;
  void did_deselect_row(platform::ui::TableView& table, const platform::ui::IndexPath& ip) override;
  std::shared_ptr<platform::ui::Button> buttonFor(VMCustomSegmentedControl& control, std::size_t index) override;
  void touchUpInsideSegment(VMCustomSegmentedControl& control, std::size_t index) override;

  std::weak_ptr<DownloadViewDelegate> delegate;
  const std::string& mediaid() const { return m_mediaid; }
  std::int64_t bitindex() const { return m_bitindex; }
  const std::string& templatetype() const { return m_templatetype; }
  const std::shared_ptr<platform::ui::TableView>& vmUITableView() const { return m_table; }
  const std::shared_ptr<VMCustomSegmentedControl>& bitSegmentedControl() const { return m_segments; }
  const std::shared_ptr<platform::ui::Button>& downloadbutton() const { return m_confirm; }
  const std::shared_ptr<platform::ui::Button>& shadowView() const { return m_shadow; }
  const std::shared_ptr<VMDataSourceEpisode>& tableDataSource() const { return m_dataSource; }
  // The row the list was scrolled to when it opened (-1: none).
  int scrolledRow() const { return m_scrolledRow; }

protected:
  void view_did_load() override;

private:
  void createUserCenterShadowView();
  void createBottomBar();
  void initDataSource();
  void createTopBar();
  void createbitSegmentedControl();
  void scrollSelect();
  void toggle(std::size_t index);

  std::string m_mediaid;
  std::shared_ptr<VMDataSourceEpisode> m_dataSource;
  std::shared_ptr<platform::ui::TableView> m_table;
  std::shared_ptr<VMCustomSegmentedControl> m_segments;
  std::int64_t m_bitindex = 0;
  std::string m_templatetype;
  std::shared_ptr<platform::ui::View> m_topview;
  std::shared_ptr<platform::ui::Button> m_confirm;
  std::shared_ptr<platform::ui::Button> m_shadow;
  std::optional<platform::ui::IndexPath> m_currentIndexPath;
  int m_scrolledRow = -1;
};

#pragma once
// The column of live channels beside the live programme page: the channels
// of the page's catalogue channel (key 73, "use_focus" "0"), rows 87 high,
// the playing channel marked with the arrow and orange texts and scrolled to
// the top. A touched row becomes the playing one and is handed to the
// delegate (the page switches to it). A failure with nothing listed shows the
// cover with its retry; with channels listed it is silent. Main thread.

#include "app/CommonService/VMDisToUIDelegateEntity.h"
#include "app/CommonService/VmpLiveListEntity.h"
#include "app/UI/Widgets/VMBaseViewController.h"
#include "app/UI/Widgets/VmpIVOImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

using VmpLiveList = std::vector<std::shared_ptr<VmpLiveEntity>>;

// Only the templates the live pages open: "lplay" and "web".
VmpLiveList VmpLiveCheckArray(const VMEntityList<VmpLiveEntity>& list);

class VmpLiveListViewControllerDelegate {
public:
  virtual ~VmpLiveListViewControllerDelegate() = default;
  virtual void onRelateLiveClicked(const std::shared_ptr<VmpLiveEntity>& live) = 0;
};

class VmpLiveListCell : public platform::ui::TableViewCell {
public:
  static constexpr double kHeight = 87;
  VmpLiveListCell();
  void build();
  std::string class_name() const override { return "VmpLiveListCell"; }
  void refreshCellWithData(const VmpLiveEntity& live, bool selected);

  std::shared_ptr<VmpIVOImageView> imageV;
  std::shared_ptr<platform::ui::Label> tvNameLabel, tvPlayingLabel, tvNextLabel;
  std::shared_ptr<platform::ui::ImageView> selectedImageView;
};

class VmpLiveListViewController : public VMBaseViewController,
                                  public platform::ui::TableViewDataSource,
                                  public platform::ui::TableViewDelegate {
public:
  static constexpr std::uint64_t kRequestKey = 73;
  static constexpr const char* kReuseIdentifier = "cellIdentifierLiveRecommend";

  VmpLiveListViewController(const platform::ui::Rect& frame, std::optional<std::string> channelId);
  std::string class_name() const override { return "VmpLiveListViewController"; }

  void requestData();
  void reloadData_RequestFinish(const VMDisToUIDelegateEntity& result);
  void retryButtonDown() override { requestData(); }

  std::string playingLiveID;
  std::weak_ptr<VmpLiveListViewControllerDelegate> delegate;
  const std::optional<VmpLiveList>& livesArray() const { return m_lives; }
  const std::shared_ptr<platform::ui::TableView>& tableView() const { return m_table; }

  int number_of_rows(platform::ui::TableView&, int) override;
  std::shared_ptr<platform::ui::TableViewCell>
  cell_for_row(platform::ui::TableView&, const platform::ui::IndexPath& ip) override;
  double height_for_row(platform::ui::TableView&, const platform::ui::IndexPath&) override {
    return VmpLiveListCell::kHeight;
  }
  void did_select_row(platform::ui::TableView&, const platform::ui::IndexPath& ip) override;

  void load_view() override;
  void view_did_load() override;

private:
  const platform::ui::Rect m_viewFrame;
  const std::optional<std::string> m_channelId;
  std::optional<VmpLiveList> m_lives;
  std::shared_ptr<platform::ui::TableView> m_table;
};

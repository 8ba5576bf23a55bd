#pragma once
// The media detail panel of a media page: the detail block (score, director,
// actor, category, premiere) as the table's header and the synopsis as its
// one row, refreshed by every successful media-profile reply (through the
// shared model's announcement and the page's direct call alike). Show type
// 0 is a stills grid (four a row, 75 high) with a "more" row that shows or
// hides the stills past the first four; nothing in the system fills its
// stills yet. Main thread; std::make_shared.

#include "app/CommonService/VMDisToUIDelegateEntity.h"
#include "app/UI/Media/VmpMediaPageDelegates.h"
#include "app/UI/Widgets/VMUITableBaseViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TableView.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class VMEntityMediaStill;
class VMMediaDetailView;
class VmpIVOImageView;

class TapPhotoDelegate {
public:
  virtual ~TapPhotoDelegate() = default;
  virtual void TapItem(std::int32_t index) = 0;
};

// One still of the grid: a 75-point button with its picture 68 points square.
class VMViewPhoto : public platform::ui::Button {
public:
  VMViewPhoto();
  std::string class_name() const override { return "VMViewPhoto"; }
  void setData(const std::shared_ptr<VMEntityMediaStill>& still);
  int index = 0;
  std::weak_ptr<TapPhotoDelegate> delegate;
  std::shared_ptr<VmpIVOImageView> picture;
};

class VMCellPhoto : public platform::ui::TableViewCell {
public:
  static constexpr const char* kReuseIdentifier = "cellIdentifier";
  VMCellPhoto();
  std::string class_name() const override { return "VMCellPhoto"; }
  void loadIndex(int row, const std::vector<std::shared_ptr<VMEntityMediaStill>>& stills,
                 const std::weak_ptr<TapPhotoDelegate>& delegate);
  std::vector<std::shared_ptr<VMViewPhoto>> buttons;
};

class VMDataSourcePhoto : public platform::ui::TableViewDataSource {
public:
  explicit VMDataSourcePhoto(int showType) : showType(showType) {}
  int number_of_sections(platform::ui::TableView&) override { return showType == 0 ? 3 : 1; }
  int number_of_rows(platform::ui::TableView&, int section) override;
  std::shared_ptr<platform::ui::TableViewCell> cell_for_row(platform::ui::TableView& table,
                                                            const platform::ui::IndexPath& ip) override;

  int showType = 1;
  std::vector<std::shared_ptr<VMEntityMediaStill>> dataSource;
  std::string loadingdata;
  std::optional<std::string> plot;
  std::weak_ptr<TapPhotoDelegate> delegate;
};

class VMViewControllerPhoto : public VMUITableBaseViewController,
                              public platform::ui::TableViewDelegate,
                              public TapPhotoDelegate,
                              public VmpMediaPageClearWhenQuitDelegate {
public:
  static constexpr std::uint64_t kProfileKey = 138;

  VMViewControllerPhoto(std::string mid, int showType);
  ~VMViewControllerPhoto() override;
  std::string class_name() const override { return "VMViewControllerPhoto"; }

  void showDetailResult(const VMDisToUIDelegateEntity& result);
  void clearWhenQuitPlay() override;
  void retryButtonDown() override { loadMediaProfile(); }
  void loadMediaProfile();
  void TapItem(std::int32_t) override {}

  double height_for_row(platform::ui::TableView&, const platform::ui::IndexPath& ip) override;
  double height_for_header(platform::ui::TableView&, int) override { return 0; }
  std::shared_ptr<platform::ui::View> view_for_header(platform::ui::TableView&, int) override {
    return std::make_shared<platform::ui::View>(platform::ui::Rect{});
  }
  void did_select_row(platform::ui::TableView& table, const platform::ui::IndexPath& ip) override;

  const std::string& mediaid() const { return m_mediaid; }
  int showType() const { return m_showType; }
  const std::shared_ptr<VMDataSourcePhoto>& tableDataSource() const { return m_dataSource; }
  const std::shared_ptr<VMMediaDetailView>& mediaDetailView() const { return m_detail; }
  const std::shared_ptr<platform::ui::TableView>& tableView() const { return m_table; }
  std::vector<std::shared_ptr<VMEntityMediaStill>> photoArray;

protected:
  void view_did_load() override;

private:
  void createViews();

  std::string m_mediaid;
  int m_showType = 1;
  std::shared_ptr<VMDataSourcePhoto> m_dataSource;
  std::shared_ptr<VMMediaDetailView> m_detail;
  std::shared_ptr<platform::ui::TableView> m_table;
};

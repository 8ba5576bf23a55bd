#pragma once
// The album list page, pushed on the page navigation: a bar with a back
// button and the album's name, then the album's lead text and rows of its
// media, loaded page by page (key 5, "pg" and "id") with pull-up. It loads
// each time it is about to appear with nothing shown. The media variant
// shows 5 tiles a row, the still variant 4; a tile opens the media page.
// Main thread; std::make_shared.

#include "app/UI/Channel/VMTemplatePageBaseController.h"

#include "platform/ui/Label.h"

class VmpSpecialDetailListController : public VMTemplatePageBaseController {
public:
  VmpSpecialDetailListController(std::string albumName, std::string albumId);
  std::string class_name() const override { return "VmpSpecialDetailListController"; }

  void showMediaAlbumDetailList();
  // The base's request, but no page is held back as in flight: a page shown
  // again before its first answer asks for page 1 again.
  bool requestData(std::uint64_t page) override;
  void reloadData_RequestFinish(const VMDisToUIDelegateEntity& result) override;
  // 0 without lead text; else 58, less the text's height when it fits one line of 954.
  double getFirstCellHeight() const;
  const std::string& albumName() const { return m_albumName; }
  const std::string& albumId() const { return m_albumId; }
  const std::string& leadInfo() const { return m_leadInfo; }
  const std::shared_ptr<platform::ui::View>& navigationBar() const { return m_navigationBar; }
  const std::shared_ptr<platform::ui::Label>& titleLabel() const { return m_titleLabel; }

  int number_of_rows(platform::ui::TableView& table, int section) override;
  void channelDetailListItemTouched(VMChannelItemBase& item) override;
  // Scrolling only feeds the pull-up footer: the album list does not preload.
  void scroll_view_did_scroll(platform::ui::ScrollView& scrollView) override;

protected:
  void view_did_load() override;
  void view_will_appear(bool animated) override;
  // The view 1024 x 768, the list filling it (below 7.0: under the bar).
  void initFrame();
  // The bar (64 points from 7.0, else 44): the back button and the album's name.
  void createNavigationBar();
  std::uint64_t requestKey() const override { return 5; }
  void addRequestParameters(pf::Dictionary& query, std::uint64_t page) const override;
  double rowHeight(const platform::ui::IndexPath& path) const override;
  std::shared_ptr<platform::ui::TableViewCell> makeCell(platform::ui::TableView& table,
                                                        const platform::ui::IndexPath& path) override;
  virtual double getTableCellHeight() const { return 0; }
  virtual std::shared_ptr<VMChannelTableCellBase> makeTileCell(platform::ui::TableView&) { return nullptr; }
  // The channel identifier the media page gets ("" on the still list's page).
  virtual bool passesChannelId() const { return true; }

  std::string m_albumName;
  std::string m_albumId;
  std::string m_leadInfo;
  std::string m_bannerUrl;
  std::shared_ptr<platform::ui::View> m_navigationBar;
  std::shared_ptr<platform::ui::Label> m_titleLabel;
};

class VMMediaSpecialDetailListController : public VmpSpecialDetailListController {
public:
  VMMediaSpecialDetailListController(std::string albumName, std::string albumId);
  std::string class_name() const override { return "VMMediaSpecialDetailListController"; }

protected:
  double getTableCellHeight() const override { return 304; }
  std::shared_ptr<VMChannelTableCellBase> makeTileCell(platform::ui::TableView& table) override;
};

class VmpStillSpecialDetailListController : public VmpSpecialDetailListController {
public:
  VmpStillSpecialDetailListController(std::string albumName, std::string albumId);
  std::string class_name() const override { return "VmpStillSpecialDetailListController"; }

protected:
  double getTableCellHeight() const override { return 201; }
  std::shared_ptr<VMChannelTableCellBase> makeTileCell(platform::ui::TableView& table) override;
  bool passesChannelId() const override { return false; }
};

#pragma once
// The long-video channel pages (templates "cmedia" and "cstill"): under the
// navigation bar a bar of four tabs, "全部" (with the filter panel), "推荐"
// (shown first), "专辑" and "排行" (with the period chooser), and one
// template page per tab. The filter button toggles the all-items panel
// exactly once per tap: from another tab it switches to "全部", whose panel
// opens half a second later. Main thread; std::make_shared.

#include "app/UI/Channel/VMChannelBaseDetailController.h"
#include "app/UI/Channel/VmpSubChannelBar.h"
#include "app/UI/Channel/VmpTemplateLongVideoPages.h"

class VmpChannelLongVideoDetailController : public VMChannelBaseDetailController, public VmpSubChannelBarDelegate {
public:
  static constexpr double kFilteDelay = 0.5;

  VmpChannelLongVideoDetailController(const std::string& templateType, std::string channelType, std::string channelId,
                                      std::string title);
  std::string class_name() const override { return "VmpChannelLongVideoDetailController"; }

  void subChannelClicked(std::uint64_t index);
  void filteBtnAction();
  void videoSubChannelBarClicked(std::int64_t index) override;
  void filteButtonAction() override;
  void rankButtonAction(const std::string& title) override;

  const std::shared_ptr<VMTemplatePageBaseController>& currentController() const { return m_currentController; }
  const std::shared_ptr<VmpTemplatePageAllController>& pageAllController() const { return m_pageAllController; }
  const std::shared_ptr<VmpTemplatePageRecommendController>& pageRecommendController() const {
    return m_pageRecommendController;
  }
  const std::shared_ptr<VmpTemplatePageSpecialController>& pageSpecialController() const {
    return m_pageSpecialController;
  }
  const std::shared_ptr<VmpTemplatePageRankController>& pageRankController() const { return m_pageRankController; }
  const std::shared_ptr<VmpLongVideoSubChannelBar>& topBar() const { return m_topBar; }

protected:
  void view_did_load() override;
  virtual void createTabControllers() {}
  // Adds the four pages as children, shows the recommended one.
  void installTabControllers();
  void changeToController(const std::shared_ptr<VMTemplatePageBaseController>& page);

  std::shared_ptr<VMTemplatePageBaseController> m_currentController;
  std::shared_ptr<VmpTemplatePageAllController> m_pageAllController;
  std::shared_ptr<VmpTemplatePageRecommendController> m_pageRecommendController;
  std::shared_ptr<VmpTemplatePageSpecialController> m_pageSpecialController;
  std::shared_ptr<VmpTemplatePageRankController> m_pageRankController;
  std::shared_ptr<VmpLongVideoSubChannelBar> m_topBar;
  bool m_filteTogglePending = false;
};

class VMChannelMediaDetailController : public VmpChannelLongVideoDetailController {
public:
  using VmpChannelLongVideoDetailController::VmpChannelLongVideoDetailController;
  std::string class_name() const override { return "VMChannelMediaDetailController"; }
  bool navigationToAlbumDetailWithType(const std::string& type, const std::string& albumName,
                                       const std::string& albumId) override;

protected:
  void createTabControllers() override;
};

class VmpChannelStillDetailController : public VmpChannelLongVideoDetailController {
public:
  using VmpChannelLongVideoDetailController::VmpChannelLongVideoDetailController;
  std::string class_name() const override { return "VmpChannelStillDetailController"; }
  bool navigationToAlbumDetailWithType(const std::string& type, const std::string& albumName,
                                       const std::string& albumId) override;

protected:
  void createTabControllers() override;
};

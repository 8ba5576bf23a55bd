#pragma once
// The short-video channel page ("cvideo"): it asks for its sub-channels
// (key 115) when it is made, shows them in a bar with "更多", and shows one
// sub page at a time by the sub-channel's template ("recommend", "top",
// "topics", "album", "subchannel"); "更多" opens the filterable list of the
// whole channel with its panel. Also the music channel page ("cmusic"),
// which shows the song list. Main thread; the short-video page through
// create(), the music page std::make_shared.

#include "app/CommonService/VmpTemplateVideoSubChannelListEntity.h"
#include "app/UI/Channel/VMChannelBaseDetailController.h"
#include "app/UI/Channel/VMTemplateMusicController.h"
#include "app/UI/Channel/VmpSubChannelBar.h"
#include "app/UI/Channel/VmpTemplateVideoPages.h"

class VMChannelVideoDetailController : public VMChannelBaseDetailController, public VmpSubChannelBarDelegate {
public:
  static constexpr double kFilteDelay = 0.2;

  VMChannelVideoDetailController(const std::string& templateType, std::string channelType, std::string channelId,
                                 std::string title);
  // The page, with its sub-channels asked at once (the waiting indicator on
  // its view).
  static std::shared_ptr<VMChannelVideoDetailController> create(const std::string& templateType,
                                                                std::string channelType,
                                                                std::string channelId,
                                                                std::string title);
  std::string class_name() const override { return "VMChannelVideoDetailController"; }

  // 1 "recommend", 2 "top", 3 "topics", 4 "album", 5 "subchannel", else 0.
  static std::int32_t getSubChannelType(const std::string& templ);
  void requestSubTitles();
  void handleDataOnMainThread(const VMDisToUIDelegateEntity& result);
  void retryButtonDown() override;
  void videoSubChannelBarClicked(std::int64_t index) override;
  bool navigationToPageWithTemplate(const std::string& templ, const std::string& name, const std::string& id,
                                    const std::string& releaseDate, const std::string& vv,
                                    const std::string& webUrl) override;

  const std::vector<std::shared_ptr<VmpTemplateVideoSubChannelItemEntity>>& subTitles() const { return m_subTitles; }
  const std::shared_ptr<VMTemplatePageBaseController>& subChannel() const { return m_subChannel; }
  const std::shared_ptr<VmpShortVideoSubChannelBar>& topBar() const { return m_topBar; }

private:
  void requestSubTitlesWithLoadingIndicator();
  void createTopBar();
  void createSubChannel(std::size_t index);
  std::shared_ptr<VMTemplatePageBaseController> createSubChannelWithSubTitle(
      const VmpTemplateVideoSubChannelItemEntity& entry);
  void showSubChannel(const std::shared_ptr<VMTemplatePageBaseController>& page);
  void releaseExistedSubController();
  void doFilteBtnAction();

  std::vector<std::shared_ptr<VmpTemplateVideoSubChannelItemEntity>> m_subTitles;
  std::shared_ptr<VmpShortVideoSubChannelBar> m_topBar;
  std::shared_ptr<VMTemplatePageBaseController> m_subChannel;
};

class VMChannelMusicDetailController : public VMChannelBaseDetailController {
public:
  using VMChannelBaseDetailController::VMChannelBaseDetailController;
  std::string class_name() const override { return "VMChannelMusicDetailController"; }
  const std::shared_ptr<VMTemplateMusicController>& musicController() const { return m_musicController; }

protected:
  void view_did_load() override;

private:
  std::shared_ptr<VMTemplateMusicController> m_musicController;
};

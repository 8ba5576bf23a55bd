#pragma once
// The detail page of one catalogue item: a media with episodes (play
// template 0), a short video (1) or a video topic (2). The player sits at
// the top left (small, 711 x 400 under the 44-point top bar); under it the
// centre bar and the media detail panel (media) or the video block (video,
// topic); at the right a tabbed column ("选集", "相关", "评论" for a media;
// "相关", "评论" for a video; the related list alone for a topic).
//
// Everything the page shows comes from the shared page model, which the page
// registers with in view_did_load (setMediaPage, setTemplate, setChannelId,
// start); the tabs load through the model and report each reply to the
// page (showStatus). The page is also the play manager's media page
// delegate: at the end of a play the tasks ask it what follows (trailers,
// highlights, related media, in that order).
//
// Openers: prime the model (setShowInfoWithTemplate), create the page,
// push it; VMMakeMediaPage does all but the push. Main thread.

#include "app/UI/Media/VmpMediaPageDelegates.h"
#include "app/UI/Player/VmpPlayTask.h"
#include "app/UI/Widgets/VMBaseViewController.h"
#include "platform/Notification.h"

#include <memory>
#include <optional>
#include <string>

namespace platform::runloop {
class Timer;
}
namespace platform::ui {
class Button;
class Label;
} // namespace platform::ui
class VMKPPagesContainer;
class VMUIViewMediaTop;
class VMVideoDetailView;
class VMViewControllerEpisode;
class VmpItemPlayPanel;
class VmpMediaDetailTab;
class VmpMediaRelateTab;
class VmpUIViewMediaCenter;
class VmpVerticalPagesViewController;

class VMViewControllerMedia : public VMBaseViewController,
                              public MediaControllerDelegate,
                              public VmpMediaPageClearWhenQuitDelegate,
                              public VmpMediaPageDelegate {
public:
  static constexpr double kLeftWidth = 711;
  static constexpr double kCentreY = 444;
  static constexpr double kCollectDelaySeconds = 0.2;
  static constexpr const char* kPlayStateIdentifier = "playState";

  VMViewControllerMedia(std::string mid, std::string videotype, std::optional<std::string> channelId = std::nullopt);
  ~VMViewControllerMedia() override;
  std::string class_name() const override { return "VMViewControllerMedia"; }

  const std::string& mediaid() const { return m_mediaid; }
  const std::string& videotype() const { return m_videotype; }
  const std::optional<std::string>& channelId() const { return m_channelId; }
  bool isClear() const { return m_isClear; }
  bool isCollected() const { return m_isCollected; }
  std::int32_t playTemplate() const { return m_playTemplate; }

  // Actions.
  void topButtonClick(platform::ui::Button& button);
  void collectBtnClicked();
  void collectBtnAction();
  void praiseBtnClicked();
  void retryButtonDown() override;
  void pop();
  bool playHighlights();

  // MediaControllerDelegate
  void showStatus(const VMDisToUIDelegateEntity* reply) override;
  void showVideoProfile(const std::shared_ptr<VmpEntityVideoBaseInfo>& profile) override;
  // VmpMediaPageClearWhenQuitDelegate
  void clearWhenQuitPlay() override;
  void playMediaRelate(const std::shared_ptr<VmpRelateMedia>& item) override;
  void playVideoRelate(const std::shared_ptr<VmpEntityVideoBaseInfo>& item) override;
  void playRelateWithName(const std::string& name, const std::string& mid, const std::string& type);
  // VmpMediaPageDelegate
  bool answersHasPrevues() const override { return true; }
  bool hasPrevues() override;
  void playPrevues() override;
  bool answersHasMediaAdvance() const override { return true; }
  bool hasMediaAdvance() override;
  bool answersPlayMediaAdvance() const override { return true; }
  void playMediaAdvance() override;
  bool answersHasRelates() const override { return true; }
  bool hasRelates() override;
  void playRelates() override;

  // Parts, for the shell and tests.
  const std::shared_ptr<VMUIViewMediaTop>& topBar() const { return m_topBar; }
  const std::shared_ptr<VmpUIViewMediaCenter>& centerBar() const { return m_centerBar; }
  const std::shared_ptr<VMVideoDetailView>& videoDetail() const { return m_videoDetail; }
  const std::shared_ptr<VMKPPagesContainer>& pagesContainer() const { return m_pagesContainer; }
  const std::shared_ptr<VMViewControllerEpisode>& controllereEpisode() const { return m_controllereEpisode; }
  const std::shared_ptr<VmpMediaRelateTab>& controllerrelate() const { return m_controllerrelate; }
  const std::shared_ptr<VmpMediaRelateTab>& controllerEpRelate() const { return m_controllerEpRelate; }
  const std::shared_ptr<platform::ui::ViewController>& controllercomment() const { return m_controllercomment; }
  const std::shared_ptr<VmpMediaDetailTab>& controllerphoto() const { return m_controllerphoto; }
  const std::shared_ptr<platform::ui::ViewController>& controllerdownload() const { return m_controllerdownload; }
  const std::shared_ptr<VmpItemPlayPanel>& playerPanel() const { return m_playerUI; }

protected:
  void view_did_load() override;
  void view_will_appear(bool animated) override;
  void view_did_appear(bool animated) override;
  void view_will_disappear(bool animated) override;
  void view_did_disappear(bool animated) override;

private:
  void buildTabs();
  void loadPlayerUI();
  void updateMediaIsEndState();
  void createCollectTimer();
  void showParts();
  void setTitles(const std::string& title);
  void playerMediaEpisodesClicked();
  void onShorVideoPlayCompleted(const platform::foundation::Notification& n);
  // The model is this page's: it is the model's media page.
  bool ownsModel() const;

  const std::string m_mediaid;
  const std::string m_videotype;
  const std::optional<std::string> m_channelId;
  const std::int32_t m_playTemplate;
  bool m_isCollected = false;
  bool m_willAppear = false;
  bool m_isClear = false;
  double m_delaySecond = 0;
  std::shared_ptr<platform::runloop::Timer> m_collectTimer;
  std::shared_ptr<VmpItemPlayPanel> m_playerUI;
  std::shared_ptr<platform::ui::View> m_backgroundView;
  std::shared_ptr<VMUIViewMediaTop> m_topBar;
  std::shared_ptr<VmpUIViewMediaCenter> m_centerBar;
  std::shared_ptr<VMVideoDetailView> m_videoDetail;
  std::shared_ptr<platform::ui::View> m_lineView;
  std::shared_ptr<VMViewControllerEpisode> m_controllereEpisode;
  std::shared_ptr<VmpMediaRelateTab> m_controllerEpRelate, m_controllerrelate;
  std::shared_ptr<platform::ui::ViewController> m_controllercomment;
  std::shared_ptr<VmpMediaDetailTab> m_controllerphoto;
  std::shared_ptr<platform::ui::ViewController> m_controllerdownload;
  std::shared_ptr<VMKPPagesContainer> m_pagesContainer;
  std::shared_ptr<VmpVerticalPagesViewController> m_hoPagesContainer;
};

// Primes the shared model with the item's show info and makes its page
// (the caller pushes it). Words other than the media page's ("lplay",
// "mtopic", "web") give nullptr.
std::shared_ptr<VMViewControllerMedia> VMMakeMediaPage(const std::string& mid, const std::string& videotype,
                                                       const std::optional<std::string>& channelId,
                                                       const std::string& name,
                                                       const std::optional<std::string>& releaseDate = std::nullopt,
                                                       const std::optional<std::string>& vv = std::nullopt);

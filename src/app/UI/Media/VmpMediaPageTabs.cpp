// Stand-ins for the tab library's parts: empty pages with the tabs' titles,
// so that the media page builds and shows its tab bar whole. The related
// list of a short-video or topic page still loads what the first play needs
// (the video's profile and related videos, or the topic) and starts it.
#include "app/UI/Media/VmpMediaPageTabs.h"

#include "app/CommonService/VMDisToUIDelegateEntity.h"
#include "app/CommonService/VmpEntityVideoProfile.h"
#include "app/CommonService/VmpEntityVideoTopic.h"
#include "app/UI/Media/VmpMediaPageDelegates.h"
#include "app/UI/Media/VmpMediaPageNetworkUtility.h"
#include "app/UI/Media/VmpMediaPageNotifications.h"
#include "app/UI/Media/VmpMediaPageSharedData.h"
#include "app/UI/Widgets/VmpVerticalPagesViewController.h"
#include "app/Utility/VmpAppStores.h"
#include "platform/ui/ViewController.h"

namespace pui = platform::ui;

namespace {

std::shared_ptr<VmpMediaPageSharedData> model() { return VmpMediaPageSharedData::sharedInstance(); }

void loadFirstPlay(const VmpMediaTabParams& params, const std::shared_ptr<void>& owner) {
  const auto playTemplate = VmpMediaPageSharedData::parsePlayTemplate(params.videotype);
  const std::weak_ptr<void> alive = owner;
  const auto delegate = params.delegate;
  const std::string mid = params.mid;
  auto& utility = VmpMediaPageNetworkUtility::sharedInstance();
  if (playTemplate == VmpMediaPageSharedData::kShortVideo) {
    VmpAppStores::center().add_observer(
        std::weak_ptr<const void>(std::static_pointer_cast<const void>(owner)), VmpMediaPageNotification::kRequestVideoRelates,
        [alive, delegate](const platform::foundation::Notification& n) {
          if (alive.expired()) return;
          if (auto d = delegate.lock()) d->showStatus(VmpMediaPageResult::of(n));
          model()->startPlay(-1);
        });
    utility.requestVideoProfile(mid, [alive, delegate, mid](const VMDisToUIDelegateEntity& r) {
      if (alive.expired()) return;
      if (auto profile = std::dynamic_pointer_cast<VmpEntityVideoProfile>(r.returnObj)) model()->setVideoProfile(profile);
      if (auto d = delegate.lock()) d->showStatus(&r);
      model()->requestVideoRelates(mid);
    });
  } else if (playTemplate == VmpMediaPageSharedData::kVideoTopic) {
    utility.requestVideoTopic(mid, 1, 100, [alive](const VMDisToUIDelegateEntity& r) {
      if (alive.expired()) return;
      if (auto topic = std::dynamic_pointer_cast<VmpEntityVideoTopic>(r.returnObj)) model()->setVideoTopic(topic);
      model()->startPlay(0);
    });
  }
}

std::shared_ptr<pui::ViewController> titled(const char* title) {
  auto vc = std::make_shared<pui::ViewController>();
  vc->set_title(title);
  return vc;
}

class StandInRelateTab : public VmpMediaRelateTab {
public:
  explicit StandInRelateTab(std::int32_t showType) : m_vc(titled(showType == 0 ? "相关" : "")) {}
  std::shared_ptr<pui::ViewController> viewController() override { return m_vc; }
  void loadDataWithShowTip(bool) override {}
  void doRetryOperation() override {}
  void retryButtonDown() override {}
  std::shared_ptr<VmpEntityVideoBaseInfo> firstItem() const override { return nullptr; }
  void setShouldShowWaringViewType(std::int32_t) override {}
  std::shared_ptr<RelateMediaControllerDelegate> verticalPagesDelegate() override { return nullptr; }

private:
  std::shared_ptr<pui::ViewController> m_vc;
};

class StandInDetailTab : public VmpMediaDetailTab {
public:
  std::shared_ptr<pui::ViewController> viewController() override { return m_vc; }
  void showDetailResult(const VMDisToUIDelegateEntity&) override {}

private:
  std::shared_ptr<pui::ViewController> m_vc = titled("");
};

} // namespace

std::shared_ptr<VmpMediaRelateTab> VmpMakeMediaRelateTab(const VmpMediaTabParams& params, std::int32_t showType,
                                                         const std::shared_ptr<VmpMediaRelateTab>&,
                                                         std::function<void()>) {
  auto tab = std::make_shared<StandInRelateTab>(showType);
  if (showType == 0) loadFirstPlay(params, tab);
  return tab;
}

std::shared_ptr<pui::ViewController> VmpMakeMediaCommentTab(const VmpMediaTabParams&) { return titled("评论"); }

std::shared_ptr<VmpMediaDetailTab> VmpMakeMediaDetailTab(const VmpMediaTabParams&) {
  return std::make_shared<StandInDetailTab>();
}

std::shared_ptr<pui::ViewController> VmpOpenDownloadChoice(const std::string&, const pui::IndexPath&,
                                                           const std::shared_ptr<pui::View>&) {
  return nullptr;
}

void VmpMediaPageClearDownloadChoice() {}

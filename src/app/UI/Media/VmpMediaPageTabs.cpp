// The tab library's parts as the media page makes them: the related tab and
// strip, the comments tab, the detail panel and the download choice.
#include "app/UI/Media/VmpMediaPageTabs.h"

#include "app/UI/Media/VMViewControllerComment.h"
#include "app/UI/Media/VMViewControllerDownload.h"
#include "app/UI/Media/VMViewControllerPhoto.h"
#include "app/UI/Media/VMViewControllerRelate.h"
#include "app/UI/Media/VmpDownloadUlitilies.h"
#include "app/UI/Widgets/VmpVerticalPagesViewController.h"
#include "platform/ui/ViewController.h"

namespace pui = platform::ui;

namespace {

// Forwards the page's calls to one VMViewControllerRelate. An instance must be owned by a
// shared_ptr, because verticalPagesDelegate calls shared_from_this, which throws std::bad_weak_ptr
// on an object without such an owner; VmpMakeMediaRelateTab meets this with make_shared.
class RelateTab : public VmpMediaRelateTab,
                  public RelateMediaControllerDelegate,
                  public std::enable_shared_from_this<RelateTab> {
public:
  explicit RelateTab(std::shared_ptr<VMViewControllerRelate> vc) : m_vc(std::move(vc)) {}
  std::shared_ptr<pui::ViewController> viewController() override { return m_vc; }
  void loadDataWithShowTip(bool showTip) override { m_vc->loadDataWithShowTip(showTip); }
  void doRetryOperation() override { m_vc->doRetryOperation(); }
  void retryButtonDown() override { m_vc->retryButtonDown(); }
  // Yields an item only when the data source has type 1: with videos v1 and v2 it returns v1.
  // Another type, or an empty list, gives nullptr. The controller's data source must exist, since
  // it is dereferenced without a test.
  std::shared_ptr<VmpEntityVideoBaseInfo> firstItem() const override {
    const auto& ds = m_vc->tableDataSource();
    return ds->type == 1 && !ds->videos.empty() ? ds->videos.front() : nullptr;
  }
  void setShouldShowWaringViewType(std::int32_t type) override { m_waringType = type; }
  std::shared_ptr<RelateMediaControllerDelegate> verticalPagesDelegate() override {
    if (m_vc->showType() != 2) return nullptr;
    // The aliasing constructor points at the delegate base but shares ownership of the whole tab,
    // so whoever holds this pointer also keeps m_vc alive.
    return std::shared_ptr<RelateMediaControllerDelegate>(shared_from_this(), this);
  }
private:
  std::shared_ptr<VMViewControllerRelate> m_vc;
  std::int32_t m_waringType = 0;
};

class DetailTab : public VmpMediaDetailTab {
public:
  explicit DetailTab(std::shared_ptr<VMViewControllerPhoto> vc) : m_vc(std::move(vc)) {}
  std::shared_ptr<pui::ViewController> viewController() override { return m_vc; }
  void showDetailResult(const VMDisToUIDelegateEntity& reply) override { m_vc->showDetailResult(reply); }

private:
  std::shared_ptr<VMViewControllerPhoto> m_vc;
};

} // namespace

std::shared_ptr<VmpMediaRelateTab> VmpMakeMediaRelateTab(const VmpMediaTabParams& params, std::int32_t showType,
                                                         const std::shared_ptr<VmpMediaRelateTab>& secondary,
                                                         std::function<void()> retry) {
  std::shared_ptr<VMViewControllerRelate> strip;
  // The interface hands out a plain ViewController, so the strip's own class is recovered by a
  // cast. strip stays null without a secondary or when its controller is of another class, and the
  // new controller is then built with a null strip.
  if (secondary) strip = std::dynamic_pointer_cast<VMViewControllerRelate>(secondary->viewController());
  auto vc = std::make_shared<VMViewControllerRelate>(params.mid, params.videotype, showType, strip);
  vc->delegate = params.delegate;
  vc->onKvoRetry = std::move(retry);
  if (showType == 0) vc->set_title("相关");
  return std::make_shared<RelateTab>(vc);
}

std::shared_ptr<pui::ViewController> VmpMakeMediaCommentTab(const VmpMediaTabParams& params) {
  auto vc = std::make_shared<VMViewControllerComment>(params.mid, params.videotype);
  vc->set_title("评论");
  return vc;
}

std::shared_ptr<VmpMediaDetailTab> VmpMakeMediaDetailTab(const VmpMediaTabParams& params) {
  return std::make_shared<DetailTab>(std::make_shared<VMViewControllerPhoto>(params.mid, 1));
}

std::shared_ptr<pui::ViewController> VmpOpenDownloadChoice(const std::string& mid, const pui::IndexPath& current,
                                                           const std::shared_ptr<pui::View>& rootView) {
  auto panel = std::make_shared<VMViewControllerDownload>(mid);
  panel->setCurrentIndexPath(current);
  // The view tree receives only the panel's view, so the caller has to keep the returned
  // controller. Without a rootView the panel is attached nowhere, yet it is still told to show and
  // is returned.
  if (rootView) rootView->add_subview(panel->view());
  panel->showUserCenterView();
  return panel;
}

void VmpMediaPageClearDownloadChoice() { VmpDownloadUlitilies::sharedInstance().clear(); }

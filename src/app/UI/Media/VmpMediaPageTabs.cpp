// Stand-ins for the tab library's parts: empty pages with the tabs' titles,
// so that the media page builds and shows its tab bar whole.
#include "app/UI/Media/VmpMediaPageTabs.h"

#include "app/UI/Widgets/VmpVerticalPagesViewController.h"
#include "platform/ui/ViewController.h"

namespace pui = platform::ui;

namespace {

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

std::shared_ptr<VmpMediaRelateTab> VmpMakeMediaRelateTab(const VmpMediaTabParams&, std::int32_t showType,
                                                         const std::shared_ptr<VmpMediaRelateTab>&,
                                                         std::function<void()>) {
  return std::make_shared<StandInRelateTab>(showType);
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

#pragma once
// The first-run guide: shown on the first launch of each new application
// version instead of the launch ad. VMNewerGuideIsDue() decides; the guide
// controller fades the guide screen in over the launch container and, when
// the user leaves it (the enter button, or a swipe more than 5 points past
// the last page), stores the version under "VELMORIN_NEWERGUIDE_VERSION"
// and runs the finish action once (a second finish is ignored). Main thread.

#include "app/UI/Widgets/VmpPageControl.h"
#include "platform/Value.h"
#include "platform/ui/Button.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ScrollViewDelegate.h"
#include "platform/ui/ViewController.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

inline constexpr const char* kNewerGuideVersionKey = "VELMORIN_NEWERGUIDE_VERSION";

// True when no version is stored, or the stored one is numerically older
// than the application version.
bool VMNewerGuideIsDue();

class VMNewerGuideViewControllerDelegate {
public:
  virtual ~VMNewerGuideViewControllerDelegate() = default;
  virtual void showGuideFinished() = 0;
};

// The guide screen is its paged scroll view's delegate: a finger that drags
// past the last page and lifts leaves the guide once the pages settle.
class VMNewerGuideViewController : public platform::ui::ViewController,
                                   public platform::ui::ScrollViewDelegate {
public:
  static constexpr int kPages = 3;
  std::string class_name() const override { return "VMNewerGuideViewController"; }

  void setDelegate(std::weak_ptr<VMNewerGuideViewControllerDelegate> d) {
    m_delegate = std::move(d);
  }
  const std::shared_ptr<platform::ui::ScrollView>& contentView() const { return m_contentView; }
  const std::shared_ptr<platform::ui::Button>& closeBtn() const { return m_closeBtn; }
  int currentPage() const { return m_currentPage; }
  // The dots under the pages; they follow the pages and take no touches.
  const std::shared_ptr<VmpPageControl>& pageControl() const { return m_pageControl; }
  bool shouldDismiss() const { return m_shouldDismiss; }

  // The scroll view's delegate calls.
  void scrollViewDidEndDragging(bool decelerate);
  void scrollViewDidEndDecelerating();
  void closeBtnClicked();

  void scroll_view_did_end_dragging(platform::ui::ScrollView&, bool decelerate) override {
    scrollViewDidEndDragging(decelerate);
  }
  void scroll_view_did_end_decelerating(platform::ui::ScrollView&) override {
    scrollViewDidEndDecelerating();
  }

protected:
  void load_view() override;

private:
  void setupCurrentPage();

  std::weak_ptr<VMNewerGuideViewControllerDelegate> m_delegate;
  std::shared_ptr<platform::ui::ScrollView> m_contentView;
  std::shared_ptr<platform::ui::Button> m_closeBtn;
  std::shared_ptr<VmpPageControl> m_pageControl;
  int m_currentPage = 0;
  bool m_shouldDismiss = false;
};

class VMNewerGuideController : public VMNewerGuideViewControllerDelegate,
                               public std::enable_shared_from_this<VMNewerGuideController> {
public:
  using FinishAction = std::function<void()>;
  static constexpr double kGuideFade = 0.5;

  void setFinishInvocation(FinishAction action) { m_finish = std::move(action); }
  // Fades the guide screen in over the window's root controller.
  void showGuide(const std::shared_ptr<platform::ui::ViewController>& windowRoot);
  void showGuideFinished() override;
  const std::shared_ptr<VMNewerGuideViewController>& guideViewCtrl() const { return m_guide; }

private:
  FinishAction m_finish;
  std::shared_ptr<VMNewerGuideViewController> m_guide;
};

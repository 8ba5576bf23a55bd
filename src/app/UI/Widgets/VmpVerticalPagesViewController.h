#pragma once
// Two child controllers' views stacked in one vertical scroll view of 313 x
// 650 points: a top page of 345 points and a bottom page that starts 307
// high and grows point for point as the view scrolls up, to 616 at most;
// its list (child tag 10) scrolls only once the view has moved up by more
// than 294 points. Appearance calls go on to the first episode-list page
// (a child that answers isEpisodePage). Main thread; std::make_shared.
#include "platform/ui/ScrollView.h"
#include "platform/ui/ScrollViewDelegate.h"
#include "platform/ui/ViewController.h"

#include <functional>
#include <memory>
#include <vector>

class RelateMediaControllerDelegate {
public:
  virtual ~RelateMediaControllerDelegate() = default;
  virtual void showWaringView() {}
};

class VmpVerticalPagesViewController : public platform::ui::ViewController, public platform::ui::ScrollViewDelegate {
public:
  static constexpr double kTopHeight = 345;
  static constexpr double kBottomHeight = 307;
  std::string class_name() const override { return "VmpVerticalPagesViewController"; }

  void setViewControllers(const std::vector<std::shared_ptr<platform::ui::ViewController>>& controllers);
  const std::vector<std::shared_ptr<platform::ui::ViewController>>& viewControllers() const { return m_pages; }
  void layoutSubviews();
  const std::shared_ptr<platform::ui::ScrollView>& scrollView() { return view(), m_scroll; }
  const std::shared_ptr<platform::ui::View>& buttomView() const { return m_bottom; }
  const std::shared_ptr<platform::ui::View>& buttomTableView() const { return m_bottom_list; }
  void setDelegate(const std::shared_ptr<RelateMediaControllerDelegate>& d) { m_delegate = d; }
  std::shared_ptr<RelateMediaControllerDelegate> delegate() const { return m_delegate.lock(); }
  // Which page is the episode list (the media page installs the check).
  std::function<bool(const platform::ui::ViewController&)> isEpisodePage;

  void scroll_view_did_scroll(platform::ui::ScrollView& s) override;

protected:
  void view_did_load() override;
  void view_will_appear(bool animated) override;
  void view_did_disappear(bool animated) override;

private:
  std::shared_ptr<platform::ui::ViewController> episodePage() const;

  std::vector<std::shared_ptr<platform::ui::ViewController>> m_pages;
  std::shared_ptr<platform::ui::ScrollView> m_scroll;
  std::shared_ptr<platform::ui::View> m_bottom;
  std::shared_ptr<platform::ui::View> m_bottom_list;
  std::weak_ptr<RelateMediaControllerDelegate> m_delegate;
};

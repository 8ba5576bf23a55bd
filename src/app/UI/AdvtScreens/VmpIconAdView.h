#pragma once
// The tab bar's icon ad: hidden until its picture has loaded, then the
// picture filling the view with a small badge at (32, 11, 5, 5) until the
// first tap. A tap with the network up hides the badge for good and runs
// the click hook; without network it shows the no-network toast.
// VmpCommonIconAdView, the icon of a delivered entry, reports its view once
// the picture is in and on a tap opens the entry's link (inner web page or
// system browser by its open type), reporting the click when a page opened.
// Main thread; made by iconAdViewWithAdInfo().

#include "app/CommonService/Advt/VmpAdReportManagerBase.h"
#include "app/UI/Widgets/VmpIVOImageDelegate.h"
#include "app/UI/Widgets/VmpIVOImageView.h"
#include "platform/ui/View.h"

#include <memory>
#include <string>

class VmpIconAdView : public platform::ui::View, public VmpIVOImageDelegate {
public:
  // A VmpCommonIconAdView for an icon entry (the e-commerce icon included),
  // null for anything else.
  static std::shared_ptr<VmpIconAdView> iconAdViewWithAdInfo(const std::shared_ptr<VmpAdInfoBase>& info);
  std::string class_name() const override { return "VmpIconAdView"; }

  // Removes the view from its host.
  void clear() { remove_from_superview(); }
  bool touched() const { return m_touched; }
  bool iconLoaded() const { return m_iconLoaded; }
  const std::shared_ptr<VmpIVOImageView>& iconImage() const { return m_iconImage; }
  const std::shared_ptr<platform::ui::View>& freshPoint() const { return m_freshPoint; }

  bool handle_tap(platform::ui::Point p) override;
  void layout_subviews() override;
  void imageViewLoadedImage(platform::ui::View& view) override;

protected:
  VmpIconAdView();
  void p_initIconImageWithURL(const std::string& url);
  virtual void p_iconLoaded() {}
  virtual void p_iconClicked() {}

private:
  std::shared_ptr<VmpIVOImageView> m_iconImage;
  std::shared_ptr<platform::ui::View> m_freshPoint;
  bool m_touched = false;
  bool m_iconLoaded = false;
};

class VmpCommonIconAdView : public VmpIconAdView {
public:
  static std::shared_ptr<VmpCommonIconAdView> initWithAdInfo(std::shared_ptr<VmpIconAdInfo> info);
  std::string class_name() const override { return "VmpCommonIconAdView"; }
  const std::shared_ptr<VmpIconAdInfo>& commonIconAdInfo() const { return m_commonIconAdInfo; }
  const VmpIconAdReportManager& commonReportManager() const { return m_commonReportManager; }

  // The presented ad web page for `link`, closed when the application leaves;
  // false for no link or no network at all.
  static bool p_showInInnerWeb(const std::string& link);

protected:
  void p_iconLoaded() override;
  void p_iconClicked() override;

private:
  VmpCommonIconAdView() = default;
  std::shared_ptr<VmpIconAdInfo> m_commonIconAdInfo;
  VmpIconAdReportManager m_commonReportManager;
};

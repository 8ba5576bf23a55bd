#pragma once
// The launch ad's picture: loads its picture from an address ("file://"
// addresses from the ad-material folder, others through the shared picture
// loader) and tells its image delegate once the picture is in or has
// failed, always on a later pass of the main queue. A touch that ends inside
// the touch area is told to the tap delegate, at most once in the view's
// life; the area is given as four comma-separated fractions "x1,y1,x2,y2"
// of the view's size ("0,0,0,0" at first: nothing is tappable).
// Main thread; std::make_shared.

#include "app/UI/Widgets/VmpIVOImageView.h"

#include <cstdint>
#include <memory>
#include <string>

class VmpLaunchImgAdvtViewDelegate {
public:
  virtual ~VmpLaunchImgAdvtViewDelegate() = default;
  virtual void launchImageAdvtViewTouched() = 0;
};

class VmpLaunchImgAdvtView : public VmpIVOImageView {
public:
  explicit VmpLaunchImgAdvtView(const platform::ui::Rect& frame);
  std::string class_name() const override { return "VmpLaunchImgAdvtView"; }

  const std::string& userTouchArea() const { return m_userTouchArea; }
  void setUserTouchArea(std::string area) { m_userTouchArea = std::move(area); }
  std::shared_ptr<VmpLaunchImgAdvtViewDelegate> advtViewDelegate() const { return m_advtViewDelegate.lock(); }
  void setAdvtViewDelegate(std::weak_ptr<VmpLaunchImgAdvtViewDelegate> d) { m_advtViewDelegate = std::move(d); }
  bool isTouched() const { return m_isTouched; }
  // The touch area in bounds co-ordinates; empty for fewer than four parts.
  platform::ui::Rect calculateUserTouchArea() const;

  // Starts loading `url` ("" loads nothing); a load under way is dropped.
  void loadImageURL(const std::string& url);
  void stopImageLoad();

  bool handle_tap(platform::ui::Point p) override;

private:
  std::string m_userTouchArea = "0,0,0,0";
  std::weak_ptr<VmpLaunchImgAdvtViewDelegate> m_advtViewDelegate;
  bool m_isTouched = false;
  std::uint64_t m_loadGeneration = 0; // a local load told after stopImageLoad() is dropped
};

#pragma once
// The three list placements of the home page, on VmpListAdDeliverController:
//  - VmpFocusAdController: the focus banner (placement 2, key 63), one
//    entry per position; holds itself until its answer.
//  - VmpFouceVideoAdController: the focus video (placement 3, key 64), one
//    entry per channel and position; a controller released before its
//    answer hears nothing.
//  - VmpAdFrontPageFeedsController: the feeds (placement 4, key 70), one
//    entry per position; its delegate operation is optional.
// The list classes differ only in their placement and delegate, so they
// live together. Main thread.

#include "app/CommonService/Advt/VmpListAdDeliverController.h"

#include <memory>

class VmpFocusAdControllerDelegate {
public:
  virtual ~VmpFocusAdControllerDelegate() = default;
  virtual void requestFoucesAdDeliverFinished() = 0;
};

class VmpFouceVideoAdControllerDelegate {
public:
  virtual ~VmpFouceVideoAdControllerDelegate() = default;
  virtual void requestFouceVideoAdDeliverFinished() = 0;
};

class VmpFrontPageFeedsControllerDelegate {
public:
  virtual ~VmpFrontPageFeedsControllerDelegate() = default;
  // Optional: a delegate that does not override it is told nothing.
  virtual void requestFrontPageFeedsDeliverFinished() {}
};

class VmpFocusAdController : public VmpListAdDeliverController {
public:
  static std::shared_ptr<VmpFocusAdController> initWithDelegate(std::weak_ptr<VmpFocusAdControllerDelegate> d);
  VmpFocusAdController() : VmpListAdDeliverController({63, 2, false, false}) {}
  // A copy of the list.
  std::vector<std::shared_ptr<VmpFocusAdInfo>> adInfos() const;

protected:
  std::optional<std::string> keyOf(const VmpAdInfoBase& entry) const override;
  void tellDelegate() override;

private:
  std::weak_ptr<VmpFocusAdControllerDelegate> m_delegate;
};

class VmpFouceVideoAdController : public VmpListAdDeliverController {
public:
  static std::shared_ptr<VmpFouceVideoAdController> initWithDelegate(
      std::weak_ptr<VmpFouceVideoAdControllerDelegate> d);
  VmpFouceVideoAdController() : VmpListAdDeliverController({64, 3, true, false}) {}
  std::vector<std::shared_ptr<VmpFoucevideoAdInfo>> adInfos() const;

protected:
  std::optional<std::string> keyOf(const VmpAdInfoBase& entry) const override;
  void tellDelegate() override;

private:
  std::weak_ptr<VmpFouceVideoAdControllerDelegate> m_delegate;
};

class VmpAdFrontPageFeedsController : public VmpListAdDeliverController {
public:
  static std::shared_ptr<VmpAdFrontPageFeedsController> initWithDelegate(
      std::weak_ptr<VmpFrontPageFeedsControllerDelegate> d);
  VmpAdFrontPageFeedsController() : VmpListAdDeliverController({70, 4, false, true}) {}
  std::vector<std::shared_ptr<VmpFrontPageFeedsAdInfo>> adInfos() const;
  std::shared_ptr<VmpFrontPageFeedsControllerDelegate> delegate() const { return m_delegate.lock(); }
  void setDelegate(std::weak_ptr<VmpFrontPageFeedsControllerDelegate> d) { m_delegate = std::move(d); }

protected:
  std::optional<std::string> keyOf(const VmpAdInfoBase& entry) const override;
  void tellDelegate() override;

private:
  std::weak_ptr<VmpFrontPageFeedsControllerDelegate> m_delegate;
};

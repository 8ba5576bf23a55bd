#pragma once
// Delivery of the tab bar's icon ad (placement 1, key 65): the first valid
// entry of the first placement of a network answer, told to the delegate as
// found or not; a failed request tells false; a cancelled or cached answer
// tells nothing. The delegate (the icon state machine's non-active state)
// owns the controller, so the request's completion holds the controller.
// Main thread; answers arrive on the main queue.

#include "app/CommonService/Advt/VmpAdInfoBase.h"
#include "app/CommonService/VMDisToUIDelegateEntity.h"

#include <memory>

class VmpIconAdControllerDelegate {
public:
  virtual ~VmpIconAdControllerDelegate() = default;
  virtual void requestIconDeliverFinished(bool found) = 0;
};

class VmpIconAdController : public std::enable_shared_from_this<VmpIconAdController> {
public:
  static constexpr std::uint64_t kRequestKey = 65;
  static constexpr std::int64_t kPlacement = 1;

  static std::shared_ptr<VmpIconAdController> initWithDelegate(std::weak_ptr<VmpIconAdControllerDelegate> d);

  bool shouldRequestDeliver() const;
  void requestDeliver();
  // A VmpIconAdInfo (or its e-commerce subclass), or null.
  const std::shared_ptr<VmpIconAdInfo>& adInfo() const { return m_advtInfo; }

  void requestDeliverFinished(const VMDisToUIDelegateEntity& result);

private:
  std::shared_ptr<VmpIconAdInfo> m_advtInfo;
  std::weak_ptr<VmpIconAdControllerDelegate> m_delegate;
};

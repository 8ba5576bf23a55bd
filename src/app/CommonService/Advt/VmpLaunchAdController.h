#pragma once
// Delivery of the launch picture's ad (placement 0): asks the configured
// launch URL with a 5-second request time-out, keeps the first valid launch
// entry of a network answer and tells its delegate whether one was kept. A
// failed request tells false; a cancelled or cached answer tells nothing.
// materialAddress() answers the stored file of the ad's picture when the
// material cache has it, otherwise queues its download and answers the
// remote address, so a first launch shows the picture from the network.
//
// Main thread; the answer arrives on the main queue and is dropped when the
// controller or its delegate is gone.

#include "app/CommonService/Advt/VmpAdInfoBase.h"
#include "app/CommonService/VMDisToUIDelegateEntity.h"

#include <memory>
#include <string>

class VmpLaunchAdControllerDelegate {
public:
  virtual ~VmpLaunchAdControllerDelegate() = default;
  virtual void requestLaunchAdvtDeliverFinished(bool found) = 0;
};

class VmpLaunchAdController : public std::enable_shared_from_this<VmpLaunchAdController> {
public:
  static constexpr std::uint64_t kRequestKey = 66;
  static constexpr std::int64_t kPlacement = 0;

  static std::shared_ptr<VmpLaunchAdController> initWithDelegate(std::weak_ptr<VmpLaunchAdControllerDelegate> d);

  bool shouldRequestDeliver() const;
  void requestDeliver();
  void cancelDeliverRequest();
  const std::shared_ptr<VmpLaunchAdInfo>& adInfo() const { return m_advtInfo; }
  // "file://<path>" of the stored picture, or the ad's own address ("" without an ad).
  std::string materialAddress() const;

  void requestDeliverFinished(const VMDisToUIDelegateEntity& result);

private:
  std::shared_ptr<VmpLaunchAdInfo> m_advtInfo;
  std::weak_ptr<VmpLaunchAdControllerDelegate> m_delegate;
};

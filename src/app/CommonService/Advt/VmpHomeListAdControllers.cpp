/*
 * Gives three list controllers their typed view of the entries, the key of an entry and the call
 * that reports completion. The base class holds the entries as base pointers and leaves keyOf()
 * and tellDelegate() to these classes. Each keyOf() accepts only a valid entry of its own type,
 * and the delegates are held weakly.
 */
#include "app/CommonService/Advt/VmpHomeListAdControllers.h"

#include "app/CommonService/Advt/VmpAdDeliverRoad.h"

namespace {

// Builds a new vector in the original order that shares the entry objects. Entries of another type
// are left out.
template <class Info>
std::vector<std::shared_ptr<Info>> typed(const std::vector<std::shared_ptr<VmpAdInfoBase>>& entries) {
  std::vector<std::shared_ptr<Info>> out;
  for (const auto& e : entries) {
    if (auto info = std::dynamic_pointer_cast<Info>(e)) out.push_back(std::move(info));
  }
  return out;
}

// The result points into the entry passed in, so it must not be kept longer than that entry.
template <class Info>
const Info* validOf(const VmpAdInfoBase& entry) {
  const auto* info = dynamic_cast<const Info*>(&entry);
  return info && info->isValid() ? info : nullptr;
}

} // namespace

std::shared_ptr<VmpFocusAdController> VmpFocusAdController::initWithDelegate(
    std::weak_ptr<VmpFocusAdControllerDelegate> d) {
  auto c = std::make_shared<VmpFocusAdController>();
  // A weak reference, so the controller does not keep its delegate alive.
  c->m_delegate = std::move(d);
  return c;
}

std::vector<std::shared_ptr<VmpFocusAdInfo>> VmpFocusAdController::adInfos() const {
  return typed<VmpFocusAdInfo>(entries());
}

std::optional<std::string> VmpFocusAdController::keyOf(const VmpAdInfoBase& entry) const {
  const auto* info = validOf<VmpFocusAdInfo>(entry);
  // An entry of another type or an invalid one has no key.
  if (!info) return std::nullopt;
  return std::to_string(VmpAdDeliverRoad::integerValue(info->location));
}

void VmpFocusAdController::tellDelegate() {
  // Locking keeps the delegate alive during the call; if it is already gone, nothing happens.
  if (auto d = m_delegate.lock()) d->requestFoucesAdDeliverFinished();
}

std::shared_ptr<VmpFouceVideoAdController> VmpFouceVideoAdController::initWithDelegate(
    std::weak_ptr<VmpFouceVideoAdControllerDelegate> d) {
  auto c = std::make_shared<VmpFouceVideoAdController>();
  c->m_delegate = std::move(d);
  return c;
}

std::vector<std::shared_ptr<VmpFoucevideoAdInfo>> VmpFouceVideoAdController::adInfos() const {
  return typed<VmpFoucevideoAdInfo>(entries());
}

std::optional<std::string> VmpFouceVideoAdController::keyOf(const VmpAdInfoBase& entry) const {
  const auto* info = validOf<VmpFoucevideoAdInfo>(entry);
  if (!info) return std::nullopt;
  // The hyphen keeps pairs apart: channel 3 with location 12 gives "3-12" and channel 31 with
  // location 2 gives "31-2", where plain joining would give "312" for both.
  return std::to_string(VmpAdDeliverRoad::integerValue(info->channelId)) + "-" +
         std::to_string(VmpAdDeliverRoad::integerValue(info->location));
}

void VmpFouceVideoAdController::tellDelegate() {
  if (auto d = m_delegate.lock()) d->requestFouceVideoAdDeliverFinished();
}

std::shared_ptr<VmpAdFrontPageFeedsController> VmpAdFrontPageFeedsController::initWithDelegate(
    std::weak_ptr<VmpFrontPageFeedsControllerDelegate> d) {
  auto c = std::make_shared<VmpAdFrontPageFeedsController>();
  c->m_delegate = std::move(d);
  return c;
}

std::vector<std::shared_ptr<VmpFrontPageFeedsAdInfo>> VmpAdFrontPageFeedsController::adInfos() const {
  return typed<VmpFrontPageFeedsAdInfo>(entries());
}

std::optional<std::string> VmpAdFrontPageFeedsController::keyOf(const VmpAdInfoBase& entry) const {
  const auto* info = validOf<VmpFrontPageFeedsAdInfo>(entry);
  if (!info) return std::nullopt;
  // Location alone is the key here, without a channel.
  return std::to_string(VmpAdDeliverRoad::integerValue(info->location));
}

void VmpAdFrontPageFeedsController::tellDelegate() {
  if (auto d = m_delegate.lock()) d->requestFrontPageFeedsDeliverFinished();
}

#pragma once
// The common delivery of the home page's list placements (focus banner,
// focus video, feeds): each request empties the list and asks the
// placement's configured URL; a network answer fills the list with the valid
// entries of the placement's class, the first entry for each key (position,
// or channel and position) winning, and then the delegate hears of it. A
// failed request calls the delegate with the list empty; a cancelled or
// cached answer calls nothing. Two requests in flight both fill and both
// call. The subclasses fix the placement, key, entry class and the delegate
// operation.
//
// Main thread; answers arrive on the main queue.

#include "app/CommonService/Advt/VmpAdInfoBase.h"
#include "app/CommonService/VMDisToUIDelegateEntity.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class VmpAdPlacementList;

class VmpListAdDeliverController : public std::enable_shared_from_this<VmpListAdDeliverController> {
public:
  virtual ~VmpListAdDeliverController() = default;

  bool shouldRequestDeliver() const;
  void requestDeliver();
  const std::vector<std::shared_ptr<VmpAdInfoBase>>& entries() const { return m_entries; }

  void requestDeliverFinished(const VMDisToUIDelegateEntity& result);
  void setValidAdvtInfos(const VmpAdPlacementList& list);

protected:
  struct Placement {
    std::uint64_t requestKey;
    std::int64_t ap;
    bool holdWeakly;       // the answer reaches a controller released meanwhile or not
    bool fillOnCacheState; // feeds: any network answer fills, whatever its return type
  };
  explicit VmpListAdDeliverController(Placement p) : m_placement(p) {}

  // The entry's key, or nullopt when it is not of this placement's class or not valid.
  virtual std::optional<std::string> keyOf(const VmpAdInfoBase& entry) const = 0;
  virtual void tellDelegate() = 0;

private:
  const Placement m_placement;
  std::vector<std::shared_ptr<VmpAdInfoBase>> m_entries;
};

#pragma once
// The answer of one delivery request: a list of placements, each with its
// entries, all of the placement code the requester named. The JSON wrapper
// {"list": [...]} is built by the delivery service. List fields follow the
// ad list rule (listRule): none for a value that is not a list of objects,
// the empty list for an empty list; entries of a kind the placement does not
// list are dropped. Filled on the parsing queue, then read-only.

#include "app/CommonService/Advt/VmpAdInfoBase.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class VmpAdPlacement : public VMEntityBase {
public:
  VM_ENTITY(VmpAdPlacement)
  VmpAdPlacement() = default;
  explicit VmpAdPlacement(std::uint64_t apType) : apType(apType) {}

  std::uint64_t apType = 0; // the list's code; chooses the entry classes
  std::optional<std::string> ap; // as the server writes it; not used to choose
  std::optional<std::vector<std::shared_ptr<VmpAdInfoBase>>> ad_list;

  void setAdList(const pf::Value& value);
};

class VmpAdPlacementList : public VMEntityBase {
public:
  VM_ENTITY(VmpAdPlacementList)
  VmpAdPlacementList() = default;
  explicit VmpAdPlacementList(std::int64_t apType) : apType(apType) {}

  std::int64_t apType = 0;
  std::optional<std::vector<std::shared_ptr<VmpAdPlacement>>> advtPlacements; // JSON "list"

  void setPlacements(const pf::Value& value);
};

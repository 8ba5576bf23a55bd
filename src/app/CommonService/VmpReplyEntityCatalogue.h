#pragma once
// Touches every reply entity class of the catalogue once, so that each is
// registered by name (the request-key table names the reply classes) and with
// the keyed archive (the HTTP cache stores them and their nested entities).
// VmpEntityCatalogue::registerAll calls it; idempotent, thread-safe (the list is a
// function-local static).
//
// Adding a reply entity class: add its entityClass() call to the list in
// VmpReplyEntityCatalogue.cpp.

#include "app/Utility/VMEntityBase.h"

#include <vector>

class VmpReplyEntityCatalogue {
public:
  static void registerAll();
  // Every reply entity class, leaves and their owners, in catalogue order.
  static const std::vector<const VMEntityClass*>& allClasses();
};

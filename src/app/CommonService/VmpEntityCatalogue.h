#pragma once
// Touches every entity class of the web API once, so that each is
// registered by name (the request-key table names them) and with the keyed
// archive (the HTTP cache stores them) before the first request or cache
// read. Idempotent, thread-safe; the network interface calls it.
//
// Adding an entity class: add its entityClass() call to the list in
// VmpEntityCatalogue.cpp.

class VmpEntityCatalogue {
public:
  static void registerAll();
};

#pragma once
// The query of one e-commerce ad request (request key 69) for a slot: fixed
// layout and count, the device's description, empty texts where the source
// answers none. Built on the caller's thread, immutable afterwards. There is
// no default construction: a request always names its slot.

#include "app/Utility/VmpFoundation.h"
#include "platform/Value.h"

#include <optional>
#include <string>

class VmpTaoBaoRequestParameters {
public:
  static constexpr std::uint64_t kRequestKey = 69;

  explicit VmpTaoBaoRequestParameters(const std::optional<std::string>& slotId);
  VmpTaoBaoRequestParameters() = delete;

  const pf::Dictionary& parameters() const { return m_parameters; }

private:
  pf::Dictionary m_parameters;
};

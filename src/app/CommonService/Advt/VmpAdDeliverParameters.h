#pragma once
// The query of one ad delivery request: device, client and content
// parameters, all texts (a source that answers none gives ""). Built on the
// caller's thread, immutable afterwards. "push" is present only when the
// include-push flag is set.

#include "app/Utility/VmpFoundation.h"
#include "platform/Value.h"

#include <optional>
#include <string>

class VmpAdDeliverParameters {
public:
  using Text = std::optional<std::string>;

  // Every content argument none, no "push".
  VmpAdDeliverParameters();
  VmpAdDeliverParameters(const Text& mtype, const Text& mid, const Text& vtype, const Text& vid, const Text& ltype,
                         const Text& lid, bool needPushParameter, bool isPush);

  const platform::foundation::Dictionary& parameters() const { return m_parameters; }
  bool needPushParameter() const { return m_needPushParameter; }

  // The sources, exposed for the e-commerce parameters and tests.
  static std::string mac();    // 12 upper-case hexadecimal digits, or ""
  static std::string dev();    // machine name with commas as points
  static std::string screen(); // pixels, longer side first, "%ld*%ld"
  static std::string p_idfa();
  static std::string p_access(); // "1" on Wi-Fi, else "2"

private:
  platform::foundation::Dictionary m_parameters;
  bool m_needPushParameter = false;
};

#pragma once
// One focus banner of the home page (or of the live recommendation page,
// which builds its own). `focusTemplate` decides what a tap opens; the
// carousel shows `focus` in one layout and `banner` in the other. Shared by
// pointer: a "copy" is the same banner.

#include "app/Utility/VMEntityBase.h"

#include <memory>
#include <optional>
#include <string>

class VMHomePageFocusEntity : public VMEntityBase {
public:
  VM_ENTITY(VMHomePageFocusEntity)
  std::optional<std::string> mid; // media or channel id opened by the banner
  std::optional<std::string> focusTemplate;
  std::optional<std::string> url;
  std::optional<std::string> aword; // one-line caption
  std::optional<std::string> name;
  std::optional<std::string> update;
  std::optional<std::string> focus; // picture address
  std::optional<std::string>
      banner;        // picture address; set for the ad banners the home page inserts
  bool isAd = false; // set by the home page for banners from the focus-ad placement
  // The address of the video the banner plays while it is the current one;
  // set by the home page for its focus-video ads only (never read from an
  // answer, so not a property of the entity).
  std::optional<std::string> video;
};

#pragma once
// The e-commerce ad network's answer for one slot (request key 69): its
// status and the promotions in answer order. The pause ad uses the first
// valid promotion of an answer whose status is 1 (firstValidPromoter).
// Plain records, filled on the parsing queue, then read-only.

#include "app/Utility/VMEntityBase.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class VmpAdTBAliMMPromoter : public VMEntityBase {
public:
  VM_ENTITY(VmpAdTBAliMMPromoter)
  std::optional<std::string> promoter;
  std::optional<std::string> app_version_code;
  std::optional<std::string> platform;
  std::optional<std::string> title;
  std::optional<std::string> ad_words;
  std::optional<std::string> desc; // JSON "description" (or "desc")
  std::optional<std::string> icon;
  std::optional<std::string> img;  // the promotion's image
  std::optional<std::string> landing_size;
  VMNumber landing_type;
  std::optional<std::string> url_in_app;
  std::optional<std::string> app_store_id;
  VMNumber filter;
  std::optional<std::string> url_click; // the click-through URL
  VMNumber category;

  // The integer value of landing_type, -1 when absent.
  std::int32_t getPromoterLandType() const;
  // An image, a click URL and a land type of 2, 3 or 91.
  bool isValid() const;
};

class VmpAdTBAliMMData : public VMEntityBase {
public:
  VM_ENTITY(VmpAdTBAliMMData)
  VMNumber status;
  std::optional<std::string> sid;
  std::optional<std::string> layout_type;
  VMNumber count;
  std::optional<std::string> location;
  std::optional<std::string> slot_id;
  VMEntityList<VmpAdTBAliMMPromoter> promoters;
  std::optional<std::string> resource_type;
  VMNumber request_count;
  std::optional<std::string> url_imp; // impression URL
  std::optional<std::string> url_params;
  VMNumber filter;

  // With status 1, the first valid promotion in answer order; else nullptr.
  std::shared_ptr<VmpAdTBAliMMPromoter> firstValidPromoter() const;
};

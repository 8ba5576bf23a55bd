#pragma once
// One video site: the record of every site list, of the media page's list of
// sites that carry a media and of the subscriptions store. Every setter is an
// empty-text setter: nil given by code or an archive restore becomes "".

#include "app/Utility/VMEntityBase.h"

#include <memory>
#include <optional>
#include <string>

class VmpSubscribeEntity : public VMEntityBase {
public:
  VM_ENTITY(VmpSubscribeEntity)
  // A property missing from the archive comes back through its setter (empty-text: "").
  void decode(const pf::Dictionary& fields) override;
  std::optional<std::string> sid; // the site id; the key of a subscription
  std::optional<std::string> name;
  std::optional<std::string> icon;        // picture
  std::optional<std::string> background1; // picture
  std::optional<std::string> background2; // picture
  std::optional<std::string> aword;
  std::optional<std::string> subscribe_num; // number of subscribers as text
  std::optional<std::string> create_time;
  std::optional<std::string> update_time;
};

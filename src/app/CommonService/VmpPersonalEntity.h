#pragma once
// Reply of request key 72: one page of personal recommendations.

#include "app/Utility/VMEntityBase.h"

#include <memory>
#include <optional>
#include <string>

// One recommended item.
class VmpPersonalContentEntity : public VMEntityBase {
public:
  VM_ENTITY(VmpPersonalContentEntity)
  std::optional<std::string> mid;          // media or video id
  std::optional<std::string> itemTemplate; // what the item opens
  std::optional<std::string> name;
  std::optional<std::string> aword;
  std::optional<std::string> poster;
  std::optional<std::string> still;
  std::optional<std::string> update;
  std::optional<std::string> duration;
  std::optional<std::string> uptime;
  std::optional<std::string> vv;
  std::optional<std::string> url; // the address a "web" item opens
};

class VmpPersonalEntity : public VMEntityBase {
public:
  VM_ENTITY(VmpPersonalEntity)
  VMEntityList<VmpPersonalContentEntity> contents;
};

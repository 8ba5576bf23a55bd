#pragma once
// Reply of request key 54, and an element of the home page's hot-app list.

#include "app/Utility/VMEntityBase.h"

#include <memory>
#include <optional>
#include <string>

// One hot app.
class VmpHomePageHotItemEntity : public VMEntityBase {
public:
  VM_ENTITY(VmpHomePageHotItemEntity)
  std::optional<std::string> report;
  std::optional<std::string> link;
  std::optional<std::string> name;
  std::optional<std::string> icon;
};

class VMHomePageHotEntity : public VMEntityBase {
public:
  VM_ENTITY(VMHomePageHotEntity)
  std::optional<std::string> url;
  VMEntityList<VmpHomePageHotItemEntity> hotapps;
};

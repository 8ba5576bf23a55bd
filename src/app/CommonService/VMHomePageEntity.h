#pragma once
// Reply of request keys 3, 71 (the home page and its personal channel page)
// and 4 (the album template page, which reads only `blocks`).

#include "app/Utility/VMEntityBase.h"
#include "app/CommonService/VMHomePageBlockEntity.h"
#include "app/CommonService/VMHomePageFocusEntity.h"
#include "app/CommonService/VMHomePageHotEntity.h"

#include <memory>
#include <optional>
#include <string>

class VMHomePageEntity : public VMEntityBase {
public:
  VM_ENTITY(VMHomePageEntity)
  VMEntityList<VMHomePageFocusEntity> focus;
  VMEntityList<VMHomePageBlockEntity> blocks;
  VMEntityList<VMHomePageHotEntity> hotapp_list; // nothing reads it
  std::optional<std::string> hotapp_url;         // nothing reads it
};

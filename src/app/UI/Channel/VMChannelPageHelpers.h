#pragma once
// Small helpers the template pages share: an entity's text field, asking
// the channel page for the media page, and the titled section header (an
// orange bar and the title, 34 points high). Main thread.

#include "app/CommonService/VmpMediaItemEntity.h"
#include "app/UI/Channel/VMChannelDetailControllerProtocol.h"
#include "platform/ui/View.h"

#include <memory>
#include <optional>
#include <string>

namespace vmchannel {

inline std::string field(const std::shared_ptr<VmpMediaItemEntity>& e,
                         std::optional<std::string> VmpMediaItemEntity::*f) {
  return e && (*e.*f) ? *(*e.*f) : std::string();
}

// Asks `d` for the media page of entity `e` as a `type` page.
void askMediaPage(const std::shared_ptr<VMChannelDetailControllerProtocol>& d, const std::string& type,
                  const std::shared_ptr<VmpMediaItemEntity>& e);

std::shared_ptr<platform::ui::View> sectionHeader(const std::string& name);

} // namespace vmchannel

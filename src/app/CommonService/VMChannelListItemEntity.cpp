/*
 * Describes a channel's fields, all of them text, for the entity base.
 */
#include "app/CommonService/VMChannelListItemEntity.h"

const VMEntityClass& VMChannelListItemEntity::entityClass() {
  using T = VMChannelListItemEntity;
  using P = VMProps<T>;
  // Built on the first call and shared afterwards. channelId and templateType also carry the names
  // "id" and "template", which differ from their member names.
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VMChannelListItemEntity", &VMEntityBase::entityClass(),
      {P::text("channelId", &T::channelId, "id"), P::text("code", &T::code),
       P::text("templateType", &T::templateType, "template"), P::text("streamplay", &T::streamplay),
       P::text("name", &T::name), P::text("icon1", &T::icon1), P::text("icon2", &T::icon2),
       P::text("icon3", &T::icon3), P::text("icon4", &T::icon4), P::text("url", &T::url),
       P::text("is_drag", &T::is_drag), P::text("is_common", &T::is_common),
       P::text("is_audit", &T::is_audit)});
  return c;
}

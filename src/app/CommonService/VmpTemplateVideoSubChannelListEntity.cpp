/*
 * Maps the sub-channel reply in two levels: the list entity holds item entities, and each has its
 * own property table.
 */
#include "app/CommonService/VmpTemplateVideoSubChannelListEntity.h"

const VMEntityClass& VmpTemplateVideoSubChannelItemEntity::entityClass() {
  using T = VmpTemplateVideoSubChannelItemEntity;
  using P = VMProps<T>;
  // "template" is a C++ keyword and cannot name a member, so that JSON key fills
  // subChannelTemplate; likewise "id" fills subChannelId.
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VmpTemplateVideoSubChannelItemEntity", &VMEntityBase::entityClass(),
      {P::text("name", &T::name), P::text("subChannelTemplate", &T::subChannelTemplate, "template"),
       P::text("subChannelId", &T::subChannelId, "id")});
  return c;
}

const VMEntityClass& VmpTemplateVideoSubChannelListEntity::entityClass() {
  using T = VmpTemplateVideoSubChannelListEntity;
  using P = VMProps<T>;
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VmpTemplateVideoSubChannelListEntity", &VMEntityBase::entityClass(),
      {P::list<VmpTemplateVideoSubChannelItemEntity>("subtitles", &T::subtitles)});
  return c;
}

/*
 * Builds the tables for a two-level page: the page entity loads "blocks" as section entities, and
 * each section loads its "contents" as media items.
 */
#include "app/CommonService/VmpChannelBlockEntity.h"

const VMEntityClass& VmpChannelBlockListEntity::entityClass() {
  using T = VmpChannelBlockListEntity;
  using P = VMProps<T>;
  // The reply's "id", "name" and "template" are stored under section names; the third argument is
  // the reply's key.
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VmpChannelBlockListEntity", &VMEntityBase::entityClass(),
      {P::text("sectionId", &T::sectionId, "id"), P::text("sectionName", &T::sectionName, "name"),
       P::text("sectionTemplate", &T::sectionTemplate, "template"),
       P::list<VmpMediaItemEntity>("contents", &T::contents)});
  return c;
}

const VMEntityClass& VmpChannelBlockEntity::entityClass() {
  using T = VmpChannelBlockEntity;
  using P = VMProps<T>;
  // Naming the section class here makes each element of "blocks" load through the table above.
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VmpChannelBlockEntity", &VMEntityBase::entityClass(),
      {P::text("total", &T::total), P::list<VmpChannelBlockListEntity>("blocks", &T::blocks)});
  return c;
}

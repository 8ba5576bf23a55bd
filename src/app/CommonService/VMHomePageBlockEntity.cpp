/*
 * Ties the keys of a home page block, its channel and its items to entity members. The block's
 * table names the other two classes, so loading one block builds the whole tree. Where a third
 * argument is given, it is the reply's key: {"id": 11} fills block_id with "11". Without it, the
 * property name itself is the key.
 */
#include "app/CommonService/VMHomePageBlockEntity.h"

const VMEntityClass& VmpHomePageChannelEntity::entityClass() {
  using T = VmpHomePageChannelEntity;
  using P = VMProps<T>;
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VmpHomePageChannelEntity", &VMEntityBase::entityClass(),
      {P::text("channelId", &T::channelId, "id"), P::text("name", &T::name),
       P::text("code", &T::code), P::text("channelTemplate", &T::channelTemplate, "template"),
       P::text("url", &T::url)});
  return c;
}

const VMEntityClass& VmpHomePageContentEntity::entityClass() {
  using T = VmpHomePageContentEntity;
  using P = VMProps<T>;
  // "id" lands in mid and "template" in itemTemplate. releaseDate has no alias, so an item with
  // "release" 2013 and "releaseDate" 2014 ends up with "2014". isAd is a plain bool and has no nil
  // state, hence scalar instead of text.
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VmpHomePageContentEntity", &VMEntityBase::entityClass(),
      {P::text("itemTemplate", &T::itemTemplate, "template"), P::text("mid", &T::mid, "id"),
       P::text("name", &T::name), P::text("aword", &T::aword), P::text("update", &T::update),
       P::text("duration", &T::duration), P::text("poster", &T::poster), P::text("url", &T::url),
       P::text("still", &T::still), P::scalar("isAd", &T::isAd), P::text("score", &T::score),
       P::text("area", &T::area), P::text("category", &T::category),
       P::text("releaseDate", &T::releaseDate), P::text("vv", &T::vv)});
  return c;
}

const VMEntityClass& VMHomePageBlockEntity::entityClass() {
  using T = VMHomePageBlockEntity;
  using P = VMProps<T>;
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VMHomePageBlockEntity", &VMEntityBase::entityClass(),
      {P::text("block_id", &T::block_id, "id"), P::text("block_code", &T::block_code, "code"),
       P::text("block_name", &T::block_name, "name"),
       P::text("block_template", &T::block_template, "template"),
       P::entity<VmpHomePageChannelEntity>("channel", &T::channel),
       P::list<VmpHomePageContentEntity>("contents", &T::contents)});
  return c;
}

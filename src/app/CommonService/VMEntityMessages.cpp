/*
 * Describes the push-message reply to the entity model and gives it an archive format of its own.
 * The property tables serve loading, while encode and decode handle their two keys by hand, so a
 * new field that must survive archiving needs a change in both places.
 */
#include "app/CommonService/VMEntityMessages.h"

#include "app/CommonService/VmpEntityRules.h"

const VMEntityClass& VMMessageEntity::entityClass() {
  using T = VMMessageEntity;
  using P = VMProps<T>;
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VMMessageEntity", &VMEntityBase::entityClass(),
      {P::text("content", &T::content), P::text("mid", &T::mid), P::text("msgid", &T::msgid),
       P::text("mtype", &T::mtype), P::text("num", &T::num), P::text("pic", &T::pic),
       P::text("timestamp", &T::timestamp), P::text("title", &T::title), P::text("url", &T::url)});
  return c;
}

const VMEntityClass& VMEntityMessages::entityClass() {
  using T = VMEntityMessages;
  using P = VMProps<T>;
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VMEntityMessages", &VMEntityBase::entityClass(),
      {P::text("retcode", &T::retcode), P::list<VMMessageEntity>("msglist", &T::msglist)});
  return c;
}

// A nil member gets no key, so after decode a missing list still differs from an empty one.
bool VMEntityMessages::encode(pf::Dictionary& fields) const {
  if (retcode) fields["retcode"] = *retcode;
  if (msglist) {
    pf::Array list;
    list.reserve(msglist->size());
    // A null element is stored as an empty value, which keeps the count and the positions of the
    // others.
    for (const auto& message : *msglist)
      list.emplace_back(message ? pf::Value(message) : pf::Value());
    fields["msglist"] = std::move(list);
  }
  return true;
}

// A key that is missing or of another kind leaves its member untouched, so a fresh entity keeps
// nil there.
void VMEntityMessages::decode(const pf::Dictionary& fields) {
  if (auto it = fields.find("retcode"); it != fields.end() && it->second.if_string())
    retcode = *it->second.if_string();
  if (auto it = fields.find("msglist"); it != fields.end() && it->second.if_array()) {
    msglist = VmpEntityRules<VMEntityMessages>::entities<VMMessageEntity>(*it->second.if_array());
  }
}

/*
 * Maps a page of comments to entities: the outer table takes the vote total and builds one comment
 * entity per element of "list". Both tables are built on first use and then shared.
 */
#include "app/CommonService/VMEntityMediaComments.h"

#include "app/CommonService/VmpEntityRules.h"

const VMEntityClass& VMEntityMediaComment::entityClass() {
  using T = VMEntityMediaComment;
  using P = VMProps<T>;
  // "score" and "star_number" are separate keys here and fill score and stars.
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VMEntityMediaComment", &VMEntityBase::entityClass(),
      {P::text("content", &T::content), P::text("ctime", &T::ctime, "vote_time"),
       P::text("score", &T::score), P::text("stars", &T::stars, "star_number"),
       P::text("uhpic", &T::uhpic, "user_head_pic"), P::text("uname", &T::uname, "username")});
  return c;
}

const VMEntityClass& VMEntityMediaComments::entityClass() {
  using T = VMEntityMediaComments;
  using P = VMProps<T>;
  using R = VmpEntityRules<T>;
  // The list goes through strictList from VmpEntityRules and not through the plain list row.
  static const VMEntityClass c =
      VMEntityClass::define<T>("VMEntityMediaComments", &VMEntityBase::entityClass(),
                               {P::text("total_vote_number", &T::total_vote_number),
                                R::strictList<VMEntityMediaComment>("list", &T::list)});
  return c;
}

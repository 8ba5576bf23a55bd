/*
 * Describes to the entity base which JSON keys fill the fields of a comment and of a comment list.
 * Each description is a function-local static, so the first call builds it, thread-safely, and
 * later calls return the same object.
 */
#include "app/CommonService/VmpEntityComments.h"

const VMEntityClass& VmpCommentEntity::entityClass() {
  using T = VmpCommentEntity;
  using P = VMProps<T>;
  static const VMEntityClass c =
      VMEntityClass::define<T>("VmpCommentEntity", &VMEntityBase::entityClass(),
                               {P::text("uname", &T::uname), P::text("uicon", &T::uicon),
                                P::text("time", &T::time), P::text("content", &T::content)});
  return c;
}

const VMEntityClass& VmpEntityComments::entityClass() {
  using T = VmpEntityComments;
  using P = VMProps<T>;
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VmpEntityComments", &VMEntityBase::entityClass(),
      {P::text("total", &T::total), P::list<VmpCommentEntity>("comments", &T::comments)});
  return c;
}

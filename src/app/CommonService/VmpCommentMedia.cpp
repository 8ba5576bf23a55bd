/*
 * Builds, once on first use, the table that ties "retcode" and "retmsg" to the text fields of
 * those names.
 */
#include "app/CommonService/VmpCommentMedia.h"

const VMEntityClass& VmpCommentMedia::entityClass() {
  using T = VmpCommentMedia;
  using P = VMProps<T>;
  static const VMEntityClass c =
      VMEntityClass::define<T>("VmpCommentMedia", &VMEntityBase::entityClass(),
                               {P::text("retcode", &T::retcode), P::text("retmsg", &T::retmsg)});
  return c;
}

/*
 * Maps the JSON keys of a push message to its text fields through one class table.
 */
#include "app/CommonService/Push/VMEntityPush.h"

const VMEntityClass& VMEntityPush::entityClass() {
  using T = VMEntityPush;
  using P = VMProps<T>;
  // Built on the first call and shared afterwards; the base class's table is linked in as the
  // parent.
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VMEntityPush", &VMEntityBase::entityClass(),
      {P::text("retcode", &T::retcode), P::text("retmsg", &T::retmsg), P::text("msgid", &T::msgid),
       P::text("mid", &T::mid, "id"), P::text("title", &T::title), P::text("content", &T::content),
       P::text("poster", &T::poster), P::text("still", &T::still), P::text("style", &T::style),
       P::text("url", &T::url), P::text("mtype", &T::mtype), P::text("num", &T::num)});
  return c;
}

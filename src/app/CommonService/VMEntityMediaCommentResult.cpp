/*
 * Maps the answer's code, message and result to text members of the same names, so a numeric
 * retCode such as 0 arrives as "0".
 */
#include "app/CommonService/VMEntityMediaCommentResult.h"

const VMEntityClass& VMEntityMediaCommentResult::entityClass() {
  using T = VMEntityMediaCommentResult;
  using P = VMProps<T>;
  static const VMEntityClass c =
      VMEntityClass::define<T>("VMEntityMediaCommentResult", &VMEntityBase::entityClass(),
                               {P::text("retCode", &T::retCode), P::text("retMsg", &T::retMsg),
                                P::text("result", &T::result)});
  return c;
}

/*
 * Builds the entity description on first use, tying the key "keys" to the array member.
 */
#include "app/CommonService/VmpSearchSuggestedWord.h"

const VMEntityClass& VmpSearchSuggestedWord::entityClass() {
  using T = VmpSearchSuggestedWord;
  using P = VMProps<T>;
  static const VMEntityClass c = VMEntityClass::define<T>(
      "VmpSearchSuggestedWord", &VMEntityBase::entityClass(), {P::array("keys", &T::keys)});
  return c;
}

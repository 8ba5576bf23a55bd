/*
 * Builds a one-line summary of a delivery, printing "(null)" where the error text or the caller's
 * token is absent.
 */
#include "app/CommonService/VMDisToUIDelegateEntity.h"

#include "foundation/VmFormat.h"

std::string VMDisToUIDelegateEntity::description() const {
  return VM::format("%1%, %2%, %3%, %4%, %5%, %6%", dataType, requestSourceType, returnType, dataSourceType,
                    returnErrorStr.value_or("(null)"),
                    assistantObj.is_nil() ? std::string("(null)") : assistantObj.description());
}

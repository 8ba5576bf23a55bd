/*
 * Defaults for classes outside the archive: encode reports failure and decode ignores its input.
 */
#include "platform/Object.h"

#include "platform/Value.h"

namespace platform::foundation {

bool Object::encode(Dictionary&) const { return false; }

void Object::decode(const Dictionary&) {}

} // namespace platform::foundation

// Parses arbitrary bytes as an XML property list. What parses must be
// writable, and the written text must read back to a tree that writes the
// same text again (texts are compared, so a NaN real compares too).

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/PropertyList.h"

using platform::foundation::PropertyList;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view xml(reinterpret_cast<const char*>(data), size);
  std::string error;
  auto value = PropertyList::parse(xml, &error);
  if (!value) {
    if (error.empty()) std::abort(); // every refusal says why
    return 0;
  }
  value->description();
  auto text = PropertyList::serialize(*value, &error);
  if (!text) std::abort();
  auto again = PropertyList::parse(*text, &error);
  if (!again) std::abort();
  auto text_again = PropertyList::serialize(*again, &error);
  if (!text_again || *text_again != *text) std::abort();
  return 0;
}

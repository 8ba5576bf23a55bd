// Decodes arbitrary bytes and walks the tree, checking that every value lies
// inside the input.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "VM/VmBEncode.h"

namespace {

void walk(const CBEncodeObjectBase& v, const uint8_t* begin, const uint8_t* end) {
  if (v.m_start < begin || v.m_start + v.m_length > end) std::abort();
  if (auto* s = dynamic_cast<const CBEncodeString*>(&v)) {
    std::wstring text;
    s->to_wstring(text);
  } else if (auto* l = dynamic_cast<const CBEncodeList*>(&v)) {
    for (const auto& e : l->m_elements) walk(*e, begin, end);
  } else if (auto* d = dynamic_cast<const CBEncodeDict*>(&v)) {
    for (const auto& e : d->m_items) walk(*e, begin, end);
    d->find("info");
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly `size` bytes, so that a read past the end is caught.
  std::vector<uint8_t> input(data, data + size);
  CBEncode decoder;
  decoder.decode(input.data(), static_cast<int64_t>(input.size()));
  for (const auto& v : decoder.m_values) walk(*v, input.data(), input.data() + input.size());
  return 0;
}

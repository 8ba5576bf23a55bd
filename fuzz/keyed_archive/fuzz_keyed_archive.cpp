// Reads arbitrary bytes as a keyed archive, with one registered class whose
// objects hold any value. What reads must describe itself, archive again, and
// read back to a tree that archives to the same bytes.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/KeyedArchive.h"

namespace {

using namespace platform::foundation;

class Holder : public Object {
public:
  std::string class_name() const override { return "FuzzHolder"; }
  bool encode(Dictionary& fields) const override {
    fields["value"] = m_value;
    return true;
  }
  void decode(const Dictionary& fields) override {
    if (auto it = fields.find("value"); it != fields.end()) m_value = it->second;
  }

private:
  Value m_value;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = [] {
    KeyedArchive::register_class<Holder>("FuzzHolder");
    return true;
  }();
  (void)registered;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string error;
  auto value = KeyedArchive::unarchive(bytes, &error);
  if (!value) {
    if (error.empty()) std::abort(); // every refusal says why
    return 0;
  }
  value->description();
  auto archived = KeyedArchive::archive(*value, &error);
  if (!archived) std::abort();
  auto again = KeyedArchive::unarchive(*archived, &error);
  if (!again) std::abort();
  auto archived_again = KeyedArchive::archive(*again, &error);
  if (!archived_again || *archived_again != *archived) std::abort();
  return 0;
}

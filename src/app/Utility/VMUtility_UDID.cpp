/*
 * Supplies one device identifier per process and brings its two stored copies into agreement.
 * udid() reads both stores under a lock, creates a record when neither has one, writes to the
 * store that is missing it or differs, and remembers the text for later calls. Reading can itself
 * write, because an identifier found under an older name is copied to the current one.
 * encodeTavrel and decodeTavrel share one byte layout and one key rule, so a change to either must
 * be made in both.
 */
#include "app/Utility/VMUtility_UDID.h"

#include "app/Utility/VMMD5Generator.h"
#include "foundation/VmText.h"
#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/KeyedArchive.h"

#include <mutex>
#include <random>

namespace {

struct UtilityUdidState {
  std::mutex mutex;
  std::string value;                        // guarded by mutex; empty until computed
  pf::UserDefaults* defaults = nullptr;     // guarded by mutex; nullptr: standard
  pf::Pasteboard* pasteboard = nullptr;     // guarded by mutex; nullptr: general
};

UtilityUdidState& utility_udid_state() {
  // Never deleted, so the mutex outlives code that still asks for the identifier during exit.
  static auto* s = new UtilityUdidState();
  return *s;
}

// A usable identifier is a non-empty text; anything else counts as none.
std::optional<std::string> id_in(const pf::Value& dict_value, const char* entry) {
  const auto* dict = dict_value.if_dictionary();
  if (!dict) return std::nullopt;
  auto it = dict->find(entry);
  if (it == dict->end() || !it->second.if_string() || it->second.if_string()->empty()) return std::nullopt;
  return *it->second.if_string();
}

std::uint16_t get16(const std::array<std::uint8_t, 32>& b, size_t at) {
  // The low byte comes first whatever the host's byte order: bytes 34 12 read as 0x1234.
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

void put16(std::array<std::uint8_t, 32>& b, size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::array<std::uint8_t, 32>& b, size_t at, std::uint32_t v) {
  for (size_t i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint16_t check_word(const std::array<std::uint8_t, 32>& b) {
  std::uint16_t x = 0;
  // Starting at 4 leaves out R and the check word itself, so encoding can compute it before
  // storing it and decoding can recompute it with the stored one in place.
  for (size_t at = 4; at < 32; at += 2) x ^= get16(b, at);
  return static_cast<std::uint16_t>(x ^ VMUtility_UDID::kCheckConstant);
}

} // namespace

std::string VMUtility_UDID::encodeTavrel(std::uint32_t drawn, std::uint32_t seconds, std::string_view hex16) {
  std::array<std::uint8_t, 32> b{};
  // For drawn 0x12345, R is 0x2345 and the table index is 4, so the key below is 0xC418 ^ 0x2345 =
  // 0xE75D. The word 1 at offset 4 then becomes 0xE75C and is printed as "5CE7".
  const auto r = static_cast<std::uint16_t>(drawn & 0xFFFF);
  put16(b, 0, r);
  put16(b, 4, 1);
  put16(b, 6, 1);
  put32(b, 8, 0);
  put32(b, 12, seconds);
  // The digits are stored as characters, one byte each; a shorter text would leave zero bytes and
  // a longer one is cut at 16.
  for (size_t i = 0; i < 16 && i < hex16.size(); ++i) b[16 + i] = static_cast<std::uint8_t>(hex16[i]);
  // Must come after the other fields are filled and before the scrambling, because the check
  // covers the plain words.
  put16(b, 2, check_word(b));
  const auto key = static_cast<std::uint16_t>(kScrambleTable[(drawn >> 4) & 0xF] ^ r);
  // The loop skips word 0: R has to stay readable, since decoding rebuilds the key from it.
  for (size_t at = 2; at < 32; at += 2) put16(b, at, static_cast<std::uint16_t>(get16(b, at) ^ key));
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(64);
  for (auto byte : b) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xF];
  }
  return text;
}

std::string VMUtility_UDID::generateFreshTavrel() {
  const std::string digest = VMMD5Generator::md5OfBytes(pf::Device::make_uuid());
  const auto seconds =
      static_cast<std::uint32_t>(platform::Clock::current()->wall_now().seconds_since_1970);
  // Seeded by the time in seconds, as the record's R always has been; a
  // generator of our own leaves the C library's shared one alone.
  std::minstd_rand engine(seconds);
  // Calls within the same second draw the same number; the digest of the fresh UUID is what tells
  // their records apart.
  const auto drawn = static_cast<std::uint32_t>(engine());
  return encodeTavrel(drawn, seconds, std::string_view(digest).substr(0, 16));
}

std::optional<VMUtility_UDID::Record> VMUtility_UDID::decodeTavrel(std::string_view text) {
  if (text.size() != 64) return std::nullopt;
  const std::string raw = hex_to_bytes(text);
  if (raw.size() != 32) return std::nullopt;
  std::array<std::uint8_t, 32> b{};
  for (size_t i = 0; i < 32; ++i) b[i] = static_cast<std::uint8_t>(raw[i]);
  Record record;
  record.r = get16(b, 0);
  // Bits 4 to 7 of R are the same bits of the drawn number that chose the table entry, so R alone
  // gives back the key.
  const auto key = static_cast<std::uint16_t>(kScrambleTable[(record.r >> 4) & 0xF] ^ record.r);
  // XOR with the same key undoes the scrambling, so this is the loop used for encoding.
  for (size_t at = 2; at < 32; at += 2) put16(b, at, static_cast<std::uint16_t>(get16(b, at) ^ key));
  record.check = get16(b, 2);
  record.one_a = get16(b, 4);
  record.one_b = get16(b, 6);
  record.zero = static_cast<std::uint32_t>(get16(b, 8) | (get16(b, 10) << 16));
  record.seconds = static_cast<std::uint32_t>(get16(b, 12) | (static_cast<std::uint32_t>(get16(b, 14)) << 16));
  record.hex16.assign(b.begin() + 16, b.end());
  // A wrong check word does not refuse the record; callers have to look at check_ok.
  record.check_ok = record.check == check_word(b);
  return record;
}

std::optional<std::string> VMUtility_UDID::getLocalTavrelOnDefault(pf::UserDefaults& defaults, bool current) {
  const char* key = current ? kLocalKey : kOlderLocalKey;
  // The same name serves as the defaults key and as the entry inside the stored dictionary.
  return id_in(defaults.object(key), key);
}

std::optional<std::string> VMUtility_UDID::getLocalTavrel(pf::UserDefaults& defaults) {
  const auto now = getLocalTavrelOnDefault(defaults, true);
  const auto older = getLocalTavrelOnDefault(defaults, false);
  // An older copy that differs wins over the current one, and an absent current copy counts as
  // different. Once copied the two are equal, so later reads write nothing.
  if (older && older != now) {
    setLocalTavrel(defaults, *older);
    return older;
  }
  return now;
}

void VMUtility_UDID::setLocalTavrel(pf::UserDefaults& defaults, const std::string& id) {
  defaults.set(kLocalKey, pf::Dictionary{{kLocalKey, id}});
  defaults.synchronize();
}

void VMUtility_UDID::removeLocalTavrelForKey(pf::UserDefaults& defaults, const std::string& key) {
  defaults.remove(key);
  defaults.synchronize();
}

pf::Dictionary VMUtility_UDID::getDictFromPasteboard(pf::Pasteboard& pasteboard, const std::string& type) {
  const auto data = pasteboard.data_for_type(type);
  // Missing data, an archive that cannot be read and a value of another kind all end as an empty
  // dictionary, which id_in then treats as no identifier.
  if (!data) return {};
  const auto value = pf::KeyedArchive::unarchive(*data);
  if (!value || !value->if_dictionary()) return {};
  return *value->if_dictionary();
}

std::optional<std::string> VMUtility_UDID::getSysTavrelOnDefault(pf::Pasteboard& pasteboard, bool current) {
  // The type and the entry name switch together, because older data uses the older name in both
  // places.
  const char* type = current ? kPasteboardType : kOlderPasteboardType;
  const char* entry = current ? kLocalKey : kOlderLocalKey;
  return id_in(pf::Value(getDictFromPasteboard(pasteboard, type)), entry);
}

std::optional<std::string> VMUtility_UDID::getSysTavrel(pf::Pasteboard& pasteboard) {
  const auto now = getSysTavrelOnDefault(pasteboard, true);
  const auto older = getSysTavrelOnDefault(pasteboard, false);
  // Same rule as for the local copy: a differing older identifier replaces the current one.
  if (older && older != now) {
    setSysTavrel(*older, pasteboard);
    return older;
  }
  return now;
}

bool VMUtility_UDID::setSysTavrel(const std::string& id, pf::Pasteboard& pasteboard) {
  const auto data = pf::KeyedArchive::archive(pf::Value(pf::Dictionary{{kLocalKey, id}}));
  // The order matters: data is dereferenced only once archiving has succeeded. False means that
  // either step failed.
  return data && pasteboard.set_data(kPasteboardType, *data);
}

std::string VMUtility_UDID::udid() {
  auto& s = utility_udid_state();
  // Held through reading, generating and storing, so two first callers cannot create two different
  // identifiers.
  std::lock_guard lock(s.mutex);
  if (!s.value.empty()) return s.value;
  auto& defaults = s.defaults ? *s.defaults : pf::UserDefaults::standard();
  auto& pasteboard = s.pasteboard ? *s.pasteboard : pf::Pasteboard::general();
  // Both stores are read before deciding, so any older copies have been migrated by the time the
  // two are compared.
  const auto local = getLocalTavrel(defaults);
  const auto shared = getSysTavrel(pasteboard);
  if (!local && !shared) {
    s.value = generateFreshTavrel();
    setLocalTavrel(defaults, s.value);
    setSysTavrel(s.value, pasteboard);
  } else if (!local) {
    // Only the shared copy exists, as after the user defaults were deleted, so it is adopted and
    // written back locally.
    s.value = *shared;
    setLocalTavrel(defaults, s.value);
  } else {
    s.value = *local;
    // With A stored locally and B shared, B is overwritten by A; an absent shared copy also
    // differs and gets filled in.
    if (local != shared) setSysTavrel(s.value, pasteboard); // the local copy wins
  }
  return s.value;
}

void VMUtility_UDID::useStores(pf::UserDefaults* defaults, pf::Pasteboard* pasteboard) {
  auto& s = utility_udid_state();
  std::lock_guard lock(s.mutex);
  // Only the pointers are kept, so the stores must outlive their use here. An identifier already
  // remembered is still returned until forgetProcessValue clears it.
  s.defaults = defaults;
  s.pasteboard = pasteboard;
}

void VMUtility_UDID::forgetProcessValue() {
  auto& s = utility_udid_state();
  std::lock_guard lock(s.mutex);
  // The stored copies are left alone, so the next udid() reads the stores again.
  s.value.clear();
}

#pragma once
// The persistent device identifier ("fudid") that statistics, logs, login,
// push and ad requests carry: 64 upper-case hexadecimal digits encoding a
// 32-byte record (see below). Made once per installation and kept in two
// stores, which are read at every cold start:
//  - the local copy: user defaults key "VelmorinUDID" -> {"VelmorinUDID": id};
//  - the shared copy: pasteboard type "org.VelmorinUDID" -> keyed archive of
//    {"VelmorinUDID": id}; the pasteboard lives outside the application's
//    folder, so the identifier survives deleting the user defaults.
// Older copies under "VelmorinUDID26" / "org.VelmorinUDID26" are read (and
// migrated to the current key) but never written.
//
// Record, little-endian: [0] R (16 bits, clear), [2] check word, [4] 1,
// [6] 1, [8] 0 (32 bits), [12] creation time in seconds since 1970 (32 bits),
// [16] the first 16 lower-case hex digits of the MD5 of a fresh UUID text.
// The check word is the XOR of the fourteen words at offsets 4..30 with
// kCheckConstant; every word from offset 2 on is then XORed with
// K = kScrambleTable[(drawn >> 4) & 0xF] ^ R, R being the low 16 bits of the
// drawn number.
//
// Thread-safe: the first udid() computes under a lock; later calls return the
// process-wide value.

#include "app/Utility/VmpFoundation.h"
#include "platform/Pasteboard.h"
#include "platform/UserDefaults.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class VMUtility_UDID {
public:
  static constexpr const char* kLocalKey = "VelmorinUDID";
  static constexpr const char* kOlderLocalKey = "VelmorinUDID26";
  static constexpr const char* kPasteboardType = "org.VelmorinUDID";
  static constexpr const char* kOlderPasteboardType = "org.VelmorinUDID26";

  // The private constants of the record; pinned by test vectors.
  static constexpr std::uint16_t kCheckConstant = 0x5A3C;
  static constexpr std::array<std::uint16_t, 16> kScrambleTable = {
      0x1D2B, 0x7E41, 0x93C5, 0x2A6F, 0xC418, 0x5B90, 0xE6D3, 0x0F7A,
      0x8127, 0x3CE9, 0xA54E, 0x6B02, 0xD7B6, 0x48F1, 0xF08C, 0x2563};

  // The identifier; never empty.
  static std::string udid();
  static std::string valueWithError() { return udid(); }

  // A new identifier made from a fresh UUID and the platform clock's time.
  static std::string generateFreshTavrel();
  // The encoding step on its own (test vectors): `drawn` is the pseudo-random
  // draw, `hex16` the 16 MD5 digits. REQUIRES: hex16.size() == 16.
  static std::string encodeTavrel(std::uint32_t drawn, std::uint32_t seconds, std::string_view hex16);

  struct Record {
    std::uint16_t r = 0;
    std::uint16_t check = 0;
    std::uint16_t one_a = 0;
    std::uint16_t one_b = 0;
    std::uint32_t zero = 0;
    std::uint32_t seconds = 0;
    std::string hex16;
    bool check_ok = false;
  };
  // Unscrambles an identifier; nullopt when it is not 64 hex digits.
  static std::optional<Record> decodeTavrel(std::string_view text);

  // The local copy (current key, else the older key, migrated).
  static std::optional<std::string> getLocalTavrel(pf::UserDefaults& defaults);
  static std::optional<std::string> getLocalTavrelOnDefault(pf::UserDefaults& defaults, bool current);
  static void setLocalTavrel(pf::UserDefaults& defaults, const std::string& id);
  static void removeLocalTavrelForKey(pf::UserDefaults& defaults, const std::string& key);

  // The shared copy (current type, else the older type, migrated).
  static std::optional<std::string> getSysTavrel(pf::Pasteboard& pasteboard);
  static std::optional<std::string> getSysTavrelOnDefault(pf::Pasteboard& pasteboard, bool current);
  static bool setSysTavrel(const std::string& id, pf::Pasteboard& pasteboard);
  // The archived dictionary under `type`; empty when absent or not a dictionary.
  static pf::Dictionary getDictFromPasteboard(pf::Pasteboard& pasteboard, const std::string& type);

  // The stores udid() uses: the standard user defaults and the general
  // pasteboard unless replaced (tests, tools); nullptr restores the default.
  static void useStores(pf::UserDefaults* defaults, pf::Pasteboard* pasteboard);
  // Forgets the process-wide value, as a new run would (tests).
  static void forgetProcessValue();
};

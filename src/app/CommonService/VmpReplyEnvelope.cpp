/*
 * Turns a reply's text into a Result in one pass. read parses the JSON and readEnvelope picks the
 * payload, going through decryptData when the envelope says it is scrambled. That path runs
 * parseKey, decodeBase64Lenient and applyKey in turn, then cuts, checks and parses the text.
 * Failures travel up as nullopt and end as the Result's default status, kParseFailed.
 */
#include "app/CommonService/VmpReplyEnvelope.h"

#include "app/Utility/SafeParser.h"
#include "app/Utility/VMUtility_UrlString.h"
#include "app/Utility/VmpDataReceiver.h"

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int base64Digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::optional<std::string> textOf(const pf::Value& v) {
  if (v.if_string() || v.is_number()) return VMUtility_UrlString::textOfValue(v);
  return std::nullopt;
}

} // namespace

std::optional<std::array<uint8_t, 4>> VmpReplyEnvelope::parseKey(std::string_view text) {
  // Only a minimum length: characters after the eighth are ignored, so descrambleText can pass the
  // whole message.
  if (text.size() < 8) return std::nullopt;
  std::array<uint8_t, 4> key{};
  for (size_t i = 0; i < 4; ++i) {
    const int hi = hexDigit(text[2 * i]);
    const int lo = hexDigit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    key[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return key;
}

std::string VmpReplyEnvelope::decodeBase64Lenient(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3 + 3);
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '=') break;
    const int d = base64Digit(c);
    if (d < 0) continue;
    bits = (bits << 6) | static_cast<uint32_t>(d);
    count += 6;
    // At most 12 bits are pending here (6, then 12, 10 and 8 within a group), so old bits shifted
    // out of the 32 are no longer needed.
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return out;
}

void VmpReplyEnvelope::applyKey(std::string& bytes, const std::array<uint8_t, 4>& key) {
  const size_t even = bytes.size() - bytes.size() % 2;
  for (size_t i = 0; i < even; i += 2) {
    // Both bytes are read before either is written, as each result needs both. With key 3, 1, 2, 1
    // the pair (1, 2) becomes (7, 3).
    const unsigned f = static_cast<uint8_t>(bytes[i]);
    const unsigned g = static_cast<uint8_t>(bytes[i + 1]);
    bytes[i] = static_cast<char>((f * key[0] + g * key[2]) & 0xFF);
    bytes[i + 1] = static_cast<char>((f * key[1] + g * key[3]) & 0xFF);
  }
}

std::optional<std::string> VmpReplyEnvelope::descrambleText(std::string_view scrambled) {
  const auto key = parseKey(scrambled);
  if (!key) return std::nullopt;
  std::string bytes = decodeBase64Lenient(scrambled.substr(8));
  applyKey(bytes, *key);
  // Has to follow applyKey: a zero among the scrambled bytes doesn't mark the end.
  if (const auto zero = bytes.find('\0'); zero != std::string::npos) bytes.resize(zero);
  return bytes;
}

std::optional<pf::Value> VmpReplyEnvelope::decryptData(const pf::Value& data) {
  const auto* text = data.if_string();
  if (text == nullptr) return std::nullopt;
  auto plain = descrambleText(*text);
  if (!plain || plain->empty() || !vmpIsValidUtf8(*plain)) return std::nullopt;
  auto parsed = SafeParser::JSONObjectWithString(*plain);
  if (!parsed || (!parsed->if_dictionary() && !parsed->if_array())) return std::nullopt;
  return parsed;
}

VmpReplyEnvelope::Result VmpReplyEnvelope::read(std::string_view body) {
  auto parsed = SafeParser::JSONObjectWithString(body);
  if (!parsed) return Result{};
  return readEnvelope(*parsed);
}

VmpReplyEnvelope::Result VmpReplyEnvelope::readEnvelope(const pf::Value& envelope) {
  Result result;
  const auto* dict = envelope.if_dictionary();
  if (dict == nullptr) return result;
  const pf::Value& encrypt = envelope["encrypt"];
  const pf::Value& data = envelope["data"];
  // Declared outside the branch because payload may point into it until the end.
  std::optional<pf::Value> decrypted;
  const pf::Value* payload = &envelope;
  if (encrypt.if_string() && *encrypt.if_string() == "1") {
    decrypted = decryptData(data);
    if (!decrypted) return result;
    payload = &*decrypted;
  } else if (dict->find("data") != dict->end()) {
    // A "data" that is present but null is still chosen, and then fails as a non-object.
    payload = &data;
  }
  const auto* fields = payload->if_dictionary();
  if (fields == nullptr) return result;
  const pf::Value& retcode = (*payload)["retcode"];
  result.retcode = textOf(retcode);
  result.retmsg = textOf((*payload)["retmsg"]);
  result.errorCode = retcode.to_int(0);
  // The number 200 ends as kFailed, although errorCode is 200 then too.
  if (retcode.if_string() && *retcode.if_string() == "200") {
    result.status = Status::kSuccess;
    // The fields are copied first, so erasing leaves the caller's envelope untouched.
    result.payload = *fields;
    result.payload.erase("retcode");
    result.payload.erase("retmsg");
  } else {
    result.status = Status::kFailed;
  }
  return result;
}

#pragma once
// The web API's reply envelope and its scrambled payloads, as pure functions
// of the reply text (no network, no state): the service layer, the fuzz
// target and the benchmark share them.
//
// Envelope: a JSON object {"encrypt", "data", "retcode", "retmsg"}. The
// payload is the descrambled "data" when "encrypt" is the text "1", else
// "data" when present, else the envelope itself; it must be an object. The
// request succeeded only when the payload's "retcode" is the text "200".
//
// Scrambled payload: 8 hexadecimal key characters (k0 k1 k2 k3, one byte per
// pair, either case) followed by standard Base64 of the scrambled bytes.
// Descrambling multiplies each pair of bytes (f, g), as a row vector, by the
// matrix ((k0, k1), (k2, k3)) modulo 256; an odd last byte passes unchanged.
// The result is UTF-8 JSON text, ending at its first zero byte. The key
// travels with every message; nothing secret is kept here. A key that is not
// four hexadecimal pairs is a parse failure.

#include "app/Utility/VmpFoundation.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class VmpReplyEnvelope {
public:
  enum class Status {
    kSuccess,       // retcode "200": payload holds the fields
    kFailed,        // a payload whose retcode is not the text "200" (or none)
    kParseFailed,   // not JSON, not an object, or a payload that is not one
  };

  struct Result {
    Status status = Status::kParseFailed;
    // The payload without "retcode" and "retmsg" (kSuccess only).
    pf::Dictionary payload;
    // "retcode" and "retmsg" as text, a number as its decimal text (kSuccess and kFailed).
    std::optional<std::string> retcode;
    std::optional<std::string> retmsg;
    // "retcode" read as an integer (its leading decimal number; 0 when none).
    int64_t errorCode = 0;
  };

  static constexpr const char* kParseErrorDomain = "parse data failed";

  static Result read(std::string_view body);
  // Reads a payload that is already parsed (the envelope's object).
  static Result readEnvelope(const pf::Value& envelope);

  // The descrambled payload parsed as JSON (a dictionary or an array), or
  // nullopt: not a text, shorter than 8 characters, a bad key, no bytes,
  // bytes that are not UTF-8 text, or text that is not JSON.
  static std::optional<pf::Value> decryptData(const pf::Value& data);
  // The descrambled bytes up to the first zero byte; nullopt for a bad key
  // or text shorter than 8 characters.
  static std::optional<std::string> descrambleText(std::string_view scrambled);

  // Lenient Base64: characters outside the alphabet are skipped, the first
  // "=" ends the data, a trailing partial group of one character is dropped.
  static std::string decodeBase64Lenient(std::string_view text);
  // Four key bytes from 8 hexadecimal characters, or nullopt.
  static std::optional<std::array<uint8_t, 4>> parseKey(std::string_view text);
  // Multiplies each byte pair by the key matrix in place (the odd last byte stays).
  static void applyKey(std::string& bytes, const std::array<uint8_t, 4>& key);
};

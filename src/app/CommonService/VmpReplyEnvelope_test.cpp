/*
 * Tests the envelope reader with replies built on the spot and with vectors shared with the
 * testbed. scramble produces messages that descrambleText can undo, by applying the inverse key
 * matrix and then encoding as Base64 behind the key. The table test sends whole replies through
 * read, the edge test calls the descrambling steps directly, and the last test compares against
 * stored texts.
 */
#include "app/CommonService/VmpReplyEnvelope.h"

#include "app/Utility/SafeParser.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include "vm_test_dirs.h"

namespace {

using Status = VmpReplyEnvelope::Status;

// Scrambles like the testbed does (inverse matrix of the key), for keys whose
// determinant is 1 mod 256, so tests can make payloads of any shape.
std::string scramble(std::string plain, std::array<uint8_t, 4> k) {
  // With determinant 1 the inverse of ((k0, k1), (k2, k3)) is ((k3, -k1), (-k2, k0)). For 3, 1, 2,
  // 1 that is 1, 255, 254, 3 modulo 256, which turns the pair (7, 3) back into (1, 2).
  const std::array<uint8_t, 4> inverse{k[3], static_cast<uint8_t>(-k[1]), static_cast<uint8_t>(-k[2]), k[0]};
  VmpReplyEnvelope::applyKey(plain, inverse);
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < plain.size(); i += 3) {
    const uint32_t n = (uint8_t(plain[i]) << 16) | (uint8_t(plain[i + 1]) << 8) | uint8_t(plain[i + 2]);
    // Three bytes make 24 bits, cut into four groups of six from the top.
    for (int s = 18; s >= 0; s -= 6) out += alphabet[(n >> s) & 63];
  }
  // One byte left over gives two characters and "==", two bytes give three characters and "=".
  if (plain.size() - i == 1) {
    const uint32_t n = uint8_t(plain[i]) << 16;
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += "==";
  } else if (plain.size() - i == 2) {
    const uint32_t n = (uint8_t(plain[i]) << 16) | (uint8_t(plain[i + 1]) << 8);
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += alphabet[(n >> 6) & 63];
    out += "=";
  }
  // Eight hexadecimal digits and the closing zero; kKey prints as 03010201.
  char key[9];
  std::snprintf(key, sizeof key, "%02x%02x%02x%02x", k[0], k[1], k[2], k[3]);
  return key + out;
}

// 3 * 1 - 1 * 2 = 1, as scramble requires.
constexpr std::array<uint8_t, 4> kKey{3, 1, 2, 1}; // determinant 1

TEST(VmpReplyEnvelopeTest, EnvelopeTable) {
  const std::string scrambledOk = scramble(R"({"retcode":"200","retmsg":"ok","a":"x"})", kKey);
  const std::string scrambledArray = scramble(R"([1,2])", kKey);
  struct Case {
    std::string body;
    Status status;
    std::optional<std::string> retcode;
    int64_t errorCode;
    std::string field; // a payload field expected on success
  } cases[] = {
      {R"({"encrypt":"0","data":{"retcode":"200","retmsg":"ok","a":"x"}})", Status::kSuccess, "200", 200, "a"},
      {R"({"retcode":"200","retmsg":"ok","a":"x"})", Status::kSuccess, "200", 200, "a"}, // fields at the top
      {R"({"data":{"retcode":"200","a":"x"},"retcode":"500"})", Status::kSuccess, "200", 200, "a"},
      {R"({"encrypt":"1","data":")" + scrambledOk + R"("})", Status::kSuccess, "200", 200, "a"},
      {R"({"encrypt":1,"data":{"retcode":"200","a":"x"}})", Status::kSuccess, "200", 200, "a"}, // only the text "1" scrambles
      {R"({"data":{"retcode":"500","retmsg":"busy"}})", Status::kFailed, "500", 500, ""},
      {R"({"data":{"retcode":200}})", Status::kFailed, "200", 200, ""}, // a number is not the text "200"
      {R"({"data":{"retmsg":"no code"}})", Status::kFailed, std::nullopt, 0, ""},
      {R"({"encrypt":"1","data":"0301"})", Status::kParseFailed, std::nullopt, 0, ""},
      {R"({"encrypt":"1","data":")" + scrambledArray + R"("})", Status::kParseFailed, std::nullopt, 0, ""},
      {R"({"encrypt":"1","data":{"retcode":"200"}})", Status::kParseFailed, std::nullopt, 0, ""},
      {R"({"data":[{"retcode":"200"}]})", Status::kParseFailed, std::nullopt, 0, ""},
      {R"({"data":null})", Status::kParseFailed, std::nullopt, 0, ""},
      {R"([1,2])", Status::kParseFailed, std::nullopt, 0, ""},
      {"<html>500 Internal Server Error</html>", Status::kParseFailed, std::nullopt, 0, ""},
      {"", Status::kParseFailed, std::nullopt, 0, ""},
  };
  for (const auto& c : cases) {
    const auto r = VmpReplyEnvelope::read(c.body);
    EXPECT_EQ(r.status, c.status) << c.body;
    EXPECT_EQ(r.retcode, c.retcode) << c.body;
    EXPECT_EQ(r.errorCode, c.errorCode) << c.body;
    // Rows with an empty field name expect no success, so their payload isn't looked at.
    if (!c.field.empty()) {
      EXPECT_TRUE(r.payload.count(c.field)) << c.body;
      EXPECT_FALSE(r.payload.count("retcode")) << c.body;
      EXPECT_FALSE(r.payload.count("retmsg")) << c.body;
    }
  }
}

TEST(VmpReplyEnvelopeTest, DescramblerEdges) {
  // Odd length: the last byte passes unchanged, whatever the key.
  const std::string odd = R"({"retcode":"200","ab":1} )";
  // The trailing space makes the length 25; an edit that made it even would no longer test the
  // last byte.
  ASSERT_EQ(odd.size() % 2, 1u);
  EXPECT_EQ(VmpReplyEnvelope::descrambleText(scramble(odd, kKey)), odd);
  std::string bytes = "xyz";
  // This key needs no inverse, because only the unpaired third byte is checked.
  VmpReplyEnvelope::applyKey(bytes, {7, 9, 11, 13});
  EXPECT_EQ(bytes[2], 'z');

  // Bad keys: non-hexadecimal characters, too short.
  for (const char* text : {"0301020g" "eyJhIjoxfQ==", "zz010201eyJhIjoxfQ==", "0301020", "", " 3010201eyJhIjoxfQ=="}) {
    EXPECT_FALSE(VmpReplyEnvelope::descrambleText(text)) << text;
    EXPECT_FALSE(VmpReplyEnvelope::decryptData(pf::Value(text))) << text;
  }
  // The digits would form a valid key as text, so it is the number type that is refused.
  EXPECT_FALSE(VmpReplyEnvelope::decryptData(pf::Value(12345678)));
  // A key with no data, or data that is not UTF-8 JSON.
  EXPECT_FALSE(VmpReplyEnvelope::decryptData(pf::Value("01000001")));
  // Scrambled with a good key, so the refusal comes from the bytes, which are not UTF-8, and not
  // from the key.
  EXPECT_FALSE(VmpReplyEnvelope::decryptData(pf::Value(scramble("\xff\xfe{}", kKey))));
  // Base64 with line breaks and junk between groups, and text after "=".
  const std::string wrapped = "01000001eyJh\r\nIjox*fQ==ignored";
  auto parsed = VmpReplyEnvelope::decryptData(pf::Value(wrapped));
  ASSERT_TRUE(parsed);
  EXPECT_EQ((*parsed)["a"], pf::Value(1));
  // The zero byte ends the text.
  std::string withZero = std::string(R"({"a":2})") + '\0' + "junk";
  // The text after the zero would spoil the JSON if it were kept.
  parsed = VmpReplyEnvelope::decryptData(pf::Value(scramble(withZero, kKey)));
  ASSERT_TRUE(parsed);
  EXPECT_EQ((*parsed)["a"], pf::Value(2));
}

// scramble uses applyKey itself, so a changed formula could cancel out in the tests above; the
// stored pairs would show it.
TEST(VmpReplyEnvelopeTest, SharedVectorsWithTheTestbed) {
  std::ifstream in(std::string(VM_SOURCE_DIR) + "/testbed/vmtestbed/fixtures/webapi/descramble_vectors.json");
  ASSERT_TRUE(in) << "vectors file";
  std::stringstream text;
  text << in.rdbuf();
  const auto file = SafeParser::JSONObjectWithString(text.str());
  ASSERT_TRUE(file);
  const auto* vectors = (*file)["vectors"].if_array();
  ASSERT_TRUE(vectors);
  // Keeps a file with few or no vectors from passing unnoticed.
  ASSERT_GE(vectors->size(), 5u);
  for (const auto& v : *vectors) {
    const auto got = VmpReplyEnvelope::descrambleText(v["scrambled"].to_string());
    ASSERT_TRUE(got) << v["name"].to_string();
    EXPECT_EQ(*got, v["text"].to_string()) << v["name"].to_string();
  }
}

} // namespace

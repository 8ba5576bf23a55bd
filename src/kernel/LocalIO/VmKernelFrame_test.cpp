/*
 * Pins down the frame layout and its parser: a length L, a message length M, the message, then
 * optional extra bytes. Writing is checked against hand-assembled bytes, parsing against a table
 * of whole, short and invalid inputs. The last test joins both by cutting a written stream at many
 * places and expecting the same frames back.
 */
#include "VM/VmKernelFrame.h"

#include <gtest/gtest.h>

#include <random>

namespace kernel_frame_test {

// Uses the library's own writer, so the expected bytes follow its byte order.
std::string le32(uint32_t v) {
  std::string s;
  VM::frame_write_u32(s, v);
  return s;
}

TEST(KernelFrame, AppendWritesLengthsMessageAndExtra) {
  std::string out;
  VM::append_frame(out, std::string("abc"), std::string("XY"));
  // L counts M's four bytes, the message and the extra, but not itself: 4 + 3 + 2 = 9.
  EXPECT_EQ(out, le32(9) + le32(3) + "abcXY");
  std::string plain;
  VM::append_frame(plain, std::string("abc"));
  EXPECT_EQ(plain, le32(7) + le32(3) + "abc"); // L = M + 4 without extra bytes
  std::string hashes;
  VM::append_frame(hashes, std::string(10, 'm'), std::string(400, 'h'));
  EXPECT_EQ(VM::frame_read_u32(hashes.data()), 10u + 404u);
}

TEST(KernelFrame, NextFrameCaseTable) {
  struct Case {
    const char* name;
    std::string bytes;
    VM::FrameStatus status;
    std::string message;
    std::string extra;
  };
  // M must fit in L - 4: L = 5 leaves one byte, so M = 2 is malformed. The huge M guards against a
  // 32-bit M + 4, which would wrap to 3 and seem to fit. The cap is judged from L alone, before
  // any body arrives.
  const std::vector<Case> cases = {
      {"empty", "", VM::FrameStatus::kIncomplete, "", ""},
      {"three bytes", "\x07\x00\x00", VM::FrameStatus::kIncomplete, "", ""},
      {"length only", le32(7), VM::FrameStatus::kIncomplete, "", ""},
      {"short body", le32(7) + le32(3) + "ab", VM::FrameStatus::kIncomplete, "", ""},
      {"whole", le32(7) + le32(3) + "abc", VM::FrameStatus::kComplete, "abc", ""},
      {"with extra", le32(9) + le32(3) + "abcXY", VM::FrameStatus::kComplete, "abc", "XY"},
      {"empty message", le32(4) + le32(0), VM::FrameStatus::kComplete, "", ""},
      {"L below 4", le32(3) + le32(0), VM::FrameStatus::kMalformed, "", ""},
      {"M beyond L", le32(5) + le32(2) + "a", VM::FrameStatus::kMalformed, "", ""},
      {"M huge", le32(5) + le32(0xffffffffu) + "a", VM::FrameStatus::kMalformed, "", ""},
      {"L over cap", le32(VM::kMaxFrameLength + 1), VM::FrameStatus::kTooLarge, "", ""},
      {"L max", le32(0xffffffffu) + le32(1), VM::FrameStatus::kTooLarge, "", ""},
  };
  for (const auto& c : cases) {
    VM::FrameView f;
    EXPECT_EQ(VM::next_frame(c.bytes, f), c.status) << c.name;
    if (c.status == VM::FrameStatus::kComplete) {
      EXPECT_EQ(f.message, c.message) << c.name;
      EXPECT_EQ(f.extra, c.extra) << c.name;
      // Each complete case holds exactly one frame, so its size, including the four bytes of L, is
      // the whole input.
      EXPECT_EQ(f.size, c.bytes.size()) << c.name;
    }
  }
}

TEST(KernelFrame, FrameSizeAndMessageLength) {
  const std::string f = le32(9) + le32(3) + "abcXY";
  // 4 + 9 = 13; with only 12 of these bytes the size is refused.
  EXPECT_EQ(VM::frame_size(f), 13);
  EXPECT_EQ(VM::frame_size(f.substr(0, 3)), -1);
  EXPECT_EQ(VM::frame_size(f.substr(0, 12)), -1);
  EXPECT_EQ(VM::frame_message_length(f), 3);
  // M ends at byte 8, so seven bytes cannot give it.
  EXPECT_EQ(VM::frame_message_length(f.substr(0, 7)), -1);
}

// Two frames back to back, fed whole, byte by byte and split at random points,
// always come out as the same two frames.
TEST(KernelFrame, StreamSplitsAnywhere) {
  std::string stream;
  VM::append_frame(stream, std::string("first"), std::string("1234"));
  VM::append_frame(stream, std::string("second"));
  auto run = [&](const std::vector<size_t>& cuts) {
    std::string buffer;
    std::vector<std::string> got;
    size_t pos = 0;
    for (size_t cut : cuts) {
      buffer.append(stream, pos, cut - pos);
      pos = cut;
      VM::FrameView f;
      // One cut can complete both frames, so the buffer is drained before more is appended.
      while (VM::next_frame(buffer, f) == VM::FrameStatus::kComplete) {
        got.push_back(std::string(f.message) + "/" + std::string(f.extra));
        buffer.erase(0, f.size);
      }
    }
    return got;
  };
  const std::vector<std::string> expected = {"first/1234", "second/"};
  EXPECT_EQ(run({stream.size()}), expected);
  std::vector<size_t> bytewise;
  for (size_t i = 1; i <= stream.size(); ++i)
    bytewise.push_back(i);
  EXPECT_EQ(run(bytewise), expected);
  std::mt19937 rng(42);
  for (int round = 0; round < 50; ++round) {
    // The stream is 17 + 14 = 31 bytes. Cuts may be 0 or repeat, which appends nothing; they are
    // sorted because cut - pos is unsigned, and the last one delivers the remainder.
    std::vector<size_t> cuts = {rng() % stream.size(), rng() % stream.size(), stream.size()};
    std::sort(cuts.begin(), cuts.end());
    EXPECT_EQ(run(cuts), expected);
  }
}

} // namespace kernel_frame_test

/*
 * Checks gzip_compress and gzip_decompress against the gzip command-line tool, each direction on
 * its own, so that an error shared by both functions cannot cancel itself out. Further tests feed
 * in damaged, cut or differently framed streams and tight output limits, and require that a failed
 * call leaves the output as it was. The gzip program has to be installed for the first two tests.
 */
#include "kernel/common/VmGzip.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <random>
#include <string>

#include "kernel/common/VmTempDir_test.h"

namespace {

using VM::test::read_file;
using VM::test::run_command;
using VM::test::TempDir;
using VM::test::write_file;

// Inputs that matter: empty, tiny, compressible text, incompressible bytes and
// data larger than the 2 MiB work buffer in both directions.
std::vector<std::string> sample_inputs() {
  // A fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 rng(12345);
  std::string random(3 * 1024 * 1024, '\0');
  for (char& c : random)
    c = static_cast<char>(rng());
  std::string text;
  while (text.size() < 5 * 1024 * 1024)
    text += "ftyp moov trak mdia minf stbl stco|";
  // The explicit length 3 is needed: built from the literal alone, the string would end at its
  // leading zero byte and be empty.
  return {"", "a", std::string("\0\x01\xFF", 3), text, random};
}

TEST(VmGzip, OurStreamsDecodeWithTheGzipTool) {
  TempDir dir;
  for (const std::string& input : sample_inputs()) {
    std::string packed = "prefix";
    ASSERT_EQ(gzip_compress(input, packed), 0);
    ASSERT_EQ(packed.substr(0, 6), "prefix"); // appended, not replaced
    packed.erase(0, 6);
    // A gzip member has at least a 10-byte header and an 8-byte trailer, hence 18 even for empty
    // input.
    ASSERT_GE(packed.size(), 18u);
    EXPECT_EQ(static_cast<unsigned char>(packed[0]), 0x1f);
    EXPECT_EQ(static_cast<unsigned char>(packed[1]), 0x8b);
    write_file(dir.file("ours.gz"), packed);
    // Starts as a failure, so a command that never sets the status cannot pass.
    int status = -1;
    const std::string unpacked = run_command("gzip -dc " + dir.file("ours.gz"), &status);
    EXPECT_EQ(status, 0);
    // On a mismatch this prints just the size, where EXPECT_EQ would dump megabytes of data.
    EXPECT_TRUE(unpacked == input) << "size " << input.size();
  }
}

TEST(VmGzip, GzipToolStreamsDecodeWithOurs) {
  TempDir dir;
  for (const std::string& input : sample_inputs()) {
    write_file(dir.file("plain"), input);
    int status = -1;
    const std::string packed = run_command("gzip -c -9 " + dir.file("plain"), &status);
    ASSERT_EQ(status, 0);
    std::string out = "keep:";
    ASSERT_EQ(gzip_decompress(packed, out), 0) << "size " << input.size();
    EXPECT_TRUE(out == "keep:" + input) << "size " << input.size();
  }
}

TEST(VmGzip, DecompressRefusesWhatIsNotOneCompleteGzipMember) {
  std::string input;
  for (int i = 0; i < 100000; ++i)
    input += static_cast<char>('a' + i % 23);
  std::string packed;
  ASSERT_EQ(gzip_compress(input, packed), 0);

  // A raw deflate stream and a zlib stream of the same data.
  std::string raw(compressBound(input.size()) + 64, '\0');
  z_stream zs{};
  // Negative window bits make zlib write bare deflate data, without header or trailer.
  ASSERT_EQ(deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  zs.next_in = reinterpret_cast<Bytef*>(input.data());
  zs.avail_in = static_cast<uInt>(input.size());
  zs.next_out = reinterpret_cast<Bytef*>(raw.data());
  zs.avail_out = static_cast<uInt>(raw.size());
  ASSERT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  raw.resize(zs.total_out);
  deflateEnd(&zs);
  std::string zlib_stream(compressBound(input.size()), '\0');
  uLongf zlen = zlib_stream.size();
  // zlen goes in as the room available and comes back as the length written, which the resize
  // below relies on.
  ASSERT_EQ(compress(reinterpret_cast<Bytef*>(zlib_stream.data()), &zlen,
                     reinterpret_cast<const Bytef*>(input.data()), input.size()),
            Z_OK);
  zlib_stream.resize(zlen);

  std::string corrupt_crc = packed;
  // The trailer is 4 bytes of CRC-32 and then 4 bytes of length, so the CRC covers size - 8 to
  // size - 5.
  corrupt_crc[corrupt_crc.size() - 6] ^= 0x55; // inside the CRC-32 of the trailer
  std::string corrupt_body = packed;
  corrupt_body[packed.size() / 2] ^= 0xFF;

  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"empty", ""},
      {"raw deflate", raw},
      {"zlib framing", zlib_stream},
      {"header only", packed.substr(0, 10)},
      {"cut before trailer", packed.substr(0, packed.size() - 8)},
      {"cut inside trailer", packed.substr(0, packed.size() - 3)},
      {"cut mid-stream", packed.substr(0, packed.size() / 2)},
      {"bad crc", corrupt_crc},
      {"corrupt body", corrupt_body},
      {"text", "not gzip at all"},
  };
  for (const Case& c : cases) {
    std::string out = "untouched";
    EXPECT_EQ(gzip_decompress(c.bytes, out), -1) << c.name;
    EXPECT_EQ(out, "untouched") << c.name; // nothing partial is appended
  }

  std::string out;
  EXPECT_EQ(gzip_decompress(packed + "trailing junk", out), 0); // after the member: ignored
  EXPECT_TRUE(out == input);
}

TEST(VmGzip, DecompressHonoursTheOutputLimit) {
  const std::string zeros(10 * 1024 * 1024, '\0'); // compresses ~1000:1
  std::string packed;
  ASSERT_EQ(gzip_compress(zeros, packed), 0);
  EXPECT_LT(packed.size(), 20000u);
  std::string out;
  // Output arrives in rounds of 2 MiB. Four rounds are appended (8388608 bytes), then the fifth
  // brings 2097152 where 2097151 are left, so the call fails and must take the first four back.
  EXPECT_EQ(gzip_decompress(packed, out, zeros.size() - 1), -1);
  EXPECT_TRUE(out.empty());
  // A limit equal to the size passes, because the call refuses only output that exceeds what is
  // left.
  EXPECT_EQ(gzip_decompress(packed, out, zeros.size()), 0);
  EXPECT_EQ(out.size(), zeros.size());
}

} // namespace

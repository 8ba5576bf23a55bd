// The toolkit on real files made by ffmpeg, checked against ffprobe's view:
// key frames (sample order, time, file position), the media data position,
// and split files that ffprobe reads with every sample's bytes unchanged.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <fstream>
#include <map>
#include <sstream>

#include "mp4_explorer/file_querier_local.h"
#include "mp4_explorer/mp4_file_parser.h"
#include "mp4_explorer/mp4_sample_table.h"
#include "mp4_explorer/mp4_toolkit.h"
#include "foundation/VmUtf.h"
#include "tests/fixtures/media/media_fixtures.h"

namespace {

namespace fx = media_fixtures;

// One packet as ffprobe reports it: dts counts time-base units and can be negative, as in the
// -1024 of the sample line below, while pos is the byte offset in the file.
struct probe_packet {
  int64_t dts = 0;
  uint64_t size = 0;
  uint64_t pos = 0;
  bool key = false;
};

// Holds just the denominator of the time base. KeyFramesAgreeWithFfprobe requires it to equal the
// track's mdhd time scale, so both sides count time in the same unit.
struct probe_stream {
  int64_t tb_den = 0;
  std::vector<probe_packet> packets; // decode order
};

// One ffprobe run: every stream's time base and packets. Lines look like
// "stream|index=0|time_base=1/12288" and "packet|stream_index=0|dts=-1024|size=..|pos=..|flags=K_".
std::map<int, probe_stream> probe(const std::string& file) {
  std::istringstream lines(fx::run("ffprobe -v error -show_entries "
                                   "stream=index,time_base:packet=stream_index,dts,size,pos,flags "
                                   "-of compact " + file));
  std::map<int, probe_stream> out;
  std::string line;
  while (std::getline(lines, line)) {
    // A fresh map for each line keeps values of one record from leaking into the next.
    std::map<std::string, std::string> kv;
    std::istringstream fields(line);
    std::string field;
    while (std::getline(fields, field, '|')) {
      const size_t eq = field.find('=');
      // The leading word, stream or packet, has no equals sign and so stays out of the map; the
      // prefix tests below read it from the whole line instead.
      if (eq != std::string::npos) kv[field.substr(0, eq)] = field.substr(eq + 1);
    }
    if (line.rfind("stream|", 0) == 0) {
      const std::string& tb = kv["time_base"];
      // Takes the digits after the slash, so 1/12288 gives 12288.
      out[std::stoi(kv["index"])].tb_den = std::stoll(tb.substr(tb.find('/') + 1));
    } else if (line.rfind("packet|", 0) == 0) {
      // Indexing creates the stream entry on first use, so packets may come before or after their
      // stream line. A field that is absent or not a number makes the conversion throw, so it
      // cannot pass for 0.
      out[std::stoi(kv["stream_index"])].packets.push_back(
          {std::stoll(kv["dts"]), std::stoull(kv["size"]), std::stoull(kv["pos"]),
           kv["flags"].find('K') != std::string::npos});
    }
  }
  return out;
}

// Calls parse_file directly, without the toolkit and its cache, so a test gets a fresh record and
// needs no toolkit set up. A failed parse gives an empty pointer for ASSERT_TRUE to catch.
std::shared_ptr<mp4_content_t> parse_local(const std::string& file, file_querier_local& q) {
  auto content = std::make_shared<mp4_content_t>();
  if (parse_file(*content, &q, "", file) != 0) return nullptr;
  return content;
}

class MediaFiles : public ::testing::TestWithParam<const char*> {
protected:
  // GTEST_SKIP in SetUp keeps the test body from running, so a machine without ffmpeg reports
  // skips and not failures.
  void SetUp() override {
    if (fx::dir().empty() || !fx::have("ffprobe")) GTEST_SKIP() << "ffmpeg fixtures unavailable";
  }
};

// Checks the sample table first, then the key frames built on it, so a wrong offset shows up at
// its sample before it shows up as a wrong key frame.
TEST_P(MediaFiles, KeyFramesAgreeWithFfprobe) {
  const std::string file = fx::path(GetParam());
  file_querier_local q;
  auto content = parse_local(file, q);
  ASSERT_TRUE(content);
  const auto& tracks = content->moov->_traks;
  ASSERT_FALSE(tracks.empty());
  auto streams = probe(file);
  ASSERT_EQ(streams.size(), tracks.size());
  for (size_t i = 0; i < tracks.size(); ++i) {
    // Pairs track i with ffprobe's stream index i, which relies on both listing the streams in
    // file order.
    const int64_t tb_den = streams[static_cast<int>(i)].tb_den;
    const auto& packets = streams[static_cast<int>(i)].packets;
    ASSERT_FALSE(packets.empty());
    ASSERT_EQ(static_cast<int64_t>(tracks[i]->_mdia->_mdhd->_time_scale), tb_den);
    std::vector<mp4_content_t::_sample_info_t> samples;
    ASSERT_EQ(mp4_build_sample_table(*content, *tracks[i], samples), 0);
    ASSERT_EQ(samples.size(), packets.size()) << GetParam() << " track " << i;
    for (size_t k = 0; k < samples.size(); ++k) {
      EXPECT_EQ(samples[k].offset, packets[k].pos) << k;
      EXPECT_EQ(samples[k].size, packets[k].size) << k;
    }
    std::vector<mp4_key_frame_t> keys;
    ASSERT_EQ(mp4_key_frames(*content, *tracks[i], keys), 0);
    // Collects 0-based packet positions, whereas mp4_key_frames numbers samples from 1; hence the
    // + 1 in the comparison below.
    std::vector<size_t> probe_keys;
    for (size_t k = 0; k < packets.size(); ++k)
      if (packets[k].key) probe_keys.push_back(k);
    ASSERT_EQ(keys.size(), probe_keys.size()) << GetParam() << " track " << i;
    // ffprobe's decode times are shifted by the edit list; ours start at 0.
    const int64_t dts0 = packets.front().dts;
    for (size_t k = 0; k < keys.size(); ++k) {
      const probe_packet& p = packets[probe_keys[k]];
      EXPECT_EQ(keys[k].sample, probe_keys[k] + 1);
      EXPECT_EQ(keys[k].offset, p.pos);
      // With a denominator of 12288, a first dts of -1024 and a key frame at 5120, this is 6144 *
      // 1000 / 12288 = 500 ms. Both sides round down, so exact equality can be asked for.
      EXPECT_EQ(keys[k].start_ms, static_cast<uint64_t>((p.dts - dts0) * 1000 / tb_den));
    }
  }
}

TEST_P(MediaFiles, MediaDataPositionAgreesWithFfprobe) {
  const std::string file = fx::path(GetParam());
  file_querier_local q;
  auto content = parse_local(file, q);
  ASSERT_TRUE(content);
  // ffprobe's trace names each box: "type:'mdat' parent:'root' sz: SIZE PAYLOAD_POS FILE_SIZE".
  const std::string trace = fx::run("ffprobe -v trace " + file + " 2>&1 | grep \"type:'mdat'\"");
  // Steps over the three characters of sz: and then reads the first two numbers, the box size and
  // the payload position.
  std::istringstream in(trace.substr(trace.find("sz:") + 3));
  uint64_t box_size = 0, payload_pos = 0;
  in >> box_size >> payload_pos;
  EXPECT_EQ(content->media_offset, payload_pos);
  // ffprobe's size counts the box header, and media_size does not. The 8 bytes are the 32-bit size
  // and the type, so this holds for an mdat with the short header.
  EXPECT_EQ(content->media_size, box_size - 8);
}

// Splits each fixture at several times, then parses the result again and compares it with the
// source sample by sample.
TEST_P(MediaFiles, SplitFilesPlayAndKeepEverySample) {
  const std::string file = fx::path(GetParam());
  file_querier_local q;
  mp4_toolkit* toolkit = mp4_toolkit::instance();
  // Must come before the parser and spliter are used: they reach the file through the querier
  // handed over here.
  mp4_toolkit::init(toolkit, &q, nullptr);
  auto source = mp4_toolkit::parser(toolkit)->parse("", file);
  ASSERT_TRUE(source);
  for (double at : {0.0, 1.3, 2.0}) {
    const std::string target = fx::dir() + "/split_" + GetParam() + "_" + std::to_string(at) + ".mp4";
    ASSERT_EQ(mp4_toolkit::spliter(toolkit)->split_to_file("", file, string_to_wstring(target), at), 0)
        << at;
    int status = 0;
    // The order of the redirections matters: stderr is first pointed at the pipe and stdout is
    // then dropped, so the string holds error messages alone and an empty one means a clean read.
    const std::string errors = fx::run("ffprobe -v error -show_packets " + target + " 2>&1 >/dev/null", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(errors, "") << target;
    auto split = parse_local(target, q);
    ASSERT_TRUE(split);
    ASSERT_EQ(split->moov->_traks.size(), source->moov->_traks.size());
    std::ifstream src_in(file, std::ios::binary), dst_in(target, std::ios::binary);
    // Reads n bytes at an absolute offset, so each file can be read at the places its own table
    // names.
    auto bytes_at = [](std::ifstream& f, uint64_t off, uint64_t n) {
      std::string out(n, '\0');
      f.seekg(static_cast<std::streamoff>(off));
      f.read(out.data(), static_cast<std::streamsize>(n));
      return out;
    };
    for (size_t i = 0; i < source->moov->_traks.size(); ++i) {
      std::vector<mp4_content_t::_sample_info_t> before, after;
      ASSERT_EQ(mp4_build_sample_table(*source, *source->moov->_traks[i], before), 0);
      ASSERT_EQ(mp4_build_sample_table(*split, *split->moov->_traks[i], after), 0);
      ASSERT_LE(after.size(), before.size());
      ASSERT_FALSE(after.empty());
      // A split drops samples at the front only, so the two lists are lined up at their ends: with
      // 48 samples before and 12 after, after[0] is compared with before[36]. The ASSERT_LE above
      // keeps the subtraction from wrapping.
      const size_t skipped = before.size() - after.size();
      if (at == 0.0) {
        // A split from time 0 has nothing to drop, so the counts must match.
        EXPECT_EQ(skipped, 0u);
      }
      for (size_t k = 0; k < after.size(); ++k) {
        ASSERT_EQ(after[k].size, before[k + skipped].size);
        // The offsets differ between the two files because the head has changed, so the bytes are
        // compared and not the positions.
        ASSERT_EQ(bytes_at(dst_in, after[k].offset, after[k].size),
                  bytes_at(src_in, before[k + skipped].offset, before[k + skipped].size))
            << "track " << i << " sample " << k;
      }
    }
  }
  // Lets go of the cached record before the toolkit is taken down; q is still alive at that point.
  source.reset();
  mp4_toolkit::uninit();
}

INSTANTIATE_TEST_SUITE_P(Ffmpeg, MediaFiles,
                         ::testing::Values("av_tail.mp4", "av_front.mp4", "gop_25.mp4",
                                           "gop_7.mp4", "audio_only.mp4"),
                         [](const auto& info) {
                           // gtest allows no dots in a parameter name, so av_tail.mp4 becomes
                           // av_tail.
                           std::string name = info.param;
                           return name.substr(0, name.find('.'));
                         });

// Runs the built command line tools as processes and compares their text with what the library
// answers for the same file.
TEST(MediaTools, DumpKeyframesAndSplitFromTheCommandLine) {
  if (fx::dir().empty() || !fx::have("ffprobe")) GTEST_SKIP() << "ffmpeg fixtures unavailable";
  const std::string file = fx::path("av_front.mp4");
  int status = 0;
  const std::string dump = fx::run(fx::tool("mp4_dump") + " " + file, &status);
  ASSERT_EQ(status, 0);
  file_querier_local q;
  auto content = parse_local(file, q);
  ASSERT_TRUE(content);
  EXPECT_NE(dump.find("media offset=" + std::to_string(content->media_offset) +
                      " size=" + std::to_string(content->media_size)),
            std::string::npos)
      << dump;
  EXPECT_NE(dump.find("path=moov-trak-mdia-minf-stbl-stss"), std::string::npos);
  const std::string keys = fx::run(fx::tool("mp4_keyframes") + " " + file + " 1", &status);
  ASSERT_EQ(status, 0);
  std::vector<mp4_key_frame_t> expected;
  ASSERT_EQ(mp4_key_frames(*content, *content->moov->_traks[0], expected), 0);
  // A position of 0 means the output starts with this line, with no banner before it.
  EXPECT_EQ(keys.find("track=1 handler=vide sample=1 time_ms=0 offset=" +
                      std::to_string(expected[0].offset)),
            0u)
      << keys;
  // Sample 13 has twelve samples before it, which at 24 a second last 500 ms.
  EXPECT_NE(keys.find("sample=13 time_ms=500 offset=" + std::to_string(expected[1].offset)),
            std::string::npos)
      << keys;
  const std::string target = fx::dir() + "/tool_split.mp4";
  fx::run(fx::tool("mp4_split") + " " + file + " " + target + " 1.5", &status);
  EXPECT_EQ(status, 0);
  fx::run("ffprobe -v error " + target, &status);
  EXPECT_EQ(status, 0);
  // A bad input leaves no target behind.
  const std::string missing = fx::dir() + "/never.mp4";
  fx::run(fx::tool("mp4_split") + " /nonexistent.mp4 " + missing + " 1 2>/dev/null", &status);
  // The status is a raw wait status, so non-zero covers an error exit as well as death by a
  // signal.
  EXPECT_NE(status, 0);
  EXPECT_FALSE(std::ifstream(missing).good());
  // A torrent file stands for input that exists and can be read but is not MP4.
  fx::run(fx::tool("mp4_dump") + " " + fx::path("single_mktorrent.torrent") + " 2>/dev/null", &status);
  EXPECT_NE(status, 0);
}

// ffmpeg's fragmented output (-movflags frag_keyframe+empty_moov) holds
// samples that only the fragments describe: every tool refuses it in words
// instead of answering an empty film with success.
TEST(MediaTools, FragmentedFileIsRefusedByEveryTool) {
  if (fx::dir().empty() || !fx::have("ffprobe")) GTEST_SKIP() << "ffmpeg fixtures unavailable";
  const std::string file = fx::path("fragmented.mp4");
  int status = 0;
  // Counts the packets with ffprobe first, to show that the refusals below concern a film that has
  // samples. The csv option p=0 leaves the bare number.
  const std::string packets = fx::run("ffprobe -v error -count_packets -select_streams v:0 -show_entries "
                                      "stream=nb_read_packets -of csv=p=0 " + file, &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(packets, "48\n"); // 2 s at 24 frames a second: the film is not empty
  file_querier_local q;
  mp4_content_t content;
  EXPECT_EQ(parse_file(content, &q, "", file), -1);
  // Searching backwards from position 0 is a prefix test: the message must begin with these words.
  EXPECT_EQ(content.error.rfind("fragmented MP4", 0), 0u) << content.error;
  for (const std::string tool : {"mp4_dump", "mp4_keyframes"}) {
    SCOPED_TRACE(tool);
    const std::string out = fx::run(fx::tool(tool) + " " + file + " 2>&1", &status);
    // Asks for a normal exit with code 1, so a crash cannot count as a refusal.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    // Compares the whole output, stderr included, so the tool may print nothing besides this one
    // line.
    EXPECT_EQ(out, tool + ": " + file + ": not a parsable MP4 file: " + content.error + "\n");
  }
  const std::string target = fx::dir() + "/fragmented_split.mp4";
  const std::string out = fx::run(fx::tool("mp4_split") + " " + file + " " + target + " 1 2>&1", &status);
  EXPECT_NE(status, 0);
  // Here the reason need only appear somewhere in the text, and the refusal must come without a
  // target file being left.
  EXPECT_NE(out.find(content.error), std::string::npos) << out;
  EXPECT_FALSE(std::ifstream(target).good());
  // --help tells what a split's head leaves out.
  const std::string help = fx::run(fx::tool("mp4_split") + " --help", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(help.find("no edit list (edts)"), std::string::npos) << help;
  EXPECT_NE(help.find("-itsoffset"), std::string::npos) << help;
}

} // namespace

// The static HTTP stand-in through VmTestbed: byte ranges, HEAD, keep-alive,
// paths that try to leave the fixtures, and every fault switch.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "testbed/support/VmTempDir.h"
#include "testbed/support/VmTestbed.h"
#include "testbed/support/tests/TestTools.h"

namespace {

using VM::Fault;
using VM::FaultKind;
using VM::test::curl;
using VM::test::header_value;

// The range table below spells this size out in its literals ("/100000", 99999, 99500), so a new
// value means editing those rows too. It must also stay under the 1 << 20 budget that the drop
// test uses as "beyond the body".
constexpr size_t kFileSize = 100000;

// Bytes that differ at every offset of a short window, so a wrong slice shows.
std::string pattern(size_t size) {
  std::string s(size, '\0');
  // Since 7 is odd, i * 7 alone would repeat every 256 bytes. The i / 251 term breaks that: offset
  // 0 gives 0, while offset 256 gives 1792 + 1, whose low byte is 1.
  for (size_t i = 0; i < size; ++i)
    s[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return s;
}

// The constructor only writes files; nothing listens until a test calls start(), and get()
// dereferences m_testbed, so start() has to come first. GoogleTest builds a new fixture object for
// each test, so files and fault rules do not carry over.
class VmTestbedHttp : public ::testing::Test {
protected:
  VmTestbedHttp() : m_content(pattern(kFileSize)) {
    // fixtures/ is served; secret.txt sits beside it and must stay out of reach.
    VM::test::write_bytes(m_dir.path() / "fixtures" / "media" / "a.bin", m_content);
    VM::test::write_bytes(m_dir.path() / "fixtures" / "empty.bin", "");
    VM::test::write_bytes(m_dir.path() / "secret.txt", "secret");
  }

  // Overwrites whatever fixtures_dir the caller set. If the VmTestbed constructor throws,
  // m_testbed keeps its old value and the exception reaches the test, which
  // BadStartOptionsAreReported relies on. The returned reference lasts until the next start() or
  // the end of the fixture.
  VM::VmTestbed& start(VM::VmTestbedOptions options = {}) {
    options.fixtures_dir = (m_dir.path() / "fixtures").string();
    m_testbed = std::make_unique<VM::VmTestbed>(std::move(options));
    return *m_testbed;
  }

  // Runs one curl process with the extra arguments first and the URL last. Transport failures show
  // in exit_code and the server's answer in http_code, so a test can tell a cut transfer from an
  // error status.
  VM::test::CurlResult get(const std::string& path, std::vector<std::string> more = {}) {
    more.push_back(m_testbed->url(path));
    return curl(m_dir.path(), more);
  }

  // Members are destroyed in reverse order, so the testbed goes before the folder whose files it
  // serves.
  VM::VmTempDir m_dir{"vmtestbed-http."};
  std::string m_content;
  std::unique_ptr<VM::VmTestbed> m_testbed;
};

TEST_F(VmTestbedHttp, RangeRequestsAnswerTheFileSlice) {
  start();
  struct Case {
    const char* range; // nullptr: no Range header
    int status;
    size_t first; // slice of the file expected in the body
    size_t length;
    const char* content_range;
  };
  // Range ends are inclusive, so 0-9 is 10 bytes. A suffix counts back from the end: -500 starts
  // at 100000 - 500 = 99500. The last offset is 99999, so a range starting at 100000 has nothing
  // to serve and gets 416.
  const Case cases[] = {
      {nullptr, 200, 0, kFileSize, ""},
      {"bytes=0-9", 206, 0, 10, "bytes 0-9/100000"},
      {"bytes=1000-1000", 206, 1000, 1, "bytes 1000-1000/100000"},
      {"bytes=99000-", 206, 99000, 1000, "bytes 99000-99999/100000"},
      {"bytes=-500", 206, 99500, 500, "bytes 99500-99999/100000"},
      {"bytes=99990-200000", 206, 99990, 10, "bytes 99990-99999/100000"}, // end clamped
      {"bytes=-200000", 206, 0, kFileSize, "bytes 0-99999/100000"},       // suffix longer than file
      {"bytes=100000-", 416, 0, 0, "bytes */100000"},
      {"bytes=-0", 416, 0, 0, "bytes */100000"},
      // Not one valid byte range: ignored, the whole file is served.
      {"bytes=5-2", 200, 0, kFileSize, ""},
      {"bytes=0-1,5-6", 200, 0, kFileSize, ""},
      {"items=0-9", 200, 0, kFileSize, ""},
      {"bytes=abc", 200, 0, kFileSize, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range ? c.range : "no Range");
    std::vector<std::string> args;
    if (c.range != nullptr) args = {"-H", std::string("Range: ") + c.range};
    const auto r = get("/media/a.bin", args);
    // Stops the whole test, not just this row: without a completed transfer the checks below mean
    // nothing.
    ASSERT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.http_code, c.status);
    EXPECT_EQ(header_value(r.headers, "Content-Range"), c.content_range);
    // A 416 carries no slice of the file, so its length and body are left unchecked.
    if (c.status == 416) continue;
    EXPECT_EQ(header_value(r.headers, "Content-Length"), std::to_string(c.length));
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both binary strings, up to 100000
    // bytes each, on a mismatch.
    EXPECT_TRUE(r.body == m_content.substr(c.first, c.length)) << "body differs from the slice";
  }
  // curl's own range option takes the same road.
  const auto r = get("/media/a.bin", {"-r", "4096-8191"});
  EXPECT_EQ(r.http_code, 206);
  EXPECT_TRUE(r.body == m_content.substr(4096, 4096));
}

TEST_F(VmTestbedHttp, EmptyFileAndMissingOrEscapingPaths) {
  start();
  auto r = get("/empty.bin");
  EXPECT_EQ(r.http_code, 200);
  EXPECT_EQ(header_value(r.headers, "Content-Length"), "0");
  // A file of zero bytes has no offset 0 and no last byte, so even the widest ranges get 416,
  // whereas an oversized suffix on a.bin is clamped.
  EXPECT_EQ(get("/empty.bin", {"-H", "Range: bytes=-1"}).http_code, 416);
  EXPECT_EQ(get("/empty.bin", {"-H", "Range: bytes=0-"}).http_code, 416);

  for (const char* path : {"/nothing.bin", "/media", "/media/", "/../secret.txt",
                           "/media/../../secret.txt", "/%2e%2e/secret.txt", "/media/%00a.bin"}) {
    SCOPED_TRACE(path);
    // Without --path-as-is curl resolves the ../ segments itself, and the server would never see
    // them.
    r = get(path, {"--path-as-is"});
    EXPECT_EQ(r.http_code, 404);
    // The requested path itself contains the word in several cases, so an error page that echoed
    // the path would fail here too.
    EXPECT_EQ(r.body.find("secret"), std::string::npos);
  }
  // The default fixtures carry the kernel's update file.
  VM::VmTestbed bundled;
  // Calls curl directly because get() would address m_testbed; this second testbed was built
  // without start(), so it keeps its default fixtures folder.
  r = curl(m_dir.path(), {bundled.url("/vpupdate/INI/config_update_velplayer.txt")});
  EXPECT_EQ(r.http_code, 200);
  EXPECT_NE(r.body.find("[common]"), std::string::npos);
}

TEST_F(VmTestbedHttp, HeadAndKeepAliveOverOneConnection) {
  auto& tb = start();
  VM::test::TcpClient client(tb.http_port());
  // All three requests go out in one write, so the answers must come back in order on the same
  // connection. The last one asks for close, which gives the read below a definite end.
  client.send_all("HEAD /media/a.bin HTTP/1.1\r\nHost: x\r\nRange: bytes=10-19\r\n\r\n"
                  "GET /media/a.bin HTTP/1.1\r\nHost: x\r\nRange: bytes=10-19\r\n\r\n"
                  "GET /media/a.bin HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  bool closed = false;
  const std::string all = client.receive(3000, 0, &closed);
  EXPECT_TRUE(closed);
  // HEAD: GET's headers, no body; then the 206 with its ten bytes; then the whole file.
  const std::string head_end = "Content-Range: bytes 10-19/100000\r\n\r\n";
  // The searched text runs through the blank line, so Content-Range has to be the last header of
  // both range answers.
  const size_t first = all.find(head_end);
  ASSERT_NE(first, std::string::npos) << all.substr(0, 400);
  // The next status line must follow the HEAD answer's headers at once; any body byte would shift
  // it.
  ASSERT_EQ(all.compare(first + head_end.size(), 9, "HTTP/1.1 "), 0);
  const size_t second = all.find(head_end, first + head_end.size());
  ASSERT_NE(second, std::string::npos);
  const size_t body = second + head_end.size();
  EXPECT_EQ(all.substr(body, 10), m_content.substr(10, 10));
  ASSERT_EQ(all.compare(body + 10, 15, "HTTP/1.1 200 OK"), 0);
  // The size is tested first because the unsigned subtraction would wrap on a short answer and
  // make substr throw.
  EXPECT_TRUE(all.size() >= kFileSize && all.substr(all.size() - kFileSize) == m_content);

  // Every request is logged with its Range header.
  const std::string log = tb.read_received("http");
  EXPECT_NE(log.find("\tHEAD /media/a.bin\tbytes=10-19\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\tGET /media/a.bin\t-\n"), std::string::npos) << log;
}

TEST_F(VmTestbedHttp, StatusFaultsFlipAtRunTimeForTheirPrefixOnly) {
  auto& tb = start();
  tb.set_fault({"/media/", FaultKind::kNotFound});
  EXPECT_EQ(get("/media/a.bin").http_code, 404);
  EXPECT_EQ(get("/empty.bin").http_code, 200);
  // The longest matching prefix wins.
  tb.set_fault({"/media/a", FaultKind::kStatus, 503});
  // Both rules match this path: "/media/" would give 404, the longer "/media/a" gives 503.
  EXPECT_EQ(get("/media/a.bin").http_code, 503);
  tb.clear_faults();
  EXPECT_EQ(get("/media/a.bin").http_code, 200);

  const auto listed = tb.control("GET", "/faults");
  EXPECT_EQ(listed.status, 200);
  EXPECT_EQ(listed.body, "[]\n");
  EXPECT_THROW(tb.set_fault({"/x", FaultKind::kNotFound, 0, "no_such_service"}),
               std::runtime_error);
  EXPECT_THROW(tb.set_fault({"no-slash", FaultKind::kNotFound}), std::runtime_error);
  EXPECT_THROW(tb.set_fault({"/x", FaultKind::kStatus, 42}), std::runtime_error);
  // set_fault turns a refused rule into an exception, while control returns the raw status, so the
  // unparsable body is checked as a 400.
  EXPECT_EQ(tb.control("POST", "/faults", "{not json").status, 400);
}

TEST_F(VmTestbedHttp, DropCutsTheBodyAfterKBytes) {
  auto& tb = start();
  // The third field depends on the kind: body bytes for kDrop, the status code for kStatus,
  // milliseconds for kDelay.
  tb.set_fault({"/media/", FaultKind::kDrop, 1000});
  auto r = get("/media/a.bin");
  EXPECT_EQ(r.exit_code, 18); // curl: transfer closed with bytes remaining
  EXPECT_EQ(r.http_code, 200);
  EXPECT_EQ(header_value(r.headers, "Content-Length"), std::to_string(kFileSize));
  EXPECT_TRUE(r.body == m_content.substr(0, 1000));

  // Same on a raw socket, for a range: headers announce 5000, 1000 arrive, then EOF.
  VM::test::TcpClient client(tb.http_port());
  client.send_all("GET /media/a.bin HTTP/1.1\r\nHost: x\r\nRange: bytes=2000-6999\r\n\r\n");
  bool closed = false;
  const std::string all = client.receive(3000, 0, &closed);
  EXPECT_TRUE(closed);
  const size_t end = all.find("\r\n\r\n");
  ASSERT_NE(end, std::string::npos);
  EXPECT_NE(all.find("Content-Length: 5000\r\n"), std::string::npos);
  // The budget counts body bytes only, from the start of the range: offsets 2000 to 2999 arrive
  // out of 2000 to 6999.
  EXPECT_TRUE(all.substr(end + 4) == m_content.substr(2000, 1000));

  // A drop budget beyond the body changes nothing but the connection's end.
  tb.set_fault({"/media/", FaultKind::kDrop, 1 << 20});
  r = get("/media/a.bin");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(r.body == m_content);
}

TEST_F(VmTestbedHttp, SilenceTimesTheClientOutAndHoldsTheConnection) {
  auto& tb = start();
  tb.set_fault({"/media/", FaultKind::kSilence});
  auto r = get("/media/a.bin", {"-m", "1"});
  EXPECT_EQ(r.exit_code, 28); // curl: operation timed out
  EXPECT_EQ(r.http_code, 0);

  VM::test::TcpClient client(tb.http_port());
  client.send_all("GET /media/a.bin HTTP/1.1\r\nHost: x\r\n\r\n");
  // Starts as true so that the check below passes only if receive() really reports an open
  // connection.
  bool closed = true;
  EXPECT_EQ(client.receive(200, 0, &closed), "");
  EXPECT_FALSE(closed); // connected, unanswered

  tb.clear_faults();
  EXPECT_EQ(get("/media/a.bin", {"-m", "5"}).http_code, 200);
}

TEST_F(VmTestbedHttp, DelayAnswersLateButWhole) {
  auto& tb = start();
  tb.set_fault({"/media/", FaultKind::kDelay, 300});
  const auto begin = std::chrono::steady_clock::now();
  const auto r = get("/media/a.bin");
  const auto took = std::chrono::steady_clock::now() - begin;
  EXPECT_EQ(r.http_code, 200);
  EXPECT_TRUE(r.body == m_content);
  // Only a lower bound is checked, since the measured time also includes starting and running
  // curl.
  EXPECT_GE(took, std::chrono::milliseconds(300));
}

// A held answer comes only once the test lets it go; a release may come
// before its request; clearing the rules lets go of what they hold.
TEST_F(VmTestbedHttp, HoldAnswersOnlyOnceReleased) {
  auto& tb = start();
  tb.set_fault({"/media/", FaultKind::kHold, 0, "http", 2});
  // Nothing is waiting yet, so the count is 0, but the release is kept and lets the next request
  // through.
  EXPECT_EQ(tb.release_held("http", "/media/"), 0);
  EXPECT_EQ(get("/media/a.bin", {"-m", "60"}).http_code, 200); // released ahead

  VM::test::TcpClient held(tb.http_port());
  held.send_all("GET /media/a.bin HTTP/1.1\r\nHost: x\r\n\r\n");
  // The faults log is cumulative: the request released ahead wrote the first hold line, this one
  // the second. Waiting for it proves the request is being held, so the silence checked next is
  // not just a request still on its way.
  ASSERT_EQ(tb.wait_received("faults", "\thold\t", 2, std::chrono::seconds(60)).size(), 2u);
  bool closed = true;
  EXPECT_EQ(held.receive(200, 0, &closed), ""); // short: nothing may come
  EXPECT_FALSE(closed);
  EXPECT_EQ(tb.release_held("http", "/media/"), 1);
  EXPECT_EQ(held.receive(60000, 12).substr(0, 12), "HTTP/1.1 200");
  EXPECT_EQ(get("/media/a.bin", {"-m", "60"}).http_code, 200); // the rule is spent

  tb.set_fault({"/empty", FaultKind::kHold});
  VM::test::TcpClient cleared(tb.http_port());
  cleared.send_all("GET /empty.bin HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_EQ(tb.wait_received("faults", "\thold\t", 3, std::chrono::seconds(60)).size(), 3u);
  tb.clear_faults();
  EXPECT_EQ(cleared.receive(60000, 12).substr(0, 12), "HTTP/1.1 200");
}

TEST_F(VmTestbedHttp, MalformedAnswerIsRejectedByTheClient) {
  auto& tb = start();
  tb.set_fault({"/media/", FaultKind::kMalformed});
  const auto r = get("/media/a.bin", {"-m", "5"});
  // Only failure is required, not a particular curl error code.
  EXPECT_NE(r.exit_code, 0);
  EXPECT_EQ(r.http_code, 0);
}

TEST_F(VmTestbedHttp, FaultsFromTheCommandLineAndConfigCountTheirTimes) {
  VM::VmTestbedOptions options;
  options.config_json =
      R"({"faults": [{"prefix": "/media/", "kind": "drop", "bytes": 4, "times": 1}]})";
  // Same kind of rule in command-line form: prefix, kind, value, then *2 for the number of
  // requests it applies to.
  options.extra_args = {"--fault", "/empty=status:500*2"};
  start(std::move(options));
  // First request cut, the retry (a resume, as a downloader would) served.
  auto r = get("/media/a.bin");
  EXPECT_EQ(r.exit_code, 18);
  EXPECT_EQ(r.body.size(), 4u);
  // The single use of the drop rule went to the first request, so this one is served from offset
  // 4, right after the four bytes received.
  r = get("/media/a.bin", {"-H", "Range: bytes=4-"});
  EXPECT_EQ(r.http_code, 206);
  EXPECT_TRUE(r.body == m_content.substr(4));

  EXPECT_EQ(get("/empty.bin").http_code, 500);
  EXPECT_EQ(get("/empty.bin").http_code, 500);
  EXPECT_EQ(get("/empty.bin").http_code, 200);
}

TEST_F(VmTestbedHttp, BadStartOptionsAreReported) {
  VM::VmTestbedOptions options;
  options.config_json = R"({"no_such_key": 1})";
  // A plain try block, because the text of the message is checked as well as the type.
  try {
    start(std::move(options));
    FAIL() << "started with a bad config";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("unknown config keys: no_such_key"), std::string::npos)
        << e.what();
  }
  // The options were moved from, and resetting them also drops the bad config, so the unknown
  // fault kind is the only thing left to refuse.
  options = {};
  options.extra_args = {"--fault", "/x=explode"};
  EXPECT_THROW(start(std::move(options)), std::runtime_error);
}

} // namespace

/*
 * Runs split over a table of well-formed and malformed URLs, then over buffers of different
 * capacities. The table test compares outputs only for rows that succeed, because a failed split
 * leaves them without meaning. The capacity test looks at the buffers after each call, failed ones
 * included.
 */
#include "kernel/common/CVmUrlParser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// Rows with result -1 carry null texts and port 0 as fillers, which are not compared.
struct Case {
  const wchar_t* url;
  int result;
  const wchar_t* host;
  uint16_t port;
  const wchar_t* path;
};

TEST(CVmUrlParser, SplitTable) {
  const Case cases[] = {
      {L"http://media1.example-cdn.net:8080/a/b?x=1", 0, L"media1.example-cdn.net", 8080, L"/a/b"},
      {L"http://10.0.0.7/", 0, L"10.0.0.7", 80, L"/"},
      {L"host/file.mp4", 0, L"host", 80, L"/file.mp4"}, // no scheme
      {L"ftp://h:21/x", 0, L"h", 21, L"/x"},
      {L"http://h:65535/p", 0, L"h", 65535, L"/p"},
      {L"http://h:0/p", 0, L"h", 0, L"/p"},
      {L"http://h:000080/p", 0, L"h", 80, L"/p"}, // six digits
      {L"http://h/p?", 0, L"h", 80, L"/p"},
      {L"http://h/?q", 0, L"h", 80, L"/"},
      {L"http://h/a%20b/c", 0, L"h", 80, L"/a%20b/c"},  // path kept as written
      {L"h/p?next=http://other/x", 0, L"h", 80, L"/p"}, // "://" in the query is no scheme
      {L"http://example.com", -1, nullptr, 0, nullptr}, // ends after the host
      {L"http://h:", -1, nullptr, 0, nullptr},
      {L"http://h:/p", -1, nullptr, 0, nullptr},      // no port digit
      {L"http://h:65536/p", -1, nullptr, 0, nullptr}, // above the port range
      {L"http://h:70000/p", -1, nullptr, 0, nullptr},
      {L"http://h:0000080/p", -1, nullptr, 0, nullptr}, // seven digits
      {L"http://h:80x/p", -1, nullptr, 0, nullptr},
      {L"http://h_x/p", -1, nullptr, 0, nullptr}, // host stops at "_"
      {L"http:///p", -1, nullptr, 0, nullptr},    // empty host
      {L"", -1, nullptr, 0, nullptr},
      {L"http://\u4e2d\u6587/p", -1, nullptr, 0, nullptr}, // ASCII host letters only
  };
  for (const Case& c : cases) {
    wchar_t host[64];
    wchar_t path[64];
    // No row expects port 1, so a successful split that forgot to write the port would show up.
    uint16_t port = 1;
    EXPECT_EQ(CVmUrlParser::split(c.url, host, 64, port, path, 64), c.result) << c.url;
    if (c.result == 0) {
      EXPECT_STREQ(host, c.host) << c.url;
      EXPECT_EQ(port, c.port) << c.url;
      EXPECT_STREQ(path, c.path) << c.url;
    }
  }
}

TEST(CVmUrlParser, OutputsNeverGrowPastTheirCapacity) {
  const std::wstring url = L"http://abcdefgh:81/0123456789?q";
  struct Sizes {
    size_t host;
    size_t path;
    int result;
  };
  // "abcdefgh" needs 9 characters with its terminator, "/0123456789" needs 12.
  const Sizes sizes[] = {{9, 12, 0}, {8, 12, -1}, {9, 11, -1}, {0, 12, -1}, {9, 0, -1}, {1, 1, -1}};
  for (const Sizes& s : sizes) {
    wchar_t host[32];
    wchar_t path[32];
    // "#" occurs in neither expected text, so a character written past a capacity is visible.
    std::fill(std::begin(host), std::end(host), L'#');
    std::fill(std::begin(path), std::end(path), L'#');
    uint16_t port = 0;
    EXPECT_EQ(CVmUrlParser::split(url, host, s.host, port, path, s.path), s.result)
        << s.host << "/" << s.path;
    // The region checked starts at the stated capacity, not at the array's end: with a host
    // capacity of 0 all 32 characters must be unchanged. The sizes {9, 11} matter most for the
    // path, since the host has already been copied when the path turns out one character too long.
    EXPECT_TRUE(std::all_of(host + s.host, std::end(host), [](wchar_t c) { return c == L'#'; }));
    EXPECT_TRUE(std::all_of(path + s.path, std::end(path), [](wchar_t c) { return c == L'#'; }));
  }
  uint16_t port = 0;
  // Both capacities would be large enough here, so the null pointer alone causes the refusal.
  EXPECT_EQ(CVmUrlParser::split(url, nullptr, 9, port, nullptr, 12), -1);
}

} // namespace

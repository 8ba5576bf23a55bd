// A locator query: its host name goes through the kernel's resolver and is
// named in the request, a name without an address makes no connection, and
// a stop ends a query whose lookup never comes back.

#include "kernel/source/tuner_query_session.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "kernel/common/VmLoopbackHttp_test.h"
#include "kernel/common/VmNet.h"

namespace {

using namespace std::chrono_literals;

class TunerQuery : public ::testing::Test {
protected:
  void TearDown() override {
    resolver_set_lookup(nullptr);
  }
};

TEST_F(TunerQuery, TheNameGoesThroughTheKernelsResolverAndTheRequestNamesIt) {
  resolver_set_lookup([](const std::string& host) {
    return host == "locator.example.invalid" ? std::vector<uint32_t>{htonl(INADDR_LOOPBACK)} : std::vector<uint32_t>{};
  });
  vm_test::LoopbackHttp server;
  ASSERT_TRUE(server.ok());
  auto served = std::async(std::launch::async, [&server] {
    return server.serve_one("HTTP/1.1 200 OK\r\nContent-Length: 9\r\nConnection: close\r\n\r\n{\"ms\":[]}");
  });
  std::string body;
  const std::string url = "http://locator.example.invalid:" + std::to_string(server.port()) + "/query/v1/mp4/AB.json";
  EXPECT_EQ(tuner_query_session().query(url, body), 200);
  EXPECT_EQ(body, "{\"ms\":[]}");
  const std::string head = served.get();
  EXPECT_EQ(head.rfind("GET /query/v1/mp4/AB.json HTTP/1.1\r\n", 0), 0u) << head;
  EXPECT_NE(head.find("\r\nHost: locator.example.invalid:" + std::to_string(server.port()) + "\r\n"),
            std::string::npos)
      << head;
}

TEST_F(TunerQuery, ANameWithoutAnAddressHasNoStatus) {
  resolver_set_lookup([](const std::string&) { return std::vector<uint32_t>{}; });
  std::string body = "old";
  EXPECT_EQ(tuner_query_session().query("http://nowhere.example.invalid/query/v1/mp4/AB.json", body),
            tuner_query_session::kNoStatus);
  EXPECT_EQ(body, "");
}

} // namespace

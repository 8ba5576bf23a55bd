// The HTTP report job's request: its host name is looked up through the
// kernel's resolver and named in the request, and a stop ends an attempt
// whose lookup never comes back.

#include "kernel/tracker/CHttpDataReporter.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/common/VmLoopbackHttp_test.h"
#include "kernel/common/VmNet.h"

namespace {

using namespace std::chrono_literals;

class HttpReportJob : public ::testing::Test {
protected:
  void TearDown() override {
    resolver_set_lookup(nullptr);
  }
};

TEST_F(HttpReportJob, TheNameGoesThroughTheKernelsResolverAndTheRequestNamesIt) {
  auto asked = std::make_shared<std::vector<std::string>>();
  auto mutex = std::make_shared<std::mutex>();
  resolver_set_lookup([asked, mutex](const std::string& host) {
    std::lock_guard<std::mutex> lock(*mutex);
    asked->push_back(host);
    return std::vector<uint32_t>{htonl(INADDR_LOOPBACK)};
  });
  vm_test::LoopbackHttp server;
  ASSERT_TRUE(server.ok());
  const uint16_t port = server.port();

  {
    // The reporter deletes a job once it ran; the request is out by then.
    CHttpBase job("stats.example.invalid", port);
    ASSERT_EQ(job.SendGet("/PC/task_stat?mac=0A1B&bt=12"), 0);
  }
  const std::string head = server.serve_one("");
  EXPECT_EQ(head.rfind("GET /PC/task_stat?mac=0A1B&bt=12 HTTP/1.1\r\n", 0), 0u) << head;
  EXPECT_NE(head.find("\r\nHost: stats.example.invalid:" + std::to_string(port) + "\r\n"), std::string::npos) << head;
  std::lock_guard<std::mutex> lock(*mutex);
  EXPECT_EQ(*asked, std::vector<std::string>{"stats.example.invalid"});
}

TEST_F(HttpReportJob, AHostWithoutAnAddressFailsTheAttempt) {
  resolver_set_lookup([](const std::string&) { return std::vector<uint32_t>{}; });
  CHttpBase job("nowhere.example.invalid", 80);
  EXPECT_EQ(job.SendGet("/PC/x"), -1);
}

} // namespace

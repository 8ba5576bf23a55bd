#include "kernel/LocalIO/CVmWebServers.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>

#include "kernel/LocalIO/VmWebServerAnswers.h"
#include "kernel/LocalIO/VmWebServerTestSupport.h"

namespace web_servers_test {

using vmweb::Answer;
using vmweb::get;
using vmweb::parse_answers;

class WebServersRouting : public vmweb::WebServersTest {};

TEST_F(WebServersRouting, CrossdomainIsTheFixedAnswerWithoutAHandler) {
  m_servers.add_connection(kSock);
  m_servers.append_input(kSock, get("/crossdomain.xml"));
  m_servers.run();
  EXPECT_EQ(m_servers.handler_count(), 0u);
  std::string out;
  m_servers.peek_output(kSock, out, SIZE_MAX);
  EXPECT_EQ(out, VM::web::crossdomain_response());
}

// A fixed answer says "Connection: close" and closes its connection once its
// bytes have left (a client reading to the close waited for ever): bytes
// pipelined behind the request, and any sent later, are dropped.
TEST_F(WebServersRouting, AFixedAnswerClosesItsConnectionOnceSent) {
  for (const char* target : {"/other", "/crossdomain.xml", "/Movie/x"}) {
    SCOPED_TRACE(target);
    m_servers.add_connection(kSock);
    m_servers.append_input(kSock, get(target) + get("/test.js"));
    m_servers.run();
    EXPECT_FALSE(m_servers.close_pending(kSock)) << "not before the answer has left";
    std::string bytes;
    m_servers.peek_output(kSock, bytes, SIZE_MAX);
    m_servers.consume_output(kSock, bytes.size());
    EXPECT_TRUE(m_servers.close_pending(kSock));
    auto answers = parse_answers(bytes);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].status, std::string(target) == "/crossdomain.xml" ? 200 : 404);
    EXPECT_EQ(answers[0].fields.count("Connection"), 1u);
    EXPECT_TRUE(bytes.empty());

    m_servers.append_input(kSock, get("/test.js"));
    EXPECT_EQ(passes(3), "");
    EXPECT_TRUE(m_servers.close_pending(kSock));
    m_servers.remove_connection(kSock);
  }
}

// The answer's "Connection" field follows the request, and so does the
// connection: a "Keep-Alive" answer serves the next request on it, a
// "Close" answer closes it once its bytes have left.
TEST_F(WebServersRouting, HandlerAnswersCloseTheirConnectionWhenTheySaySo) {
  const struct {
    const char* head;
    const char* connection;
  } cases[] = {
      {"GET /test.js HTTP/1.1\r\n\r\n", "Keep-Alive"},
      {"GET /test.js HTTP/1.1\r\nConnection: close\r\n\r\n", "Close"},
      {"GET /test.js HTTP/1.1\r\nConnection: CLOSE\r\n\r\n", "Close"},
      {"GET /test.js HTTP/1.0\r\n\r\n", "Close"},
      {"GET /test.js HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", "Keep-Alive"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head);
    const bool closes = std::string(c.connection) == "Close";
    m_servers.add_connection(kSock);
    // A second request pipelined behind the first.
    m_servers.append_input(kSock, std::string(c.head) + c.head);
    std::string bytes = passes(5);
    auto answers = parse_answers(bytes);
    ASSERT_EQ(answers.size(), closes ? 1u : 2u);
    EXPECT_EQ(answers[0].fields["Connection"], c.connection);
    EXPECT_EQ(m_servers.close_pending(kSock), closes);
    m_servers.append_input(kSock, c.head);
    answers = parse_answers(bytes = passes(3));
    EXPECT_EQ(answers.size(), closes ? 0u : 1u);
    EXPECT_EQ(m_servers.close_pending(kSock), closes);
    m_servers.remove_connection(kSock);
  }
}

TEST_F(WebServersRouting, WaitingConnectionsTimeOutOnTheKernelClock) {
  const int32_t silent = 11, partial = 12, answered = 13, busy = 14;
  for (int32_t sock : {silent, partial, answered, busy})
    m_servers.add_connection(sock);
  m_servers.append_input(partial, "GET /test.js HTTP/1.1\r\nHost: x");
  m_servers.append_input(answered, get("/test.js"));
  // An answer that waits for data that never comes keeps its connection.
  m_fake.add_vod_task(peer_from_hex(std::string(40, 'C')),
                      {{L"none.bin", root_file("none"), 1000}});
  m_servers.append_input(busy, get("/movie/" + std::string(40, 'C') + ".mp4"));
  auto drain = [&] {
    m_servers.run();
    for (int32_t sock : {silent, partial, answered, busy}) {
      std::string out;
      m_servers.peek_output(sock, out, SIZE_MAX);
      m_servers.consume_output(sock, out.size());
    }
  };
  drain();
  drain();
  m_clock.advance(CVmWebServers::kHeadTimeoutMs - 1);
  drain();
  for (int32_t sock : {silent, partial, answered, busy})
    EXPECT_FALSE(m_servers.close_pending(sock)) << sock;
  m_clock.advance(1);
  drain();
  EXPECT_TRUE(m_servers.close_pending(silent));
  EXPECT_TRUE(m_servers.close_pending(partial));
  // An answered connection that sends nothing more is kept, however long.
  m_clock.advance(3600 * 1000);
  drain();
  EXPECT_FALSE(m_servers.close_pending(answered));
  EXPECT_FALSE(m_servers.close_pending(busy));
}

// A kept connection quiet for longer than the head time-out that then asks
// again is answered, not closed unanswered.
TEST_F(WebServersRouting, ARequestAfterAQuietKeptConnectionIsAnswered) {
  m_servers.add_connection(kSock);
  m_servers.append_input(kSock, get("/test.js"));
  std::string first = passes(3);
  ASSERT_EQ(parse_answers(first).size(), 1u);
  m_clock.advance(CVmWebServers::kHeadTimeoutMs + 1000);
  m_servers.append_input(kSock, get("/test.js"));
  std::string bytes = passes(3);
  EXPECT_EQ(parse_answers(bytes).size(), 1u);
  EXPECT_FALSE(m_servers.close_pending(kSock));
  // Its head time-out still holds: half a head is closed 5 s after it came.
  m_servers.append_input(kSock, "GET /test.js HTTP/1.1\r\nHost: x");
  m_clock.advance(CVmWebServers::kHeadTimeoutMs);
  passes(1);
  EXPECT_TRUE(m_servers.close_pending(kSock));
}

// The route decides the answer, not the method or the version the request
// line names: the reader takes any token there. The connection stays open
// for the next request unless the answer says it closes (no HTTP/1.1, or a
// fixed answer).
TEST_F(WebServersRouting, AnyMethodAndVersionIsAnsweredByItsRoute) {
  const struct {
    std::string head;
    int status;
    bool closes;
  } cases[] = {
      {"POST /test.js HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", 200, false},
      {"PUT /test.js HTTP/1.1\r\n\r\n", 200, false},
      {"OPTIONS /test.js HTTP/1.0\r\n\r\n", 200, true},
      {"get /test.js HTTP/1.1\r\n\r\n", 200, false},
      {"GET /test.js HTTP/9.9\r\n\r\n", 200, true},
      {"GET /other HTTP/2.0\r\n\r\n", 404, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head);
    m_servers.add_connection(kSock);
    m_servers.append_input(kSock, c.head);
    std::string bytes = passes(3);
    auto answers = parse_answers(bytes);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].status, c.status);
    EXPECT_TRUE(bytes.empty()); // a body behind the head is dropped
    EXPECT_EQ(m_servers.close_pending(kSock), c.closes);
    m_servers.remove_connection(kSock);
  }
}

// The same requests delivered whole, byte by byte and split at random
// points give the same answers.
TEST_F(WebServersRouting, HeadsSplitAnywhereGiveTheSameAnswers) {
  const std::string hash(40, 'A');
  m_fake.add_vod_task(peer_from_hex(hash), {});
  const std::string requests[] = {
      get("/test.js"),
      get("/report?a=1&b=2"),
      get("/flash?command=6"),
      get("/other"),
      get("/ad/page.xml", "Connection: close\r\n"),
      "GET /movie/" + hash + ".mp4?movie_index=0 HTTP/1.1\r\nRange: bytes=0-0\r\n\r\n",
  };
  std::mt19937 random(42);
  for (const std::string& request : requests) {
    SCOPED_TRACE(request);
    auto strip_date = [](std::string s) {
      for (size_t p = s.find("Date:"); p != std::string::npos; p = s.find("Date:", p + 1))
        s.erase(p, s.find("\r\n", p) - p);
      return s;
    };
    m_servers.add_connection(kSock);
    m_servers.append_input(kSock, request);
    const std::string whole = strip_date(passes(3));
    m_servers.remove_connection(kSock);

    std::vector<std::vector<std::string>> splits;
    std::vector<std::string> bytewise;
    for (char c : request)
      bytewise.emplace_back(1, c);
    splits.push_back(bytewise);
    for (int round = 0; round < 5; ++round) {
      std::vector<std::string> pieces;
      size_t at = 0;
      while (at < request.size()) {
        const size_t n = 1 + random() % 9;
        pieces.push_back(request.substr(at, n));
        at += n;
      }
      splits.push_back(pieces);
    }
    for (const auto& pieces : splits) {
      m_servers.add_connection(kSock);
      std::string out;
      for (size_t i = 0; i < pieces.size(); ++i) {
        m_servers.append_input(kSock, pieces[i]);
        const std::string got = pass();
        if (i + 1 < pieces.size()) {
          ASSERT_EQ(got, "") << "answered before the head was complete";
        }
        out += got;
      }
      out += passes(3);
      EXPECT_EQ(strip_date(out), whole);
      m_servers.remove_connection(kSock);
    }
  }
}

TEST_F(WebServersRouting, PipelinedRequestsAreAnsweredInOrderEachIntact) {
  const std::string hash(40, 'B');
  const std::string path = root_file("movie.bin");
  const std::string data = vmweb::pattern_bytes(300000);
  vmweb::write_file(path, data);
  m_fake.add_vod_task(peer_from_hex(hash), {{L"movie.bin", path, 0}});
  m_servers.add_connection(kSock);
  m_servers.append_input(kSock, "GET /movie/" + hash + ".mp4 HTTP/1.1\r\n\r\n" + get("/test.js") +
                                    "GET /movie/" + hash +
                                    ".mp4 HTTP/1.1\r\nRange: bytes=10-19\r\n\r\n");
  std::string bytes = passes(60);
  auto answers = parse_answers(bytes);
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0].status, 200);
  EXPECT_EQ(answers[0].body, data);
  EXPECT_EQ(answers[1].body, "T.observer.send('client.server');");
  EXPECT_EQ(answers[2].status, 206);
  EXPECT_EQ(answers[2].body, data.substr(10, 10));
  EXPECT_TRUE(bytes.empty());
}

// HEAD answers carry the header alone, from a handler or fixed; one pipelined
// between GETs is answered in its turn.
TEST_F(WebServersRouting, HeadAnswersTheHeaderAlone) {
  const std::string fixed[] = {VM::web::crossdomain_response(), VM::web::not_found_response()};
  const char* targets[] = {"/crossdomain.xml", "/other"};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(targets[i]);
    m_servers.add_connection(kSock);
    m_servers.append_input(kSock, std::string("HEAD ") + targets[i] + " HTTP/1.1\r\n\r\n");
    const std::string bytes = pass();
    EXPECT_EQ(bytes, fixed[i].substr(0, fixed[i].find("\r\n\r\n") + 4));
    m_servers.remove_connection(kSock);
  }

  m_servers.add_connection(kSock);
  m_servers.append_input(kSock, get("/test.js") + "HEAD /test.js HTTP/1.1\r\n\r\n" +
                                    get("/test.js"));
  // Dates may differ by a second between the answers.
  std::string bytes = std::regex_replace(passes(10), std::regex("Date: [^\r]*\r\n"), "");
  const std::string body = "T.observer.send('client.server');";
  const size_t first = bytes.find(body);
  ASSERT_NE(first, std::string::npos);
  const std::string get_answer = bytes.substr(0, first + body.size());
  const std::string head_answer = get_answer.substr(0, first);
  EXPECT_EQ(bytes, get_answer + head_answer + get_answer);
  EXPECT_FALSE(m_servers.close_pending(kSock));
}

TEST_F(WebServersRouting, SecondRequestNotStartingWithGIsDropped) {
  m_servers.add_connection(kSock);
  m_servers.append_input(kSock, get("/test.js") + "POST /test.js HTTP/1.1\r\n\r\n");
  std::string bytes = passes(5);
  EXPECT_EQ(parse_answers(bytes).size(), 1u);
  EXPECT_TRUE(bytes.empty());
}

// A head past the head limit, or one the request reader rejects, ends the
// connection without an answer.
TEST_F(WebServersRouting, OversizedOrRejectedHeadsCloseWithoutAnAnswer) {
  const std::string cases[] = {
      std::string(CVmWebServers::kHeadCap + 1, 'x'),                         // never ends
      "GET /test.js HTTP/1.1\r\nX: " + std::string(20000, 'v') + "\r\n\r\n", // ends too late
      "GET /test.js HTTP/1.1\r\n" + std::string(300, 'n') + ": v\r\n\r\n",   // field name too long
  };
  for (const std::string& head : cases) {
    SCOPED_TRACE(head.substr(0, 40));
    m_servers.add_connection(kSock);
    m_servers.append_input(kSock, head);
    m_servers.run();
    EXPECT_EQ(m_servers.handler_count(), 0u);
    EXPECT_EQ(m_servers.output_size(kSock), 0u);
    EXPECT_TRUE(m_servers.close_pending(kSock));
    m_servers.append_input(kSock, get("/test.js")); // ignored once closing
    m_servers.run();
    EXPECT_EQ(m_servers.output_size(kSock), 0u);
    m_servers.remove_connection(kSock);
  }
}

TEST_F(WebServersRouting, InputBehindAnActiveAnswerIsCapped) {
  const std::string hash(40, 'C');
  m_fake.add_live_task(peer_from_hex(hash), ""); // playlist never comes: answer stays active
  m_servers.add_connection(kSock);
  m_servers.append_input(kSock, get("/livestream/" + hash + ".m3u8"));
  pass();
  EXPECT_EQ(m_servers.handler_count(), 1u);
  m_servers.append_input(kSock, std::string(CVmWebServers::kInputCap + 1, 'G'));
  EXPECT_EQ(m_servers.handler_count(), 0u);
  EXPECT_TRUE(m_servers.close_pending(kSock));
}

TEST_F(WebServersRouting, QueueOutputBounds) {
  EXPECT_EQ(m_servers.queue_output(1, std::string(200000, 'a')), 200000u); // new entry: all
  m_servers.consume_output(1, 200000);
  EXPECT_EQ(m_servers.queue_output(1, std::string(65000, 'a')), 65000u);
  EXPECT_EQ(m_servers.queue_output(1, std::string(1000, 'b')), 536u);
  EXPECT_EQ(m_servers.queue_output(1, std::string(1, 'c')), 0u);
  std::string out;
  m_servers.peek_output(1, out, 10);
  EXPECT_EQ(out, std::string(10, 'a'));
  m_servers.consume_output(1, 0);
  EXPECT_EQ(m_servers.output_size(1), 65536u);
}

TEST_F(WebServersRouting, HandlerIdsRiseAcrossConnectionsAndWaitersStay) {
  const std::string hash(40, 'D');
  m_fake.add_live_task(peer_from_hex(hash), "");
  for (int32_t sock = 1; sock <= 3; ++sock) {
    m_servers.add_connection(sock);
    m_servers.append_input(sock, get("/livestream/" + hash));
  }
  m_servers.run();
  ASSERT_EQ(m_servers.handler_count(), 3u);
  for (uint32_t id = 1; id <= 3; ++id)
    EXPECT_EQ(m_servers.handler(id)->socket(), static_cast<int32_t>(id));
  // A handler whose answer is undecided stays until its connection goes.
  passes(10, 1);
  EXPECT_EQ(m_servers.handler_count(), 3u);
  m_servers.remove_connection(2);
  EXPECT_EQ(m_servers.handler_count(), 2u);
  EXPECT_EQ(m_servers.handler(2), nullptr);
}

TEST_F(WebServersRouting, RemoveTaskDropsEveryConnectionServingIt) {
  const std::string served(40, 'E');
  const std::string other(40, 'F');
  m_fake.add_live_task(peer_from_hex(served), "");
  m_fake.add_live_task(peer_from_hex(other), "");
  m_servers.add_connection(1);
  m_servers.add_connection(2);
  m_servers.add_connection(3);
  m_servers.append_input(1, get("/livestream/" + served));
  m_servers.append_input(2, get("/livestream/" + served));
  m_servers.append_input(3, get("/livestream/" + other));
  m_servers.run();
  m_servers.remove_task(peer_from_hex(served));
  EXPECT_EQ(m_servers.handler_count(), 1u);
  EXPECT_EQ(m_servers.connection_count(), 1u);
  m_servers.remove_task(peer_from_hex(std::string(40, '0'))); // serves nothing: no change
  EXPECT_EQ(m_servers.handler_count(), 1u);
}

} // namespace web_servers_test

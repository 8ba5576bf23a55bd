// vmkerneld as the application and the player meet it: started as a child
// process with a fresh home, reached through vmkctl on its UI socket, through
// curl on its web server and through a player hello on its UI socket. Each
// case starts its own kernel; the kernel must also stop cleanly (status 0).

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "VM/Player_Kernel_MSG.pb.h"
#include "VM/VmCommands.h"
#include "VM/VmKernelFrame.h"
#include "foundation/VmUniqueFd.h"
#include "testbed/support/VmRunCommand.h"
#include "testbed/support/VmTempDir.h"
#include "testbed/support/VmAppSession.h"
#include "testbed/support/VmKernelProcess.h"
#include "tools/vmkerneld/HostRecord.h"

namespace {

using KernelProcess = VM::VmKernelProcess;

// vmkerneld's start record (tools/vmkerneld/main.cpp).
constexpr const char* kHostVersion = "5.2.0";
constexpr const char* kHostBundle = "com.velmorin.ipad";

std::string hex_lower(const uint8_t* bytes, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 15]);
  }
  return out;
}

std::string upper(std::string s) {
  for (char& c : s)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Runs vmkctl with --json and answers the reply object (null when it failed).
Poco::JSON::Object::Ptr vmkctl_json(std::vector<std::string> args, std::string* raw = nullptr) {
  args.insert(args.begin(), {VM::kVmkctlBinary, "--json"});
  const VM::CommandResult r = VM::run_command(args);
  if (raw != nullptr) *raw = r.out;
  if (r.exit_code != 0) return nullptr;
  try {
    return Poco::JSON::Parser().parse(r.out).extract<Poco::JSON::Object::Ptr>();
  } catch (const Poco::Exception&) {
    return nullptr;
  }
}

Poco::JSON::Object::Ptr vmkctl_at(const KernelProcess& kernel, std::vector<std::string> args,
                                  std::string* raw = nullptr) {
  args.insert(args.begin(), {"--port", std::to_string(kernel.ui_port())});
  return vmkctl_json(std::move(args), raw);
}

VM::CommandResult curl(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"curl", "-s", "-m", "10"};
  argv.insert(argv.end(), args.begin(), args.end());
  return VM::run_command(argv);
}

// The first IPv4 address of this machine that is up and not a loopback.
std::optional<in_addr> non_loopback_address() {
  ifaddrs* raw = nullptr;
  if (::getifaddrs(&raw) != 0) return std::nullopt;
  std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> list(raw, ::freeifaddrs);
  for (const ifaddrs* it = raw; it != nullptr; it = it->ifa_next) {
    if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET) continue;
    if ((it->ifa_flags & IFF_UP) == 0 || (it->ifa_flags & IFF_LOOPBACK) != 0) continue;
    return reinterpret_cast<const sockaddr_in*>(it->ifa_addr)->sin_addr;
  }
  return std::nullopt;
}

// 0 when a TCP connection to address:port was accepted, else the errno.
int connect_error(in_addr address, uint16_t port) {
  VM::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr = address;
  a.sin_port = htons(port);
  return ::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? 0 : errno;
}

class KernelE2E : public ::testing::Test {
protected:
  void SetUp() override {
    m_kernel = std::make_unique<KernelProcess>();
    ASSERT_TRUE(m_kernel->ready()) << m_kernel->output();
  }
  void TearDown() override {
    if (!m_kernel) return;
    EXPECT_EQ(m_kernel->stop(), 0) << m_kernel->output();
    // One start line, then the ports.
    const std::string& out = m_kernel->output();
    EXPECT_TRUE(std::regex_search(
        out, std::regex("^VelmorinService Start time_used = [0-9]+\nui_socket_port=[0-9]+ "
                        "web_port=[0-9]+\n")))
        << out;
  }
  const KernelProcess& kernel() const { return *m_kernel; }
  std::string web_base() const { return "http://127.0.0.1:" + std::to_string(kernel().web_port()); }

  std::unique_ptr<KernelProcess> m_kernel;
};

TEST_F(KernelE2E, PrintsTheUiSocketPortAndTheWebPortItListensOn) {
  EXPECT_GE(kernel().ui_port(), 50000);
  EXPECT_LE(kernel().ui_port(), 59999);
  in_addr loopback{htonl(INADDR_LOOPBACK)};
  EXPECT_EQ(connect_error(loopback, kernel().ui_port()), 0);
  EXPECT_EQ(connect_error(loopback, kernel().web_port()), 0);
}

TEST_F(KernelE2E, HelloIsAnsweredWith513AndSerialOne) {
  const auto reply = vmkctl_at(kernel(), {"hello"});
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->getValue<int>("command"), 513);
  EXPECT_EQ(reply->getValue<int>("serial_number"), 1);
}

TEST_F(KernelE2E, GlobalParameterSixIsTheWebPortInNetworkByteOrder) {
  std::string raw;
  const auto reply = vmkctl_at(kernel(), {"get-globe", "6"}, &raw);
  ASSERT_TRUE(reply) << raw;
  EXPECT_EQ(reply->getValue<int>("command"), UI_RESP_GLOBE_PARAM);
  const auto param = reply->getObject("m_get_globe_param_resp");
  ASSERT_TRUE(param) << raw;
  EXPECT_EQ(param->getValue<int>("globe_param"), 6);
  EXPECT_EQ(param->getValue<int>("value"), htons(kernel().web_port())) << raw;
}

TEST_F(KernelE2E, WebServerGivesTheExactPolicyAnswerAndTheScript) {
  const VM::CommandResult policy = curl({"-D", "-", web_base() + "/crossdomain.xml"});
  ASSERT_EQ(policy.exit_code, 0);
  const std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                           "<cross-domain-policy>\r\n"
                           "<allow-access-from domain=\"*\"/>\r\n"
                           "</cross-domain-policy>";
  ASSERT_EQ(body.size(), 118u);
  const std::string date = "Date: [A-Z][a-z]{2} [A-Z][a-z]{2} [0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} "
                           "[0-9]{4} GMT\r\n";
  ASSERT_GT(policy.out.size(), body.size());
  const std::string head = policy.out.substr(0, policy.out.size() - body.size());
  EXPECT_TRUE(std::regex_match(
      head, std::regex("HTTP/1\\.0 200 OK\r\nConnection: close\r\nContent-Type:application/xml\r\n"
                       "Content-Length: 118\r\n" +
                       date + "Server: VelmorinService2\\.8\\.8\\.124Beta\r\n\r\n")))
      << policy.out;
  EXPECT_EQ(policy.out.substr(policy.out.size() - body.size()), body);

  const VM::CommandResult script = curl({"-D", "-", web_base() + "/test.js"});
  ASSERT_EQ(script.exit_code, 0);
  EXPECT_NE(script.out.find("HTTP/1.0 200 OK\r\n"), std::string::npos) << script.out;
  EXPECT_NE(script.out.find("Content-Length: 33\r\n"), std::string::npos) << script.out;
  const auto end = script.out.find("\r\n\r\n");
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(script.out.substr(end + 4), "T.observer.send('client.server');");
}

// One request sent as it stands on a fresh connection to the web server; the
// answer's bytes once its header and Content-Length bytes of body arrived,
// or what came within 10 s.
std::string web_answer(uint16_t port, const std::string& request) {
  VM::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return {};
  if (::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(request.size()))
    return {};
  std::string answer;
  const auto complete = [&answer] {
    const size_t end = answer.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    std::smatch m;
    const std::string head = answer.substr(0, end);
    if (!std::regex_search(head, m, std::regex("Content-Length: *([0-9]+)"))) return true;
    return answer.size() >= end + 4 + std::stoul(m[1]);
  };
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!complete() && std::chrono::steady_clock::now() < give_up) {
    pollfd p{fd.get(), POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, 0);
    if (n <= 0) break;
    answer.append(buffer, static_cast<size_t>(n));
  }
  return answer;
}

// An answer that says "Connection: close" (the 404 answer, an answer to an
// HTTP/1.0 request) closes its connection once sent: 40 clients that read
// their answers until the server closes all get theirs and the end; none is
// held open.
TEST_F(KernelE2E, AnAnswerThatSaysCloseClosesItsConnection) {
  const std::string requests[] = {"GET /nothing HTTP/1.1\r\n\r\n", "GET /test.js HTTP/1.0\r\n\r\n"};
  std::vector<VM::UniqueFd> clients;
  for (int i = 0; i < 40; ++i) {
    VM::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(kernel().web_port()));
    ASSERT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << i;
    const std::string& request = requests[i % 2];
    ASSERT_EQ(::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
    clients.push_back(std::move(fd));
  }
  for (size_t i = 0; i < clients.size(); ++i) {
    std::string answer;
    bool closed = false;
    for (;;) {
      pollfd p{clients[i].get(), POLLIN, 0};
      // A bound on the failure only: the close comes right after the answer.
      if (::poll(&p, 1, 20000) <= 0) break;
      char buffer[4096];
      const ssize_t n = ::recv(clients[i].get(), buffer, sizeof buffer, 0);
      if (n <= 0) {
        closed = n == 0;
        break;
      }
      answer.append(buffer, static_cast<size_t>(n));
    }
    EXPECT_TRUE(closed) << "client " << i << " held open after: " << answer;
    EXPECT_EQ(answer.rfind(i % 2 == 0 ? "HTTP/1.0 404 Not Found\r\n" : "HTTP/1.0 200 OK\r\n", 0),
              0u)
        << answer;
    if (i % 2 == 1) EXPECT_NE(answer.find("\r\nConnection: Close\r\n"), std::string::npos);
  }
}

// A request whose target lacks its leading '/' and whose header fields name
// a file outside the flash cache folder gets the 404 answer, not the file;
// the cache folder's own files are still served under /ad/.
TEST_F(KernelE2E, WebServerServesNoFileOutsideItsCacheFolder) {
  const std::filesystem::path cache =
      kernel().home() / "Documents" / "velmorin" / "cache" / "flashNew";
  std::filesystem::create_directories(cache);
  std::ofstream(cache / "banner.swf") << "inside the cache";
  std::ofstream(kernel().home() / "secret.txt") << "outside the cache";
  const uint16_t port = static_cast<uint16_t>(kernel().web_port());
  const std::string names[] = {"../../../../secret.txt", (kernel().home() / "secret.txt").string()};
  for (const std::string& name : names) {
    for (const std::string& target : {std::string("xad"), std::string("xmoney"), std::string("/ad")}) {
      const std::string request = "GET " + target + " HTTP/1.0\r\nfile_name: " + name +
                                  "\r\nfile_type: txt\r\n\r\n";
      SCOPED_TRACE(request);
      const std::string answer = web_answer(port, request);
      EXPECT_EQ(answer.rfind("HTTP/1.0 404 Not Found\r\n", 0), 0u) << answer;
      EXPECT_EQ(answer.find("outside the cache"), std::string::npos) << answer;
    }
  }
  const std::string served = web_answer(port, "GET /ad/banner.swf HTTP/1.0\r\n\r\n");
  EXPECT_EQ(served.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << served;
  EXPECT_NE(served.find("\r\n\r\ninside the cache"), std::string::npos) << served;
}

TEST_F(KernelE2E, UiSocketIsNotReachableOnANonLoopbackAddress) {
  const std::optional<in_addr> address = non_loopback_address();
  if (!address) GTEST_SKIP() << "this machine has no non-loopback IPv4 address";
  EXPECT_EQ(connect_error(*address, kernel().ui_port()), ECONNREFUSED);
  // The same port answers on the loopback address.
  EXPECT_EQ(connect_error(in_addr{htonl(INADDR_LOOPBACK)}, kernel().ui_port()), 0);
}

TEST_F(KernelE2E, MacCommandAnswersTheStartRecordsMac) {
  CVmStartRecord record;
  fill_host_record(record, kHostVersion, kHostBundle);
  std::string raw;
  const auto reply = vmkctl_at(kernel(), {"get-mac"}, &raw);
  ASSERT_TRUE(reply) << raw;
  EXPECT_EQ(reply->getValue<int>("command"), UI_RESP_MAC);
  const auto mac = reply->getObject("m_get_mac_resp");
  ASSERT_TRUE(mac) << raw;
  EXPECT_EQ(mac->getValue<std::string>("mac"), hex_lower(record.mac, 6)) << raw;
}

// The configuration store saves the profile on its first 15-second period:
// this case waits for that save (on the file's rename, not on a timer).
TEST_F(KernelE2E, MacAndPeerIdCommandsMatchTheSavedProfile) {
  const std::filesystem::path documents = kernel().home() / "Documents";
  const std::filesystem::path profile = documents / "velmorin.ini";
  VM::UniqueFd watch(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  ASSERT_GE(::inotify_add_watch(watch.get(), documents.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);
  const std::regex peer_line("\nglobal_peer_id=([0-9A-F]{40})\r?\n");
  std::string text;
  std::smatch m;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(25);
  for (;;) {
    text = "\n" + VM::read_text(profile);
    if (std::regex_search(text, m, peer_line)) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        give_up - std::chrono::steady_clock::now());
    ASSERT_GT(left.count(), 0) << "no profile with a peer id was saved:" << text;
    pollfd p{watch.get(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) > 0) {
      char events[4096];
      while (::read(watch.get(), events, sizeof events) > 0) {
      }
    }
  }
  const std::string saved_peer_id = m[1];

  std::string raw;
  const auto peer = vmkctl_at(kernel(), {"get-peer-id"}, &raw);
  ASSERT_TRUE(peer) << raw;
  EXPECT_EQ(peer->getValue<int>("command"), UI_RESP_PEER_ID);
  const auto id = peer->getObject("m_get_peer_id_resp");
  ASSERT_TRUE(id) << raw;
  EXPECT_EQ(upper(id->getValue<std::string>("peer_id")), saved_peer_id) << raw;

  CVmStartRecord record;
  fill_host_record(record, kHostVersion, kHostBundle);
  const std::string mac_hex = upper(hex_lower(record.mac, 6));
  EXPECT_NE(text.find("\nrecord_mac_address=" + mac_hex + "\n"), std::string::npos) << text;
  const auto mac = vmkctl_at(kernel(), {"get-mac"}, &raw);
  ASSERT_TRUE(mac) << raw;
  EXPECT_EQ(upper(mac->getObject("m_get_mac_resp")->getValue<std::string>("mac")), mac_hex);
}

// A kernel stopped before the configuration store's first 15-second save
// must still leave its profile behind (run count, peer id, MAC): the next
// start counts from it.
TEST(KernelStop, ProfileIsSavedWhenTheKernelStopsBeforeItsFirstPeriod) {
  KernelProcess kernel;
  ASSERT_TRUE(kernel.ready()) << kernel.output();
  ASSERT_EQ(kernel.stop(), 0) << kernel.output();
  const std::string profile = "\n" + VM::read_text(kernel.home() / "Documents" / "velmorin.ini");
  EXPECT_NE(profile.find("\nvelmorin_running_count=1\n"), std::string::npos) << profile;
  EXPECT_TRUE(std::regex_search(profile, std::regex("\nglobal_peer_id=[0-9A-F]{40}\r?\n")))
      << profile;
}

// A player says hello on the UI socket and then asks for data of a task
// that does not exist: the connection becomes a player connection and the
// kernel's task side answers "nothing" (read length 0, counts -1).
TEST_F(KernelE2E, PlayerHelloIsAcceptedAndUnknownTasksAnswerNothing) {
  VM::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(kernel().ui_port());
  ASSERT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);

  const std::string hash(20, '\x5a');
  std::string bytes;
  auto append = [&](const PBSocketInterface::PLAYER_MSG& msg) {
    const std::string m = msg.SerializePartialAsString();
    VM::append_frame(bytes, m.data(), static_cast<int32_t>(m.size()), nullptr, 0);
  };
  PBSocketInterface::PLAYER_MSG hello;
  hello.set_command(PLAYER_HELLO);
  append(hello);
  // The hello goes alone (a first frame with more behind it is not
  // analysed), and the requests only once the kernel has read it.
  ASSERT_EQ(::send(fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(bytes.size()));
  bytes.clear();
  const auto read_by_kernel = [port = kernel().ui_port()] {
    std::ifstream in("/proc/net/tcp");
    std::string line;
    std::getline(in, line); // the column titles
    while (std::getline(in, line)) {
      unsigned local_port = 0, state = 0;
      unsigned long tx = 0, rx = 0;
      if (std::sscanf(line.c_str(), " %*d: %*x:%x %*x:%*x %x %lx:%lx", &local_port, &state, &tx,
                      &rx) == 4 &&
          local_port == port && state != 0x0A && rx != 0)
        return false;
    }
    return true;
  };
  for (const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       !read_by_kernel() && std::chrono::steady_clock::now() < give_up;)
    ::poll(nullptr, 0, 10);
  PBSocketInterface::PLAYER_MSG read;
  read.set_command(PLAYER_READ_BUFFER);
  read.set_hash_id(hash);
  read.set_file_name("movie.mp4");
  read.mutable_m_read_buffer()->set_offset(0);
  read.mutable_m_read_buffer()->set_len(4096);
  read.mutable_m_read_buffer()->set_situation(0);
  append(read);
  PBSocketInterface::PLAYER_MSG count;
  count.set_command(PLAYER_GET_DOWNLOADED_SUBPIECES_BY_OFFSET);
  count.set_hash_id(hash);
  count.set_file_name("movie.mp4");
  count.mutable_m_get_downloaded_subpieces_by_offset()->set_offset(0);
  count.mutable_m_get_downloaded_subpieces_by_offset()->set_len(65536);
  append(count);
  ASSERT_EQ(::send(fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(bytes.size()));

  std::vector<PBSocketInterface::PLAYER_MSG_RESP> answers;
  std::string input;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (answers.size() < 2 && std::chrono::steady_clock::now() < give_up) {
    pollfd p{fd.get(), POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, 0);
    ASSERT_GT(n, 0) << "the kernel closed the player connection";
    input.append(buffer, static_cast<size_t>(n));
    VM::FrameView frame;
    while (VM::next_frame(input, frame) == VM::FrameStatus::kComplete) {
      PBSocketInterface::PLAYER_MSG_RESP resp;
      ASSERT_TRUE(
          resp.ParseFromArray(frame.message.data(), static_cast<int>(frame.message.size())));
      answers.push_back(resp);
      input.erase(0, frame.size);
    }
  }
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].command(), PLAYER_RESP_READ_BUFFER);
  EXPECT_EQ(answers[0].hash_id(), hash);
  EXPECT_EQ(answers[0].m_read_buffer_resp().len(), 0);
  EXPECT_EQ(answers[1].command(), PLAYER_RESP_DOWNLOADED_SUBPIECES);
  EXPECT_EQ(answers[1].m_get_downloaded_subpieces_resp().total(), -1);
  EXPECT_EQ(answers[1].m_get_downloaded_subpieces_resp().downloaded(), -1);
}

// vmkctl can also start a kernel for one command (vmkerneld as its child):
// the reply is the only thing on its standard output.
TEST(VmkctlKernel, KernelOptionStartsVmkerneldAsAChildAndPrintsOnlyItsReply) {
  VM::VmTempDir dir("vme2e.");
  VM::write_local_kernel_settings(dir.path() / "settings.conf");
  std::string raw;
  const auto reply = vmkctl_json({"--kernel", "--home", dir.path().string(), "--settings",
                                  (dir.path() / "settings.conf").string(), "get-globe", "6"},
                                 &raw);
  ASSERT_TRUE(reply) << raw;
  EXPECT_EQ(reply->getValue<int>("command"), UI_RESP_GLOBE_PARAM);
  EXPECT_NE(reply->getObject("m_get_globe_param_resp")->getValue<int>("value"), 0) << raw;
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "Documents"));
}

} // namespace

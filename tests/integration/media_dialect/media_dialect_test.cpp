// The kernel's TCP transmit with its media-server codec (CVmP2mProtocol)
// against vmtestbed's media-server stand-in, a real process: handshake,
// bitfield, metafile and every piece of a film made by mkfilm, byte-equal to
// the source and to the metafile's piece hashes; faults that cut or spoil a
// piece; the locator's answers; and the mask table pinned by the vectors
// vmtestbed checks too. The reactor passes are driven by the test on the
// manual clock; the stand-in answers in real time, so waits are bounded
// pass loops that end as soon as the bytes are there.

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/SHA1Engine.h>
#include <Poco/StreamCopier.h>

#include "VM/VmTorrentParser.h"
#include "kernel/Protocol/CVmP2mProtocol.h"
#include "kernel/Protocol/vmp_handshake.h"
#include "foundation/VmClock.h"
#include "kernel/common/VmPeerId.h"
#include "kernel/netasio/CVmPocoTcpHandler.h"
#include "kernel/netasio/CVmSocketReactor.h"
#include "kernel/netasio/CVpPerIOPkt.h"
#include "testbed/support/VmTempDir.h"
#include "testbed/support/VmTestbed.h"
#include "vm_test_dirs.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kPiece = 262144;
constexpr uint32_t kSub = 16384;

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

Bytes hex_bytes(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::unique_ptr<CVpPerIOPkt> unit(int32_t type, Bytes payload = {}, std::vector<uint32_t> words = {}) {
  auto u = std::make_unique<CVpPerIOPkt>();
  u->node.type = type;
  for (size_t i = 0; i < words.size(); ++i)
    u->node.set_w(i, words[i]);
  if (!payload.empty()) u->node.set_payload(std::move(payload));
  return u;
}

TEST(MediaDialectVectors, KernelCodecMasksAsTheStandIn) {
  Poco::JSON::Parser parser;
  const auto doc = parser.parse(read_text(std::string(VM_SOURCE_DIR) +
                                          "/testbed/vmtestbed/fixtures/media/mask_vectors.json"))
                       .extract<Poco::JSON::Object::Ptr>();
  const auto headers = doc->getArray("headers");
  ASSERT_GE(headers->size(), 8u);
  for (size_t i = 0; i < headers->size(); ++i) {
    const auto v = headers->getObject(static_cast<unsigned>(i));
    CVmP2mProtocol::Header h;
    h.total = v->getValue<uint32_t>("total");
    h.code = static_cast<uint16_t>(v->getValue<uint32_t>("code"));
    h.r = static_cast<uint16_t>(v->getValue<uint32_t>("r"));
    h.seq = static_cast<uint16_t>(v->getValue<uint32_t>("seq"));
    uint8_t wire[14];
    CVmP2mProtocol::mask_header(h, v->getValue<uint32_t>("rnd"), VM::kDefaultMediaServerMask, wire);
    EXPECT_EQ(hex_bytes(v->getValue<std::string>("wire")), Bytes(wire, wire + 14)) << "vector " << i;
    CVmP2mProtocol::Header back;
    EXPECT_TRUE(CVmP2mProtocol::unmask_header(wire, VM::kDefaultMediaServerMask, back));
    EXPECT_EQ(std::make_tuple(h.total, h.code, h.r, h.seq), std::make_tuple(back.total, back.code, back.r, back.seq));
  }
}

class MediaDialectRoad : public ::testing::Test {
protected:
  MediaDialectRoad() : m_scoped(m_clock), m_dir("media_dialect.") {
    // Three whole pieces and a short one.
    std::mt19937 rng(42);
    m_source.resize(3 * kPiece + 12345);
    for (auto& b : m_source)
      b = static_cast<uint8_t>(rng());
    const auto path = m_dir.path() / "source.bin";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(m_source.data()),
                                                static_cast<std::streamsize>(m_source.size()));
    m_hash_hex = m_tb.make_film(path, "film.mp4");
    m_hash = hex_bytes(m_hash_hex);
  }
  ~MediaDialectRoad() override { CVmSocketReactor::stop(); }

  // Reactor passes until `done` holds; the deadline is real time because the
  // other end is a process of its own, and generous because it may be slow.
  bool pass_until(const std::function<bool()>& done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < give_up) {
      if (done()) return true;
      CVmSocketReactor::instance()->run_pass(10);
    }
    return done();
  }

  std::shared_ptr<CVmPerHandlePkt> connect() {
    auto client = create_tcp_handler(std::make_unique<CVmP2mProtocol>(), CVmTcpTransmit::Mode::kFramed);
    auto u = std::make_unique<CVpPerIOPkt>();
    u->operation = CVpPerIOPkt::kConnect;
    u->address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    u->address.sin_port = htons(static_cast<uint16_t>(m_port != 0 ? m_port : m_tb.media_dialect_port()));
    EXPECT_EQ(client->build_active_session(std::move(u)), 0);
    EXPECT_TRUE(pass_until([&] { return client->status() == CVmPerHandlePkt::kUsable; }));
    return client;
  }

  void send(CVmPerHandlePkt& c, std::unique_ptr<CVpPerIOPkt> u) {
    c.send_pkt(std::move(u));
    c.execute();
  }

  // Receives until `n` units have arrived or the connection failed.
  std::vector<std::unique_ptr<CVpPerIOPkt>> receive(CVmPerHandlePkt& c, size_t n) {
    std::vector<std::unique_ptr<CVpPerIOPkt>> got;
    pass_until([&] {
      CVmPerHandlePkt::Units units;
      c.recv_pkt(units);
      for (auto& u : units)
        got.push_back(std::move(u));
      return got.size() >= n || c.status() == CVmPerHandlePkt::kFailed;
    });
    return got;
  }

  // Handshake as the kernel's peer sends it; checks the stand-in's answer.
  std::shared_ptr<CVmPerHandlePkt> open_film() {
    auto c = connect();
    peer_id_t id;
    id.set_version(12).update_checksum();
    vmp_handshake hs;
    hs.build(m_hash.data(), 20, id.data(), 20, false, 0, 0, 7, vmp_handshake::kClientVersion);
    send(*c, unit(9, Bytes(hs.data(), hs.data() + hs.size())));
    auto got = receive(*c, 3);
    EXPECT_EQ(got.size(), 3u);
    if (got.size() < 3) return c;
    EXPECT_EQ(got[0]->node.type, 9);
    const Bytes& record = got[0]->node.payload();
    EXPECT_EQ(Bytes(record.begin() + 28, record.begin() + 48), m_hash);
    EXPECT_TRUE(peer_id_t(record.data() + 48, 20).flag5()) << "the answer carries the media-server mark";
    EXPECT_EQ(got[1]->node.type, 5);
    EXPECT_EQ(got[1]->node.payload(), Bytes({0xF0}));
    EXPECT_EQ(got[2]->node.type, 1);
    return c;
  }

  // Asks every sub-piece of `piece`; answers the bytes that arrived in order.
  Bytes fetch_piece(CVmPerHandlePkt& c, uint32_t piece) {
    const uint32_t size = std::min<uint32_t>(kPiece, static_cast<uint32_t>(m_source.size() - piece * kPiece));
    size_t count = 0;
    for (uint32_t off = 0; off < size; off += kSub, ++count)
      send(c, unit(6, {}, {piece, off, std::min(kSub, size - off)}));
    Bytes data(size);
    size_t filled = 0;
    for (auto& u : receive(c, count)) {
      EXPECT_EQ(u->node.type, 7);
      EXPECT_EQ(u->node.w(0), piece);
      const Bytes& p = u->node.payload();
      if (u->node.w(1) + p.size() <= size) std::copy(p.begin(), p.end(), data.begin() + u->node.w(1));
      filled += p.size();
    }
    EXPECT_EQ(filled, size);
    return data;
  }

  Bytes source_piece(uint32_t piece) const {
    const size_t begin = size_t{piece} * kPiece;
    return Bytes(m_source.begin() + begin, m_source.begin() + std::min(m_source.size(), begin + kPiece));
  }

  static Bytes sha1(const Bytes& data) {
    Poco::SHA1Engine engine;
    engine.update(data.data(), static_cast<unsigned>(data.size()));
    const auto& d = engine.digest();
    return Bytes(d.begin(), d.end());
  }

  VM::ManualClock m_clock{VM::ManualClock::Mode::kAutoAdvance};
  VM::ScopedClock m_scoped;
  VM::VmTempDir m_dir;
  VM::VmTestbed m_tb;
  Bytes m_source;
  std::string m_hash_hex;
  Bytes m_hash;
  int m_port = 0; // the media server spoken to; 0: the dialect's own
};

TEST_F(MediaDialectRoad, MetafileAndEveryPieceByteEqualToTheSource) {
  auto c = open_film();

  send(*c, unit(202, m_hash));
  auto meta = receive(*c, 1);
  ASSERT_EQ(meta.size(), 1u);
  ASSERT_EQ(meta[0]->node.type, 203);
  EXPECT_EQ(meta[0]->node.w(0), 0u);
  const Bytes& file = meta[0]->node.payload();
  VM::torrent_file tf(file.data(), static_cast<int32_t>(file.size()));
  ASSERT_TRUE(tf.is_valid()) << tf.last_err();
  EXPECT_EQ(Bytes(tf.m_info_hash.begin(), tf.m_info_hash.end()), m_hash);
  EXPECT_EQ(tf.m_piece_length, int64_t{kPiece});
  ASSERT_EQ(tf.m_files.size(), 1u);
  EXPECT_EQ(tf.m_files[0], std::make_pair(std::wstring(L"film.mp4"), static_cast<int64_t>(m_source.size())));
  ASSERT_EQ(tf.m_piece_count, 4u);

  send(*c, unit(2)); // interested
  auto unchoke = receive(*c, 1);
  ASSERT_EQ(unchoke.size(), 1u);
  EXPECT_EQ(unchoke[0]->node.type, 1);

  Bytes all;
  for (uint32_t piece = 0; piece < 4; ++piece) {
    const Bytes data = fetch_piece(*c, piece);
    EXPECT_EQ(sha1(data), Bytes(tf.m_piece_hashes[piece].begin(), tf.m_piece_hashes[piece].end())) << piece;
    all.insert(all.end(), data.begin(), data.end());
  }
  EXPECT_EQ(all, m_source);

  // A metafile asked for a hash the stand-in holds no film of: code 1, no data.
  send(*c, unit(202, Bytes(20, 0x11)));
  auto none = receive(*c, 1);
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0]->node.type, 203);
  EXPECT_NE(none[0]->node.w(0), 0u);
  EXPECT_TRUE(none[0]->node.payload().empty());

  EXPECT_FALSE(m_tb.wait_received("media_dialect", "request\t" + m_hash_hex + "\t3\t0\t12345").empty());
  EXPECT_FALSE(m_tb.wait_received("media_dialect", "meta_request\t" + m_hash_hex).empty());
  c->close();
}

// The HTTP media server's port, which the locator names by an "http" URL,
// speaks the dialect to the kernel's codec as well: handshake, metafile and
// pieces byte-equal to the source.
TEST_F(MediaDialectRoad, TheHttpMediaServersPortSpeaksTheDialectToo) {
  m_port = m_tb.media_server_port();
  auto c = open_film();
  send(*c, unit(202, m_hash));
  auto meta = receive(*c, 1);
  ASSERT_EQ(meta.size(), 1u);
  ASSERT_EQ(meta[0]->node.type, 203);
  EXPECT_EQ(meta[0]->node.w(0), 0u);
  for (uint32_t piece = 0; piece < 4; ++piece) EXPECT_EQ(fetch_piece(*c, piece), source_piece(piece)) << piece;
  EXPECT_FALSE(m_tb.wait_received("media", "\tdialect\t-").empty());
  c->close();
}

TEST_F(MediaDialectRoad, CutAndWrongPiecesAreSeenByTheKernelSide) {
  // Cut after 1000 bytes of the second sub-piece of piece 1, once.
  m_tb.set_fault({"/play/" + m_hash_hex + "/piece/1/16384", VM::FaultKind::kDrop, 1000, "media_dialect", 1});
  auto c = open_film();
  send(*c, unit(6, {}, {1, 0, kSub}));
  send(*c, unit(6, {}, {1, kSub, kSub}));
  auto got = receive(*c, 3);
  ASSERT_EQ(got.size(), 1u) << "only the whole first sub-piece arrives";
  EXPECT_EQ(got[0]->node.w(1), 0u);
  EXPECT_EQ(c->status(), CVmPerHandlePkt::kFailed);
  c->close();
  EXPECT_FALSE(m_tb.wait_received("media_dialect", "closed\tdrop").empty());

  // The rule is spent: a new connection gets the piece whole. A wrong piece
  // arrives whole too, but fails its hash.
  m_tb.set_fault({"/play/" + m_hash_hex + "/piece/2/", VM::FaultKind::kMalformed, 0, "media_dialect"});
  c = open_film();
  EXPECT_EQ(fetch_piece(*c, 1), source_piece(1));
  const Bytes wrong = fetch_piece(*c, 2);
  EXPECT_EQ(wrong.size(), kPiece);
  EXPECT_NE(sha1(wrong), sha1(source_piece(2)));
  c->close();
}

std::string get(int port, const std::string& path) {
  Poco::Net::HTTPClientSession session("127.0.0.1", static_cast<Poco::UInt16>(port));
  session.setTimeout(Poco::Timespan(30, 0));
  Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, path, Poco::Net::HTTPMessage::HTTP_1_1);
  session.sendRequest(request);
  Poco::Net::HTTPResponse response;
  std::string body;
  Poco::StreamCopier::copyToString(session.receiveResponse(response), body);
  return body;
}

std::vector<std::string> locator_urls(const VM::VmTestbed& tb, const std::string& hash_hex) {
  std::string upper = hash_hex;
  for (auto& ch : upper)
    ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  Poco::JSON::Parser parser;
  const auto answer =
      parser.parse(get(tb.media_server_port(), "/query/v1/mp4/" + upper + ".json")).extract<Poco::JSON::Object::Ptr>();
  std::vector<std::string> urls;
  if (answer->getValue<std::string>("return") != "succ") return urls;
  for (const auto& u : *answer->getArray("playlist")->getObject(0)->getArray("urls"))
    urls.push_back(u.toString());
  return urls;
}

TEST_F(MediaDialectRoad, LocatorNamesBothServersAndTheMetafileIsServedOverHttp) {
  const std::string http = "http://127.0.0.1:" + std::to_string(m_tb.media_server_port()) + "/play/" + m_hash_hex;
  const std::string tcp = "tcp://127.0.0.1:" + std::to_string(m_tb.media_dialect_port()) + "/play/" + m_hash_hex;
  EXPECT_EQ(locator_urls(m_tb, m_hash_hex), (std::vector<std::string>{http, tcp}));
  m_tb.set_locator_mode(VM::LocatorMode::kHttp);
  EXPECT_EQ(locator_urls(m_tb, m_hash_hex), (std::vector<std::string>{http}));
  m_tb.set_locator_mode(VM::LocatorMode::kDialect);
  EXPECT_EQ(locator_urls(m_tb, m_hash_hex), (std::vector<std::string>{tcp}));

  const std::string live(40, 'c');
  std::filesystem::create_directories(m_tb.media_dir() / "livestream" / live);
  EXPECT_EQ(locator_urls(m_tb, live),
            (std::vector<std::string>{"http://127.0.0.1:" + std::to_string(m_tb.media_server_port()) +
                                      "/livestream/" + live}));
  EXPECT_TRUE(locator_urls(m_tb, std::string(40, 'd')).empty());

  // The metafile over HTTP is the one the dialect serves, and it names the film.
  const std::string file = get(m_tb.media_server_port(), "/play/" + m_hash_hex + "/" + m_hash_hex + ".vmp");
  VM::torrent_file tf(reinterpret_cast<const uint8_t*>(file.data()), static_cast<int32_t>(file.size()));
  ASSERT_TRUE(tf.is_valid());
  EXPECT_EQ(Bytes(tf.m_info_hash.begin(), tf.m_info_hash.end()), m_hash);
}

} // namespace

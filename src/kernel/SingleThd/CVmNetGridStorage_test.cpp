// A net grid over a real storage task: a virtual task with a metafile in a
// temporary home, the file thread's passes run by the test, sub-pieces
// handed to the grid by a fake peer. Pieces delivered out of order complete
// and pass their check; a corrupt piece fails, is opened again in the piece
// map and completes once delivered intact.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "VM/VmTorrentParser.h"
#include "foundation/VmClock.h"
#include "foundation/VmUtf.h"
#include "kernel/CVmAsyHost.h"
#include "kernel/Peer/CVmBitArray.h"
#include "kernel/Protocol/CVmNode.h"
#include "kernel/SingleThd/CVmNetGrid.h"
#include "kernel/SingleThd/CVmPeersPool.h"
#include "kernel/SingleThd/VmConnectPost.h"
#include "kernel/SingleThd/VmFakePeer_test.h"
#include "kernel/Task/CVmTaskContainer.h"
#include "kernel/Task/CVmTaskStatisticInfo.h"
#include "kernel/Task/CVmVirtualTask.h"
#include "kernel/Task/VmTaskEntry.h"
#include "kernel/Task/VmTaskUrl.h"
#include "kernel/common/CVmSha1Engine.h"
#include "kernel/fcb/CVmFileThread.h"
#include "kernel/fcb/VmFileSystem.h"
#include "plugin/Dump/ScopedTempHome.h"

namespace {

constexpr uint64_t kNetGridStoragePiece = 262144;
constexpr uint32_t kNetGridStorageSub = 16384;
constexpr uint64_t kSize = 5 * kNetGridStoragePiece + 12345; // six pieces, the last one short

std::string bstr(const std::string& s) { return std::to_string(s.size()) + ":" + s; }

std::string make_metafile(const std::string& name, const std::string& data) {
  std::string pieces;
  for (size_t at = 0; at < data.size(); at += kNetGridStoragePiece) {
    CVmSha1Engine sha;
    sha.update(data.data() + at, std::min<size_t>(kNetGridStoragePiece, data.size() - at));
    char digest[20];
    sha.digest_to(digest, 20);
    pieces.append(digest, 20);
  }
  std::string info = "d" + bstr("length") + "i" + std::to_string(data.size()) + "e" + bstr("name") + bstr(name) +
                     bstr("piece length") + "i262144e" + bstr("pieces") + bstr(pieces) + "e";
  return "d" + bstr("announce") + bstr("http://127.0.0.1/announce") + bstr("info") + info + "e";
}

class GridOverStorage : public ::testing::Test {
protected:
  void SetUp() override {
    std::filesystem::create_directories(m_home.path("velmorin/control"));
    std::filesystem::create_directories(m_home.path("media"));
    std::mt19937 random(7);
    m_data.resize(kSize);
    for (char& c : m_data) c = static_cast<char>(random());
    CVmNetGrid::install();
    CVmTaskContainer::instance().reset_for_tests();
    file_system_destroy_all();
    ASSERT_EQ(task_container_load_tasks(string_to_wstring(m_home.path("velmorin/control")) + L"/"), 0);

    const std::string metafile = make_metafile("movie.mp4", m_data);
    VM::torrent_file parsed(reinterpret_cast<const uint8_t*>(metafile.data()),
                            static_cast<int32_t>(metafile.size()));
    ASSERT_TRUE(parsed.is_valid());
    m_hash = VM::peer(parsed.m_info_hash.data(), 20);
    const std::wstring url = L"vmp://" + m_hash.to_hex_wide() + L"|vt=0|m=M2|sz=" + std::to_wstring(kSize) +
                             L"|crt=0|torrent=http://127.0.0.1/seed/movie.vmp|mn=movie";
    url_def::CVmTaskParam p;
    parse_task_param(url, p);
    auto& container = CVmTaskContainer::instance();
    ASSERT_EQ(container.create_virtual_task(p, url, string_to_wstring(m_home.path("media")) + L"/", 0, 0, 0), 0);
    m_task = std::dynamic_pointer_cast<CVmVirtualTask>(container.find_task_shared(m_hash));
    ASSERT_TRUE(m_task);
    ASSERT_EQ(m_task->start(1281), 0);
    std::wstring path = m_task->get_seed_file_name();
    ASSERT_EQ(m_task->on_vmp_file(path, metafile.data(), static_cast<int32_t>(metafile.size()), 5,
                                  L"http://127.0.0.1/seed/movie.vmp", 0),
              0);
    m_grid = dynamic_cast<CVmNetGrid*>(m_task->get_peers());
    ASSERT_NE(m_grid, nullptr);
    m_peer.name = "peer";
  }
  void TearDown() override {
    m_task.reset();
    CVmTaskContainer::instance().reset_for_tests();
    file_system_destroy_all();
    CVmNetGrid::uninstall();
    // The host resolver the task's start set going sleeps on the kernel
    // clock, which is this fixture's and goes with it.
    CVmAsyHost::destroy_instance();
  }

  uint32_t piece_length(uint32_t piece) const {
    return static_cast<uint32_t>(
        std::min<uint64_t>(kNetGridStoragePiece, kSize - piece * kNetGridStoragePiece));
  }
  // Hands a piece's sub-pieces to the grid, last first; `corrupt` flips one
  // byte of the middle sub-piece.
  void deliver(uint32_t piece, bool corrupt = false) { deliver_subs(piece, 0, 99, corrupt); }
  // Sub-pieces [first, end) of the piece, last first.
  void deliver_subs(uint32_t piece, uint32_t first, uint32_t end, bool corrupt = false) {
    m_grid->get_piece()->add_piece(piece, kSize);
    const uint32_t length = piece_length(piece);
    const uint32_t subs = (length + kNetGridStorageSub - 1) / kNetGridStorageSub;
    for (uint32_t i = std::min(subs, end); i-- > first;) {
      const uint32_t offset = i * kNetGridStorageSub;
      std::string bytes = m_data.substr(piece * kNetGridStoragePiece + offset,
                                        std::min(kNetGridStorageSub, length - offset));
      if (corrupt && i == subs / 2) bytes[5] = static_cast<char>(bytes[5] ^ 0x5A);
      ASSERT_GE(m_grid->write_subpiece(m_peer, reinterpret_cast<const uint8_t*>(bytes.data()), piece, offset,
                                       static_cast<uint32_t>(bytes.size())),
                0)
          << piece << " " << offset;
    }
  }
  // Storage checks and stores what was written; the grid's dispatch pass
  // hands the results to the task.
  void pass() {
    FileSystem::CVmFileThread::run_pass();
    FileSystem::CVmFileThread::run_pass();
    m_grid->dispatch(task::task_status());
    m_clock.advance(1000);
  }
  std::string bits() { return m_task->copy_bitfield().to_string(); }
  // Sub-pieces [first, end) of a piece from `peer`, last first; `corrupt`
  // spoils every one of them.
  void deliver_from(FakePeer& peer, uint32_t piece, uint32_t first, uint32_t end, bool corrupt) {
    m_grid->get_piece()->add_piece(piece, kSize);
    for (uint32_t i = end; i-- > first;) {
      std::string bytes =
          m_data.substr(piece * kNetGridStoragePiece + i * kNetGridStorageSub, kNetGridStorageSub);
      if (corrupt) bytes[9] = static_cast<char>(bytes[9] ^ 0x21);
      m_grid->write_subpiece(peer, reinterpret_cast<const uint8_t*>(bytes.data()), piece,
                             i * kNetGridStorageSub, kNetGridStorageSub);
    }
  }

  VM::ManualClock m_clock{VM::ManualClock::Mode::kAutoAdvance};
  VM::ScopedClock m_scoped_clock{m_clock};
  ScopedTempHome m_home;
  std::string m_data;
  VM::peer m_hash;
  std::shared_ptr<CVmVirtualTask> m_task;
  CVmNetGrid* m_grid = nullptr;
  FakePeer m_peer;
};

} // namespace

TEST_F(GridOverStorage, PiecesDeliveredOutOfOrderCompleteAndPassTheirCheck) {
  EXPECT_EQ("000000", bits());
  deliver(5); // the short last piece
  deliver(2);
  pass();
  EXPECT_EQ("001001", bits());
  EXPECT_TRUE(m_grid->get_piece()->pieces().empty()); // handed to the task
  // A sub-piece of a piece already finished, or never asked for, is not
  // written again.
  EXPECT_EQ(1, m_grid->write_subpiece(m_peer, reinterpret_cast<const uint8_t*>(m_data.data()), 2, 0,
                                      kNetGridStorageSub));
  for (uint32_t piece : {4u, 0u, 3u, 1u}) deliver(piece);
  pass();
  EXPECT_EQ("111111", bits());
  m_task->on_timer();
  EXPECT_EQ(1000u, m_task->get_download_progress());
  std::string read(70000, '\0');
  ASSERT_EQ(0, task_read_data(m_hash, 0, L"movie.mp4", 3 * kNetGridStoragePiece - 100, 70000,
                              read.data()));
  EXPECT_EQ(m_data.substr(3 * kNetGridStoragePiece - 100, 70000), read);
}

TEST_F(GridOverStorage, ACorruptPieceFailsAndIsFetchedAgain) {
  deliver(1, true);
  deliver(0);
  pass();
  EXPECT_EQ("100000", bits());
  // The failed piece stays in the piece map with every sub-piece open again.
  auto* map = dynamic_cast<CVmBitArray*>(m_grid->get_piece());
  ASSERT_NE(map, nullptr);
  ASSERT_NE(map->find(1), nullptr);
  EXPECT_TRUE(map->is_piece_untouched(1));
  EXPECT_FALSE(map->is_subpiece_done(1, 0));
  // Its new sub-pieces, arriving over several passes, are kept.
  deliver_subs(1, 8, 16);
  pass();
  EXPECT_EQ(8, map->count_in_range(1, 2));
  deliver_subs(1, 0, 8);
  pass();
  EXPECT_EQ("110000", bits());
  EXPECT_EQ(nullptr, map->find(1));
}

TEST_F(GridOverStorage, SubPiecesAreClassifiedByOffsetPieceAndPeer) {
  FakePeer live;
  live.live = true;
  struct Case {
    IVmPeer* peer;
    uint32_t piece;
    uint32_t offset;
    int32_t kind;
  };
  const Case cases[] = {
      {&m_peer, 6, 0, CVmNetGrid::kKindData},     // n = 6 pieces
      {&m_peer, 7, 0, CVmNetGrid::kKindHead},     // n + 1
      {&m_peer, 1006, 0, CVmNetGrid::kKindHead},  // n + 1000
      {&m_peer, 1007, 0, CVmNetGrid::kKindData},  // n + 1001
      {&m_peer, 0, 799999, CVmNetGrid::kKindData},
      {&m_peer, 0, 800000, CVmNetGrid::kKindMetafile},
      {&m_peer, 7, 999999, CVmNetGrid::kKindMetafile},
      {&m_peer, 0, 1000000, CVmNetGrid::kKindDescription},
      {&live, 0, 1000000, CVmNetGrid::kKindData},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.kind, m_grid->classify_subpiece(*c.peer, c.piece, c.offset)) << c.piece << " " << c.offset;
  }
  // Without a task every sub-piece belongs to a small file.
  CVmNetGrid bare(nullptr);
  EXPECT_EQ(VM::peer(), bare.get_pairid());
  EXPECT_EQ(CVmNetGrid::kKindMetafile, bare.classify_subpiece(m_peer, 3, 0));
  EXPECT_EQ(CVmNetGrid::kKindDescription, bare.classify_subpiece(m_peer, 3, 1000000));
}

// A peer that may deliver both sub-files until one is taken back.
class SubFileSender : public FakePeer {
public:
  bool may[2] = {true, true};
  bool prefile_flag(int32_t which) override { return which >= 0 && which < 2 && may[which]; }
  void clear_prefile_flag(int32_t which) override {
    if (which >= 0 && which < 2) may[which] = false;
  }
};

TEST_F(GridOverStorage, ASmallFileIsAssembledFromItsSubPiecesAndDroppedWhenTheTaskRefusesIt) {
  m_grid->set_source_state(1, false); // the description is wanted
  EXPECT_EQ(0x0100, m_grid->get_small_file_flags());
  ASSERT_EQ(0x0100, m_grid->prepare_small_files(20000));
  CVmSpecifiedFile* file = m_grid->small_files().file(1);
  ASSERT_NE(file, nullptr);
  SubFileSender sender;
  int32_t budget = 8;
  req_parameter parameter;
  EXPECT_EQ(
      2, file->issue_requests(static_cast<IVmRequestPeer*>(&sender), nullptr, budget, parameter));
  const std::string text(20000, 'x'); // not a description the task accepts
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  // A peer that may not send the description is refused outright.
  EXPECT_EQ(-2, m_grid->write_subpiece(m_peer, bytes + kNetGridStorageSub, 0,
                                       1000000 + kNetGridStorageSub, 20000 - kNetGridStorageSub));
  EXPECT_EQ(0, m_grid->write_subpiece(sender, bytes + kNetGridStorageSub, 0,
                                      1000000 + kNetGridStorageSub, 20000 - kNetGridStorageSub));
  EXPECT_EQ(-1, m_grid->write_subpiece(sender, bytes + kNetGridStorageSub, 0,
                                       1000000 + kNetGridStorageSub,
                                       20000 - kNetGridStorageSub)); // duplicate
  EXPECT_EQ(1, m_grid->write_subpiece(sender, bytes, 0, 1000000, kNetGridStorageSub));
  // Refused by the task: the description is dropped and not asked of this
  // peer again; later parts of it are ignored.
  EXPECT_EQ(nullptr, m_grid->small_files().file(1));
  EXPECT_FALSE(sender.may[1]);
  EXPECT_TRUE(sender.may[0]);
  sender.may[1] = true;
  EXPECT_EQ(0, m_grid->write_subpiece(sender, bytes, 0, 1000000, kNetGridStorageSub));
  EXPECT_EQ("000000", bits()); // nothing reached the media pieces
}

// The grid wants the task's 20,000-byte metafile and has asked `sender` for
// its two parts: the metafile's buffer, or null when that went otherwise.
CVmSpecifiedFile* metafile_asked_of(CVmNetGrid& grid, SubFileSender& sender) {
  grid.set_source_state(0, false);
  if (grid.choose_subfiles(20000, 0) != 0x0001) return nullptr;
  CVmSpecifiedFile* file = grid.small_files().file(0);
  int32_t budget = 8;
  req_parameter parameter;
  if (file == nullptr ||
      file->issue_requests(static_cast<IVmRequestPeer*>(&sender), nullptr, budget, parameter) != 2)
    return nullptr;
  return file;
}

// A peer of a newer version, whose description parts start at 2,000,000.
class WideSubFileSender : public SubFileSender {
public:
  bool version_above_9() override { return true; }
};

// A request given back names its part by the offset modulo the sub-file's
// base, as the write path does: at 1,600,000 the metafile's first part.
// The task saying the metafile is found keeps the buffer.
TEST_F(GridOverStorage, AReturnedSubFileRequestFreesThePartTheWritePathFills) {
  WideSubFileSender sender;
  CVmSpecifiedFile* file = metafile_asked_of(*m_grid, sender);
  ASSERT_NE(file, nullptr);
  CVmNode returned(6);
  returned.set_w(0, 0);
  returned.set_w(1, 2 * 800000);
  returned.set_w(2, kNetGridStorageSub);
  EXPECT_EQ(0, m_grid->return_request(returned, &sender));
  int32_t budget = 8;
  req_parameter parameter;
  EXPECT_EQ(
      1, file->issue_requests(static_cast<IVmRequestPeer*>(&sender), nullptr, budget, parameter));

  m_grid->set_source_state(0, true);
  EXPECT_EQ(file, m_grid->small_files().file(0));
}

// A metafile an ordinary peer assembled goes to the task, which decides (a
// task started from its bare hash refuses another film's metafile itself):
// this task holds its own already and takes nothing more, so the buffer goes
// and its sender may still send both sub-files.
TEST_F(GridOverStorage, AnAssembledMetafileGoesToTheTaskWhichDecides) {
  SubFileSender sender;
  ASSERT_NE(metafile_asked_of(*m_grid, sender), nullptr);
  const std::string text(20000, 'x'); // not a metafile of this task
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  EXPECT_EQ(0, m_grid->write_subpiece(sender, bytes + kNetGridStorageSub, 0,
                                      800000 + kNetGridStorageSub, 20000 - kNetGridStorageSub));
  EXPECT_EQ(1, m_grid->write_subpiece(sender, bytes, 0, 800000, kNetGridStorageSub));
  EXPECT_EQ(nullptr, m_grid->small_files().file(0));
  EXPECT_TRUE(sender.may[0]);
  EXPECT_TRUE(sender.may[1]);
}

namespace {

// A piece that fails its check is dropped and asked again. A source whose
// pieces keep failing is dropped: a failed piece counts against its one
// sender, or, when several sent it, against those that never had a part in
// a piece that passed; at the third count the source is closed, and closed
// again when it comes back. A good source beside it is never closed, and
// the pieces complete from it.
TEST_F(GridOverStorage, ASourceWhosePiecesKeepFailingIsDroppedAndAGoodOneStays) {
  VP_PEER_LINK_NODE node;
  node.peer.public_ip = 0x7F000001;
  const auto make_peer = [&](const char* name, uint16_t port) {
    auto peer = std::make_shared<FakePeer>();
    peer->name = name;
    node.peer.udp_port = port;
    peer->check_prefile(node);
    m_grid->peers_pool().append_peer(peer);
    return peer;
  };
  auto bad = make_peer("bad", 7001);
  auto good = make_peer("good", 7002);

  // Piece 0 with sub-pieces from both, one half spoilt: neither has sent a
  // piece that passed, so it counts against both.
  deliver_from(*good, 0, 0, 8, false);
  deliver_from(*bad, 0, 8, 16, true);
  pass();
  EXPECT_EQ(1, m_grid->strikes_of(bad->address.peer));
  EXPECT_EQ(1, m_grid->strikes_of(good->address.peer));
  // Piece 3 from the good one alone passes and clears its count; piece 0
  // shared again now counts against the bad one only.
  deliver_from(*good, 3, 0, 16, false);
  pass();
  deliver_from(*good, 0, 0, 8, false);
  deliver_from(*bad, 0, 8, 16, true);
  pass();
  EXPECT_EQ(2, m_grid->strikes_of(bad->address.peer));
  EXPECT_EQ(0, m_grid->strikes_of(good->address.peer));
  EXPECT_EQ("000100", bits());
  EXPECT_TRUE(bad->close_reasons.empty());
  // Piece 1 from the bad one alone: the third count closes it.
  deliver_from(*bad, 1, 0, 16, true);
  pass();
  EXPECT_EQ(std::vector<int32_t>{23}, bad->close_reasons);
  EXPECT_EQ(3, bad->last_error());
  EXPECT_TRUE(m_grid->is_dropped_source(bad->address.peer));
  EXPECT_FALSE(m_grid->is_dropped_source(good->address.peer));
  pass();
  EXPECT_EQ(1u, bad->close_reasons.size()); // closed once
  // Back on a new link, it is closed again.
  auto back = make_peer("bad again", 7001);
  pass();
  EXPECT_EQ(std::vector<int32_t>{23}, back->close_reasons);
  EXPECT_TRUE(good->close_reasons.empty());
  // The dropped pieces are asked again and complete from the good sender.
  deliver_from(*good, 1, 0, 16, false);
  deliver_from(*good, 0, 0, 16, false);
  pass();
  EXPECT_EQ("110100", bits());
}

// A task started again for a piece it lost: a link told "not interested"
// while the task held every piece is asked again when its remote has what
// the task now lacks (a media server is no exception); one whose remote
// has none of it is left alone.
TEST_F(GridOverStorage, AStartAsksIdleLinksAgainForWhatTheTaskLacks) {
  VP_PEER_LINK_NODE node;
  node.peer.public_ip = 0x7F000001;
  const auto make_peer = [&](const char* name, uint16_t port, std::set<uint32_t> pieces) {
    auto peer = std::make_shared<FakePeer>();
    peer->name = name;
    peer->super_node = true;
    peer->pieces = std::move(pieces);
    peer->not_interested_sent = true;
    node.peer.udp_port = port;
    peer->check_prefile(node);
    m_grid->peers_pool().append_peer(peer);
    return peer;
  };
  auto holder = make_peer("holder", 7001, {0, 1, 2, 3, 4, 5});
  auto empty = make_peer("empty", 7002, {});
  m_grid->resume(false);
  EXPECT_EQ(std::vector<int32_t>{4}, holder->commands);
  EXPECT_TRUE(empty->commands.empty());
}

// Every piece shared by a good and a bad source: the counts cannot tell
// them apart, and both reach the limit together. One is dropped (here the
// good one, listed first) and the other's count starts again; the bad one,
// now alone, fails on its own and is dropped, and the good one may come
// back. When the bad one comes back beside it and spoils shared pieces
// before the pass closes it again, those pieces count against the bad one
// alone: the good one stays and completes the pieces.
TEST_F(GridOverStorage, SharedFailuresDropOneSourceAtATimeAndALoneFailureLetsTheOtherBack) {
  VP_PEER_LINK_NODE node;
  node.peer.public_ip = 0x7F000001;
  const auto make_peer = [&](const char* name, uint16_t port) {
    auto peer = std::make_shared<FakePeer>();
    peer->name = name;
    node.peer.udp_port = port;
    peer->check_prefile(node);
    m_grid->peers_pool().append_peer(peer);
    return peer;
  };
  auto good = make_peer("good", 7001);
  auto bad = make_peer("bad", 7002);
  for (uint32_t piece : {0u, 1u, 2u}) {
    deliver_from(*good, piece, 0, 8, false);
    deliver_from(*bad, piece, 8, 16, true);
  }
  pass();
  EXPECT_EQ(std::vector<int32_t>{23}, good->close_reasons);
  EXPECT_TRUE(bad->close_reasons.empty());
  EXPECT_EQ(0, m_grid->strikes_of(bad->address.peer));
  for (int round = 0; round < 3; ++round) {
    deliver_from(*bad, 0, 0, 16, true);
    pass();
  }
  EXPECT_EQ(std::vector<int32_t>{23}, bad->close_reasons);
  EXPECT_TRUE(m_grid->is_dropped_source(bad->address.peer));
  EXPECT_FALSE(m_grid->is_dropped_source(good->address.peer));
  auto back = make_peer("good again", 7001);
  auto bad_back = make_peer("bad again", 7002);
  for (uint32_t piece : {0u, 1u, 2u}) {
    deliver_from(*back, piece, 0, 8, false);
    deliver_from(*bad_back, piece, 8, 16, true);
  }
  pass();
  EXPECT_EQ(std::vector<int32_t>{23}, bad_back->close_reasons);
  EXPECT_TRUE(back->close_reasons.empty());
  EXPECT_EQ(0, m_grid->strikes_of(back->address.peer));
  EXPECT_FALSE(m_grid->is_dropped_source(back->address.peer));
  for (uint32_t piece : {0u, 1u, 2u})
    deliver_from(*back, piece, 0, 16, false);
  pass();
  EXPECT_TRUE(back->close_reasons.empty());
  EXPECT_EQ("111000", bits());
}

// Media servers the locator named (one peer id for all of them), linked as
// the pool links them: a candidate in the store, dialled, and a link. The
// test's connect road records which ports are dialled.
class GridWithMediaServers : public GridOverStorage {
protected:
  void SetUp() override {
    GridOverStorage::SetUp();
    set_connect_poster([this](const link_node_with_ih& request) {
      if (request.add == 1) m_dialled.push_back(request.node.peer.tcp_port);
      return 0;
    });
  }
  void TearDown() override {
    set_connect_poster(nullptr);
    GridOverStorage::TearDown();
  }
  std::shared_ptr<FakePeer> link_to(const char* name, uint16_t port) {
    peer_info server;
    server.public_ip = 0x7F000001;
    server.tcp_port = server.udp_port = port;
    server.nat_type = 3;
    server.set_peer_super_node(true);
    pool().add_temp_peer(server, 1, 15);
    auto peer = std::make_shared<FakePeer>();
    peer->name = name;
    peer->check_prefile(*pool().candidates().find(server.public_ip, port));
    pool().append_peer(peer);
    return peer;
  }
  // Dials what the store finds eligible; the ports dialled.
  std::vector<uint16_t> dial() {
    m_dialled.clear();
    pool().connect_candidates(4, CVmPeerNodeMgmt::kDestSuperNodes);
    return m_dialled;
  }
  // The pool hands a closed link's candidate back as it does every active one.
  void retire(const FakePeer& peer) {
    pool().candidates().requeue_node(peer.address, false, false, false);
  }
  CVmPeersPool& pool() { return m_grid->peers_pool(); }

  std::vector<uint16_t> m_dialled;
};

// Every piece shared by a good and a bad media server: the good one is
// dropped first on shared evidence, and when the bad one then fails alone
// the good one is let back. Its candidate, handed back stamped with its
// first dial, would be dialled again only after its retry wait (40 s): it
// is eligible at once, the next connect round dials it and it alone, and
// the new link is used although the wrong bytes made a download rate far
// above what the task needs (a media server is refused then).
TEST_F(GridWithMediaServers, AMediaServerLetBackAfterASharedDropIsDialledAgainAtOnce) {
  auto good = link_to("good", 7001);
  auto bad = link_to("bad", 7002);
  ASSERT_EQ((std::vector<uint16_t>{7001, 7002}), dial());
  const int64_t first_dial = now_ms();
  CVmTaskStatisticInfo* stats = m_task->get_statistic_info();
  ASSERT_NE(stats, nullptr);
  const auto received = [&](uint32_t subs) {
    stats->add_download(uint64_t{subs} * kNetGridStorageSub, 2);
  };
  for (uint32_t piece : {0u, 1u, 2u}) {
    deliver_from(*good, piece, 0, 8, false);
    deliver_from(*bad, piece, 8, 16, true);
    received(16);
  }
  pass();
  ASSERT_EQ(std::vector<int32_t>{23}, good->close_reasons);
  retire(*good);
  for (int round = 0; round < 3; ++round) {
    deliver_from(*bad, 0, 0, 16, true);
    received(16);
    pass();
  }
  ASSERT_EQ(std::vector<int32_t>{23}, bad->close_reasons);
  retire(*bad);
  ASSERT_FALSE(m_grid->is_dropped_source(good->address.peer));
  ASSERT_LT(now_ms() - first_dial, CVmPeerNodeMgmt::kShortRetryWaitMs);
  EXPECT_EQ(std::vector<uint16_t>{7001}, dial());
  auto back = link_to("good again", 7001);
  back->super_node = true;
  back->pieces = {0, 1, 2, 3, 4, 5};
  EXPECT_EQ(0, m_grid->download_decision(*back));
}

// A start makes every media server closed before eligible at once, not
// only the first: they share one peer id, by which none can be told apart.
TEST_F(GridWithMediaServers, AStartMakesEveryClosedMediaServerEligible) {
  auto first = link_to("first", 7001);
  auto second = link_to("second", 7002);
  ASSERT_EQ((std::vector<uint16_t>{7001, 7002}), dial());
  retire(*first);
  retire(*second);
  EXPECT_TRUE(dial().empty());
  m_grid->resume(false);
  EXPECT_EQ((std::vector<uint16_t>{7001, 7002}), dial());
}

} // namespace

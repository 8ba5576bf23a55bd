// The control file: golden bytes of a new file, load-time repairs, damaged
// files refused, the fixes for record sizes that change, and saves written
// over the old bytes only where that is as safe as a whole new file.
#include <sys/stat.h>

#include <filesystem>

#include "kernel/common/VmTempDir_test.h"
#include "kernel/fcb/CVpPersist.h"

namespace {

class PersistTest : public ::testing::Test {
protected:
  std::wstring path() const { return m_dir.wfile("task.dat"); }
  std::string bytes() const { return VM::test::read_file(m_dir.file("task.dat")); }
  VM::test::TempDir m_dir;
};

TEST_F(PersistTest, ANewFileHasTheSpecifiedLayout) {
  CVpPersist store(L"abc", path(), L"xy", 1282);
  const std::string b = bytes();
  ASSERT_EQ(1064u, b.size());
  // Head: 0 0 | 1 | 0 0 | body 1057; then record 24 "abc".
  EXPECT_EQ(std::string("\x00\x00\x01\x00\x00\x04\x21" "\x00\x03\x18" "abc" "\x00\x02\x1A" "xy", 17),
            b.substr(0, 17));
  EXPECT_EQ(std::string("\x00\x02\x12\x05\x02", 5), b.substr(13 + 1024, 5));  // state 1282
  EXPECT_EQ((std::vector<uint8_t>{24, 26, 18, 19, 27, 28, 23}), store.record_types());
  CVpPersist no_url(L"", m_dir.wfile("b.dat"), L"xy", 1282);
  EXPECT_EQ((std::vector<uint8_t>{26, 18, 19, 27, 28, 23}), no_url.record_types());
}

TEST_F(PersistTest, ValuesSurviveAReload) {
  {
    CVpPersist store(L"vmp://x", path(), L"/media/x//", 1281);
    store.init(10);
    store.set_piece(0);
    store.set_piece(9);
    store.mark_head_piece(3, true);
    store.set_play_position(2, 123456);
    store.set_mp4_heads({{100, 200, 300}});
    store.set_task_url(L"vmp://a-much-longer-url-than-before|sz=1");  // a longer value
  }
  CVpPersist loaded(path());
  loaded.init(10);
  loaded.load_all();
  EXPECT_EQ("1000000001", loaded.get_bitfield().to_string());
  EXPECT_EQ("0001000000", loaded.get_head_bitfield().to_string());
  EXPECT_EQ(L"vmp://a-much-longer-url-than-before|sz=1", loaded.get_task_url());
  EXPECT_EQ(L"/media/x//", loaded.get_save_folder());
  EXPECT_EQ(1281, loaded.get_state());
  int32_t file = 0, offset = 0;
  loaded.get_play_position(file, offset);
  EXPECT_EQ(2, file);
  EXPECT_EQ(123456, offset);
  ASSERT_EQ(1u, loaded.get_mp4_heads().size());
  EXPECT_EQ((MP4HeadInfo{100, 200, 300}), loaded.get_mp4_heads()[0]);
}

TEST_F(PersistTest, DamagedFilesAreRefused) {
  { CVpPersist store(L"abc", path(), L"xy", 1282); }
  const std::string good = bytes();
  struct Case { const char* what; std::string content; };
  const Case cases[] = {
      {"empty", ""},
      {"truncated", good.substr(0, 500)},
      {"head only", good.substr(0, 7)},
      {"body length off", good.substr(0, 5) + std::string("\x04\x22", 2) + good.substr(7) + "x"},
      {"state record too long",
       std::string("\x00\x00\x01\x00\x00\x00\x06" "\x00\x03\x12" "abc", 13)},
      {"folder slot cut", std::string("\x00\x00\x01\x00\x00\x00\x05" "\x00\x02\x1A" "xy", 12)},
  };
  for (const auto& c : cases) {
    VM::test::write_file(m_dir.file("bad.dat"), c.content);
    EXPECT_THROW(CVpPersist(m_dir.wfile("bad.dat")), exp_baddatfile) << c.what;
  }
  EXPECT_THROW(CVpPersist(m_dir.wfile("missing.dat")), exp_baddatfile);
}

// A file with one record of each interesting value after the head.
std::string file_with(const std::string& records) {
  std::string head("\x00\x00\x01\x00\x00", 5);
  head.push_back(static_cast<char>(records.size() >> 8));
  head.push_back(static_cast<char>(records.size() & 0xFF));
  return head + records;
}

TEST_F(PersistTest, LoadRepairsOutOfRangeValues) {
  struct Case { std::string record; int32_t state; int32_t setting; bool bad; };
  const Case cases[] = {
      {std::string("\x00\x02\x12\x05\x06", 5), 1285, 0, false},       // state 1286
      {std::string("\x00\x02\x14\x00\x03", 5), 0, 0, false},          // setting 3
      {std::string("\x00\x02\x17\x00\x03", 5), 0, 0, true},           // version 3
      {std::string("\x00\x02\x13\x80\x00", 5), 0, 0, true},           // negative privilege
  };
  for (const auto& c : cases) {
    VM::test::write_file(m_dir.file("r.dat"), file_with(c.record));
    CVpPersist store(m_dir.wfile("r.dat"));
    store.init(4);
    if (c.bad) {
      EXPECT_THROW(store.load_all(), exp_baddatfile);
      continue;
    }
    store.load_all();
    if (c.state != 0) {
      EXPECT_EQ(c.state, store.get_state());
    }
    EXPECT_EQ(c.setting, store.get_setting());
    // A missing record 23 is added with 1.
    EXPECT_EQ(23, store.record_types().back());
    EXPECT_EQ(1, store.get_version());
  }
}

TEST_F(PersistTest, EmptyValuesAndLongFoldersStayLoadable) {
  {
    CVpPersist store(L"abc", path(), L"", 1282);
    store.init(3);
    store.set_bitfield(CVpBitField(3));
    EXPECT_EQ(-1, store.set_save_folder(std::wstring(1022, L'a')));
    EXPECT_EQ(0, store.set_save_folder(std::wstring(1021, L'b')));
  }
  CVpPersist loaded(path());
  loaded.init(3);
  EXPECT_NO_THROW(loaded.load_all());
  EXPECT_EQ(std::wstring(1021, L'b'), loaded.get_save_folder());
  EXPECT_FALSE(std::filesystem::exists(m_dir.file("task.dat.tmp")));
}

TEST_F(PersistTest, ClearingAStoredPieceAlsoClearsItsHeadBit) {
  CVpPersist store(L"abc", path(), L"xy", 1282);
  store.init(4);
  store.set_piece(1);
  store.mark_head_piece(1, true);
  store.unset_piece(1);
  CVpPersist loaded(path());
  loaded.init(4);
  loaded.load_all();
  EXPECT_EQ("0000", loaded.get_bitfield().to_string());
  EXPECT_EQ("0000", loaded.get_head_bitfield().to_string());
}

TEST_F(PersistTest, Mp4HeadsAreReplacedOnlyOneForOne) {
  CVpPersist store(L"abc", path(), L"xy", 1282);
  store.set_mp4_heads({{1, 2, 3}});
  store.set_mp4_heads({{4, 5, 6}, {7, 8, 9}});
  EXPECT_EQ(1u, store.get_mp4_heads().size());
  store.set_mp4_heads({{4, 5, 6}});
  EXPECT_EQ((MP4HeadInfo{4, 5, 6}), store.get_mp4_heads()[0]);
}

TEST_F(PersistTest, AMemoryStoreBecomesAFile) {
  CVpMemPersist memory(L"abc", path(), L"xy", 1282);
  memory.init(5);
  memory.set_piece(2);
  memory.set_privilege(7);
  memory.set_play_position(1, 99);
  auto store = make_task_persist(memory);
  CVpPersist loaded(path());
  loaded.init(5);
  loaded.load_all();
  EXPECT_EQ("00100", loaded.get_bitfield().to_string());
  EXPECT_EQ(7, loaded.get_privilege());
  int32_t f = 0, o = 0;
  loaded.get_play_position(f, o);
  EXPECT_EQ(99, o);
}

} // namespace

namespace {

// The data-file fingerprint rides in records 21 and 22 (no record of its
// own): it round-trips folded, a file without it (a new one, an older
// kernel's) is not trusted, and a stored-piece record changed behind its
// back is caught by the checksum in record 22.
TEST_F(PersistTest, TheDataStampIsTrustedOnlyWithAnUntouchedPieceRecord) {
  {
    CVpPersist store(L"vmp://x", path(), L"/m/", 1282);
    store.init(16);
    store.set_piece(3);
  }
  {
    CVpPersist old(path());
    old.init(16);
    old.load_all();
    uint32_t stamp = 1;
    EXPECT_FALSE(old.get_data_stamp(stamp)) << "no stamp recorded: checked once";
    old.set_data_stamp(0x1122334455667788ull);
    old.set_piece(5);
    for (uint8_t type : old.record_types()) EXPECT_LE(type, PIST_HEAD_BITFIELD) << "a record of its own";
  }
  CVpPersist loaded(path());
  loaded.init(16);
  loaded.load_all();
  uint32_t stamp = 0;
  EXPECT_TRUE(loaded.get_data_stamp(stamp));
  EXPECT_EQ(IVpPersist::fold_stamp(0x1122334455667788ull), stamp);
  EXPECT_NE(IVpPersist::fold_stamp(0x1122334455667789ull), stamp);
  EXPECT_EQ("0001010000000000", loaded.get_bitfield().to_string());
  int32_t a = 0, b = 0;
  loaded.get_pair(a, b);
  EXPECT_GT(a, 0) << "records 21 and 22 load as non-negative values";
  EXPECT_GT(b, 0);

  // One hexadecimal digit of the piece record changed on disk.
  std::string bytes_now = bytes();
  const size_t at = bytes_now.find("14");
  ASSERT_NE(std::string::npos, at);
  bytes_now[at] = '5';
  VM::test::write_file(m_dir.file("task.dat"), bytes_now);
  for (int reload = 0; reload < 2; ++reload) {  // loading saves; that must not bless the change
    CVpPersist flipped(path());
    flipped.init(16);
    flipped.load_all();
    EXPECT_FALSE(flipped.get_data_stamp(stamp)) << reload;
  }
}

// A file written by a kernel that kept the fingerprint in a record 32 still
// loads: the record is carried without a value and dropped at the next save.
TEST_F(PersistTest, ALegacyRecord32IsDroppedAtTheNextSave) {
  {
    CVpPersist store(L"vmp://x", path(), L"/m/", 1282);
    store.init(16);
    store.set_piece(3);
  }
  std::string b = bytes();
  const std::string record32 = std::string("\x00\x0c\x20", 3) + std::string(12, '\x11');
  b += record32;
  const size_t body = b.size() - 7;
  b[5] = static_cast<char>(body >> 8);
  b[6] = static_cast<char>(body & 0xFF);
  VM::test::write_file(m_dir.file("task.dat"), b);
  CVpPersist store(path());
  store.init(16);
  store.load_all();
  uint32_t stamp = 0;
  EXPECT_FALSE(store.get_data_stamp(stamp)) << "checked once";
  EXPECT_EQ("0001000000000000", store.get_bitfield().to_string());
  EXPECT_EQ(std::string::npos, bytes().find(record32));
}

} // namespace

namespace {

ino_t inode_of(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A marked piece changes one hexadecimal digit: the save writes it over the
// old one in the same file, which keeps every other byte and the layout an
// older kernel reads.
TEST_F(PersistTest, AChangeWithinOnePageIsWrittenOverTheOldBytes) {
  CVpPersist store(L"vmp://x", path(), L"/m/", 1281);
  store.init(40);
  store.set_piece(0); // a new record: a new layout
  const std::string before = bytes();
  const ino_t inode = inode_of(m_dir.file("task.dat"));
  store.set_piece(21);
  store.set_state(1282);
  const std::string after = bytes();
  ASSERT_EQ(before.size(), after.size());
  EXPECT_EQ(inode, inode_of(m_dir.file("task.dat"))) << "a new file for a changed value";
  size_t differ = 0;
  for (size_t i = 0; i < after.size(); ++i)
    differ += before[i] != after[i];
  EXPECT_EQ(2u, differ) << "one hexadecimal digit and the state's low byte";
  EXPECT_FALSE(std::filesystem::exists(m_dir.file("task.dat.tmp")));
  CVpPersist loaded(path());
  loaded.init(40);
  loaded.load_all();
  EXPECT_EQ(1282, loaded.get_state());
  EXPECT_TRUE(loaded.get_bitfield().test(0) && loaded.get_bitfield().test(21));
  EXPECT_EQ(2u, loaded.get_bitfield().set_count());
}

// Where one write cannot carry the change safely, or the file on disk is
// not what the store wrote, the next save writes the whole file anew.
TEST_F(PersistTest, AnythingElseWritesTheWholeFileAnew) {
  enum class Case { kChangedBehind, kShortenedBehind, kDeletedBehind, kAcrossPages, kLongerValue };
  const std::pair<const char*, Case> cases[] = {
      {"a byte changed behind its back", Case::kChangedBehind},
      {"shortened behind its back", Case::kShortenedBehind},
      {"deleted behind its back", Case::kDeletedBehind},
      {"changes on two pages", Case::kAcrossPages},
      {"a longer value", Case::kLongerValue}};
  for (const auto& [name, c] : cases) {
    SCOPED_TRACE(name);
    std::filesystem::remove(m_dir.file("task.dat"));
    // 40,000 pieces: the piece record alone spans three pages; records 21
    // and 22 come after it, and 22 changes with every marked piece.
    CVpPersist store(L"vmp://x", path(), L"/m/", 1281);
    store.init(40000);
    store.set_piece(1);
    store.set_data_stamp(12345);
    store.set_piece(2);
    std::string b = bytes();
    const ino_t inode = inode_of(m_dir.file("task.dat"));
    switch (c) {
    case Case::kChangedBehind:
      b[20] = 'Q';
      VM::test::write_file(m_dir.file("task.dat"), b);
      break;
    case Case::kShortenedBehind:
      b.resize(b.size() - 1);
      VM::test::write_file(m_dir.file("task.dat"), b);
      break;
    case Case::kDeletedBehind:
      std::filesystem::remove(m_dir.file("task.dat"));
      break;
    default:
      break;
    }
    if (c == Case::kLongerValue) {
      store.set_task_url(L"vmp://a-longer-url");
    } else {
      store.set_piece(c == Case::kAcrossPages ? 3 : 39999);
    }
    if (c == Case::kAcrossPages || c == Case::kLongerValue) {
      EXPECT_NE(inode, inode_of(m_dir.file("task.dat"))) << "written over the old bytes";
    }
    EXPECT_EQ(0, store.last_save_error());
    CVpPersist loaded(path());
    loaded.init(40000);
    ASSERT_NO_THROW(loaded.load_all());
    uint32_t stamp = 0;
    EXPECT_TRUE(loaded.get_data_stamp(stamp)) << "record 22 matches the piece record";
    EXPECT_EQ(L"/m/", loaded.get_save_folder());
    EXPECT_EQ(c == Case::kLongerValue ? 2u : 3u, loaded.get_bitfield().set_count());
  }
}

} // namespace

// One suite over the three stores that persist values: user defaults, XML
// property lists and the keyed archive. Each must bring every value kind back
// after a "restart" (a fresh instance reading the same file), and a crash in
// the middle of a write must leave the previous file whole.

#include "platform/AtomicFile.h"
#include "platform/KeyedArchive.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

namespace platform::foundation {
namespace {

namespace fs = std::filesystem;

// Owns a scratch folder for as long as the object lives: the constructor makes it and the
// destructor removes it with its content, so leftovers of one test do not reach the next.
class TempDir {
public:
  TempDir() {
    // The process id keeps apart test processes that run at the same time, and the object's
    // address keeps apart instances alive together in one process.
    m_path = fs::temp_directory_path() / ("platform-test-" + std::to_string(::getpid()) + "-" +
                                          std::to_string(reinterpret_cast<uintptr_t>(this)));
    fs::create_directories(m_path);
  }
  ~TempDir() {
    // With an error_code a failed removal is dropped instead of thrown; an exception leaving a
    // destructor would end the whole test run.
    std::error_code ec;
    fs::remove_all(m_path, ec);
  }
  std::string file(const std::string& name) const { return (m_path / name).string(); }
  const fs::path& path() const { return m_path; }

private:
  fs::path m_path;
};

// The 256 byte values in order. Zero, line breaks and bytes above 0x7F are among them, so a store
// that handled data as text would be caught.
Data all_bytes() {
  Data d;
  for (int i = 0; i < 256; ++i) d.push_back(static_cast<uint8_t>(i));
  return d;
}

// Every kind a property list holds, with the edges that break writers.
Dictionary plist_kinds() {
  // The numbers sit where text forms lose information: -4.9e-324 is the smallest subnormal double
  // with its sign turned, int.min has no positive counterpart in int64, and the dates need their
  // fraction and sign kept.
  return {
      {"bool.true", true},
      {"bool.false", false},
      {"int.zero", 0},
      {"int.negative", -1},
      {"int.min", std::numeric_limits<int64_t>::min()},
      {"int.max", std::numeric_limits<int64_t>::max()},
      {"double.tenth", 0.1},
      {"double.whole", 1.0}, // stays a double, not an integer
      {"double.huge", 1e300},
      {"double.tiny", -4.9e-324},
      {"string.empty", ""},
      {"string.markup", "a < b && c > \"d\" 'e'"},
      {"string.unicode", "播放 下载完成! \xF0\x9F\x8E\xAC"},
      {"string.spaces", "  leading and trailing\n\tlines  "},
      {"data.empty", Data{}},
      {"data.all-bytes", all_bytes()},
      {"date.whole", Date{1420070400.0}},
      {"date.fraction", Date{1420070400.25}},
      {"date.before-1970", Date{-86400.5}},
      {"array.empty", Array{}},
      {"dict.empty", Dictionary{}},
      {"array.mixed", Array{1, "two", 3.5, false, Array{Array{}}, Dictionary{{"k", "v"}}}},
      {"dict.nested", Dictionary{{"a", Dictionary{{"b", Dictionary{{"c", Array{1, 2, 3}}}}}}}},
      {"key with <markup> & spaces", "keys are escaped too"},
  };
}

// Adapter that gives a store the static write and read the typed tests call. Each function here
// builds its own UserDefaults, so the values travel from one to the other by way of the file at
// path.
struct DefaultsStore {
  static constexpr bool kHoldsNilAndObjects = false;
  static bool write(const std::string& path, const Dictionary& values) {
    UserDefaults defaults(path);
    bool ok = true;
    // set() stands left of && so that it runs for each key even after one has failed; the other
    // way round, the first failure would skip the rest.
    for (const auto& [k, v] : values) ok = defaults.set(k, v) && ok;
    return ok && defaults.synchronize();
  }
  static std::optional<Dictionary> read(const std::string& path) {
    UserDefaults defaults(path);
    return defaults.dictionary_representation();
  }
};

struct PlistStore {
  static constexpr bool kHoldsNilAndObjects = false;
  static bool write(const std::string& path, const Dictionary& values) {
    return PropertyList::write_file(path, Value(values));
  }
  static std::optional<Dictionary> read(const std::string& path) {
    auto v = PropertyList::read_file(path);
    // A root of any kind but a dictionary counts as nothing read, since the tests compare
    // dictionaries.
    if (!v || !v->if_dictionary()) return std::nullopt;
    return *v->if_dictionary();
  }
};

struct ArchiveStore {
  // Makes the restart test add nil values, which the property-list writer refuses.
  static constexpr bool kHoldsNilAndObjects = true;
  static bool write(const std::string& path, const Dictionary& values) {
    return KeyedArchive::archive_to_file(path, Value(values));
  }
  static std::optional<Dictionary> read(const std::string& path) {
    auto v = KeyedArchive::unarchive_file(path);
    if (!v || !v->if_dictionary()) return std::nullopt;
    return *v->if_dictionary();
  }
};

// The test framework builds a new fixture per test and per store, so the tests can all use the
// file name "store" without meeting each other's files.
template <class Store>
class PersistentStore : public ::testing::Test {
protected:
  TempDir m_dir;
};

using Stores = ::testing::Types<DefaultsStore, PlistStore, ArchiveStore>;
TYPED_TEST_SUITE(PersistentStore, Stores);

TYPED_TEST(PersistentStore, EveryValueKindSurvivesARestart) {
  const std::string path = this->m_dir.file("store");
  Dictionary values = plist_kinds();
  if (TypeParam::kHoldsNilAndObjects) {
    values["nil"] = Value();
    values["array.with-nil"] = Array{Value(), 1};
  }
  ASSERT_TRUE(TypeParam::write(path, values));
  auto back = TypeParam::read(path);
  ASSERT_TRUE(back.has_value());
  // Catches extra keys in the result, which the loop below cannot notice because it goes over the
  // written keys.
  EXPECT_EQ(back->size(), values.size());
  for (const auto& [k, v] : values) {
    SCOPED_TRACE(k);
    auto it = back->find(k);
    // ASSERT rather than EXPECT: the next line dereferences the iterator, which must not be the
    // end.
    ASSERT_NE(it, back->end());
    EXPECT_EQ(it->second, v) << it->second.description() << " != " << v.description();
  }
}

TYPED_TEST(PersistentStore, CrashDuringAWriteLeavesThePreviousFileWhole) {
  const std::string path = this->m_dir.file("store");
  const Dictionary first = {{"version", 1}, {"name", "first"}};
  ASSERT_TRUE(TypeParam::write(path, first));
  for (auto fault : {AtomicFile::Fault::kCrashMidWrite, AtomicFile::Fault::kCrashBeforeRename}) {
    ScopedWriteFault crash(fault);
    // The result is left unchecked on purpose of the test: what counts is what the folder and the
    // file hold afterwards.
    TypeParam::write(path, Dictionary{{"version", 2}, {"name", "second, never completed"}});
  }
  // The crashed writes left temporaries behind, as a dead process would.
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(this->m_dir.path())) {
    (void)entry;
    ++files;
  }
  // The store's own file and at least one leftover. A count of 1 would mean that the faults left
  // no trace, and the checks below would then prove little.
  EXPECT_GE(files, 2u);
  auto back = TypeParam::read(path);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, first);
  // And the next write after the "restart" goes through.
  ASSERT_TRUE(TypeParam::write(path, Dictionary{{"version", 3}}));
  EXPECT_EQ((*TypeParam::read(path))["version"], Value(3));
}

} // namespace
} // namespace platform::foundation

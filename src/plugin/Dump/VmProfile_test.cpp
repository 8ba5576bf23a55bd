/*
 * Drives the kernel's ini profile end to end: the reader, the typed getters and setters, the
 * expansion of references and the save. The usual round is to write velmorin.ini into a temporary
 * home, drop the process profile with profile_reset_instance, and read through the config_*
 * functions (by item id) or the profile_* functions (by key). The profile is one object for the
 * whole process and reads its file on first use, so a file written without a reset after it goes
 * unnoticed. Save tests compare the file's exact text, then often reset and compare entries to
 * show that nothing changed in the round trip.
 */
#include "plugin/Dump/VmProfile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "plugin/Dump/ScopedTempHome.h"
#include "plugin/Dump/VmConfig.h"
#include "plugin/Dump/VmConfigItems.h"

namespace profile_test {

constexpr const char* kProfile = "velmorin.ini";

TEST(VmConfigItems, TableHasFixedKeysAtFixedIds) {
  struct Row {
    int id;
    const wchar_t* key;
  };
  const std::vector<Row> rows = {
      {0, L"enable_broadcast_have"},      {5, L"max_tasks"},
      {94, L"send_TimeOut_ReqNum"},       {141, L"Report_Flux_Timeout"},
      {155, L"ogin_retry_interval"},      {206, L"enable_connector_dump"},
      {236, L"enable_http_visitor_dump"}, {240, L"upload_log_priority"},
      {252, L"record_platform_name"},     {253, L"record_ui_version"},
      {255, L"enable_preload_task"},      {256, L"max_config_index"},
  };
  for (const Row& row : rows) {
    // ASSERT rather than EXPECT: building a std::wstring from a null pointer on the next line
    // would be undefined behaviour.
    ASSERT_NE(config_item_key(row.id), nullptr) << row.id;
    EXPECT_EQ(std::wstring(config_item_key(row.id)), row.key) << row.id;
  }
  EXPECT_EQ(config_item_key(-1), nullptr);
  EXPECT_EQ(config_item_key(257), nullptr);

  // Two items under one key (in any letter case, since keys compare without
  // case in the file) would read and write each other.
  std::set<std::string, velmorin::ProfileKeyLess> seen;
  // The loop takes in kCount itself, so that the key at that id is also checked for clashes; the
  // lookup back from key to id is checked just for ids below it.
  for (int id = 0; id <= config_item::kCount; ++id) {
    const std::wstring key = config_item_key(id);
    EXPECT_FALSE(key.empty()) << id;
    // Narrowing character by character keeps the text intact as long as the keys are ASCII. insert
    // reports false in second when an equal key, in whatever letter case, is already in the set.
    EXPECT_TRUE(seen.insert(std::string(key.begin(), key.end())).second) << id;
    if (id < config_item::kCount) {
      EXPECT_EQ(config_item_id(key), id);
    }
  }
  EXPECT_EQ(config_item_id(L"max_config_index"), -1);
  EXPECT_EQ(config_item_id(L"no_such_item"), -1);
}

class VmProfileTest : public ::testing::Test {
protected:
  // Built anew for each test, as gtest makes a new fixture object per test. Some tests read or
  // store without a reset first, so they count on the process profile being empty when the test
  // starts.
  ScopedTempHome m_home;
};

TEST_F(VmProfileTest, FileFormatCases) {
  struct Case {
    const char* name;
    const char* file;
    int id;
    int def;
    int expected;
  };
  // Each default differs from the value a wrong reading would give, so the result tells the cases
  // apart: with default 9, a 9 means the key was not found, while a 0 means it was found but its
  // text is no integer. For example "max_tasks==4" splits at the first "=", leaving the value
  // "=4", which reads as 0.
  const std::vector<Case> cases = {
      {"no participation section", "[other]\nupload_log_priority=5\n", 240, 3, 3},
      {"key case and trailing blanks", "[participation]\n  UPLOAD_Log_Priority = 5   \n", 240, 3,
       5},
      {"section name case", "[PARTICIPATION]\nmax_tasks=4\n", 5, 9, 4},
      {"key without = is empty, reads 0", "[participation]\nmax_tasks\n", 5, 9, 0},
      {"empty value reads 0", "[participation]\nmax_tasks=\n", 5, 9, 0},
      {"hexadecimal", "[participation]\nupload_log_priority=0x7\n", 240, 3, 7},
      {"not a number reads 0", "[participation]\nmax_tasks=four\n", 5, 9, 0},
      {"comment line", "[participation]\n; max_tasks=4\n", 5, 9, 9},
      {"semicolon inside value is text", "[participation]\nmax_tasks=4;x\n", 5, 9, 0},
      {"later line replaces", "[participation]\nmax_tasks=1\nmax_tasks=2\n", 5, 9, 2},
      {"later line in other case replaces", "[participation]\nmax_tasks=1\nMAX_TASKS=2\n", 5, 9, 2},
      {"key before any section", "max_tasks=4\n[participation]\n", 5, 9, 9},
      {"header trimmed, text after ] is a line", "[ participation ]max_tasks=4\n", 5, 9, 4},
      {"header without ]", "[participation\nmax_tasks=4\n", 5, 9, 4},
      {"leading white space and blank lines", "\n\n   [participation]\n\n\t max_tasks = 4", 5, 9,
       4},
      {"CRLF line ends", "[participation]\r\nmax_tasks=4\r\n", 5, 9, 4},
      {"value with =", "[participation]\nmax_tasks==4\n", 5, 9, 0},
      {"reference", "[participation]\nbase=12\nmax_tasks=${participation.base}\n", 5, 9, 12},
      {"reference cycle reads 0",
       "[participation]\na=${participation.b}\nb=${participation.a}\nmax_tasks=${participation.a}"
       "\n",
       5, 9, 0},
      {"empty file", "", 5, 9, 9},
      {"negative", "[participation]\nmax_tasks=-17\n", 5, 9, -17},
  };
  for (const Case& c : cases) {
    m_home.write(kProfile, c.file);
    // Without this the second case would still see the entries of the first, since the file is
    // read once per profile object.
    profile_reset_instance();
    EXPECT_EQ(config_get_int(c.id, c.def), c.expected) << c.name;
  }
}

TEST_F(VmProfileTest, MissingFileReadsDefaultsAndHashLinesAreKeys) {
  EXPECT_EQ(config_get_int(240, 3), 3);
  // The default lies above INT_MAX, so it comes back whole only if the unsigned read does not
  // limit it to the signed range.
  EXPECT_EQ(config_get_uint(116, 0xfffffff0u), 0xfffffff0u);

  m_home.write(kProfile, "# note\n[participation]\n#x = 1\n");
  profile_reset_instance();
  const auto entries = profile_instance().entries();
  // Stops here on a wrong count, because entries.at throws for a missing key.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries.at("# note"), "");
  EXPECT_EQ(entries.at("participation.#x"), "1");
}

TEST_F(VmProfileTest, StringReadsStopAtTheBuffer) {
  m_home.write(kProfile, "[participation]\nrecord_platform_name = ios-\xc3\xa9t\xc3\xa9\n"
                         "record_ui_version=${participation.record_ui_version}\n");
  profile_reset_instance();

  wchar_t buf[8];
  // Filling the buffer with a marker makes a write past the given capacity visible: capacity 5
  // allows four characters and the terminator in buf[4], so buf[5] must still hold the marker.
  std::wmemset(buf, L'#', 8);
  EXPECT_EQ(config_get_string(252, L"none", buf, 5), 0);
  EXPECT_EQ(std::wstring(buf), L"ios-");
  EXPECT_EQ(buf[5], L'#'); // nothing past the capacity

  // Seven characters from nine bytes: each accented letter takes two bytes in the file and must
  // come back as a single wide character.
  EXPECT_EQ(config_get_wstring(252), L"ios-\u00e9t\u00e9");
  EXPECT_EQ(config_get_wstring(249, L"dflt"), L"dflt");  // absent
  EXPECT_EQ(config_get_wstring(253, L"dflt"), L"dflt");  // reference loops
  EXPECT_EQ(config_get_string(249, nullptr, buf, 8), 0); // absent, no default
  EXPECT_EQ(std::wstring(buf), L"");
  EXPECT_EQ(config_get_string(252, L"d", nullptr, 8), 0); // no buffer: nothing written
  // Capacity 1 has room for the terminator alone, so the text is cut to nothing.
  EXPECT_EQ(config_get_string(252, L"d", buf, 1), 0);
  EXPECT_EQ(buf[0], L'\0');
}

TEST_F(VmProfileTest, IdsFrom256AreRefused) {
  std::atomic<int> bound{0};
  EXPECT_EQ(config_get_int(256, 9, &bound), 9);
  EXPECT_EQ(config_get_int(-1, 9), 9);
  EXPECT_EQ(config_get_uint(1000, 7u), 7u);
  wchar_t buf[8];
  // A refused id is reported by -1, but the default is still copied, so a caller that ignores the
  // result finds terminated text in its buffer.
  EXPECT_EQ(config_get_string(256, L"dflt", buf, 8), -1);
  EXPECT_EQ(std::wstring(buf), L"dflt");
  EXPECT_EQ(config_get_wstring(300, L"x"), L"x");
  EXPECT_EQ(config_set_int(256, 1), -1);
  EXPECT_EQ(config_set_string(-3, L"x"), -1);
  // The refused setters must stop before the store; otherwise the profile would be dirty and the
  // next save would write a stray key.
  EXPECT_FALSE(profile_instance().dirty());
  EXPECT_TRUE(profile_instance().entries().empty());
}

TEST_F(VmProfileTest, SaveGroupsBySectionInKeyOrderWithoutComments) {
  m_home.write(kProfile, "; comment\n\n#top\n[participation]\nzeta=1\nAlpha=2\n"
                         "[Other]\nk=v\n\n[participation]\nbeta = 3\n");
  profile_reset_instance();
  EXPECT_EQ(profile_save(), 0); // not dirty: nothing written
  // A save that wrote would have dropped the comment line, so finding it proves the file was left
  // alone.
  EXPECT_EQ(m_home.read(kProfile)->substr(0, 9), "; comment");

  EXPECT_EQ(config_set_int(5, 7), 0);
  EXPECT_TRUE(profile_instance().dirty());
  EXPECT_EQ(profile_save(), 0);
  EXPECT_FALSE(profile_instance().dirty());
  // The two "[participation]" blocks merge into one, and "#top", read as a key with an empty
  // value, gains its "=". Order ignores letter case, so "Alpha" comes before "beta" and "Other"
  // before "participation".
  EXPECT_EQ(*m_home.read(kProfile), "#top=\n"
                                    "[Other]\nk=v\n"
                                    "[participation]\nAlpha=2\nbeta=3\nmax_tasks=7\nzeta=1\n");
  EXPECT_FALSE(std::filesystem::exists(m_home.path("velmorin.ini.tmp")));

  // Reading the saved file back gives the same entries.
  const auto before = profile_instance().entries();
  profile_reset_instance();
  EXPECT_EQ(profile_instance().entries(), before);
}

TEST_F(VmProfileTest, SavedFileReadsBackTheSameKeys) {
  // Keys whose part before the first dot cannot stand in a "[section]"
  // header: saved under that header they read back renamed or split.
  const std::vector<std::string> files = {
      "]a.b=1\n",                       // "]" would end the header early
      "x . y=1\n",                      // blanks around the dot are trimmed away
      ".b=1\n",                         // an empty section part
      "a. b=1\n",                       // the name would lose its blank
      "[s. t]\nk=1\n",                  // a section with a blank after its dot
      "[[a .b]\nc=1\n",                 // neither "[[a ]" nor a top line "[a .b.c" reads back
      "[a.;b]\nc=1\n",                  // the name would start a comment
      "[a.[b]\nc=1\n",                  // the name would start a header
      "Sparticipavi[naamo\n]upl\xbao.ad_log\n",
      "[participation]\nmax_tasks=4\n[a.b]\nc=d\n",
  };
  for (const std::string& file : files) {
    m_home.write(kProfile, file);
    profile_reset_instance();
    const auto before = profile_instance().entries();
    // Loading leaves the profile clean, and a clean profile is not written. Without this line the
    // save would return 0 with the file untouched, and the comparison below would prove nothing.
    profile_set_dirty(true);
    ASSERT_EQ(profile_save(), 0) << file;
    profile_reset_instance();
    EXPECT_EQ(profile_instance().entries(), before) << file << "saved as:\n" << *m_home.read(kProfile);
  }
  // Checks the text saved for the last entry of the list, so a new case must go before it. A
  // header takes the part up to the first dot, hence "[a.b]" with "c" comes back as "[a]" with
  // "b.c", the same full key "a.b.c".
  EXPECT_EQ(*m_home.read(kProfile), "[a]\nb.c=d\n[participation]\nmax_tasks=4\n");
}

TEST_F(VmProfileTest, ReferencesThatMultiplyReadAsBadValues) {
  // Ten levels (the most a read follows), each naming the next eight times;
  // without a budget reading "a" would build 8^9 references.
  std::string file = "[participation]\nsmall=${participation.h}\n";
  for (char name = 'a'; name <= 'i'; ++name) {
    file += std::string(1, name) + "=";
    for (int i = 0; i < 8; ++i)
      file += "${participation." + std::string(1, static_cast<char>(name + 1)) + "}";
    file += "\n";
  }
  file += "j=1\n";
  m_home.write(kProfile, file);
  profile_reset_instance();
  // The same failure shows differently by type: the integer read gives 0, not the default 9, while
  // the text read gives the default.
  EXPECT_EQ(profile_get_int(L"a", 9), 0);
  EXPECT_EQ(profile_get_wstring(L"a", L"def"), L"def");
  // Stays within the budget: one reference to h, eight to i and 64 to j make 73 of the 256
  // allowed, and yield 64 digits.
  EXPECT_EQ(profile_get_wstring(L"small"), std::wstring(64, L'1'));
  EXPECT_EQ(profile_get_int(L"i", 9), 11111111);
}

TEST_F(VmProfileTest, AnExpansionPastTheBudgetReadsAsABadValue) {
  // 128 references to a 64-character value: 8,192 characters read, one
  // more is past the budget.
  const std::string chars(64, 'x');
  // "full" comes to 128 x 64 = 8,192 characters. "over" adds a period and so needs 8,193, with
  // just 129 references, so it is the character limit that it meets and not the reference limit.
  std::string file = "[participation]\nv=" + chars + "\nfull=";
  for (int i = 0; i < 128; ++i) file += "${participation.v}";
  file += "\nover=${participation.full}.\n";
  m_home.write(kProfile, file);
  profile_reset_instance();
  EXPECT_EQ(profile_get_wstring(L"full", L"def").size(), 8192u);
  EXPECT_EQ(profile_get_wstring(L"over", L"def"), L"def");
}

TEST_F(VmProfileTest, FirstSaveCreatesTheFileAndItsDirectory) {
  // The home directory itself goes, so the save has to create it as well as the file. A missing
  // file loads as an empty profile, which is why the saved text holds the two stored keys and
  // nothing else.
  std::filesystem::remove_all(m_home.home());
  EXPECT_EQ(config_set_string(252, L"ios"), 0);
  EXPECT_EQ(config_set_int(240, 4), 0);
  EXPECT_EQ(profile_save(), 0);
  EXPECT_EQ(*m_home.read(kProfile),
            "[participation]\nrecord_platform_name=ios\nupload_log_priority=4\n");
}

TEST_F(VmProfileTest, SaveReplacesTheFileAndNeverRewritesItInPlace) {
  m_home.write(kProfile, "[participation]\nmax_tasks=1\ndld_limit=2\n");
  profile_reset_instance();
  // A second name for the old file: writing in place would change it too.
  ASSERT_EQ(::link(m_home.path(kProfile).c_str(), m_home.path("old.ini").c_str()), 0);

  // A failing write (the temporary name is taken by a directory) leaves the
  // old file whole and the profile dirty, so the next save retries.
  std::filesystem::create_directory(m_home.path("velmorin.ini.tmp"));
  config_set_int(5, 5);
  EXPECT_EQ(profile_save(), -1);
  EXPECT_EQ(*m_home.read(kProfile), "[participation]\nmax_tasks=1\ndld_limit=2\n");
  EXPECT_TRUE(profile_instance().dirty());

  // Frees the temporary name. The retry below needs no new store, because the failed save left the
  // profile dirty.
  std::filesystem::remove(m_home.path("velmorin.ini.tmp"));
  EXPECT_EQ(profile_save(), 0);
  EXPECT_EQ(*m_home.read(kProfile), "[participation]\ndld_limit=2\nmax_tasks=5\n");
  // The rename gives the name velmorin.ini to a new file, while the second link still leads to the
  // old one with its old text.
  EXPECT_EQ(*m_home.read("old.ini"), "[participation]\nmax_tasks=1\ndld_limit=2\n");
}

TEST_F(VmProfileTest, StoredLineBreaksCannotAddKeysToTheFile) {
  // Both "\n" become spaces; the "\r" at the end becomes one too and is then trimmed, so the text
  // read back ends in "99".
  config_set_string(252, L"ios\n[participation]\nmax_tasks=99\r");
  EXPECT_EQ(config_get_wstring(252), L"ios [participation] max_tasks=99");
  profile_save();
  profile_reset_instance();
  EXPECT_EQ(config_get_int(5, 9), 9);
  EXPECT_EQ(config_get_wstring(252), L"ios [participation] max_tasks=99");
}

TEST_F(VmProfileTest, AStoredValueReadsTheSameAfterARestart) {
  for (const std::wstring value : {L"  padded\t", L" ", L"\tinner  blanks kept \r\n"}) {
    config_set_string(252, value);
    // Compares with what reads back before the restart, not with the stored text, because the
    // store trims the ends: " " reads as empty on both sides.
    const std::wstring before = config_get_wstring(252);
    profile_save();
    profile_reset_instance();
    EXPECT_EQ(config_get_wstring(252), before) << value.size() << " characters stored";
  }
}

TEST_F(VmProfileTest, EnumerateAndRemoveFollowFullKeys) {
  m_home.write(kProfile,
               "top=1\n[participation]\nb=1\nA=2\n[participation.sub]\nx=1\n[other]\ny=2\n");
  profile_reset_instance();
  velmorin::profile& p = profile_instance();

  Poco::Util::AbstractConfiguration::Keys keys;
  p.keys("PARTICIPATION", keys);
  // The query is in another letter case, yet the names come back as written. "sub" stems from the
  // section "[participation.sub]", as a section name with a dot is simply a longer key prefix.
  EXPECT_EQ(keys, (Poco::Util::AbstractConfiguration::Keys{"A", "b", "sub"}));
  keys.clear();
  p.keys(keys);
  EXPECT_EQ(keys, (Poco::Util::AbstractConfiguration::Keys{"other", "participation", "top"}));

  p.remove("participation");
  // What is left is "top" and "other.y"; the key under "participation.sub" went along with its
  // parent. The profile stays clean, so a save after a removal alone writes nothing.
  EXPECT_EQ(p.entries().size(), 2u);
  EXPECT_TRUE(p.hasProperty("other.y"));
  EXPECT_FALSE(p.dirty());
}

} // namespace profile_test

/*
 * Checks the file writer alone: it starts a fresh file, filters by level, and counts failed writes
 * for a closing line.
 */
#include "plugin/Dump/CVmLogWriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/VmUtf.h"
#include "plugin/Dump/VmDumpTestSupport.h"

namespace {

using vmtest::read_lines;

class LogWriter : public vmtest::DumpFixture {};

TEST_F(LogWriter, ReplacesAnOldFileAndFiltersByLevel) {
  vmtest::write_file(path("w.log"), "stale\n");
  CVmLogWriter writer(string_to_wstring(path("w.log")), "w");
  EXPECT_EQ(read_lines(path("w.log")).size(), 0u);
  writer.write("debug", 7);
  writer.set_level(3);
  writer.write("hidden", 4);
  writer.write("error", 3);
  // Percent signs and format marks must reach the file unchanged, as the text is not a format
  // string.
  writer.write("100% |%1%|", 2);
  EXPECT_EQ(read_lines(path("w.log")), (std::vector<std::string>{"debug", "error", "100% |%1%|"}));
  EXPECT_EQ(writer.failure_count(), 0u);
}

TEST_F(LogWriter, CountsFailuresAndReportsThemWhenClosing) {
  const std::string dir = path("later");
  {
    // The parent directory does not exist yet, so the open fails in the constructor and again on
    // each write, without throwing.
    CVmLogWriter writer(string_to_wstring(dir + "/w.log"), "w");
    writer.write("one", 3);
    writer.write("two", 3);
    EXPECT_EQ(writer.failure_count(), 2u);
    // Created before the writer leaves its scope, since its destructor writes the count.
    std::filesystem::create_directory(dir); // the closing line can land
  }
  EXPECT_EQ(read_lines(dir + "/w.log"),
            std::vector<std::string>{"[write log faild count]:count=2"});
}

} // namespace

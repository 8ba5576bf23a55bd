// fcbtool refusing a metafile says what is wrong with it in words.
#include <sys/wait.h>

#include "kernel/fcb/VmFcbTestSupport_test.h"
#include "vm_test_dirs.h"

namespace {

TEST(FcbToolTest, ARefusedMetafileIsExplainedInWords) {
  VM::test::TempDir dir;
  const struct {
    const char* name;
    std::string bytes;
    const char* said; // after "not a valid metafile: "
  } cases[] = {
      {"no_info.vmp", "d8:announce3:abce", "no info dictionary (error -4)"},
      // 39 bytes are one whole hash (the rest ignored); the file needs two.
      {"odd_pieces.vmp",
       "d4:infod6:lengthi300000e4:name1:a12:piece lengthi262144e6:pieces39:" + std::string(39, 'h') +
           "ee",
       "pieces is 1 hashes, the files need 2 (error -5)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.name);
    VM::test::write_file(path, c.bytes);
    int rc = 0;
    const std::string said = VM::test::run_command(
        std::string(VM_BINARY_DIR) + "/bin/fcbtool verify " + path + " " + dir.file("d") + " 2>&1",
        &rc);
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 2) << rc;
    EXPECT_EQ("fcbtool: " + path + ": not a valid metafile: " + c.said + "\n", said);
  }
}

} // namespace

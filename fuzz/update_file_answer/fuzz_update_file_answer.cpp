// The update file's download against a loopback server that answers the
// request with the input and closes. The file is replaced only after an
// answer that succeeded: when download() reports a failure the old file is
// still there byte for byte, and a replaced file is never above the cap.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "kernel/source/CVmGetHttpFile.h"
#include "support/FuzzLoopback.h"
#include "support/FuzzTempDir.h"

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 256 * 1024) return 0;
  static fuzz::TempDir dir;
  static auto* server = new fuzz::AnswerServer(); // lives as long as the process
  const std::string path = dir.file("temp_config.ini");
  const std::string before = "[old]\nkept=1\n";
  fuzz::TempDir::write_to(path, reinterpret_cast<const uint8_t*>(before.data()), before.size());
  server->set_answer(std::string(reinterpret_cast<const char*>(data), size));
  const int r =
      VM::CVmGetHttpFile::download("http://127.0.0.1:" + std::to_string(server->port()) + "/vpupdate/x.txt", path);
  std::error_code ec;
  const auto now = std::filesystem::file_size(path, ec);
  if (ec) std::abort(); // the file must never vanish
  if (r != 0 && read_file(path) != before) std::abort();
  if (now > static_cast<uintmax_t>(VM::CVmGetHttpFile::kMaxBodyBytes)) std::abort();
  return 0;
}

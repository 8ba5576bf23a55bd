// mp4_split SOURCE TARGET SECONDS: writes TARGET as the part of SOURCE from
// the key frame at or before SECONDS to the end. Exit 1 on failure (no
// TARGET is left behind then).

#include <cstdio>
#include <cstdlib>

#include "kernel/common/VmUtf.h"
#include "mp4_explorer/file_querier_local.h"
#include "mp4_explorer/mp4_toolkit.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: mp4_split SOURCE TARGET SECONDS\n");
    return 2;
  }
  char* end = nullptr;
  const double seconds = std::strtod(argv[3], &end);
  if (end == argv[3] || *end != '\0' || !(seconds >= 0)) {
    std::fprintf(stderr, "mp4_split: bad start time '%s'\n", argv[3]);
    return 2;
  }
  file_querier_local querier;
  mp4_toolkit* toolkit = mp4_toolkit::instance();
  mp4_toolkit::init(toolkit, &querier, nullptr);
  const int result =
      mp4_toolkit::spliter(toolkit)->split_to_file("", argv[1], string_to_wstring(argv[2]), seconds);
  mp4_toolkit::uninit();
  if (result != 0) {
    std::fprintf(stderr, "mp4_split: cannot split %s at %s s\n", argv[1], argv[3]);
    return 1;
  }
  return 0;
}

// mp4_split SOURCE TARGET SECONDS: writes TARGET as the part of SOURCE from
// the key frame at or before SECONDS to the end. Exit 1 on failure (no
// TARGET is left behind then). --help says what the new head leaves out.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char* kUsage = "usage: mp4_split SOURCE TARGET SECONDS\n";
constexpr const char* kHelp =
    "Writes TARGET as the part of SOURCE from the key frame at or before SECONDS\n"
    "to the end of the film, with a new head (moov) for that part. Exit 0 when\n"
    "TARGET is written, 1 when the split fails (no TARGET is left then), 2 for bad\n"
    "arguments.\n"
    "\n"
    "Note: the new head has no edit list (edts). Each track starts at its first\n"
    "sample, so the audio of a split can start 20-80 ms off the picture; for an\n"
    "input that carries an edit list of its own (such as one made with ffmpeg\n"
    "-itsoffset) the offset can be much larger (1.5 s has been seen).\n";

} // namespace

#include "foundation/VmUtf.h"
#include "mp4_explorer/file_querier_local.h"
#include "mp4_explorer/mp4_file_parser.h"
#include "mp4_explorer/mp4_toolkit.h"

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf("%s\n%s", kUsage, kHelp);
    return 0;
  }
  if (argc != 4) {
    std::fprintf(stderr, "%s(mp4_split --help tells more)\n", kUsage);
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
    // Parse once more for the reason (a file that parses failed later on).
    mp4_content_t content;
    const std::string why = parse_file(content, &querier, "", argv[1]) != 0
                                ? ": " + content.error
                                : std::string();
    std::fprintf(stderr, "mp4_split: cannot split %s at %s s%s\n", argv[1], argv[3], why.c_str());
    return 1;
  }
  return 0;
}

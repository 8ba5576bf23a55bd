// vmpictures: writes the application's pictures (the picture catalogue:
// launch picture, guide pages, tab and bar icons, placeholders, prompts, the
// screens', the player's and the ads' pictures) into a resource folder at
// build time, so the bundle holds every picture a screen names. The
// pictures are drawn from shapes and text by the catalogue's families; the
// repository holds no binary pictures.
//
//   vmpictures OUT_DIR        writes every picture as OUT_DIR/NAME.png
//   vmpictures --list         prints the picture names, one a line
//
// Each picture is written durably (temporary file and rename), so an
// interrupted build never leaves half a picture behind. Exit status 1 on any failure.

#include "app/UI/Pictures/VmpPictureCatalogue.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

bool write(const std::string& name, const std::filesystem::path& dir) {
  const auto picture = VmpPictureCatalogue::named(name);
  if (!picture) {
    std::fprintf(stderr, "vmpictures: %s is not drawn\n", name.c_str());
    return false;
  }
  const auto path = dir / (name + ".png");
  std::string error;
  if (!picture->save_png(path.string(), &error)) {
    std::fprintf(stderr, "vmpictures: cannot write %s: %s\n", path.c_str(), error.c_str());
    return false;
  }
  return true;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vmpictures OUT_DIR | --list\n");
    return 2;
  }
  const std::string arg = argv[1];
  const auto names = VmpPictureCatalogue::names();
  if (arg == "--list") {
    for (const auto& name : names)
      std::printf("%s\n", name.c_str());
    return 0;
  }
  std::error_code ec;
  std::filesystem::create_directories(arg, ec);
  if (ec) {
    std::fprintf(stderr, "vmpictures: cannot create %s: %s\n", arg.c_str(), ec.message().c_str());
    return 1;
  }
  int failures = 0;
  for (const auto& name : names)
    failures += write(name, arg) ? 0 : 1;
  return failures == 0 ? 0 : 1;
}

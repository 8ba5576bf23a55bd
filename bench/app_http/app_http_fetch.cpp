// Downloads one URL to a file with the application's HTTP client (the
// resumable file downloader, started synchronously, as the batch downloader
// runs each item) and prints what it took.
//
//   vm_app_http_fetch <url> <output file>
//
// Prints "bytes <n> seconds <s>" and exits 0 on success; on failure prints
// the error and exits 1. A partial file is left as <output file>.part.

#include <cstdio>
#include <filesystem>
#include <string>

#include "app/Utility/VmpFileDownloader.h"
#include "platform/AppHome.h"
#include "platform/Clock.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <url> <output file>\n", argv[0]);
    return 2;
  }
  const std::string url = argv[1];
  const std::filesystem::path output = std::filesystem::absolute(argv[2]);
  // The client's folders (cookie file, temporary files) live beside the output.
  platform::foundation::AppHome::set_root((output.parent_path() / "fetch-home").string());

  auto download = VmpFileDownloader::initWithStringUrl(url, output.string(), output.string() + ".part");
  if (!download) {
    std::fprintf(stderr, "not a URL: %s\n", url.c_str());
    return 2;
  }
  const auto clock = platform::Clock::current();
  const auto start = clock->now();
  const bool ok = download->startSynchronous();
  const double seconds = std::chrono::duration<double>(clock->now() - start).count();
  if (!ok) {
    std::fprintf(stderr, "download failed: curl code %d, error %lld\n", download->curlCode(),
                 download->error() ? static_cast<long long>(download->error()->code) : 0LL);
    return 1;
  }
  const auto bytes = download->receiver() ? download->receiver()->totalBytesRead() : 0;
  std::printf("bytes %lld seconds %.6f status %d\n", static_cast<long long>(bytes), seconds,
              download->response().statusCode());
  return 0;
}

// The image downloader with its HTTP fetcher against vmtestbed's static
// server: a picture loads once and is then served from memory and from the
// disk cache (no second request reaches the server), and a slow answer, an
// answer above the size cap, a missing file and bytes that are no picture
// each fail with their own error and leave nothing in the cache.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "platform/RunLoop.h"
#include "platform/ui/HttpImageFetcher.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageDownloader.h"
#include "testbed/support/VmTempDir.h"
#include "testbed/support/VmTestbed.h"

namespace {

namespace pui = platform::ui;
using namespace std::chrono_literals;

struct Outcome : pui::ImageDownloadObserver {
  std::shared_ptr<const pui::Image> image;
  std::string error;
  bool done = false;
  void imageDownloaderDidLoad(const std::string&, const std::shared_ptr<const pui::Image>& loaded) override {
    image = loaded;
    done = true;
  }
  void imageDownloaderDidFail(const std::string&, const std::string& why) override {
    error = why;
    done = true;
  }
};

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

class ImageFetchTest : public ::testing::Test {
protected:
  static constexpr std::size_t kCap = 64 * 1024;

  ImageFetchTest() {
    const auto fixtures = m_dir.path() / "fixtures";
    std::filesystem::create_directories(fixtures);
    write_file(fixtures / "poster.png", pui::Image::filled(40, 30, pui::Color::rgba(0.2, 0.4, 0.8)).png_data());
    write_file(fixtures / "slow.png", pui::Image::filled(4, 4, pui::Color::red()).png_data());
    write_file(fixtures / "broken.png", "\x89PNG\r\n\x1a\nnot really a picture");
    // A real picture whose file is larger than the cap (noise does not compress).
    pui::Image noise(200, 200);
    std::uint32_t seed = 1;
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 200; ++x) {
        seed = seed * 1103515245u + 12345u;
        noise.set_pixel(x, y, {std::uint8_t(seed >> 24), std::uint8_t(seed >> 16), std::uint8_t(seed >> 8), 255});
      }
    }
    m_big = noise.png_data();
    write_file(fixtures / "big.png", m_big);

    VM::VmTestbedOptions options;
    options.fixtures_dir = fixtures.string();
    m_testbed = std::make_unique<VM::VmTestbed>(options);

    pui::HttpImageFetcher::Options fetch;
    fetch.connect_timeout = 5000ms;
    fetch.transfer_timeout = 1500ms;
    fetch.max_bytes = kCap;
    m_fetcher = std::make_unique<pui::HttpImageFetcher>(fetch);

    platform::runloop::RunLoop::main().bind_to_current_thread();
    m_loader.reset();
    m_loader.setFetcher(m_fetcher->fetcher());
    m_loader.setDiskCacheFolder((m_dir.path() / "Caches" / "images").string());
  }

  ~ImageFetchTest() override {
    m_loader.reset();
    m_fetcher.reset();
  }

  // Asks for the picture and runs the main loop until the observer hears
  // (real sockets: bounded by a generous deadline, not by speed).
  std::shared_ptr<Outcome> load(const std::string& path) {
    auto outcome = std::make_shared<Outcome>();
    if (auto cached = m_loader.imageForURL(m_testbed->url(path), outcome)) {
      outcome->image = cached;
      outcome->done = true;
      return outcome;
    }
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!outcome->done && std::chrono::steady_clock::now() < deadline) {
      platform::runloop::RunLoop::main().run_until_idle();
      std::this_thread::sleep_for(5ms);
    }
    return outcome;
  }

  int requests_for(const std::string& path) const {
    const std::string log = m_testbed->read_received("http");
    int n = 0;
    for (std::size_t at = log.find("GET " + path); at != std::string::npos; at = log.find("GET " + path, at + 1)) ++n;
    return n;
  }

  VM::VmTempDir m_dir{"image-fetch."};
  std::unique_ptr<VM::VmTestbed> m_testbed;
  std::unique_ptr<pui::HttpImageFetcher> m_fetcher;
  pui::ImageDownloader& m_loader = pui::ImageDownloader::shared();
  std::string m_big;
};

TEST_F(ImageFetchTest, PictureLoadsOnceThenComesFromMemoryAndDisk) {
  const auto first = load("/poster.png");
  ASSERT_TRUE(first->image) << first->error;
  EXPECT_EQ(first->image->width(), 40);
  EXPECT_EQ(first->image->pixel(5, 5).b, 204);
  EXPECT_EQ(requests_for("/poster.png"), 1);

  // Memory hit: answered at once, no request.
  EXPECT_NE(m_loader.imageForURL(m_testbed->url("/poster.png"), nullptr), nullptr);
  // Disk hit, as after a restart: memory emptied, the file under the cache
  // folder is decoded and the server is not asked again.
  m_loader.clearMemory();
  EXPECT_GT(m_loader.diskSize(), 0u);
  const auto again = load("/poster.png");
  ASSERT_TRUE(again->image);
  EXPECT_EQ(*again->image, *first->image);
  EXPECT_EQ(requests_for("/poster.png"), 1);
}

TEST_F(ImageFetchTest, FailuresAreReportedAndNothingIsCached) {
  ASSERT_GT(m_big.size(), kCap);
  // The server never answers the slow picture: the fetcher's own time-out
  // (1.5 s) ends it, however late its thread runs on a loaded machine.
  m_testbed->set_fault({"/slow.png", VM::FaultKind::kSilence, 0, "http", 0});
  struct Case {
    const char* path;
    const char* error;
  };
  const Case cases[] = {
      {"/slow.png", "timed out"},
      {"/big.png", "image too large"},
      {"/missing.png", "HTTP 404"},
      {"/broken.png", "not a picture"},
  };
  for (const auto& c : cases) {
    const auto outcome = load(c.path);
    EXPECT_TRUE(outcome->done) << c.path;
    EXPECT_FALSE(outcome->image) << c.path;
    EXPECT_EQ(outcome->error, c.error) << c.path;
    EXPECT_EQ(m_loader.cachedImage(m_testbed->url(c.path)), nullptr) << c.path;
  }
  EXPECT_EQ(m_loader.diskSize(), 0u);
}

TEST_F(ImageFetchTest, RefusesAddressesThatAreNotHttp) {
  std::string error;
  const auto path = m_dir.path() / "fixtures" / "poster.png";
  EXPECT_FALSE(pui::HttpImageFetcher::fetch("file://" + path.string(), {}, error));
  EXPECT_FALSE(error.empty());
}

} // namespace

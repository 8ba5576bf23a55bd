// The device screen's per-frame work on a home-like screen: a 1024 x 768
// window with a bar, four rows of five picture tiles with captions and a tab
// bar. Run: build/bench/device_screen/bench_device_screen
#include "platform/RunLoop.h"
#include "platform/device/FastPng.h"
#include "platform/device/Screen.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"

#include <benchmark/benchmark.h>

namespace {

namespace ui = platform::ui;

// A picture with detail everywhere (gradients and stripes), as posters have.
std::shared_ptr<const ui::Image> poster(int seed) {
  ui::Image img(180, 100);
  for (int y = 0; y < img.height(); ++y) {
    for (int x = 0; x < img.width(); ++x) {
      // The seed shifts the gradient and the mask wraps it: at x = 90 with seed 7, 127 + 280 = 407
      // becomes 151.
      const auto r = static_cast<std::uint8_t>((x * 255 / img.width() + seed * 40) & 0xff);
      // Seeds 0 to 19 keep seed * 13 at 247 or less, so the XOR stays within a byte; y = 50 with
      // seed 2 gives 127 ^ 26 = 101.
      const auto g = static_cast<std::uint8_t>((y * 255 / img.height()) ^ (seed * 13));
      // A checkerboard of 6-pixel squares: (6, 0) gives 200 and (6, 6) gives 60.
      const auto b = static_cast<std::uint8_t>(((x / 6 + y / 6) % 2) ? 200 : 60);
      img.set_pixel(x, y, {r, g, b, 255});
    }
  }
  return std::make_shared<const ui::Image>(std::move(img));
}

// Builds the whole view tree and shows it. Callers hold the returned window for the length of the
// benchmark even where they never read it, since Screen::render() takes no window argument.
std::shared_ptr<ui::Window> home_like_window() {
  platform::runloop::RunLoop::main().bind_to_current_thread();
  auto window = ui::Window::make();
  window->set_background_color(ui::Color::white());
  auto bar = std::make_shared<ui::Label>(ui::Rect{0, 20, 1024, 50},
                                         "首页  推荐  电视剧  电影  综艺  动漫");
  bar->set_background_color(ui::Color::hex(0x2b2b2b));
  bar->set_text_color(ui::Color::white());
  window->add_subview(bar);
  for (int row = 0; row < 4; ++row) {
    for (int col = 0; col < 5; ++col) {
      // The last column starts at 820 and ends at 1010, inside the 1024-wide screen.
      const double x = 12 + col * 202;
      // The last row starts at 560 and its captions end at 694, clear of the tab bar at 718.
      const double y = 80 + row * 160;
      auto tile = std::make_shared<ui::ImageView>(ui::Rect{x, y, 190, 110});
      // Seeds run from 0 to 19, so no two tiles share a picture.
      tile->set_image(poster(row * 5 + col));
      window->add_subview(tile);
      auto caption = std::make_shared<ui::Label>(ui::Rect{x, y + 114, 190, 20},
                                                 "守灯人 第" + std::to_string(col + 1) + "集");
      window->add_subview(caption);
    }
  }
  auto tabs = std::make_shared<ui::View>(ui::Rect{0, 718, 1024, 50});
  tabs->set_background_color(ui::Color::hex(0xeeeeee));
  window->add_subview(tabs);
  window->set_hidden(false);
  return window;
}

void BM_DrawScreen(benchmark::State& state) {
  auto window = home_like_window();
  for (auto _ : state)
    benchmark::DoNotOptimize(platform::device::Screen::render());
}
BENCHMARK(BM_DrawScreen)->Unit(benchmark::kMillisecond);

void BM_CompareUnchanged(benchmark::State& state) {
  auto window = home_like_window();
  // Two separate renders of the same tree have equal pixels but their own storage, so the
  // comparison finds no early difference to stop at.
  const ui::Image a = platform::device::Screen::render();
  const ui::Image b = platform::device::Screen::render();
  for (auto _ : state)
    benchmark::DoNotOptimize(a == b);
}
BENCHMARK(BM_CompareUnchanged)->Unit(benchmark::kMillisecond);

void BM_EncodePng(benchmark::State& state) {
  auto window = home_like_window();
  // Rendered once before the loop, so the time is that of encoding alone.
  const ui::Image picture = platform::device::Screen::render();
  size_t bytes = 0;
  for (auto _ : state)
    bytes = picture.png_data().size();
  state.counters["png_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodePng)->Unit(benchmark::kMillisecond);

void BM_EncodeScreenPng(benchmark::State& state) {
  auto window = home_like_window();
  // The same screen as in BM_EncodePng, which makes the two png_bytes counters and times directly
  // comparable.
  const ui::Image picture = platform::device::Screen::render();
  size_t bytes = 0;
  for (auto _ : state)
    bytes = platform::device::encode_screen_png(picture).size();
  state.counters["png_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodeScreenPng)->Unit(benchmark::kMillisecond);

// A film playing in a 640 x 360 view: the picture differs from the last
// one in the film's rows only, and the encoder compresses those again.
void BM_EncodeScreenPngFilmRows(benchmark::State& state) {
  auto window = home_like_window();
  const ui::Image base = platform::device::Screen::render();
  // Lives across iterations because it compares each picture with the one before; a new encoder
  // per pass would have nothing to reuse.
  platform::device::ScreenPngEncoder encoder;
  size_t bytes = 0;
  int frame = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The encoder is given the picture by move, so each pass starts from a new copy, made and
    // painted while the timer is paused.
    ui::Image picture = base;
    // Covers 360 rows (200 to 559) and 640 columns (192 to 831), centred across the 1024-pixel
    // width.
    for (int y = 200; y < 560; ++y)
      for (int x = 192; x < 832; ++x)
        picture.set_pixel(x, y, {static_cast<std::uint8_t>(x + frame), static_cast<std::uint8_t>(y), 90, 255});
    // Shifts the red channel by one for the next pass, so consecutive pictures always differ in
    // the film area. The cast wraps it: x = 192 reaches red 0 at frame 64.
    ++frame;
    state.ResumeTiming();
    bytes = encoder.encode(std::move(picture)).size();
  }
  state.counters["png_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodeScreenPngFilmRows)->Unit(benchmark::kMillisecond);

void BM_EncodeJpeg(benchmark::State& state) {
  auto window = home_like_window();
  const ui::Image picture = platform::device::Screen::render();
  size_t bytes = 0;
  // The size is kept from the last pass and reported as a counter, which also gives the encoded
  // result a use.
  for (auto _ : state)
    bytes = picture.jpeg_data(85).size();
  state.counters["jpeg_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodeJpeg)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

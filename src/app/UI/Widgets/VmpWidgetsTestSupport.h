#pragma once
// Test support for the widgets: a fresh application home, the manual
// platform clock, the main run loop bound to the test thread, a clean
// picture loader with a fake fetcher the test answers by hand, and a key
// window of the 1024 x 768 screen whose root view hosts the widget.
#include "app/Utility/VmpTestSupport.h"
#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/ManualClock.h"
#include "platform/RunLoop.h"
#include "platform/ui/ImageDownloader.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

class WidgetsTest : public ::testing::Test {
protected:
  WidgetsTest() {
    platform::runloop::RunLoop::main().bind_to_current_thread();
    platform::ui::ImageDownloader::shared().reset();
    platform::ui::ImageDownloader::shared().setFetcher(
        [this](const std::string& url, platform::ui::ImageDownloader::FetchDone done) {
          ++m_fetches[url];
          m_pending[url] = std::move(done);
        });
    m_window = platform::ui::Window::make();
    m_root = std::make_shared<platform::ui::ViewController>();
    m_window->set_root_view_controller(m_root);
    m_window->make_key_and_visible();
    m_saved_version = platform::foundation::Device::current().system_version();
    m_saved_screen = platform::foundation::Device::current().screen();
  }
  ~WidgetsTest() override {
    platform::ui::ImageDownloader::shared().reset();
    platform::foundation::Device::current().set_system_version(m_saved_version);
    platform::foundation::Device::current().set_screen(m_saved_screen);
    pump();
  }

  void advance(double s) { m_clock->advance_seconds(s); }
  void pump() { platform::runloop::RunLoop::main().run_until_idle(); }
  platform::ui::View& rootView() { return *m_root->view(); }

  // Answers the pending fetch of `url` (nullopt: a failure) and delivers it.
  void answer(const std::string& url, std::optional<std::string> bytes) {
    auto it = m_pending.find(url);
    ASSERT_NE(it, m_pending.end()) << url;
    auto done = std::move(it->second);
    m_pending.erase(it);
    const std::string error = bytes ? "" : "unreachable";
    done(std::move(bytes), error);
    pump();
  }
  static std::string pngOf(int w, int h, const platform::ui::Color& c) {
    return platform::ui::Image::filled(w, h, c).png_data();
  }
  // Draws `view` to a PNG under the test's home: catches drawing crashes.
  void renderPng(platform::ui::View& view, const std::string& name) {
    std::string error;
    EXPECT_TRUE(platform::ui::Renderer::render_png(view, m_home.file(name + ".png"), &error)) << error;
  }

  vmp_test::TempHome m_home;
  std::shared_ptr<platform::ManualClock> m_clock = std::make_shared<platform::ManualClock>();
  platform::ScopedClock m_scoped{m_clock};
  std::map<std::string, int> m_fetches;
  std::map<std::string, platform::ui::ImageDownloader::FetchDone> m_pending;
  std::shared_ptr<platform::ui::Window> m_window;
  std::shared_ptr<platform::ui::ViewController> m_root;
  std::string m_saved_version;
  platform::foundation::ScreenInfo m_saved_screen;
};

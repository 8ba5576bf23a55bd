#pragma once
// Test support for the shell: a fresh application home, the manual platform
// clock installed and the main run loop bound to the test thread; the shared
// shell objects are dropped afterwards.

#include "app/UI/Shell/VMAppDelegate.h"
#include "app/UI/Shell/VMRootViewController.h"
#include "app/UI/Shell/VMVelPrompt.h"
#include "app/Utility/VmpTestSupport.h"
#include "platform/Clock.h"
#include "platform/ManualClock.h"
#include "platform/RunLoop.h"

#include <gtest/gtest.h>

#include <memory>

class ShellTest : public ::testing::Test {
protected:
  ShellTest() { platform::runloop::RunLoop::main().bind_to_current_thread(); }
  ~ShellTest() override {
    VMVelPrompt::releaseInstance();
    VMRootViewController::releaseInstance();
    VMAppDelegate::setDefaultAppDelegate(nullptr);
  }

  void advance(double s) { m_clock->advance_seconds(s); }
  void pump() { platform::runloop::RunLoop::main().run_until_idle(); }

  vmp_test::TempHome m_home;
  std::shared_ptr<platform::ManualClock> m_clock = std::make_shared<platform::ManualClock>();
  platform::ScopedClock m_scoped{m_clock};
};

#include "kernel/start/CVmTrackerProxyServices.h"

#include <gtest/gtest.h>

namespace {

// Scrapes wait for the indicator's status 2, which only the application
// sets: a status the indicator's own poll found (1) does not count as 2.
TEST(TrackerProxyServices, NetworkStatusIsTheIndicatorsOwn) {
  CVmTrackerProxyServices& services = CVmTrackerProxyServices::instance();
  struct Step {
    int32_t told;
    int32_t status;
  };
  const Step steps[] = {{0, 0}, {1, 1}, {3, 1}, {2, 2}, {3, 2}, {0, 0}};
  for (const Step& step : steps) {
    services.on_network_status(step.told);
    EXPECT_EQ(step.status, services.network_status()) << step.told;
  }
}

} // namespace

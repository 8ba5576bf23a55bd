// The media-server visit report: the record written at destruction.

#include "kernel/tracker/tunv_report.h"

#include <gtest/gtest.h>

#include "foundation/VmClock.h"

namespace {

TEST(TunvReport, RecordCarriesTimeResultAndAddress) {
  VM::ManualClock clock(VM::ManualClock::Mode::kAutoAdvance);
  VM::ScopedClock scoped(clock);
  const std::string hash(20, '\xAB');
  struct Case {
    const char* name;
    const char* host;
    // Without a result the watch runs until record(), giving 100 + 150 = 250 ms; with one it stops
    // at 100.
    int result; // -1: set_result not called
    // 0x0100007F is decimal 16777343, the bytes 127, 0, 0, 1 in a little-endian word, so it
    // matches the dotted-host case.
    uint32_t ip;
    const char* expected;
  } cases[] = {
      {"no result, unresolvable host", "nowhere.invalid", -1, 0,
       "dt=tunv&ih=ABABABABABABABABABABABABABABABABABABABAB&tip=0&tu=250&err=0&tnum=3"},
      {"result and address set", "nowhere.invalid", 200, 0x0100007F,
       "dt=tunv&ih=ABABABABABABABABABABABABABABABABABABABAB&tip=16777343&tu=100&err=200&tnum=3"},
      {"dotted host resolves", "127.0.0.1", 404, 0,
       "dt=tunv&ih=ABABABABABABABABABABABABABABABABABABABAB&tip=16777343&tu=100&err=404&tnum=3"},
  };
  for (const Case& c : cases) {
    // Made anew in each round because a stopped time and a resolved address stay in the object.
    tunv_report report(hash, c.host, 3);
    clock.advance(100);
    if (c.result >= 0) report.set_result(c.result);
    if (c.ip != 0) report.set_server_ip(c.ip);
    clock.advance(150);
    EXPECT_EQ(report.record(), c.expected) << c.name;
  }
}

} // namespace

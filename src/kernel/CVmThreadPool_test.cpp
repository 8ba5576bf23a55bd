#include "kernel/CVmThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "kernel/CVmScopedElapsed.h"
#include "foundation/VmClock.h"

namespace {

using Trace = std::vector<std::pair<std::string, int64_t>>;

// Records the clock at each run() and may do extra work (time, pool edits).
class Probe : public CVmThreadResource {
public:
  Probe(std::string name, Trace* trace, std::function<void()> body = {})
      : m_name(std::move(name)), m_trace(trace), m_body(std::move(body)) {}
  int32_t run() override {
    m_trace->emplace_back(m_name, now_ms());
    if (m_body) m_body();
    return 0;
  }

private:
  std::string m_name;
  Trace* m_trace;
  std::function<void()> m_body;
};

using List = std::vector<CVmThreadResource*>;

// Counts its runs, for tests of the pool's own thread.
class Counter : public CVmThreadResource {
public:
  explicit Counter(std::atomic<int>* n) : m_n(n) {}
  int32_t run() override { return ++*m_n; }

private:
  std::atomic<int>* m_n;
};

TEST(CVmThreadPool, AddAndRemoveRules) {
  Trace t;
  Probe r("r", &t), s("s", &t), u("u", &t);
  struct Step {
    const char* what;
    std::function<int32_t(CVmThreadPool&)> call;
    int32_t result;
    List main, priority;
  };
  const std::vector<Step> steps = {
      {"r flag 1 on empty pool",
       [&](CVmThreadPool& p) { return p.add_resource(&r, 1); },
       0,
       {&r},
       {&r}},
      {"r flag 1 again", [&](CVmThreadPool& p) { return p.add_resource(&r, 1); }, -1, {&r}, {&r}},
      {"s flag 0", [&](CVmThreadPool& p) { return p.add_resource(&s, 0); }, 0, {&r, &s}, {&r}},
      {"s flag 1 joins priority",
       [&](CVmThreadPool& p) { return p.add_resource(&s, 1); },
       -1,
       {&r, &s},
       {&r, &s}},
      {"u other flag",
       [&](CVmThreadPool& p) { return p.add_resource(&u, 7); },
       0,
       {&r, &s, &u},
       {&r, &s}},
      {"null refused",
       [&](CVmThreadPool& p) { return p.add_resource(nullptr, 1); },
       -1,
       {&r, &s, &u},
       {&r, &s}},
      {"remove r", [&](CVmThreadPool& p) { return p.remove_resource(&r); }, 0, {&s, &u}, {&s}},
      {"remove unknown",
       [&](CVmThreadPool& p) { return p.remove_resource(&r); },
       0,
       {&s, &u},
       {&s}},
      {"re-add r flag 0",
       [&](CVmThreadPool& p) { return p.add_resource(&r, 0); },
       0,
       {&s, &u, &r},
       {&s}},
  };
  CVmThreadPool pool;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    EXPECT_EQ(step.call(pool), step.result);
    EXPECT_EQ(pool.main_list(), step.main);
    EXPECT_EQ(pool.priority_list(), step.priority);
  }
  EXPECT_TRUE(t.empty()); // nothing runs before a pass
}

TEST(CVmThreadPool, PassOrderAndPauses) {
  VM::ManualClock clock(VM::ManualClock::Mode::kAutoAdvance, 0);
  VM::ScopedClock scoped(clock);
  Trace t;
  Probe web("web", &t), ui("ui", &t), pump("pump", &t);
  CVmThreadPool pool;
  pool.add_resource(&ui, 0);
  pool.add_resource(&web, 1);
  pool.add_resource(&pump, 0);

  pool.run_pass();
  pool.run_pass();
  pool.set_slow_mode(true);
  pool.run_pass();
  pool.run_pass();
  const Trace expected = {
      {"web", 0},   {"ui", 10},  {"web", 10},  {"pump", 10},  // pass 1: priority, 10 ms, main
      {"web", 30},  {"ui", 40},  {"web", 40},  {"pump", 40},  // 20 ms between passes
      {"web", 60},  {"ui", 70},  {"web", 70},  {"pump", 70},  // slow mode read at the pass end
      {"web", 170}, {"ui", 180}, {"web", 180}, {"pump", 180}, // 100 ms between passes
  };
  EXPECT_EQ(t, expected);
  EXPECT_EQ(now_ms(), 280);
}

TEST(CVmThreadPool, SlowPassThreshold) {
  VM::ManualClock clock(VM::ManualClock::Mode::kAutoAdvance, 0);
  VM::ScopedClock scoped(clock);
  struct Case {
    int64_t work_ms;
    int32_t pass_ms;
    bool slow;
  };
  for (const Case c : {Case{0, 10, false}, Case{490, 500, false}, Case{590, 600, true}}) {
    SCOPED_TRACE(c.work_ms);
    Trace t;
    Probe busy("busy", &t, [&] { sleep_ms(c.work_ms); });
    CVmThreadPool pool;
    pool.add_resource(&busy, 0);
    const CVmThreadPool::PassResult r = pool.run_pass();
    EXPECT_EQ(r.run_steps_ms, c.pass_ms);
    EXPECT_EQ(r.slow_pass, c.slow);
  }
  CVmScopedElapsed probe(3, 200);
  sleep_ms(201);
  EXPECT_EQ(probe.finish(), 201);
  EXPECT_TRUE(probe.over_threshold());
  sleep_ms(50);
  EXPECT_EQ(probe.finish(), 201); // finished once
}

TEST(CVmThreadPool, RunMayEditPoolAndThrowingRunDoesNotStopPass) {
  VM::ManualClock clock(VM::ManualClock::Mode::kAutoAdvance, 0);
  VM::ScopedClock scoped(clock);
  Trace t;
  CVmThreadPool pool;
  Probe late("late", &t);
  Probe thrower("thrower", &t, [] { throw std::runtime_error("boom"); });
  Probe adder("adder", &t, [&] { pool.add_resource(&late, 0); });
  Probe remover("remover", &t, [&] { pool.remove_resource(&adder); });
  pool.add_resource(&thrower, 0);
  pool.add_resource(&adder, 0);
  pool.run_pass(); // late is appended during the main list and reached at once
  pool.add_resource(&remover, 1);
  pool.run_pass();
  std::vector<std::string> names;
  for (const auto& e : t)
    names.push_back(e.first);
  EXPECT_EQ(names, (std::vector<std::string>{"thrower", "adder", "late", "remover", "thrower",
                                             "late", "remover"}));
  EXPECT_EQ(pool.main_list(), (List{&thrower, &late, &remover}));
}

TEST(CVmThreadPool, ThreadRunsPassesUntilStopped) {
  VM::ManualClock clock(VM::ManualClock::Mode::kBlocking, 0);
  VM::ScopedClock scoped(clock);
  std::atomic<int> runs{0};
  Counter counter(&runs);
  CVmThreadPool pool;
  pool.add_resource(&counter, 0);
  pool.start();
  pool.start();                            // a second start keeps the one thread
  ASSERT_TRUE(clock.wait_for_sleepers(1)); // inside the 10 ms pause
  EXPECT_EQ(runs.load(), 0);
  clock.advance(10);
  ASSERT_TRUE(clock.wait_for_sleepers(1)); // main list ran, now the 20 ms pause
  EXPECT_EQ(runs.load(), 1);
  clock.advance(20);
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(10);
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  EXPECT_EQ(runs.load(), 2);
  pool.stop(); // the destructor joins without further clock moves
}

// A caller on another thread that edits the lists waits for the pass's run
// steps, the 10 ms pause included: a resource removed during the pause still
// runs in that pass's main list, and never after.
TEST(CVmThreadPool, AnEditDuringThePauseWaitsForThePassesRunSteps) {
  VM::ManualClock clock(VM::ManualClock::Mode::kBlocking, 0);
  VM::ScopedClock scoped(clock);
  Trace t;
  Probe first("first", &t), second("second", &t);
  CVmThreadPool pool;
  pool.add_resource(&first, 0);
  pool.start();
  ASSERT_TRUE(clock.wait_for_sleepers(1)); // the pause between the two lists
  auto edit = std::async(std::launch::async, [&] {
    pool.remove_resource(&first);
    return pool.add_resource(&second, 0);
  });
  clock.advance(10);
  EXPECT_EQ(edit.get(), 0);
  ASSERT_TRUE(clock.wait_for_sleepers(1)); // the 20 ms pause after the pass
  clock.advance(20);
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(10);
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  pool.stop();
  EXPECT_EQ(t, (Trace{{"first", 10}, {"second", 40}}));
}

} // namespace

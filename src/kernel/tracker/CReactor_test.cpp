// Statistics jobs on a reactor, stepped pass by pass under a manual clock:
// back-off intervals, clock wrap, record jobs waiting for the session and
// being dropped, pgid and the common suffix, and the version value.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "foundation/VmClock.h"
#include "kernel/tracker/CDataReporter.h"
#include "kernel/tracker/CJobBase.h"
#include "kernel/tracker/CReactor.h"
#include "kernel/tracker/CReportPolicy.h"
#include "kernel/tracker/VmReporter.h"

namespace {

struct ProbeJob : CJobBase {
  int Run() override { return 1; }
};

TEST(JobBase, BackOffIntervalsGrowToFiveMinutes) {
  VM::ManualClock clock(VM::ManualClock::Mode::kAutoAdvance);
  VM::ScopedClock scoped(clock);
  ProbeJob job;
  const uint64_t seconds[] = {3, 6, 11, 18, 27, 38, 51, 66, 83, 102, 123, 146, 171, 198, 227, 258, 291, 300, 300, 300};
  for (uint64_t expected : seconds) {
    EXPECT_EQ(job.NextInterval(), expected * 1000) << job.RetryCount();
    job.CountRetry();
  }
}

TEST(JobBase, ElapsedSurvivesThe32BitClockWrap) {
  VM::ManualClock clock(VM::ManualClock::Mode::kAutoAdvance, (int64_t{1} << 32) - 256);
  VM::ScopedClock scoped(clock);
  ProbeJob job;
  job.SetInterval(1000);
  clock.advance(512);
  EXPECT_FALSE(job.IntervalElapsed());
  clock.advance(489);
  EXPECT_TRUE(job.IntervalElapsed());
}

// A bound UDP socket on loopback that receives what the record jobs send.
class Collector {
public:
  Collector() {
    m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
    m_port = a.sin_port;
  }
  ~Collector() { ::close(m_fd); }
  uint16_t port() const { return m_port; }
  // A datagram waiting now, or empty.
  std::string take() {
    char buf[2048];
    const ssize_t n = ::recv(m_fd, buf, sizeof buf, MSG_DONTWAIT);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  }

private:
  int m_fd;
  uint16_t m_port;
};

class RecordJobs : public testing::Test {
protected:
  void SetUp() override {
    report_session_reset();
    CReportPolicy::Forget();
    CDataReporter::ResetPgid();
  }
  void TearDown() override {
    report_session_reset();
    CReportPolicy::Forget();
  }
  VM::ManualClock m_clock{VM::ManualClock::Mode::kAutoAdvance};
  VM::ScopedClock m_scoped{m_clock};
  CReactor m_reactor;
  Collector m_collector;
};

TEST_F(RecordJobs, RecordWaitsForSessionThenGoesWithSuffixAndConsecutivePgid) {
  const uint32_t vv = reporter_version_value("2.8.8.124");
  m_reactor.AddJob(new CDataReporter("dt=tcp&atc=5&pvs=2", 30, 0, vv, "0A1B2C3D4E5F"));
  m_reactor.AddJob(new CDataReporter("dt=udpt&auc=1&pvs=2", 30, 0, vv, "0A1B2C3D4E5F"));
  m_reactor.RunPass();
  m_reactor.RunPass();
  EXPECT_EQ(m_reactor.JobCount(), 2u); // session not ready: waiting
  report_session_set(77, htonl(INADDR_LOOPBACK), m_collector.port(), 1);
  m_reactor.RunPass(); // connect
  m_reactor.RunPass(); // send
  EXPECT_EQ(m_reactor.JobCount(), 0u);
  EXPECT_EQ(m_collector.take(), "dt=tcp&atc=5&pvs=2&sid=77&pgid=1&mac=0A1B2C3D4E5F&vv=2.8.8.124");
  EXPECT_EQ(m_collector.take(), "dt=udpt&auc=1&pvs=2&sid=77&pgid=2&mac=0A1B2C3D4E5F&vv=2.8.8.124");
}

TEST_F(RecordJobs, RecordNeverReadyIsDroppedAfterItsIntervalAndRefusedOnesAtOnce) {
  m_reactor.AddJob(new CDataReporter("dt=tcp&pvs=2", 30, 0, 0, "M"));
  m_reactor.AddJob(new CDataReporter("dt=init&pvs=2", 30, CJobBase::kUnlimited, 0, "M"));
  m_reactor.RunPass();
  m_clock.advance(30001);
  m_reactor.RunPass(); // interval over: retry counted
  m_reactor.RunPass(); // retries exhausted: the ordinary record is gone
  EXPECT_EQ(m_reactor.JobCount(), 1u); // init waits without limit

  report_session_set(1, htonl(INADDR_LOOPBACK), m_collector.port(), 0);
  m_reactor.AddJob(new CDataReporter("nodt&pvs=2", 30, 0, 0, "M"));
  m_reactor.AddJob(new CDataReporter("dt=other&pvs=2", 30, 0, 0, "M"));
  m_reactor.RunPass();
  EXPECT_EQ(m_reactor.JobCount(), 1u); // both refused at their first step; init connecting
  m_reactor.RunPass();
  EXPECT_EQ(m_reactor.JobCount(), 0u);
  EXPECT_EQ(m_collector.take().rfind("dt=init&pvs=2&sid=1&pgid=1&mac=M&vv=0.0.0.0", 0), 0u);
  EXPECT_EQ(m_collector.take(), "");
}

TEST(ReporterVersion, DottedQuadOrAllBits) {
  EXPECT_EQ(reporter_version_value("2.8.8.124"), 0x0208087Cu);
  EXPECT_EQ(reporter_version_value("v2.8.8"), 0xFFFFFFFFu);
  EXPECT_EQ(reporter_version_value(""), 0xFFFFFFFFu);
}

TEST(Reactor, StopOfANeverStartedReactorLeavesItAndItsJobs) {
  VM::ManualClock clock(VM::ManualClock::Mode::kAutoAdvance);
  VM::ScopedClock scoped(clock);
  auto* reactor = new CReactor();
  reactor->AddJob(new ProbeJob());
  std::atomic<CReactor*> owner{reactor};
  const int64_t before = now_ms();
  CReactor::Stop(owner);
  EXPECT_GE(now_ms() - before, 500); // the grace comes first
  EXPECT_EQ(owner.load(), reactor);
  EXPECT_EQ(reactor->JobCount(), 1u);
  delete reactor;
}

// A job that takes `steps` steps (0: never finishes) and says when it is
// deleted.
struct CountedJob : CJobBase {
  CountedJob(int steps, std::promise<void>* deleted) : m_steps(steps), m_deleted(deleted) {}
  ~CountedJob() override {
    if (m_deleted != nullptr) m_deleted->set_value();
  }
  int Run() override { return m_steps > 0 && --m_steps == 0 ? 1 : 0; }
  int m_steps;
  std::promise<void>* m_deleted;
};

// The grace is slept whole even when every job has finished: the stop does
// not look at what is left.
TEST(Reactor, StopSleepsTheWholeGraceWithNoJobLeft) {
  VM::ManualClock clock(VM::ManualClock::Mode::kAutoAdvance);
  VM::ScopedClock scoped(clock);
  std::promise<void> deleted;
  auto* reactor = new CReactor();
  ASSERT_EQ(reactor->Start(), 0);
  reactor->AddJob(new CountedJob(2, &deleted));
  ASSERT_EQ(deleted.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  // The reactor counts a job out just after deleting it.
  for (int i = 0; i < 1000000 && reactor->JobCount() != 0; ++i) std::this_thread::yield();
  ASSERT_EQ(reactor->JobCount(), 0u);
  std::atomic<CReactor*> owner{reactor};
  const int64_t before = now_ms();
  CReactor::Stop(owner);
  EXPECT_GE(now_ms() - before, 500);
  EXPECT_EQ(owner.load(), nullptr);
}

TEST(Reactor, StopGivesAJobThatCannotFinishTheWholeGraceThenDropsIt) {
  VM::ManualClock clock(VM::ManualClock::Mode::kAutoAdvance);
  VM::ScopedClock scoped(clock);
  std::promise<void> deleted;
  std::future<void> gone = deleted.get_future();
  auto* reactor = new CReactor();
  ASSERT_EQ(reactor->Start(), 0);
  reactor->AddJob(new CountedJob(0, &deleted));
  std::atomic<CReactor*> owner{reactor};
  const int64_t before = now_ms();
  CReactor::Stop(owner);
  EXPECT_GE(now_ms() - before, 500);
  EXPECT_EQ(gone.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(owner.load(), nullptr);
}

} // namespace

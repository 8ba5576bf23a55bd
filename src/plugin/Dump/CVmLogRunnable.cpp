/*
 * Moves log messages from the threads that write them to the log file. push() appends to a list
 * under the mutex; run_pass() splices that list into a batch only the channel's thread touches, so
 * file writes happen without the lock. The same pass also looks after the upload of the previous
 * log. A new object counts as stopped and drops messages until set_running(true).
 */
#include "plugin/Dump/CVmLogRunnable.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include "foundation/VmClock.h"
#include "foundation/VmFormat.h"
#include "foundation/VmUtf.h"
#include "plugin/Dump/CVmLogManager.h"
#include "plugin/Dump/VmConfig.h"

namespace {


int32_t now_ms32() { return static_cast<int32_t>(now_ms()); }

} // namespace

CVmLogRunnable::CVmLogRunnable(const std::string& home_dir) {
  namespace fs = std::filesystem;
  const std::string log_path = home_dir + "/" + kLogFileName;
  const std::string previous_path = home_dir + "/" + kPreviousLogFileName;
  std::error_code ec;
  // The older copy goes first and whatever the switch says, so a file under this name can only
  // come from the last run.
  if (fs::is_regular_file(previous_path, ec)) fs::remove(previous_path, ec);
  if (fs::is_regular_file(log_path, ec) && config_get_int(config_item::kEnableLogUpload) != 0) {
    fs::rename(log_path, previous_path, ec);
    // When the rename fails no upload is offered, and the old log is deleted by the writer below.
    if (!ec) {
      m_upload_pending = true;
      m_upload_timer.restart();
    }
  }
  // Must follow the rename, because the writer deletes any file it finds at its path.
  m_writer = std::make_unique<CVmLogWriter>(string_to_wstring(log_path), kLoggerName);
}

void CVmLogRunnable::run() {
  while (!m_stopped.load()) {
    sleep_ms(kPassMs, &m_stopped);
    // A stop during the sleep leaves without a last pass, so messages still queued are not
    // written.
    if (m_stopped.load()) break;
    // An exception out of a thread's function ends the process (the
    // application with it): a log file that cannot be written or a failed
    // allocation costs one pass of log lines, not the process.
    try {
      run_pass();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "log channel: pass failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "log channel: pass failed\n");
    }
  }
}

void CVmLogRunnable::run_pass() {
  if (!m_writer) return;
  // Counts what earlier passes left over. Messages in m_pending are untouched and wait for the
  // next pass.
  if (m_batch.size() > kMaxWaiting) {
    const size_t dropped = m_batch.size();
    m_batch.clear();
    write_overflow(OverflowKind::kBatch, dropped);
    return;
  }
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_pending.size() > kMaxWaiting) {
      std::list<log_data> dropped;
      dropped.swap(m_pending);
      // Released before the file write, so that writers in push() are not held up by the disk.
      lock.unlock();
      write_overflow(OverflowKind::kPending, dropped.size());
      return;
    }
    m_batch.splice(m_batch.end(), m_pending);
  }

  // Lines the writer filters out by level count towards the 500 as well. A stop ends the loop
  // early.
  for (size_t written = 0; written < kLinesPerPass && !m_batch.empty() && running(); ++written) {
    const log_data& data = m_batch.front();
    m_writer->write(VM::format("%1%|%2%|%3%", data.id, data.text, data.time),
                    CVmLogManager::priority(data.id));
    // Removed only after the write, as data refers to this element.
    m_batch.pop_front();
  }

  if (m_upload_pending && m_upload_timer.elapsed() > kUploadDelaySeconds) {
    if (config_get_int(config_item::kRecordMobileNetType) == kNetWifi) {
      // Cleared before the call, so an action that throws is not run again.
      m_upload_pending = false;
      if (m_upload_action) m_upload_action();
    } else {
      m_upload_timer.restart();
    }
  }
}

void CVmLogRunnable::push(log_data data) {
  // No size check here: the limit is applied by the next pass.
  if (!m_writer || !running()) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_pending.push_back(std::move(data));
}

void CVmLogRunnable::set_level(int level) {
  if (m_writer) m_writer->set_level(level);
}

void CVmLogRunnable::write_overflow(OverflowKind kind, size_t dropped) {
  m_writer->write(
      VM::format("%1%|%2%|%3%|%4%", kOverflowId, static_cast<int>(kind), dropped, now_ms32()),
      CVmLogManager::priority(kOverflowId));
}

#pragma once
// The process-wide I/O service of the completion-driven UDP handler: one
// io_context run by one thread of its own, started on first use and kept
// for the life of the process (completions may still be pending when the
// kernel stops; the thread idles on its work guard until the process ends).

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <thread>

class CVmAsioService {
public:
  // The service, created (and its thread started) on first use. Thread-safe.
  static CVmAsioService& instance();
  boost::asio::io_context& io() { return m_io; }
  // True on the service's own thread.
  bool on_service_thread() const { return std::this_thread::get_id() == m_thread_id; }

private:
  CVmAsioService();
  void thread_main();

  boost::asio::io_context m_io;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_work;
  std::thread::id m_thread_id;
};

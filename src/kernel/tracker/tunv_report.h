#pragma once
// Measures one visit of the media-server locator to one of its servers and
// sends the "dt=tunv" record when destroyed, whatever path the attempt took.
// Made on the stack of the locator's query task, used on that thread only.
// The destructor resolves the host when no address was set, so it may block.

#include <cstdint>
#include <string>

class tunv_report {
public:
  // `hash`: 20 raw bytes (shorter texts are zero-filled); `host`: the server
  // the query was sent to; `try_count`: the attempt's number.
  tunv_report(const std::string& hash, const std::string& host, int try_count);
  ~tunv_report();
  tunv_report(const tunv_report&) = delete;
  tunv_report& operator=(const tunv_report&) = delete;

  // Stores the outcome (an HTTP status, for example) and stops the watch; 0.
  int set_result(int code);
  // Network byte order; 0.
  int set_server_ip(uint32_t ip);

  // The record the destructor sends (resolving the host when needed).
  std::string record();

private:
  void complete();

  std::string m_host;
  uint8_t m_hash[20] = {};
  uint32_t m_ip = 0; // network order
  int m_try_count;
  int32_t m_start;
  int m_elapsed = -1;
  int m_result = 0;
};

#pragma once
// The kernel's HTTP statistics reporter: sends "/PC/" report lines as HTTP
// GET requests (the line is the request target, unchanged) to the server
// named by the setting "stat_http_host" ("host" or "host:port"; port 80 when
// none is given). Each line is attempted once, on the reporter's own reactor
// thread; a failure drops it silently. Not switched by any configuration item.
//
// All functions are safe from any thread; http_report before
// http_reporter_create or after http_reporter_release does nothing.

#include <string>

// Creates the HTTP reporter and publishes it globally.
void http_reporter_create();
// Stops the HTTP reporter (after a 500 ms grace, lines still queued are
// dropped) and clears the global pointer.
void http_reporter_release();
// Queues one report line, e.g. "/PC/task_stat?...".
void http_report(const std::string& line);

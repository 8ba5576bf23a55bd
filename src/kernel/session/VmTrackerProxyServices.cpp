/*
 * Keeps the installed services in an atomic pointer and falls back to a do-nothing object, so
 * callers get a usable reference.
 */
#include "kernel/session/VmTrackerProxyServices.h"

#include <atomic>

namespace {
IVmTrackerProxyServices g_null_services;
std::atomic<IVmTrackerProxyServices*> g_services{nullptr};
} // namespace

void set_tracker_proxy_services(IVmTrackerProxyServices* services) { g_services = services; }

IVmTrackerProxyServices& tracker_proxy_services() {
  IVmTrackerProxyServices* s = g_services.load();
  return s != nullptr ? *s : g_null_services;
}

/*
 * Builds the field tables through which an ad's monitoring record and its view and click entries
 * are filled. Each table is a function-local static, built once on the first call and shared
 * afterwards.
 */
#include "app/CommonService/Advt/VmpAdMonitor.h"

const VMEntityClass& VmpAdViewMonitor::entityClass() {
  using P = VMProps<VmpAdViewMonitor>;
  static const VMEntityClass c = VMEntityClass::define<VmpAdViewMonitor>(
      "VmpAdViewMonitor", &VMEntityBase::entityClass(),
      {P::number("point", &VmpAdViewMonitor::point), P::text("url", &VmpAdViewMonitor::url),
       P::text("provider", &VmpAdViewMonitor::provider)});
  return c;
}

const VMEntityClass& VmpAdClickMonitor::entityClass() {
  using P = VMProps<VmpAdClickMonitor>;
  static const VMEntityClass c = VMEntityClass::define<VmpAdClickMonitor>(
      "VmpAdClickMonitor", &VMEntityBase::entityClass(),
      {P::text("url", &VmpAdClickMonitor::url), P::text("provider", &VmpAdClickMonitor::provider)});
  return c;
}

const VMEntityClass& VmpAdMonitor::entityClass() {
  using P = VMProps<VmpAdMonitor>;
  // The last argument of each list is its JSON key, so "view" fills viewMonitors; the template
  // argument names the class its objects become.
  static const VMEntityClass c = VMEntityClass::define<VmpAdMonitor>(
      "VmpAdMonitor", &VMEntityBase::entityClass(),
      {P::list<VmpAdViewMonitor>("viewMonitors", &VmpAdMonitor::viewMonitors, "view"),
       P::list<VmpAdClickMonitor>("clickMonitors", &VmpAdMonitor::clickMonitors, "click")});
  return c;
}

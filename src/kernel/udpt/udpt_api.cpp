#include "kernel/udpt/udpt_api.h"

udpt_api& udpt_api::instance() {
  static udpt_api* api = new udpt_api(); // lives until the process ends
  return *api;
}

void udpt_api::start() {}

void udpt_api::destroy() {}

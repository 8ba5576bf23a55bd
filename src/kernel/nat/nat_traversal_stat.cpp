#include "kernel/nat/nat_traversal_stat.h"

nat_traversal_stat& nat_traversal_stat::instance() {
  static nat_traversal_stat* stat = new nat_traversal_stat(); // lives until the process ends
  return *stat;
}

void nat_traversal_stat::report(int32_t) {}

void nat_traversal_stat::report_failure(int32_t) {}

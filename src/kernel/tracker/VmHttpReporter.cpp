#include "kernel/tracker/VmHttpReporter.h"

void http_reporter_create() {}
void http_reporter_release() {}

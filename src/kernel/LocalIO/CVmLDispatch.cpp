#include "kernel/LocalIO/CVmLDispatch.h"

void CVmLDispatch::destroy_instance() {}

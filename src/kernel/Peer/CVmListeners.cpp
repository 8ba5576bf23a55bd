#include "kernel/Peer/CVmListeners.h"

int32_t CVmListeners::listen(const sockaddr_in&) { return -1; }

int32_t CVmListeners::run() { return 0; }

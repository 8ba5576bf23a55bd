#include "kernel/Peer/CVpConnectors.h"

int32_t CVpConnectors::run() { return 0; }

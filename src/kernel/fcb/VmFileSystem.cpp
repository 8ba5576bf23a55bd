#include "kernel/fcb/VmFileSystem.h"

void file_system_destroy_all() {}

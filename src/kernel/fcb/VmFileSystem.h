#pragma once
// The piece storage's process-wide entry points.
// Placeholder: the body does nothing yet; the module's real code replaces it.

// Releases the piece-storage singletons (operation queue, piece cache, file
// pool, cycle-cache manager) and the file thread object. Kernel stop only,
// after FileSystem::CVmFileThread::stop().
void file_system_destroy_all();

#pragma once
// The kernel's HTTP statistics reporter, held globally.
// Placeholder: the body does nothing yet; the module's real code replaces it.

// Creates the HTTP reporter and keeps it globally.
void http_reporter_create();
// Takes the global HTTP reporter out and releases it.
void http_reporter_release();

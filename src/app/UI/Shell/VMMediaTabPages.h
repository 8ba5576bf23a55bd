#pragma once
// The media page's comments tab joined to the shell: the login page it sends
// a user to before writing (the user centre's password login in comment
// mode). Main thread; idempotent.

void VMInstallMediaTabHooks();

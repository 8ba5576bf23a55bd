#pragma once
// The kernel home directory: $HOME (or "." when unset) followed by
// "/Documents". Kernel files (profile, logs, update file, control files) live
// there. kernel_home_ensure() creates it with its parents when missing.

#include <string>

std::string kernel_home_dir_narrow();
std::wstring kernel_home_dir();
// The wide home directory converted back to narrow text.
std::string kernel_home_dir_narrow_from_wide();
// Creates the home directory and its parents; 0, or -1 when it cannot.
int kernel_home_ensure();

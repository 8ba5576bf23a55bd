// Compiles the libraries' shared precompiled header (cmake/vm_lib_pch.h);
// the library itself is linked into nothing.

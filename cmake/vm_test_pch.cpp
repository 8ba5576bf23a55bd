// Compiles the test programs' shared precompiled header (cmake/vm_test_pch.h);
// the program itself is never run.

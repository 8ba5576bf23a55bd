// Linked into every fuzz target: AddressSanitizer's defaults for a fuzzing
// run (ASAN_OPTIONS still overrides them).
//
// The freed-memory quarantine is 16 MB instead of 256 MB: with the default,
// a target that allocates a few hundred kilobytes an input never reuses
// memory for hundreds of inputs, so nearly every allocation lands on a fresh
// page and a run pays its page faults (a third of the time of the web-API
// entity target; it ran 2,164 inputs in 25 s with 256 MB and 7,796 with
// 16 MB side by side). A use after free within the last 16 MB freed is still
// reported; every run starts on a new input, so older blocks belong to
// earlier inputs.
//
// Freed memory is not handed back to the system: the allocator's periodic
// release and the page faults that followed it took a quarter of the CPU
// time of config_update (6,000 inputs: 25.3 s, 18.1 s without).
extern "C" const char* __asan_default_options();
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16:allocator_release_to_os_interval_ms=-1"; }

// Linked into the programs of a ThreadSanitizer build only (tests/CMakeLists.txt).
// ThreadSanitizer waits a second at exit by default, for other threads to
// report; the black-box tests time how promptly a signal ends a run, and run
// the binary in a clean environment that no TSAN_OPTIONS reaches.
extern "C" const char* __tsan_default_options() { return "atexit_sleep_ms=0"; }

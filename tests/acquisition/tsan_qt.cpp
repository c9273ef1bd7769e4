// TBB (through OpenCV) is not built with the thread sanitizer, which therefore cannot see its
// inner synchronisation.
extern "C" const char* __tsan_default_suppressions() { return "race:libtbb.so\n"; }

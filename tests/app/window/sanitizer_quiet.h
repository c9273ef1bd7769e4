// Sanitizer settings of the window tests' processes (include in the file holding main, once):
// what the uninstrumented desktop libraries do on their own threads is not ours to report.
#pragma once

// D-Bus keeps a buffer of the session until the process ends. Mesa's GL driver, which Qt loads
// for the first window's visual, keeps a buffer of its one-time set-up; a process that destroys
// its QApplication unloads the driver with it, so that buffer is only found through the GL
// library below it in the stack (see the start probe's unwinding).
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libGLX_mesa.so\n";
}

// The X connection's reader thread and the D-Bus thread that Qt starts for the desktop hand events
// over through primitives the thread sanitizer cannot see in these libraries.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libQt5DBus.so\nrace:libdbus-1.so\n";
}

// The processes end with _exit while threads run, as the program does; the stand-in camera's
// finished frame renderers are then never joined, by design.
extern "C" const char* __tsan_default_options() { return "report_thread_leaks=0"; }

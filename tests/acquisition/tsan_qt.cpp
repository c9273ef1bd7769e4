// Qt and TBB (through OpenCV) are not built with the thread sanitizer, so it cannot see their
// inner synchronisation; the tests make the end of every worker thread visible themselves
// (JoinWorker), and what remains inside those libraries is left out of the reports.
extern "C" const char* __tsan_default_suppressions() {
    return "race:QWaitCondition::~QWaitCondition\n"
           "race:QThread::~QThread\n"
           "race:libtbb.so\n";
}

// The program's start-up on a registry key and database of a test's own: prints every message
// box it meets ("box <title>|<text>") and presses Ok, prints the shown window's font
// ("window <family> <pixel size>"), then closes the window. Ends as the program does.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>

#include "mainwindow.h"
#include "sanitizer_quiet.h"
#include "startup.h"
#include "store_seam.h"
#include "user_store.h"

namespace {

void Watch() {
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            printf("box %s|%s\n", box->windowTitle().toUtf8().constData(),
                   box->text().toUtf8().constData());
            fflush(stdout);
            box->button(QMessageBox::Ok)->click();
            return;
        }
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* window = qobject_cast<MainWindow*>(w);
            if (window == nullptr || !window->isVisible()) continue;
            printf("window %s %d\n", window->font().family().toUtf8().constData(),
                   window->font().pixelSize());
            fflush(stdout);
            timer->stop();
            window->close();
        }
    });
    timer->start(50);
}
Q_COREAPP_STARTUP_FUNCTION(Watch)

}  // namespace

// The probe ends as the program does, some paths by returning from main after the QApplication
// is gone, and the leak checker then looks at allocations of libraries already unloaded. The
// frame-pointer unwinder stops at the first frame of such a library; the full unwinder reaches
// the loaded libraries that called it, which the suppressions name. Its cost is fine for one
// short start, not for the window tests.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: %s key db_dir db_path\n", argv[0]);
        return 100;
    }
    RedirectStore(argv[1], argv[2], argv[3], "tester");
    int qt_argc = 1;
    return TolvaneMain(qt_argc, argv);
}

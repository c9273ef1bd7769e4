// Start-up of the program, from the registry's verdict to the event loop, and its end.
#include "startup.h"

#include <unistd.h>

#include <QApplication>
#include <QFont>
#include <QMessageBox>
#include <cstdio>

#include "eye_detect_wrap.h"
#include "iris_recognition_wrap.h"
#include "mainwindow.h"
#include "message_boxes.h"
#include "reg_data_sm.h"

int TolvaneMain(int& argc, char** argv) {
    QApplication app(argc, argv);

    const int registry = RUCreateMem();
    if (registry == 1 || registry == 2) {
        QMessageBox::warning(nullptr, QStringLiteral("Open ERR"),
                             registry == 1 ? QStringLiteral("Another APP is running.")
                                           : QStringLiteral("Share memeory failed."),
                             QMessageBox::Ok, QMessageBox::NoButton);
        return 0;
    }

    IrisRecInit();
    EyeDetectInit();

    QFont font(QStringLiteral("SimSun"), -1, -1, false);
    font.setPixelSize(15);

    int code = 0;
    {
        MainWindow window(nullptr);
        window.setFont(font);
        window.show();
        // An empty list would otherwise look like a store without users.
        if (RULoadFailed()) ShowWarning("提示", "用户加载失败，请稍后重新启动");
        code = app.exec();
    }  // the window's exit step: LED off

    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
}

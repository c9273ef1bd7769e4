// The main window's construction and its exit step.
#include "mainwindow.h"

#include "ui_mainwindow.h"
#include "uvc_stream_handle.h"

// Workers start last, in InitThreadHandle, after setupUi and the data and version setup have run.
MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent), m_ui(new Ui_MainWindow), m_name_dialog(nullptr) {
    m_ui->setupUi(this);
    InitDataButtons();
    InitUiButtons();
    InitDataVersionInfo();
    InitUiVersionInfo();
    InitThreadHandle();
}

MainWindow::~MainWindow() {
    // Only the LED is switched off; the camera thread keeps running, and this call waits on its
    // mutex rather than overlap the device's closing.
    m_uvc_streaming->UvcLedOff();
    delete m_ui;
}

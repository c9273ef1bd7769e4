// The settings the main window adds to its Designer form (mainwindow.ui) when it starts: the fixed
// size, the user table, the VCM entry's range and the display-only save folder.
#pragma once

#include <QString>

#include "uvc_ctrl.h"  // VCM_MAX, the largest VCM value the camera accepts

class QMainWindow;
class Ui_MainWindow;

// After ui->setupUi(window): fixes the window at its size (1310 x 870); gives the user table
// USER_MAX_NUM rows and one stretched, read-only column headed "用户名"; limits lineEdit_vcm to the
// integers 0..VCM_MAX; shows save_path in lineEdit, disabled and without focus; unchecks the
// save switch.
void FinishMainWindowForm(Ui_MainWindow* ui, QMainWindow* window, const QString& save_path);

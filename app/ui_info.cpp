// The window's start-up data and the camera thread's reports: online state, version, distance.
#include <QLineEdit>
#include <QPushButton>

#include "mainwindow.h"
#include "mainwindow_form.h"
#include "ui_mainwindow.h"

void MainWindow::InitDataButtons() {
    m_is_preview = false;
    m_buttons[0] = m_ui->pushButton_enroll;
    m_buttons[1] = m_ui->pushButton_verify;
    m_buttons[2] = m_ui->pushButton_search;
    m_buttons[3] = m_ui->pushButton_del;
    m_buttons[4] = m_ui->pushButton_clean;
    m_buttons[5] = m_ui->pushButton_view;
    // The confirm button is made right after the entry, so that it follows it in the focus chain
    // and Enter in the entry confirms.
    m_name_edit = new QLineEdit(&m_name_dialog);
    m_name_ok = new QPushButton(&m_name_dialog);
    m_name_cancel = new QPushButton(&m_name_dialog);
    m_selected_name[0] = '\0';
    // Fixed size, user table, VCM range, display-only folder field, save switch off.
    FinishMainWindowForm(m_ui, this, QString::fromUtf8(DEFAULT_SAVE_PATH));
}

void MainWindow::InitDataVersionInfo() { m_save_path = QString::fromUtf8(DEFAULT_SAVE_PATH); }

// The save folder's field and switch were set up with the form (FinishMainWindowForm), with the
// same folder as m_save_path.
void MainWindow::InitUiVersionInfo() {
    connect(m_ui->radioButton_is_save_iris, SIGNAL(toggled(bool)), this,
            SLOT(SlotSetIrisSavePath()));
}

void MainWindow::SlotShowVersion(const QString& text) { m_ui->label_v_version->setText(text); }

void MainWindow::SlotShowDistance(int distance) {
    m_ui->label_v_distance->setText(QString::number(distance, 10));
}

void MainWindow::SlotShowOnline(bool online) {
    if (online) {
        m_ui->label_v_online_status->setText(QString::fromUtf8("在线"));
        SetButtonState(6, true);
        m_ui->pushButton_view->setText(QString::fromUtf8("浏览"));
        m_is_preview = false;
    } else {
        m_ui->label_v_online_status->setText(QString::fromUtf8("离线"));
        SetButtonState(6, false);
    }
}

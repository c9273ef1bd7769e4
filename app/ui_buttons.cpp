// The operator's buttons, the user table and the name dialog of a registration.
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "mainwindow.h"
#include "mainwindow_form.h"  // VCM_MAX
#include "message_boxes.h"
#include "reg_data_sm.h"
#include "ui_mainwindow.h"
#include "user_management_handle.h"
#include "user_reg_store.h"
#include "user_store.h"

// Connects the two name-dialog buttons, the eight window buttons and the user table's cell clicks
// to their slots, then fills the table once. A cell click is the only way m_selected_name gets
// set, and Verify and Delete depend on it.
void MainWindow::InitUiButtons() {
    connect(m_name_cancel, SIGNAL(clicked()), this, SLOT(SlotPbUsrNameCancel()));
    connect(m_name_ok, SIGNAL(clicked()), this, SLOT(SlotPbUsrNameOk()));
    connect(m_ui->pushButton_view, SIGNAL(clicked()), this, SLOT(SlotPbView()));
    connect(m_ui->pushButton_enroll, SIGNAL(clicked()), this, SLOT(SlotPbReg()));
    connect(m_ui->pushButton_search, SIGNAL(clicked()), this, SLOT(SlotPbSearch()));
    connect(m_ui->pushButton_verify, SIGNAL(clicked()), this, SLOT(SlotPbVerify()));
    connect(m_ui->pushButton_del, SIGNAL(clicked()), this, SLOT(SlotPbDel()));
    connect(m_ui->pushButton_clean, SIGNAL(clicked()), this, SLOT(SlotPbClean()));
    connect(m_ui->pushButton_vcm, SIGNAL(clicked()), this, SLOT(SlotPbVcm()));
    connect(m_ui->tableWidget_register, SIGNAL(cellClicked(int, int)), this,
            SLOT(SlotTableShow(int, int)));
    ShowTable();
}

// Switches every button in m_buttons on or off together. Only code 5 changes the result: it
// re-enables the last entry afterwards, so live view can still be stopped while the rest stay off.
// Every other code is passed by its caller but has no effect here.
void MainWindow::SetButtonState(unsigned char code, bool enabled) {
    for (QPushButton* button : m_buttons) button->setEnabled(enabled);
    if (code == 5) m_buttons[BUTTON_NUM - 1]->setEnabled(true);
}

void MainWindow::ShowTable() { RuShowInTable(m_ui->tableWidget_register); }

// The name is emptied first, so a row for which nothing is written leaves no selection. Verify and
// Delete then show their "select a user" box instead of acting on an earlier user.
void MainWindow::SlotTableShow(int row, int /*column*/) {
    m_selected_name[0] = '\0';
    RUGetNameByIndex(row, m_selected_name);
}

// The dialog's geometry and texts are set again on every press. exec() blocks until OK or Cancel
// hides the dialog. The entry caps input at USER_NAME_MAX_LEN characters.
void MainWindow::SlotPbReg() {
    m_name_dialog.setFixedSize(380, 180);
    m_name_dialog.setWindowFlags(Qt::WindowCloseButtonHint);
    m_name_dialog.setWindowTitle(QString::fromUtf8("输入名称"));
    m_name_edit->setGeometry(40, 40, 300, 30);
    m_name_edit->setMaxLength(USER_NAME_MAX_LEN);
    m_name_cancel->setGeometry(210, 90, 60, 30);
    m_name_cancel->setText(QString::fromUtf8("取消"));
    m_name_cancel->setEnabled(true);
    m_name_ok->setGeometry(280, 90, 60, 30);
    m_name_ok->setText(QString::fromUtf8("确认"));
    m_name_ok->setEnabled(true);
    m_name_dialog.exec();
}

// A blank or already registered name only raises a warning and keeps the dialog open for another
// try. Only an accepted name closes it.
void MainWindow::SlotPbUsrNameOk() {
    m_input_name = m_name_edit->text();
    // A name of spaces only would take a table row that looks empty.
    if (UserRegNameIsBlank(m_input_name.toUtf8().constData())) {
        ShowWarning("提示", "用户名不能为空");
        return;
    }
    if (RUSearchByName(m_input_name.toUtf8().constData())) {
        ShowWarning("提示", "用户名已存在，请重新输入");
        return;
    }
    // The operation and name are announced before streaming is switched on.
    emit NotifyOpType(USER_OP_REG, m_input_name);
    // The buttons stay off from here on; SlotOpRtn turns them back on when the operation reports
    // its result.
    SetButtonState(0, false);
    emit NotifyUvcStreaming(true);
    m_name_dialog.setVisible(false);
}

void MainWindow::SlotPbUsrNameCancel() { m_name_dialog.setVisible(false); }

void MainWindow::SlotPbVerify() {
    if (m_selected_name[0] == '\0') {
        ShowInformation("比对", QString::fromUtf8("请正确选择用户"));
        return;
    }
    emit NotifyOpType(USER_OP_VERIFY, QString::fromUtf8(m_selected_name));
    SetButtonState(1, false);
    emit NotifyUvcStreaming(true);
}

// Search needs no table selection. It sends m_input_name, the last name typed into the dialog,
// which is empty if none was ever entered.
void MainWindow::SlotPbSearch() {
    emit NotifyOpType(USER_OP_SEARCH, m_input_name);
    SetButtonState(2, false);
    emit NotifyUvcStreaming(true);
}

void MainWindow::SlotPbDel() {
    if (m_selected_name[0] == '\0') {
        ShowInformation("删除", QString::fromUtf8("请正确选择用户"));
        return;
    }
    // The buttons are off across the Yes/No question and the database call. The last line turns
    // them on again whatever the answer or outcome.
    SetButtonState(3, false);
    if (AskYesNo(this, "提示", "确实要删除吗？")) {
        // The database first: a user it still holds (busy, read-only, full disk) would come back
        // at the next start, so the registry keeps them too.
        char login[USER_NAME_SIZE];
        // The login name is passed only when UserStoreLoginName returns 0; otherwise nullptr goes
        // in its place.
        if (IrisDBDel(UserStoreDbPath(), m_selected_name,
                      UserStoreLoginName(login) == 0 ? login : nullptr) == 0) {
            // The registry and the table change only after the database deletion returned 0. On
            // failure both keep the user, and a warning asks for a retry.
            RUDelUsr(m_selected_name);
            ShowTable();
            ShowInformation("删除", QString::fromUtf8("删除成功"));
        } else {
            ShowWarning("删除", "删除失败，请重试");
        }
    }
    SetButtonState(3, true);
}

void MainWindow::SlotPbClean() {
    SetButtonState(4, false);
    if (AskYesNo(this, "提示", "确实要清空吗？")) {
        char login[USER_NAME_SIZE];
        // As with Delete, the registry is emptied only once the database clear has succeeded.
        if (IrisDBClean(UserStoreDbPath(), UserStoreLoginName(login) == 0 ? login : nullptr) == 0) {
            RUClean();
            ShowTable();
            ShowInformation("清空", QString::fromUtf8("清空成功"));
        } else {
            ShowWarning("清空", "清空失败，请重试");
        }
    }
    SetButtonState(4, true);
}

// Flips preview and derives the button state from the old value. Turning it on (was_on false)
// disables every button except the view button (code 5). Turning it off enables them all again.
void MainWindow::SlotPbView() {
    const bool was_on = m_is_preview;
    m_is_preview = !m_is_preview;
    SetButtonState(5, was_on);
    m_ui->pushButton_view->setText(QString::fromUtf8(m_is_preview ? "停止" : "浏览"));
    emit NotifyUvcStreaming(m_is_preview);
}

void MainWindow::SlotPbVcm() {
    // Text that is not a number gives 0. The validator lets the operator pass through numbers
    // above the range while typing (2000 on the way to 200); those are not sent.
    const uint value = m_ui->lineEdit_vcm->text().toUInt(nullptr, 10);
    // With VCM_MAX at 200 (as in the comment's example), 200 is sent and 201 is dropped without
    // any message.
    if (value > static_cast<uint>(VCM_MAX)) return;
    emit NotifyUvcCtrlVcm(static_cast<int>(value));
}

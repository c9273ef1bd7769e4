// Pictures from the image thread, the eye-image save switch and the user operations' results.
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QRadioButton>

#include "data_queue.h"  // EYE_LEFT, EYE_RIGHT
#include "mainwindow.h"
#include "message_boxes.h"
#include "ui_mainwindow.h"
#include "user_management_handle.h"

void MainWindow::SlotSetIrisSavePath() {
    if (m_ui->radioButton_is_save_iris->isChecked()) {
        const QString folder = QFileDialog::getExistingDirectory(
            this, QStringLiteral("Select Iris Save Dir"), m_save_path, QFileDialog::ShowDirsOnly);
        if (!folder.isEmpty()) {
            m_save_path = folder;
            m_ui->lineEdit->setText(m_save_path);
            emit NotifySaveIris(true, m_save_path);
        } else {
            // Runs this slot again at once, in the branch below: saving goes off.
            m_ui->radioButton_is_save_iris->setChecked(false);
            m_ui->lineEdit->setText(m_save_path);
        }
    } else {
        m_ui->lineEdit->setEnabled(false);
        emit NotifySaveIris(false, m_save_path);
    }
}

namespace {

// The result boxes of the three user operations: title, success text (followed by the reported
// name when it names a user) and failure text.
struct OpResultTexts {
    int op;
    const char* title;
    const char* success;
    bool names_user;
    const char* failure;
};
constexpr OpResultTexts kOpResultTexts[] = {
    {USER_OP_REG, "注册", "注册成功", false, "注册失败，请重试"},
    {USER_OP_VERIFY, "比对", "比对成功，用户：", true, "比对失败，请核对用户"},
    {USER_OP_SEARCH, "查询", "查询成功，用户：", true, "未找到对应用户，请重试"},
};

}  // namespace

void MainWindow::SlotOpRtn(int op, bool ok, const QString& name) {
    SetButtonState(6, true);
    emit NotifyUvcStreaming(false);
    for (const OpResultTexts& texts : kOpResultTexts) {
        if (texts.op != op) continue;
        if (!ok) {
            ShowWarning(texts.title, texts.failure);
            break;
        }
        if (op == USER_OP_REG) ShowTable();
        ShowInformation(texts.title,
                        QString::fromUtf8(texts.success) + (texts.names_user ? name : QString()));
        break;
    }
    // Reports handled while the box was open may have disabled the buttons.
    SetButtonState(6, true);
}

namespace {
void ShowPicture(QLabel* label, const QImage& image) {
    label->clear();
    label->setPixmap(QPixmap::fromImage(image));
}
}  // namespace

void MainWindow::SlotShowMiniImg(const QImage& image) {
    ShowPicture(m_ui->label_img_background, image);
}

void MainWindow::SlotShowIrisImg(int eye, const QImage& image) {
    if (eye == EYE_LEFT) {
        ShowPicture(m_ui->label_img_iris_left, image);
    } else if (eye == EYE_RIGHT) {
        ShowPicture(m_ui->label_img_iris_right, image);
    }
}

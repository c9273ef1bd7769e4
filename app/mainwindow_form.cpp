// Start-up settings of the main window's form.
#include "mainwindow_form.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QIntValidator>
#include <QStringList>

#include "reg_data_sm.h"
#include "ui_mainwindow.h"

void FinishMainWindowForm(Ui_MainWindow* ui, QMainWindow* window, const QString& save_path) {
    // Fixes whatever size setupUi gave the window, so the Designer form's size becomes the only
    // size.
    window->setFixedSize(window->width(), window->height());

    QTableWidget* table = ui->tableWidget_register;
    // One row per possible user, so the table keeps USER_MAX_NUM rows whether they are filled or
    // empty.
    table->setRowCount(USER_MAX_NUM);
    table->setColumnCount(1);
    table->setHorizontalHeaderLabels(QStringList() << QString::fromUtf8("用户名"));
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);

    // Owned by the entry, so that it goes with the window.
    ui->lineEdit_vcm->setValidator(new QIntValidator(0, VCM_MAX, ui->lineEdit_vcm));

    ui->lineEdit->setText(save_path);
    // Display-only, with no focus and disabled, so the operator cannot type a path; only code sets
    // this text.
    ui->lineEdit->setFocusPolicy(Qt::NoFocus);
    ui->lineEdit->setEnabled(false);
    ui->radioButton_is_save_iris->setChecked(false);
}

// The window's three kinds of message box: information and warning without parent with the single
// button Ok, and the Yes/No question on the window, where only Yes counts as consent.
#pragma once

#include <QMessageBox>
#include <QString>

inline void ShowInformation(const char* title, const QString& text) {
    QMessageBox::information(nullptr, QString::fromUtf8(title), text, QMessageBox::Ok,
                             QMessageBox::NoButton);
}

inline void ShowWarning(const char* title, const char* text) {
    QMessageBox::warning(nullptr, QString::fromUtf8(title), QString::fromUtf8(text),
                         QMessageBox::Ok, QMessageBox::NoButton);
}

inline bool AskYesNo(QWidget* parent, const char* title, const char* text) {
    return QMessageBox::question(parent, QString::fromUtf8(title), QString::fromUtf8(text),
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::NoButton) == QMessageBox::Yes;
}

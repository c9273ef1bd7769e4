// Answering the window's message boxes and dialogs.
#include "modal_answerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

namespace {

// The file dialog is tested first; a box with an icon other than the three named gives "box", and
// any other modal widget is reported as the name dialog.
QString KindOf(QWidget* modal) {
    if (qobject_cast<QFileDialog*>(modal)) return "folder";
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        switch (box->icon()) {
            case QMessageBox::Information:
                return "information";
            case QMessageBox::Warning:
                return "warning";
            case QMessageBox::Question:
                return "question";
            default:
                return "box";
        }
    }
    return "names";
}

// No is preferred over Ok, so an unplanned Yes/No question is always refused and never counts as
// consent; other dialogs are rejected and plain widgets closed.
void DefaultAnswer(QWidget* modal) {
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        QAbstractButton* no = box->button(QMessageBox::No);
        QAbstractButton* ok = box->button(QMessageBox::Ok);
        if (no != nullptr) {
            no->click();
        } else if (ok != nullptr) {
            ok->click();
        }
    } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
        dialog->reject();
    } else {
        modal->close();
    }
}

}  // namespace

// A 30 ms timer keeps firing inside a modal box's own event loop, which is what lets boxes be seen
// while they block their caller.
ModalAnswerer::ModalAnswerer() {
    m_timer.setInterval(30);
    connect(&m_timer, &QTimer::timeout, this, [this] { Poll(); });
    m_timer.start();
}

void ModalAnswerer::Plan(Answer answer) { m_answers.push_back(std::move(answer)); }

void ModalAnswerer::Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    // Skips the widget whose answer is already scheduled, so it is logged and answered once, and a
    // widget not yet shown.
    if (modal == nullptr || modal == m_scheduled || !modal->isVisible()) return;
    SeenModal seen{KindOf(modal), modal->windowTitle(), QString()};
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        seen.text = box->text();
    } else if (auto* edit = modal->findChild<QLineEdit*>()) {
        seen.text = edit->text();
    }
    m_seen.push_back(seen);
    if (on_seen) on_seen(seen, modal);
    // Planned answers are used in order, one per modal widget, whatever its kind; once none are
    // left the default answer applies.
    Answer answer = DefaultAnswer;
    if (!m_answers.empty()) {
        answer = std::move(m_answers.front());
        m_answers.pop_front();
    }
    // Answered from a timer of its own: an answer may open a box of its own (a refused name),
    // which this poll, still running then, must be free to answer.
    m_scheduled = modal;
    // The modal may close before the zero-delay timer runs; the guard then turns the answer into a
    // no-op, while m_scheduled is still cleared.
    QPointer<QWidget> guard(modal);
    QTimer::singleShot(0, this, [this, guard, answer] {
        m_scheduled = nullptr;
        if (guard) answer(guard);
    });
}

ModalAnswerer::Answer ModalAnswerer::Press(QMessageBox::StandardButton button) {
    return [button](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        QAbstractButton* b = box != nullptr ? box->button(button) : nullptr;
        if (b != nullptr) {
            b->click();
        } else {
            DefaultAnswer(modal);
        }
    };
}

// A box, or a modal without an entry, gets the default answer instead, so a misplanned name never
// clicks anything.
ModalAnswerer::Answer ModalAnswerer::TypeName(const QString& name) {
    return [name](QWidget* modal) {
        auto* edit = modal->findChild<QLineEdit*>();
        if (edit == nullptr || qobject_cast<QMessageBox*>(modal) != nullptr) {
            DefaultAnswer(modal);
            return;
        }
        edit->setFocus();
        edit->selectAll();
        // Select-all then Backspace empties the entry through real key events before the name is
        // typed key by key.
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, name);
        QTest::keyClick(edit, Qt::Key_Return);
    };
}

ModalAnswerer::Answer ModalAnswerer::EscapeNames() {
    return [](QWidget* modal) {
        auto* edit = modal->findChild<QLineEdit*>();
        // Escape goes to the entry when there is one, otherwise to the modal itself.
        QTest::keyClick(edit != nullptr ? static_cast<QWidget*>(edit) : modal, Qt::Key_Escape);
    };
}

ModalAnswerer::Answer ModalAnswerer::ChooseFolder(const QString& folder) {
    return [folder](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (dialog == nullptr) {
            DefaultAnswer(modal);
            return;
        }
        // Typed as an operator would: the full path into the dialog's name field.
        dialog->setDirectory(folder);
        if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
            name->setText(folder);
        }
        static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept is protected
    };
}

// The predicate is checked before the clock, so one that already holds returns true even with a
// zero limit; qWait keeps events and timers running between checks.
bool WaitUntil(const std::function<bool()>& pred, int limit_ms) {
    QElapsedTimer clock;
    clock.start();
    while (!pred()) {
        if (clock.elapsed() > limit_ms) return false;
        QTest::qWait(10);
    }
    return true;
}

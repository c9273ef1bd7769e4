// Answers the window's message boxes and dialogs the way an operator would, for the tests and the
// demo tour that drive the real MainWindow: every modal widget that opens is logged (kind, title,
// text) and handed to the next planned answer, or closed with its default answer.
#pragma once

#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>
#include <deque>
#include <functional>
#include <vector>

class QWidget;

struct SeenModal {
    QString kind;  // "information", "warning", "question", "names" (the name dialog), "folder"
    QString title;
    QString text;  // a box's text; for the name dialog the entry's text when it opened
};

class ModalAnswerer : public QObject {
  public:
    using Answer = std::function<void(QWidget* modal)>;

    ModalAnswerer();

    // The next modal widget that opens gets this answer.
    void Plan(Answer answer);
    // Answers that suit each kind: a box's button; the name dialog typed into (the entry cleared
    // first) and confirmed with Enter, or left with Escape; a folder chosen or the choice
    // cancelled.
    static Answer Press(QMessageBox::StandardButton button);
    static Answer TypeName(const QString& name);
    static Answer EscapeNames();
    static Answer ChooseFolder(const QString& folder);

    const std::vector<SeenModal>& Seen() const { return m_seen; }
    size_t Pending() const { return m_answers.size(); }
    // Fired with each modal widget after it has been logged and before it is answered.
    std::function<void(const SeenModal&, QWidget*)> on_seen;

  private:
    void Poll();

    QTimer m_timer;
    std::deque<Answer> m_answers;
    std::vector<SeenModal> m_seen;
    QWidget* m_scheduled = nullptr;  // logged, its answer not yet run
};

// Runs the event loop until pred holds or limit_ms pass; true when it holds.
bool WaitUntil(const std::function<bool()>& pred, int limit_ms);

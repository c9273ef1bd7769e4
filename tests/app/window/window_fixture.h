// The whole program in one test process: the real window, workers, iris engine, eye detector,
// database (in a temporary folder) and registry (on a key of this process), with the stand-in
// camera in front of a synthetic person. Each test case runs in its own process (CTest starts
// one per case), because the workers of a window never stop.
#pragma once

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "camsim_control.h"
#include "mainwindow.h"
#include "modal_answerer.h"

// Removes the registry segments that test processes of this folder left behind when they died
// without detaching (a sanitizer's abort, a kill): each costs 33 MB until the machine restarts.
void ReclaimAbandonedRegistries();

// The UTF-8 literals of the tests as the window's strings.
inline QString U(const char* text) { return QString::fromUtf8(text); }

// Failure messages print the text, not its code units.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

struct NetworkFacts {
    bool two_eyes = false;   // the eye detector finds both eyes in a frame
    bool templates = false;  // the engine makes enough templates for a registration
};

class AppWindowTest : public testing::Test {
  protected:
    // Seconds an operation may take at most before its result must have come: six seconds of
    // capture, the hand-over, and the slower sanitizer builds.
    static constexpr int kOpLimitMs = 60000;
    static constexpr int kReportLimitMs = 20000;

    void SetUp() override;
    void TearDown() override;
    // Builds, shows and returns the window, with the camera as the test set it up before.
    MainWindow* Open();

    template <typename T = QWidget>
    T* W(const char* name) {
        T* w = window_->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QString Text(const char* label) { return W<QLabel>(label)->text(); }
    // The enabled state of the six operation buttons, in the window's order.
    std::vector<bool> Buttons();
    static std::vector<bool> All(bool on) { return std::vector<bool>(6, on); }
    bool WaitOnline();
    // Synthetic person 1 in front of the camera (12 frames), the window open and online, and
    // networks that make the person's templates; under ASSERT_NO_FATAL_FAILURE.
    void OpenOnlineBeforePersonOne();
    // Clicks a button; its boxes are answered as planned before (or by default).
    void Click(const char* button);
    // Waits for n more modal widgets than the log holds now; returns the last.
    SeenModal WaitModal(size_t seen_before, int limit_ms = kOpLimitMs);
    // The name dialog's flow: opens it, answers it with the names in turn (Enter after each),
    // refused names answered with Ok.
    void Register(const QString& name);
    // Registers name and waits for the result box; true when it was "注册成功".
    bool RegisterAndWait(const QString& name, SeenModal* result);
    void SelectRow(int row);
    // Runs verify or search and returns its result box.
    SeenModal RunOp(const char* button);
    QStringList TableNames();
    std::string DbPath() const { return db_path_; }
    static const NetworkFacts& Networks();

    ModalAnswerer* answers() { return answers_.get(); }
    std::unique_ptr<MainWindow> window_;
    std::string dir_;
    bool registry_in_use_ = false;  // a worker may still be inside the registry at the end

  private:
    std::string key_, db_path_;
    std::unique_ptr<ModalAnswerer> answers_;
};

// tolvane-tour: a short guided tour of tolvane-sim for the demo. It runs the real window against
// the stand-in camera, presses the window's own buttons (register a name, verify it, search,
// verify with another person in front of the camera, delete, clear), answers the boxes and the
// name dialog itself, prints each box's text and saves a picture of the window after each step.
// The users live in a store of the tour's own under the output folder, never in /opt.
//
// Usage: tolvane-tour <output folder>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "camsim_control.h"
#include "eye_detect_wrap.h"
#include "iris_recognition_wrap.h"
#include "mainwindow.h"
#include "modal_answerer.h"
#include "reg_data_sm.h"
#include "user_store.h"
#include "users_testing.h"

namespace {

constexpr int kStepLimitMs = 60000;

// The tour's own report; standard output and error carry the program's diagnostics into a log
// file.
FILE* m_report = stdout;

void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vfprintf(m_report, format, args);
    va_end(args);
    fflush(m_report);
}

class Tour {
  public:
    Tour(MainWindow* window, const QString& folder) : m_window(window), m_folder(folder) {
        m_answers.on_seen = [](const SeenModal& seen, QWidget*) {
            if (seen.kind == "names" || seen.kind == "folder") return;
            Say("    box [%s] %s\n", seen.title.toUtf8().constData(),
                seen.text.toUtf8().constData());
        };
    }

    template <typename T = QWidget>
    T* W(const char* name) {
        return m_window->findChild<T*>(QString::fromLatin1(name));
    }

    void Step(const char* title) {
        ++m_step;
        Say("%d. %s\n", m_step, title);
    }

    // Clicks a button and, when plan says a box follows, waits for it.
    void Press(const char* button, size_t boxes) {
        const size_t before = m_answers.Seen().size();
        QTest::mouseClick(W<QPushButton>(button), Qt::LeftButton);
        if (boxes > 0 &&
            !WaitUntil([&] { return m_answers.Seen().size() >= before + boxes; }, kStepLimitMs)) {
            Say("    (no answer within %d s)\n", kStepLimitMs / 1000);
        }
    }

    void SelectFirstUser() {
        QTableWidget* table = W<QTableWidget>("tableWidget_register");
        const QRect cell = table->visualRect(table->model()->index(0, 0));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        Say("    selected row 1: %s\n", table->item(0, 0) != nullptr
                                            ? table->item(0, 0)->text().toUtf8().constData()
                                            : "(empty)");
    }

    void Shot(const char* name) {
        QTest::qWait(300);  // let the last pictures arrive
        const QString path = m_folder + QString::asprintf("/%02d-%s.png", m_step, name);
        m_window->grab().save(path);
        Say("    screenshot %s\n", path.toUtf8().constData());
    }

    ModalAnswerer& answers() { return m_answers; }

  private:
    MainWindow* m_window;
    QString m_folder;
    ModalAnswerer m_answers;
    int m_step = 0;
};

void Run(Tour& tour) {
    tour.Step("the camera is found");
    WaitUntil([&] { return tour.W<QLabel>("label_v_online_status")->text() == "在线"; },
              kStepLimitMs);
    Say("    online state: %s\n",
        tour.W<QLabel>("label_v_online_status")->text().toUtf8().constData());
    tour.Shot("online");

    tour.Step("live view on for three seconds (浏览), then off (停止)");
    tour.Press("pushButton_view", 0);
    QTest::qWait(3000);
    Say("    distance: %s\n", tour.W<QLabel>("label_v_distance")->text().toUtf8().constData());
    tour.Shot("live-view");
    tour.Press("pushButton_view", 0);

    tour.Step("register the person in front of the camera as \"alice\" (录入)");
    tour.answers().Plan(ModalAnswerer::TypeName(QStringLiteral("alice")));
    tour.Press("pushButton_enroll", 2);
    tour.Shot("register");

    tour.Step("verify the selected user (验证)");
    tour.SelectFirstUser();
    tour.Press("pushButton_verify", 1);
    tour.Shot("verify");

    tour.Step("search all users (搜索)");
    tour.Press("pushButton_search", 1);
    tour.Shot("search");

    tour.Step("another person steps in front of the camera; verify again (验证)");
    camsim::UseSyntheticPerson(2, 20);
    QTest::qWait(2000);
    tour.Press("pushButton_verify", 1);
    tour.Shot("verify-other-person");

    tour.Step("delete the selected user, answering Yes (删除)");
    tour.answers().Plan(ModalAnswerer::Press(QMessageBox::Yes));
    tour.Press("pushButton_del", 1);
    tour.Shot("delete");

    tour.Step("clear all users, answering Yes (清空)");
    tour.answers().Plan(ModalAnswerer::Press(QMessageBox::Yes));
    tour.Press("pushButton_clean", 1);
    tour.Shot("clear");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    const QString folder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QDir().mkpath(folder);
    const QString log = folder + "/program-output.txt";
    m_report = fdopen(dup(STDOUT_FILENO), "w");
    if (m_report == nullptr || freopen(log.toLocal8Bit().constData(), "w", stdout) == nullptr) {
        m_report = stdout;
    } else {
        dup2(STDOUT_FILENO, STDERR_FILENO);
        Say("the program's own diagnostics go to %s\n", log.toUtf8().constData());
    }
    const std::string store = (folder + "/store").toStdString();
    const std::string db_path = store + "/user_info.db";
    T_UsersTesting seam;
    seam.redirect = true;
    seam.shm_key = "tolvane-tour";
    seam.db_dir = store.c_str();
    seam.db_path = db_path.c_str();
    seam.login_name = "demo";
    UsersSetTesting(seam);
    if (RUCreateMem() != 0) {
        Say("tolvane-tour: another tour is running\n");
        return 1;
    }
    IrisRecInit();
    EyeDetectInit();
    camsim::UseSyntheticPerson(1, 20);

    QFont font(QStringLiteral("SimSun"), -1, -1, false);
    font.setPixelSize(15);

    {
        MainWindow window(nullptr);
        window.setFont(font);
        window.show();
        Tour tour(&window, folder);
        Run(tour);
        Say("screenshots are in %s\n", folder.toUtf8().constData());
    }
    // Every operation has reported, so no worker is inside the registry any more. The workers
    // never stop: end here, as the program does.
    RUReleaseForTesting();
    fflush(stdout);
    fflush(m_report);
    _exit(0);
}

// The main window form: widget tree, names, geometry, properties, captions and start-up settings.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QMainWindow>
#include <QTranslator>
#include <QValidator>
#include <memory>
#include <vector>

#include "mainwindow_form.h"
#include "ui_mainwindow.h"

namespace {

class QtEnvironment : public testing::Environment {
  public:
    void SetUp() override {
        // Set before the QApplication is constructed, because the platform plugin is chosen at
        // construction; the minimal platform needs no display.
        qputenv("QT_QPA_PLATFORM", "minimal");  // no display needed
        // QApplication keeps references to argc and argv, so both are members that outlive the
        // application rather than locals of SetUp.
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    // Destroying the application here ends it after the last test and before the environment
    // object itself goes away.
    void TearDown() override { app_.reset(); }

  private:
    int argc_ = 1;
    // Nine bytes hold the eight characters of "test_app" and the terminating null; the array is
    // writable because QApplication takes char**.
    char arg0_[9] = "test_app";
    char* argv_[2] = {arg0_, nullptr};
    std::unique_ptr<QApplication> app_;
};
// gtest takes ownership of the environment; the constant only makes the registration run during
// static initialisation, before any test.
testing::Environment* const kQt = testing::AddGlobalTestEnvironment(new QtEnvironment);

// One expected widget of the form; rows are listed in creation order, which the tree test compares
// with the actual children lists.
struct WidgetRow {
    const char* name;
    const char* cls;
    const char* parent;
    // A default QRect is null, so a row with QRect() skips the geometry check.
    QRect geometry;    // null for none
    // An empty string means a caption that must stay empty, and it is expected unmarked even with
    // the marking translator.
    const char* text;  // null: the widget has no caption
};

// The table is built once, on the first call, and shared by every test.
const std::vector<WidgetRow>& Rows() {
    static const std::vector<WidgetRow> rows = {
        {"centralWidget", "QWidget", "MainWindow", QRect(), nullptr},
        {"label_img_background", "QLabel", "centralWidget", QRect(10, 10, 640, 360), ""},
        {"label_img_iris_right", "QLabel", "centralWidget", QRect(10, 380, 640, 480), ""},
        {"label_img_iris_left", "QLabel", "centralWidget", QRect(660, 380, 640, 480), ""},
        {"frame", "QFrame", "centralWidget", QRect(660, 10, 640, 360), nullptr},
        {"pushButton_view", "QPushButton", "frame", QRect(380, 140, 100, 30), "浏览"},
        {"label_t_online_status", "QLabel", "frame", QRect(20, 10, 80, 25), "在线状态："},
        {"label_t_save_path", "QLabel", "frame", QRect(240, 40, 80, 25), "保存路径："},
        {"label_t_register", "QLabel", "frame", QRect(20, 110, 80, 25), "注册列表："},
        {"label_v_version", "QLabel", "frame", QRect(320, 10, 290, 25), ""},
        {"label_t_version", "QLabel", "frame", QRect(240, 10, 80, 25), "版本信息："},
        {"pushButton_enroll", "QPushButton", "frame", QRect(500, 140, 100, 30), "录入"},
        {"label_v_online_status", "QLabel", "frame", QRect(100, 10, 80, 25), ""},
        {"pushButton_clean", "QPushButton", "frame", QRect(500, 220, 100, 30), "清空"},
        {"radioButton_is_save_iris", "QRadioButton", "frame", QRect(20, 40, 100, 25), "保存虹膜"},
        {"pushButton_del", "QPushButton", "frame", QRect(380, 220, 100, 30), "删除"},
        {"pushButton_search", "QPushButton", "frame", QRect(500, 180, 100, 30), "搜索"},
        {"pushButton_verify", "QPushButton", "frame", QRect(380, 180, 100, 30), "验证"},
        {"lineEdit", "QLineEdit", "frame", QRect(20, 70, 600, 25), nullptr},
        {"label_t_distance", "QLabel", "frame", QRect(450, 40, 80, 25), "距离信息："},
        {"label_v_distance", "QLabel", "frame", QRect(530, 40, 80, 25), ""},
        {"tableWidget_register", "QTableWidget", "frame", QRect(20, 140, 330, 200), nullptr},
        {"lineEdit_vcm", "QLineEdit", "frame", QRect(380, 310, 100, 30), nullptr},
        {"pushButton_vcm", "QPushButton", "frame", QRect(500, 310, 100, 30), "vcm控制"},
    };
    return rows;
}

// Only labels and buttons have captions; any other widget yields a null QString.
QString Caption(QWidget* w) {
    if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text();
    return QString();
}

// Marks every text it is asked for, so that a caption shows whether and how it was translated.
class MarkingTranslator : public QTranslator {
  public:
    // No file is loaded, so the base class would call this translator empty.
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char* disambiguation,
                      int n) const override {
        // Only plain MainWindow texts are marked; other contexts, disambiguated texts and plural
        // forms get a null string, and Qt then falls back to the source text.
        if (qstrcmp(context, "MainWindow") != 0 || disambiguation != nullptr || n != -1)
            return QString();
        // For example "浏览" becomes "[浏览]".
        return "[" + QString::fromUtf8(source) + "]";
    }
};

TEST(MainWindowForm, WidgetTreeNamesClassesAndGeometry) {
    QMainWindow window;
    Ui_MainWindow ui;
    ui.setupUi(&window);
    EXPECT_EQ(window.objectName(), "MainWindow");
    EXPECT_EQ(window.size(), QSize(1310, 870));
    EXPECT_EQ(window.centralWidget(), ui.centralWidget);

    std::vector<QObject*> in_central, in_frame;
    for (const WidgetRow& row : Rows()) {
        SCOPED_TRACE(row.name);
        // findChild searches recursively, so widgets inside frame are found from the window.
        auto* w = window.findChild<QWidget*>(row.name);
        ASSERT_NE(w, nullptr);
        EXPECT_STREQ(w->metaObject()->className(), row.cls);
        // An ASSERT failure returns from the whole test, not just this row, so parent() is never
        // dereferenced when null.
        ASSERT_NE(w->parent(), nullptr);
        EXPECT_EQ(w->parent()->objectName(), row.parent);
        if (!row.geometry.isNull()) {
            EXPECT_EQ(w->geometry(), row.geometry);
        }
        // Collected in table order so that they can be compared with the real creation order
        // below.
        if (QString(row.parent) == "centralWidget") in_central.push_back(w);
        if (QString(row.parent) == "frame") in_frame.push_back(w);
    }
    // Created in the order of the form: the children lists keep it.
    auto widgets_of = [](QObject* parent) {
        std::vector<QObject*> out;
        // children() can hold non-widget objects too; only widget-type children take part in the
        // comparison.
        for (QObject* c : parent->children())
            if (c->isWidgetType()) out.push_back(c);
        return out;
    };
    // Vector equality checks both which widgets are there and their order.
    EXPECT_EQ(widgets_of(ui.centralWidget), in_central);
    EXPECT_EQ(widgets_of(ui.frame), in_frame);

    EXPECT_EQ(ui.label_img_background->margin(), 0);
    // Both enums are compared through their integer values.
    EXPECT_EQ(static_cast<int>(ui.frame->frameShape()), 6);
    EXPECT_EQ(static_cast<int>(ui.frame->frameShadow()), 0x20);
    EXPECT_TRUE(ui.radioButton_is_save_iris->autoExclusive());
    EXPECT_FALSE(ui.radioButton_is_save_iris->isChecked());
}

// setupUi gives the window the name MainWindow only when it has no name yet.
TEST(MainWindowForm, KeepsAGivenObjectName) {
    QMainWindow window;
    window.setObjectName("mine");
    Ui_MainWindow ui;
    ui.setupUi(&window);
    EXPECT_EQ(window.objectName(), "mine");
}

TEST(MainWindowForm, CaptionsGoThroughTranslateWithTheWindowContext) {
    // The same form is built twice, without and with the marking translator, so every caption is
    // checked in both modes.
    for (bool marked : {false, true}) {
        SCOPED_TRACE(marked ? "with a marking translator" : "without translator");
        MarkingTranslator translator;
        // Installed before setupUi so that the captions set during setup go through it; it is
        // removed at the end of the iteration, before the local translator is destroyed.
        if (marked) QCoreApplication::installTranslator(&translator);
        QMainWindow window;
        Ui_MainWindow ui;
        ui.setupUi(&window);
        auto expect = [marked](const char* text) {
            QString t = QString::fromUtf8(text);
            // Non-empty texts are expected as "[text]" when marked; empty ones stay empty in both
            // modes.
            return marked && !t.isEmpty() ? "[" + t + "]" : t;
        };
        EXPECT_EQ(window.windowTitle(), expect("Tolvane"));
        for (const WidgetRow& row : Rows()) {
            if (row.text == nullptr) continue;
            SCOPED_TRACE(row.name);
            EXPECT_EQ(Caption(window.findChild<QWidget*>(row.name)), expect(row.text));
        }
        EXPECT_TRUE(ui.lineEdit->text().isEmpty());
        EXPECT_TRUE(ui.lineEdit_vcm->text().isEmpty());
        if (marked) QCoreApplication::removeTranslator(&translator);
    }
}

TEST(MainWindowForm, StartUpSettings) {
    QMainWindow window;
    Ui_MainWindow ui;
    ui.setupUi(&window);
    // Checked first so that the check at the end shows FinishMainWindowForm unchecks it.
    ui.radioButton_is_save_iris->setChecked(true);
    // The path given here becomes lineEdit's text, checked below.
    FinishMainWindowForm(&ui, &window, "/home/user/Brellin");

    // Equal minimum and maximum sizes fix the window at the form's 1310x870.
    EXPECT_EQ(window.minimumSize(), QSize(1310, 870));
    EXPECT_EQ(window.maximumSize(), QSize(1310, 870));

    QTableWidget* table = ui.tableWidget_register;
    EXPECT_EQ(table->rowCount(), 1000);
    EXPECT_EQ(table->columnCount(), 1);
    ASSERT_NE(table->horizontalHeaderItem(0), nullptr);
    EXPECT_EQ(table->horizontalHeaderItem(0)->text(), QString::fromUtf8("用户名"));
    EXPECT_EQ(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(table->horizontalHeader()->sectionResizeMode(0), QHeaderView::Stretch);

    const QValidator* validator = ui.lineEdit_vcm->validator();
    ASSERT_NE(validator, nullptr);
    struct Case {
        const char* text;
        bool acceptable;
    };
    // The accepted range is 0 to 1024 inclusive: 0, 512 and 1024 pass, while 1025, -1 and
    // non-digits do not.
    for (const Case& c : {Case{"0", true}, Case{"1024", true}, Case{"512", true},
                          Case{"1025", false}, Case{"-1", false}, Case{"abc", false}}) {
        SCOPED_TRACE(c.text);
        QString text = c.text;
        // validate takes the cursor position by reference, so it needs a variable; 0 is enough for
        // these whole-text checks.
        int pos = 0;
        // Only Acceptable counts as accepted; an Intermediate result counts as refused here.
        EXPECT_EQ(validator->validate(text, pos) == QValidator::Acceptable, c.acceptable);
    }

    EXPECT_EQ(ui.lineEdit->text(), "/home/user/Brellin");
    // The save path can be shown but neither edited nor focused.
    EXPECT_FALSE(ui.lineEdit->isEnabled());
    EXPECT_EQ(ui.lineEdit->focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(ui.radioButton_is_save_iris->isChecked());
}

}  // namespace

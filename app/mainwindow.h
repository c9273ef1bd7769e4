// The program's one window: the form, the user table and name dialog, and the three worker
// threads it creates, wires and starts (camera, image, user management).
#pragma once

#include <QDialog>
#include <QImage>
#include <QMainWindow>
#include <QString>
#include <cstdint>

#include "iris_db_interface.h"  // USER_NAME_SIZE

class QLineEdit;
class QPushButton;
class Ui_MainWindow;
class CUvcStreaming;
class CImgHandle;
class CUserManagementHandle;

constexpr int USER_NAME_MAX_LEN = 16;  // characters of a new user's name
constexpr const char* DEFAULT_SAVE_PATH = "/home/user/Brellin";
constexpr int BUTTON_NUM = 6;

class MainWindow : public QMainWindow {
    Q_OBJECT

  public:
    // Builds the form, fills the user table from the registry (which must exist) and starts the
    // workers. The workers are never stopped or deleted: they run until the process ends.
    explicit MainWindow(QWidget* parent = nullptr);
    // Switches the camera LED off when the camera is open; stops no worker.
    ~MainWindow() override;

  signals:
    void NotifySaveIris(bool save, const QString& folder);
    void NotifyUvcStreaming(bool on);
    void NotifyOpType(uint8_t op, const QString& name);
    void NotifyUvcCtrlVcm(int value);

  private slots:
    void SlotTableShow(int row, int column);
    void SlotOpRtn(int op, bool ok, const QString& name);
    void SlotPbUsrNameCancel();
    void SlotPbUsrNameOk();
    void SlotPbView();
    void SlotPbReg();
    void SlotPbVerify();
    void SlotPbSearch();
    void SlotPbDel();
    void SlotPbClean();
    void SlotPbVcm();
    void SlotShowVersion(const QString& text);
    void SlotShowDistance(int distance);
    void SlotShowOnline(bool online);
    void SlotSetIrisSavePath();
    void SlotShowMiniImg(const QImage& image);
    void SlotShowIrisImg(int eye, const QImage& image);

  private:
    // Enables or disables the six operation buttons; code 5 (the live view) keeps the view button
    // enabled. The codes name the caller: 0 registration, 1 verify, 2 search, 3 delete, 4 clear,
    // 5 view, 6 operation result and online report.
    void SetButtonState(unsigned char code, bool enabled);
    void ShowTable();
    void InitUiButtons();
    void InitDataButtons();
    void InitDataVersionInfo();
    void InitUiVersionInfo();
    void InitThreadHandle();

    Ui_MainWindow* m_ui = nullptr;
    CUvcStreaming* m_uvc_streaming = nullptr;
    CImgHandle* m_img_handle = nullptr;
    CUserManagementHandle* m_user_handle = nullptr;
    bool m_is_preview = false;
    QPushButton* m_buttons[BUTTON_NUM] = {};
    char m_selected_name[USER_NAME_SIZE] = {};
    QDialog m_name_dialog;
    QLineEdit* m_name_edit = nullptr;
    QPushButton* m_name_cancel = nullptr;
    QPushButton* m_name_ok = nullptr;
    QString m_input_name;
    QString m_save_path;
};

// The user-management worker thread: waits for one operation at a time from the window
// (register, verify, search), runs it against the eye-image queue, the iris engine and the
// store, and reports (operation, success, name) with NotifyOpRtn.
#pragma once

#include <pthread.h>

#include <QString>
#include <QThread>
#include <cstdint>

#include "iris_db_interface.h"

constexpr uint8_t USER_OP_REG = 1;
constexpr uint8_t USER_OP_VERIFY = 2;
constexpr uint8_t USER_OP_SEARCH = 3;

class CUserManagementHandle : public QThread {
    Q_OBJECT

  public:
    // The QThread base gets no parent; the argument is not used.
    explicit CUserManagementHandle(QObject* parent);
    // Ends the loop (after the running operation, if any) and waits for the thread.
    ~CUserManagementHandle() override;

  signals:
    // Once per operation, from the worker thread: the code, the result and the name handed over
    // (after a successful search, the name found).
    void NotifyOpRtn(int op, bool ok, const QString& name);

  public slots:
    // Hands an operation over (at most 127 UTF-8 bytes of the name are kept); replaces one that
    // is still pending. Runs in the caller's thread.
    void SlotSetOpType(uint8_t op, const QString& name);

  protected:
    void run() override;

  private:
    bool UserReg(const char* name);
    bool UserVerify(const char* name);
    bool UserSearch(char* name);
    // The capture loop of verification and search; name is the user to verify, or for a search
    // (search true) the buffer that receives the name found.
    bool MatchLiveEyes(char* name, bool search);

    pthread_mutex_t m_mutex;
    pthread_cond_t m_cond;
    uint8_t m_op_type = 0;
    char m_user_name[USER_NAME_SIZE] = {};
    bool m_quit = false;
    // Record 0: the probe of verification and search and the record a registration stores;
    // records 0..2: the scratch records of the three capture threads.
    T_UsrRecord m_usr_record[3];
};

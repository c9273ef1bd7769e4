// User-management worker: hand-over, the operation loop, registration, verification and search.
#include "user_management_handle.h"

#include <cstdio>
#include <cstring>

#include "data_queue.h"
#include "feature_sort.h"
#include "mini_timer.h"
#include "pthread_fun.h"
#include "reg_data_sm.h"
#include "user_engine.h"
#include "user_reg_store.h"

CUserManagementHandle::CUserManagementHandle(QObject* /*parent*/) : QThread(nullptr) {
    // Both are destroyed only in the destructor, after wait() has seen run() return.
    pthread_mutex_init(&m_mutex, nullptr);
    pthread_cond_init(&m_cond, nullptr);
}

CUserManagementHandle::~CUserManagementHandle() {
    // The mutex and condition may only go once the thread no longer waits on them.
    pthread_mutex_lock(&m_mutex);
    m_quit = true;
    pthread_cond_signal(&m_cond);
    pthread_mutex_unlock(&m_mutex);
    // run() notices m_quit only between operations, so this can wait for a capture in progress, at
    // least USER_OP_SECONDS.
    wait();
    pthread_mutex_lock(&m_mutex);  // orders the thread's last steps before what follows
    m_op_type = 0;
    pthread_mutex_unlock(&m_mutex);
    pthread_cond_destroy(&m_cond);
    pthread_mutex_destroy(&m_mutex);
}

void CUserManagementHandle::SlotSetOpType(uint8_t op, const QString& name) {
    QByteArray utf8 = name.toUtf8();
    size_t len = static_cast<size_t>(utf8.size());
    // Example: a 200-byte UTF-8 name keeps its first 127 bytes, leaving room for the NUL written
    // below.
    if (len > USER_NAME_SIZE - 1) len = USER_NAME_SIZE - 1;
    pthread_mutex_lock(&m_mutex);
    // Handing over op 0 leaves run() waiting, since its loop checks m_op_type again; an unknown
    // nonzero code is taken and reported with ok false.
    m_op_type = op;
    memcpy(m_user_name, utf8.constData(), len);
    m_user_name[len] = '\0';
    pthread_cond_signal(&m_cond);
    pthread_mutex_unlock(&m_mutex);
}

void CUserManagementHandle::run() {
    UserRegPrepareStore();
    for (;;) {
        char name[USER_NAME_SIZE];
        pthread_mutex_lock(&m_mutex);
        while (m_op_type == 0 && !m_quit) pthread_cond_wait(&m_cond, &m_mutex);
        // Quit wins over a pending operation: one handed over just before the destructor is
        // neither run nor reported.
        if (m_quit) {
            pthread_mutex_unlock(&m_mutex);
            return;
        }
        uint8_t op = m_op_type;
        // The name is copied under the lock, so the operation keeps its own copy while
        // SlotSetOpType may already write the next one.
        memcpy(name, m_user_name, USER_NAME_SIZE);
        // Clearing the code makes each handed-over operation run once.
        m_op_type = 0;
        m_user_name[0] = '\0';
        pthread_mutex_unlock(&m_mutex);

        bool ok = false;
        switch (op) {
            case USER_OP_REG:
                ok = UserReg(name);
                break;
            case USER_OP_VERIFY:
                ok = UserVerify(name);
                break;
            case USER_OP_SEARCH:
                ok = UserSearch(name);
                break;
            default:
                break;
        }
        // After a failed search, name still holds the name that was handed over, because
        // RUVerifyIris leaves its buffer unchanged when it returns -1.
        emit NotifyOpRtn(op, ok, QString::fromUtf8(name));
    }
}

bool CUserManagementHandle::UserReg(const char* name) {
    FeatureSortInit();
    ResetIrisDataList();

    void* (*const routines[3])(void*) = {pthread_get_qa_one, pthread_get_qa_two,
                                         pthread_get_qa_three};
    const char* const create_lines[3] = {"pthread_create one", "pthread_create two",
                                         "pthread_create three"};
    const char* const join_errors[3] = {"pid_one error", "pid_two error", "pid_three error"};
    pthread_t threads[3];
    bool started[3] = {false, false, false};
    for (int i = 0; i < 3; ++i) {
        puts(create_lines[i]);
        // Each thread gets its own member record, so their template slots never overlap, and every
        // record outlives the join below.
        started[i] = pthread_create(&threads[i], nullptr, routines[i], &m_usr_record[i]) == 0;
    }
    puts("wait join");
    // A thread that could not be started is not joined; the others still collect templates.
    for (int i = 0; i < 3; ++i) {
        // A failed join is only printed; the loop goes on, so the threads that did start are
        // waited for before record 0 is read.
        if (!started[i] || pthread_join(threads[i], nullptr) != 0) puts(join_errors[i]);
        if (i == 0) puts("pthread_join one");
    }

    // Record 0 was thread one's scratch; the two getters write the lists' picks into its slots,
    // and one eye is enough to save.
    T_UsrRecord* record = &m_usr_record[0];
    int left = FeatureSortGetLeft(record->feature_left);
    int right = FeatureSortGetRight(record->feature_right);
    if (left == -1 && right == -1) return false;
    return UserRegSaveRecord(record, name);
}

bool CUserManagementHandle::UserVerify(const char* name) {
    char target[USER_NAME_SIZE];
    // MatchLiveEyes takes a writable buffer; with search false it only reads it, since
    // RUVerifyIrisByName takes a const name.
    memcpy(target, name, USER_NAME_SIZE);
    return MatchLiveEyes(target, false);
}

bool CUserManagementHandle::UserSearch(char* name) { return MatchLiveEyes(name, true); }

bool CUserManagementHandle::MatchLiveEyes(char* name, bool search) {
    T_SecTimer timer;
    SecTimerSet(&timer, 1, USER_OP_SECONDS);
    ResetIrisDataList();
    T_UsrRecord* probe = &m_usr_record[0];
    return UserCaptureLoop(&timer, [&](T_IrisDataNode* eyes) {
        // Only the eyes of this node take part: an absent eye's slot is all zeros.
        int quality = 0;
        if (eyes->left_valid) {
            UserGetFeature(eyes->left_img, probe->feature_left, &quality);
        } else {
            memset(probe->feature_left, 0, FEATURE_SLOT_SIZE);
        }
        if (eyes->right_valid) {
            UserGetFeature(eyes->right_img, probe->feature_right, &quality);
        } else {
            memset(probe->feature_right, 0, FEATURE_SLOT_SIZE);
        }
        // A node without either eye never reaches the registry, so two all-zero slots are never
        // compared; the loop waits for the next node.
        if (!eyes->left_valid && !eyes->right_valid) return false;
        // The first successful comparison ends the capture with true; if nothing matches before
        // the timer runs out, the result is false.
        return search ? RUVerifyIris(probe, name) == 0 : RUVerifyIrisByName(probe, name) == 0;
    });
}

// Shared-memory user registry laid out as one node pool over a QSharedMemory segment.
#include "reg_data_sm.h"

#include <QDebug>
#include <QSharedMemory>
#include <QStringList>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <cstring>
#include <memory>
#include <new>

#include "data_dlink.h"
#include "sanitizer_sync.h"
#include "user_engine.h"
#include "user_store.h"
#include "users_testing.h"

namespace {

constexpr int kNodeSize = static_cast<int>(sizeof(T_StdListNode) + sizeof(T_UsrRecord));
static_assert(sizeof(T_DataDList) + USER_MAX_NUM * static_cast<size_t>(kNodeSize) + 4000 ==
                  USER_DB_SHM_SIZE,
              "segment layout");

QSharedMemory m_shared_memory;
// Whether the last RUCreateMem could not read the current login's users (see RULoadFailed).
bool load_failed = false;

T_UsrRecord* Record(T_StdListNode* node) {
    return static_cast<T_UsrRecord*>(StdListNodeData(node));
}

bool SameName(const char* a, const char* b) { return strncmp(a, b, USER_NAME_SIZE) == 0; }

// A record with an empty name (a row another program wrote) takes no table row; the row-to-name
// look-up skips it too, so that a row always names the record it shows.
bool Listed(const T_UsrRecord* record) { return record->user_name[0] != '\0'; }

// Stands for the segment's lock in the thread sanitizer's view, which cannot see the semaphore.
char registry_lock_token;

// One access to the registry: a mapping of its own, and the segment's lock from Lock() (at once
// unless deferred) until the access ends.
class Access {
  public:
    explicit Access(bool lock_now = true) {
        m_shm.setKey(UserStoreShmKey());
        if (m_shm.attach(QSharedMemory::ReadWrite) && lock_now) Lock();
    }
    ~Access() {
        if (m_locked) {
            SanitizerLockGiven(&registry_lock_token);
            m_shm.unlock();
        }
        if (m_shm.isAttached()) m_shm.detach();
    }
    Access(const Access&) = delete;
    Access& operator=(const Access&) = delete;

    bool attached() const { return m_shm.isAttached(); }
    void Lock() {
        if (m_locked || !m_shm.isAttached()) return;
        m_shm.lock();
        SanitizerLockTaken(&registry_lock_token);
        m_locked = true;
        auto* pool = static_cast<T_DataDList*>(m_shm.data());
        // The pool's links point into the creating mapping; follow them only when that is ours.
        const char* own = static_cast<const char*>(m_shared_memory.constData());
        if (own != nullptr && pool->node_area == own + sizeof(T_DataDList)) m_pool = pool;
    }
    // The pool while the lock is held; null before, or when the segment is not this process's.
    T_DataDList* pool() const { return m_pool; }

  private:
    QSharedMemory m_shm;
    bool m_locked = false;
    T_DataDList* m_pool = nullptr;
};

bool Matches(const T_UsrRecord* stored, const T_UsrRecord* probe) {
    float left = 0.0f;
    float right = 0.0f;
    UserMatch(stored->feature_left, probe->feature_left, &left);
    UserMatch(stored->feature_right, probe->feature_right, &right);
    // Widened to double: the float nearest 0.6 matches, the one below it does not.
    return static_cast<double>(left) >= IRIS_MATCH_THRESHOLD ||
           static_cast<double>(right) >= IRIS_MATCH_THRESHOLD;
}

// The first record in list order that matches the probe, among those named only_name if given.
const T_UsrRecord* FirstMatch(T_DataDList* pool, const T_UsrRecord* probe, const char* only_name) {
    for (T_StdListNode* node = DataDListPeerOccupyFirstNode(pool); node != nullptr;
         node = DataDListPeerNextNode(node)) {
        const T_UsrRecord* stored = Record(node);
        if (only_name != nullptr && !SameName(stored->user_name, only_name)) continue;
        if (Matches(stored, probe)) return stored;
    }
    return nullptr;
}

// Appends a copy of the record; false when no vacant node is left.
bool Append(T_DataDList* pool, const T_UsrRecord* record) {
    T_StdListNode* node = DataDListGetVacancyNode(pool);
    if (node == nullptr) return false;
    memcpy(Record(node), record, sizeof(T_UsrRecord));
    DataDListPutOccupyNode(pool, node);
    return true;
}

// False when the users could not be read: no room for the read, no login name, or a database
// that exists but cannot be read.
bool LoadFromDatabase(T_DataDList* pool) {
    std::unique_ptr<T_UsrRecord[]> buffer(new (std::nothrow) T_UsrRecord[USER_MAX_NUM]);
    if (!buffer) return false;
    char login[USER_NAME_SIZE];
    const char* login_name = UserStoreLoginName(login) == 0 ? login : nullptr;
    bool read_failed = false;
    int count = IrisDBReadByLoginNameChecked(UserStoreDbPath(), login_name, USER_MAX_NUM,
                                             buffer.get(), &read_failed);
    for (int i = 0; i < count; ++i) {
        if (!Append(pool, &buffer[i])) break;
    }
    return count >= 0 && !read_failed;
}

}  // namespace

int RUCreateMem() {
    m_shared_memory.setKey(UserStoreShmKey());
    if (m_shared_memory.attach(QSharedMemory::ReadWrite)) {
        // A segment outlives a process killed without detaching. Detaching removes it when no
        // one else holds it; only a segment still attached elsewhere means a running instance.
        m_shared_memory.detach();
        if (m_shared_memory.attach(QSharedMemory::ReadWrite)) return 1;
    }
    if (!m_shared_memory.create(USER_DB_SHM_SIZE, QSharedMemory::ReadWrite)) return 2;

    m_shared_memory.lock();
    SanitizerLockTaken(&registry_lock_token);
    auto* pool = static_cast<T_DataDList*>(m_shared_memory.data());
    DataDListInitWithMen(pool, USER_MAX_NUM, static_cast<int>(sizeof(T_UsrRecord)));
    load_failed = !LoadFromDatabase(pool);
    SanitizerLockGiven(&registry_lock_token);
    m_shared_memory.unlock();
    return 0;
}

bool RULoadFailed() { return load_failed; }

int RUAddUsr(const T_UsrRecord* record) {
    if (record == nullptr) return -1;
    Access access;
    if (access.pool() == nullptr) {
        qDebug() << "RUAddUsr" << 1;
        return -1;
    }
    return Append(access.pool(), record) ? 0 : -1;
}

int RUGetUsrCount() {
    Access access;
    return access.pool() != nullptr ? access.pool()->occupy_num : -1;
}

int RUDelUsr(const char* user_name) {
    if (user_name == nullptr) return -1;
    Access access;
    T_DataDList* pool = access.pool();
    if (pool == nullptr) return -1;
    for (T_StdListNode* node = DataDListPeerOccupyFirstNode(pool); node != nullptr;
         node = DataDListPeerNextNode(node)) {
        if (SameName(Record(node)->user_name, user_name)) {
            DataDListPopOccupyNode(pool, node);
            DataDListPutVacancyNode(pool, node);
            return 0;
        }
    }
    return -1;
}

bool RUSearchByName(const char* user_name) {
    if (user_name == nullptr) return false;
    Access access;
    if (access.pool() == nullptr) return false;
    for (T_StdListNode* node = DataDListPeerOccupyFirstNode(access.pool()); node != nullptr;
         node = DataDListPeerNextNode(node)) {
        if (SameName(Record(node)->user_name, user_name)) return true;
    }
    return false;
}

int RUVerifyIris(const T_UsrRecord* probe, char* name) {
    if (probe == nullptr || name == nullptr) return -1;
    Access access;
    if (access.pool() == nullptr) return -1;
    const T_UsrRecord* found = FirstMatch(access.pool(), probe, nullptr);
    if (found == nullptr) return -1;
    memcpy(name, found->user_name, USER_NAME_SIZE);
    name[USER_NAME_SIZE - 1] = '\0';
    return 0;
}

int RUVerifyIrisByName(const T_UsrRecord* probe, const char* user_name) {
    if (probe == nullptr || user_name == nullptr) return -1;
    Access access;
    if (access.pool() == nullptr) return -1;
    return FirstMatch(access.pool(), probe, user_name) != nullptr ? 0 : -1;
}

void RUClean() {
    Access access;
    if (access.pool() != nullptr) DataDListReset(access.pool());
}

int RUGetNameByIndex(int32_t index, char* name) {
    if (index < 0 || name == nullptr) return -1;
    Access access;
    if (access.pool() == nullptr) return -1;
    int32_t position = 0;
    for (T_StdListNode* node = DataDListPeerOccupyFirstNode(access.pool()); node != nullptr;
         node = DataDListPeerNextNode(node)) {
        const T_UsrRecord* record = Record(node);
        if (!Listed(record)) continue;
        if (position++ == index) {
            memcpy(name, record->user_name, USER_NAME_SIZE);
            name[USER_NAME_SIZE - 1] = '\0';
            return 0;
        }
    }
    return -1;
}

void RuShowInTable(QTableWidget* table) {
    if (table == nullptr) return;
    // The table's own signals of the clearing and the header run before the lock is taken.
    Access access(false);
    if (!access.attached()) return;
    table->clear();
    table->setColumnCount(1);
    table->setHorizontalHeaderLabels(QStringList() << QString::fromUtf8("用户名"));
    access.Lock();
    if (access.pool() == nullptr) return;
    int row = 0;
    for (T_StdListNode* node = DataDListPeerOccupyFirstNode(access.pool());
         node != nullptr && row < table->rowCount(); node = DataDListPeerNextNode(node)) {
        if (!Listed(Record(node))) continue;
        const char* user_name = Record(node)->user_name;
        // An item set past the last row would be dropped by the table and leak.
        table->setItem(row++, 0,
                       new QTableWidgetItem(QString::fromUtf8(
                           user_name, static_cast<int>(strnlen(user_name, USER_NAME_SIZE)))));
    }
}

void RUReleaseForTesting() { m_shared_memory.detach(); }

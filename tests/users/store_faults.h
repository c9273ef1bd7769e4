// Ways a real database file refuses work, for the store tests and the window tests: another
// connection's open transaction on it, and a small file system of its own that can be made
// read-only or full.
#pragma once

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

// A second connection to the file holding a transaction, as another program registering or
// deleting would: "immediate" keeps others from writing, "exclusive" from reading as well.
class HeldTransaction {
  public:
    HeldTransaction(const std::string& path, const char* mode) {
        if (sqlite3_open(path.c_str(), &m_db) != SQLITE_OK) return;
        const std::string begin = std::string("begin ") + mode + ";";
        m_held = sqlite3_exec(m_db, begin.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~HeldTransaction() {
        Release();
        sqlite3_close(m_db);
    }
    HeldTransaction(const HeldTransaction&) = delete;
    HeldTransaction& operator=(const HeldTransaction&) = delete;

    bool held() const { return m_held; }
    void Release() {
        if (m_held) sqlite3_exec(m_db, "commit;", nullptr, nullptr, nullptr);
        m_held = false;
    }

  private:
    sqlite3* m_db = nullptr;
    bool m_held = false;
};

// A tmpfs of a few hundred kilobytes mounted on a folder (made when missing) while the object
// lives. Mounting needs root; skip_reason() says why there is none.
class SmallFileSystem {
  public:
    explicit SmallFileSystem(const std::string& folder, int kilobytes = 512) : m_folder(folder) {
        mkdir(folder.c_str(), 0777);
        if (geteuid() != 0) {
            m_skip_reason = "mounting a small file system needs root";
            return;
        }
        const std::string options = "size=" + std::to_string(kilobytes) + "k,mode=1777";
        if (mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            m_skip_reason = std::string("cannot mount a tmpfs: ") + strerror(errno);
            return;
        }
        m_mounted = true;
    }
    ~SmallFileSystem() {
        if (!m_mounted) return;
        SetReadOnly(false);
        umount2(m_folder.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return m_mounted; }
    const std::string& skip_reason() const { return m_skip_reason; }

    // Writes a filler file until the file system has no block left; Empty() removes it.
    bool Fill() {
        const std::string filler = m_folder + "/filler";
        const int fd = open(filler.c_str(), O_CREAT | O_WRONLY | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        std::vector<char> block(4096, 'f');
        bool full = false;
        for (size_t size = block.size(); size > 0;) {
            if (write(fd, block.data(), size) < 0) {
                if (errno != ENOSPC) break;
                full = size == 1;
                size /= 2;  // the last partial block too
            }
        }
        close(fd);
        return full;
    }
    void Empty() { unlink((m_folder + "/filler").c_str()); }

    bool SetReadOnly(bool read_only) {
        const unsigned long flags = MS_REMOUNT | (read_only ? MS_RDONLY : 0);
        return mount("tmpfs", m_folder.c_str(), "tmpfs", flags, nullptr) == 0;
    }

  private:
    std::string m_folder;
    std::string m_skip_reason;
    bool m_mounted = false;
};

#pragma once

#include <QString>

// The marker that keeps one running program per user: a lock file in the user's runtime
// directory under a fixed name, locked with flock(). The lock belongs to the open file, so the
// system releases it when the process ends in any way; the descriptor is not inherited by
// programs the process starts.
class SingleInstanceLock {
public:
    static constexpr const char* Name = "QuarvelShop01"; // 13 letters and digits, fixed

    SingleInstanceLock();
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // Path of the lock file.
    static QString path();
    // True when another process holds the marker (this object does not keep it).
    bool heldElsewhere();
    // Takes the marker for the life of this object; false when another process holds it.
    bool tryLock();
    void unlock();
    bool locked() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

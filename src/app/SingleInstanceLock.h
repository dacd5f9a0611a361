#pragma once

#include <QString>

// The marker that keeps one running program per user: a lock file under a fixed name, locked
// with flock(), in a folder only this user can write to: the user's runtime directory when it
// is private (XDG_RUNTIME_DIR, owned by the user, closed to others), else a folder of the
// user's own data directory, created 0700 and checked to belong to the user. A shared folder
// such as /tmp is never used, so no other user can hold or block the marker. The lock belongs
// to the open file, so the system releases it when the process ends in any way; the descriptor
// is not inherited by programs the process starts.
class SingleInstanceLock {
public:
    static constexpr const char* Name = "QuarvelShop01"; // 13 letters and digits, fixed

    enum class Result {
        Taken,         // this object holds the marker
        HeldElsewhere, // another instance of this user holds it
        Failed,        // the marker cannot be checked (see errorString())
    };

    SingleInstanceLock();
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // Path of the lock file; empty when no private folder can be had (`error` then says why).
    static QString path(QString* error = nullptr);
    // Takes the marker for the life of this object.
    Result lock();
    // True when another process holds the marker (this object does not keep it). A marker that
    // cannot be checked counts as not held.
    bool heldElsewhere();
    // lock() == Taken.
    bool tryLock() { return lock() == Result::Taken; }
    void unlock();
    bool locked() const { return m_fd >= 0; }
    // Why the last lock() failed (Russian).
    QString errorString() const { return m_error; }

private:
    int m_fd = -1;
    QString m_error;
};

#pragma once

#include <QString>

#include <atomic>
#include <memory>
#include <thread>

// Copies the write-ahead log of a data file back into the file (a passive checkpoint) through a
// handle of its own in a thread of its own, so that a commit of many pages does not wait for
// that copy. Readers and writers of the file go on meanwhile; what they keep from being copied
// is left to the next checkpoint. Destroying the object (or wait()) waits for a running copy.
class BackgroundCheckpoint {
public:
    BackgroundCheckpoint() = default;
    ~BackgroundCheckpoint();
    BackgroundCheckpoint(const BackgroundCheckpoint&) = delete;
    BackgroundCheckpoint& operator=(const BackgroundCheckpoint&) = delete;

    // Starts the copy for `file` (after any copy still running has ended).
    void start(const QString& file);
    void wait();

private:
    std::thread m_thread;
};

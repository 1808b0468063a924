// File: app/project_lock.h
//
// The mutex of the project lock: exclusive for whoever changes the project or needs it still
// for long, shared for the web service's read-only operations, so that reads on several
// threads do not wait for each other. A waiting exclusive locker goes before readers that
// come later, so a steady stream of overlapping reads cannot keep the user-interface thread
// from linking an item.
//
//   std::lock_guard change(document.ProjectLock());     // links, unlinks, writes
//   std::shared_lock read(document.ProjectLock());      // look-ups and walks only
//
// Not recursive in either mode: a reader that asked again while a writer waits would wait for
// itself. Lockable and SharedLockable.
#pragma once

#include <pthread.h>

namespace torvik::app {

class ProjectMutex {
public:
    ProjectMutex();
    ~ProjectMutex();
    ProjectMutex(const ProjectMutex&) = delete;
    ProjectMutex& operator=(const ProjectMutex&) = delete;

    void lock();
    bool try_lock();
    void unlock();
    void lock_shared();
    bool try_lock_shared();
    void unlock_shared();

private:
    pthread_rwlock_t m_lock;
};

}  // namespace torvik::app

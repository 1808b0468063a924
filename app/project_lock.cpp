/*
 * Wraps a POSIX read-write lock under the member names the standard lock guards call. Construction
 * and the blocking locks throw on an error code, while the try forms report any failure as false.
 */
#include "app/project_lock.h"

#include <system_error>

namespace torvik::app {
namespace {

void Check(int result) {
    if (result != 0) {
        throw std::system_error(result, std::system_category(), "project lock");
    }
}

}  // namespace

ProjectMutex::ProjectMutex() {
    pthread_rwlockattr_t attributes;
    Check(pthread_rwlockattr_init(&attributes));
    // Under glibc's default kind readers may overtake a waiting writer, so the kind must be set
    // before init.
    pthread_rwlockattr_setkind_np(&attributes, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
    // The result is kept so that the attributes are destroyed before Check can throw.
    const int made = pthread_rwlock_init(&m_lock, &attributes);
    pthread_rwlockattr_destroy(&attributes);
    Check(made);
}

ProjectMutex::~ProjectMutex() {
    pthread_rwlock_destroy(&m_lock);
}

void ProjectMutex::lock() {
    Check(pthread_rwlock_wrlock(&m_lock));
}

bool ProjectMutex::try_lock() {
    return pthread_rwlock_trywrlock(&m_lock) == 0;
}

void ProjectMutex::unlock() {
    pthread_rwlock_unlock(&m_lock);
}

void ProjectMutex::lock_shared() {
    Check(pthread_rwlock_rdlock(&m_lock));
}

bool ProjectMutex::try_lock_shared() {
    return pthread_rwlock_tryrdlock(&m_lock) == 0;
}

void ProjectMutex::unlock_shared() {
    pthread_rwlock_unlock(&m_lock);
}

}  // namespace torvik::app

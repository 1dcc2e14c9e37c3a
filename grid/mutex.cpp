// The recursive lock of a binary handle: one thread may take it again while
// holding it; the hold count lets deletion release every hold it still has.
// It also owns the handle's cache of file blocks, which it guards.
#include <pthread.h>

#include <cstdlib>

#include "gri_internal.h"

namespace {

struct gri_mutex_rec {
    pthread_mutex_t lock;
    pthread_mutexattr_t attr;
    int count;
    gri_blocks *blocks;
};

}  // namespace

void *gri_mutex_create(void)
{
    gri_mutex_rec *m = (gri_mutex_rec *)std::calloc(1, sizeof(gri_mutex_rec));
    if (!m) return nullptr;
    if (pthread_mutexattr_init(&m->attr) != 0) {
        std::free(m);
        return nullptr;
    }
    if (pthread_mutexattr_settype(&m->attr, PTHREAD_MUTEX_RECURSIVE) != 0 ||
        pthread_mutex_init(&m->lock, &m->attr) != 0) {
        pthread_mutexattr_destroy(&m->attr);
        std::free(m);
        return nullptr;
    }
    return m;
}

void gri_mutex_enter(void *mp)
{
    gri_mutex_rec *m = (gri_mutex_rec *)mp;
    if (!m) return;
    pthread_mutex_lock(&m->lock);
    m->count++;
}

void gri_mutex_leave(void *mp)
{
    gri_mutex_rec *m = (gri_mutex_rec *)mp;
    if (!m) return;
    m->count--;
    pthread_mutex_unlock(&m->lock);
}

void gri_mutex_delete(void *mp)
{
    gri_mutex_rec *m = (gri_mutex_rec *)mp;
    if (!m) return;
    while (m->count > 0) gri_mutex_leave(m);
    gri_blocks_delete(m->blocks);
    pthread_mutex_destroy(&m->lock);
    pthread_mutexattr_destroy(&m->attr);
    std::free(m);
}

gri_blocks **gri_mutex_blocks(void *mp)
{
    gri_mutex_rec *m = (gri_mutex_rec *)mp;
    return m ? &m->blocks : nullptr;
}

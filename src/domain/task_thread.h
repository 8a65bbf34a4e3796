// A detached worker thread that runs one plain function with a user pointer.
#ifndef REVENNA_DOMAIN_TASK_THREAD_H
#define REVENNA_DOMAIN_TASK_THREAD_H

typedef void (*TaskFunc)(void* user_data);

// Starts a detached thread that runs `run` (may be null), then `finish` (may
// be null), both with `user_data` and both on the new thread. The caller
// keeps no handle to it and never waits for it. False, running nothing, when
// the thread could not be started.
bool RunDetached(TaskFunc run, void* user_data, TaskFunc finish = nullptr);

#endif

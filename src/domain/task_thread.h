// A detached worker thread that runs one plain function with a user pointer.
#ifndef REVENNA_DOMAIN_TASK_THREAD_H
#define REVENNA_DOMAIN_TASK_THREAD_H

#include <wx/thread.h>

typedef void (*TaskFunc)(void* user_data);

// Create it with `new`, then Create() and Run(); it deletes itself when its
// body returns, and its destructor runs on the worker thread. The creator
// keeps no pointer to it and never waits for it.
class TaskThread : public wxThread {
public:
    TaskThread(TaskFunc run, void* user_data, TaskFunc finish = nullptr);
    ~TaskThread() override;

protected:
    ExitCode Entry() override;

private:
    void* user_data_;  // handed to both callbacks; not owned
    TaskFunc run_;     // the thread body; may be null
    TaskFunc finish_;  // called from the destructor; may be null
};

#endif

#include "domain/task_thread.h"

TaskThread::TaskThread(TaskFunc run, void* user_data, TaskFunc finish)
    : wxThread(wxTHREAD_DETACHED), user_data_(user_data), run_(run), finish_(finish)
{}

TaskThread::~TaskThread()
{
    if (finish_) finish_(user_data_);
}

wxThread::ExitCode TaskThread::Entry()
{
    if (run_) run_(user_data_);
    return nullptr;
}

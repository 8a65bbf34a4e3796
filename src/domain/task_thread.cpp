/*
 * Runs `run` and then `finish` on a detached thread; a failure to start one throws
 * std::system_error, which becomes false.
 */
#include "domain/task_thread.h"

#include <system_error>
#include <thread>

bool RunDetached(TaskFunc run, void* user_data, TaskFunc finish)
{
    try {
        std::thread([run, user_data, finish] {
            if (run) run(user_data);
            if (finish) finish(user_data);
        }).detach();
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

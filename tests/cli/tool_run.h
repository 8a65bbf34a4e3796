// Running a program from a test without a shell: its standard output and
// error go to files, read back once it has ended.
#ifndef REVENNA_TESTS_CLI_TOOL_RUN_H
#define REVENNA_TESTS_CLI_TOOL_RUN_H

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

struct ToolRun {
    int status = -1;  // the exit code, or 128 + the signal that ended the program
    std::string out, err;
};

// In a forked child: standard output to the file `out`, standard error to `err`.
inline void redirect_output(const std::string& out, const std::string& err)
{
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(o, 1);
    dup2(e, 2);
}

// Runs the program args[0] with args and waits for it; its output lands in
// dir/stdout.txt and dir/stderr.txt. file_limit > 0 caps the size of any
// file it writes.
inline ToolRun run_tool(const std::vector<std::string>& args, const std::string& dir,
                        long file_limit = 0)
{
    std::string out = dir + "/stdout.txt", err = dir + "/stderr.txt";
    pid_t pid = fork();
    if (pid == 0) {
        redirect_output(out, err);
        if (file_limit > 0) {
            signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead
            struct rlimit lim {
                (rlim_t) file_limit, (rlim_t)file_limit
            };
            setrlimit(RLIMIT_FSIZE, &lim);
        }
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    ToolRun r;
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::ifstream o(out, std::ios::binary), e(err, std::ios::binary);
    r.out.assign(std::istreambuf_iterator<char>(o), std::istreambuf_iterator<char>());
    r.err.assign(std::istreambuf_iterator<char>(e), std::istreambuf_iterator<char>());
    return r;
}

#endif

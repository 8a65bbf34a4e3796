// An image file attached to a loop device and mounted, as `mount -o loop`
// leaves one, for the tests of writes that would land inside a scanned
// image. Unmounted and detached when the object goes. Needs root.
#ifndef REVENNA_TESTS_LOOP_MOUNT_H
#define REVENNA_TESTS_LOOP_MOUNT_H

#include <cstdlib>
#include <string>

#include "test_files.h"

class LoopMount {
public:
    // Mounts `image` at the existing folder `mnt`; the tools' output goes
    // to `log`.
    LoopMount(const std::string& image, const std::string& mnt, const std::string& log)
        : mnt_(mnt), log_(log)
    {
        const std::string node = mnt + ".loop";
        if (run("losetup -f --show '" + image + "' >'" + node + "'") != 0) return;
        std::string loop = ReadAll(node);
        loop = loop.substr(0, loop.find('\n'));
        if (loop.empty()) return;
        if (run("mount '" + loop + "' '" + mnt + "'") != 0) {
            run("losetup -d '" + loop + "'");
            return;
        }
        loop_ = loop;
    }
    ~LoopMount()
    {
        if (!loop_.empty()) run("umount '" + mnt_ + "'; losetup -d '" + loop_ + "'");
    }
    LoopMount(const LoopMount&) = delete;
    LoopMount& operator=(const LoopMount&) = delete;

    bool mounted() const { return !loop_.empty(); }
    // The loop device, such as "/dev/loop3".
    const std::string& device() const { return loop_; }

private:
    int run(const std::string& command) const
    {
        return std::system(("(" + command + ") >>'" + log_ + "' 2>&1").c_str());
    }

    std::string mnt_, log_, loop_;
};

#endif

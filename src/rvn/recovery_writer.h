// Copying found files out into a folder: the one step every recovery repeats,
// for the command line and the desktop program alike. A file is written
// under the name asked for, or "<stem>_2.<ext>" and so on when that is taken
// on disk or earlier in the same recovery, so nothing is overwritten. A copy
// that could not be made whole keeps what it read as "<name>.partial"
// (unreadable sectors as zeros) when it was not stopped, wrote something and
// the output took every byte; otherwise it leaves nothing that could look
// recovered.
//
// Threads: one writer serves one recovery on one thread; copies of all
// writers take the service's one extraction lock (rvn_recover_file).
#ifndef REVENNA_RVN_RECOVERY_WRITER_H
#define REVENNA_RVN_RECOVERY_WRITER_H

#include <cstdint>
#include <ctime>
#include <set>
#include <string>

#include "rvn/rvn_info.h"

struct recovery_request {
    rvn_file* file = nullptr;
    rvn_handle holder = RVN_NO_HANDLE;        // the found file's partition's extraction handle
    std::string folder;                       // made, with its parents, when missing
    std::string name;                         // the name wished for in it
    std::time_t modified = 0;                 // set on a whole copy when not 0
    std::time_t accessed = 0;                 // 0: the modified time
    rvn_extract_callback progress = nullptr;  // returns -2 to stop the copy; null: never stops
};

struct recovery_result {
    bool whole = false;     // written whole at `path`
    std::string path;       // the file written or tried; empty when its folder could not be made
    std::string partial;    // "<path>.partial" when the readable part was kept
    int error = 0;          // errno of the folder, open, write or close that failed; 0 if none
    rvn_copy_outcome copy;  // what the copy did
};

class recovery_writer {
public:
    recovery_result write(const recovery_request& request);

private:
    std::string unique_path(const std::string& folder, const std::string& name);
    std::set<std::string> made_folders_;  // made or found by this writer
    std::set<std::string> used_;          // paths given out by this writer
};

#endif

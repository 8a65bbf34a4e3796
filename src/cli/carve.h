// One run of revenna-carve over a source.
#ifndef REVENNA_CLI_CARVE_H
#define REVENNA_CLI_CARVE_H

#include <string>

#include "cli/cli_options.h"
#include "service/scan_service.h"

enum CarveExit {
    kExitDone = 0,
    kExitUsage = 2,
    kExitSource = 3,
    kExitWrite = 4,
    kExitHashMismatch = 5,   // the media read differs from the hash its container stores
    kExitInterrupted = 130,  // stopped by SIGINT (128 + the signal, as shells report it)
    kExitTerminated = 143,   // stopped by SIGTERM
};

// Adds the node to scan under root: the image or device as one region, or a
// partition of a disk with --partition. Returns the partition node, or null
// with *error and *exit_code set.
rvn_node* cli_open_source(const CarveOptions& options, rvn_node* root, std::string* error,
                          int* exit_code);

// The block device whose data a recovery must never be written onto; empty
// for an image file.
std::string cli_source_device(const CarveOptions& options);

int run_carve(const CarveOptions& options);

// Asks a running carve to stop as SIGINT does (signal-safe).
void request_carve_stop();

// --devices: prints the disks and partitions; returns the exit code.
int cli_list_devices(const CarveOptions& options);

#endif

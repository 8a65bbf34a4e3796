// What the results screen's progress row says about a scan: the percentage,
// the state line, the count of files found, the speed and the time left.
// Plain computations over what the scan reported; no window, no clock (the
// caller passes the times it measured).
#ifndef REVENNA_DOMAIN_SCAN_STATUS_H
#define REVENNA_DOMAIN_SCAN_STATUS_H

#include <cstdint>
#include <deque>
#include <string>

// Progress events count the scanned part of the partition in parts of this
// whole: a step is 2 MB of a 2 TB disk, well under a second of reading.
constexpr int kProgressWhole = 1000000;

// From this partition size on the percentage shows one decimal: a whole
// per cent of it takes longer than a few seconds to read.
constexpr uint64_t kDecimalPercentFrom = 1ull << 30;

// The scanned fraction of [start, end) at `position`, in parts of
// kProgressWhole, clamped to [0, kProgressWhole]. Positions are absolute
// offsets on the device; a partition that starts far into its disk starts
// at 0. An empty region counts as not begun.
int ProgressParts(uint64_t start, uint64_t end, uint64_t position);

// Parts clamped to [0, kProgressWhole].
int ClampProgress(int parts);

// The percentage: "37%" on small partitions, "37.2%" from
// kDecimalPercentFrom bytes on. Rounded down, so that "100%" means read to
// the end; clamped to 0-100.
std::string ProgressPercentText(int parts, uint64_t region_bytes);

// How a scan stands, for the state line.
enum ScanPhase {
    PHASE_SCANNING = 0,
    PHASE_PAUSED = 1,
    PHASE_STOPPED = 2,        // the user stopped it
    PHASE_DONE = 3,           // read to the end
    PHASE_SOURCE_FAILED = 4,  // the source could not be read, went away or shrank
};

// The phase of an ended scan from its rvn_scan_end.
ScanPhase EndedPhase(int scan_end);

// "Scanning", "Paused", "Stopped at 37.2%", "Done", "Source could not be
// read".
std::string ScanStateText(ScanPhase phase, int parts, uint64_t region_bytes);

// "Files found: 1204", or "No files were found." once a scan has ended
// with none.
std::string FilesFoundText(uint64_t files, bool ended);

// "45.3 MB/s".
std::string SpeedText(double bytes_per_second);

// "less than a minute left", "12 min left", "2 h 05 min left"; empty when
// unknown (negative).
std::string TimeLeftText(double seconds);

// The reading speed over the last few seconds, from (time, bytes scanned)
// samples the caller takes while the scan runs. A pause is not counted:
// Restart after it.
class ScanRate {
public:
    // Seconds of samples the speed is averaged over.
    static constexpr double kWindowSeconds = 8.0;

    // A sample: `seconds` on any steadily rising clock, `bytes` scanned so
    // far. Samples with falling time are ignored.
    void Add(double seconds, uint64_t bytes);
    // Forgets the samples (after a pause, or for a new scan).
    void Restart();
    // Bytes per second; negative while fewer than a second of samples is
    // known.
    double BytesPerSecond() const;
    // Seconds to read `remaining` more bytes at that speed; negative when
    // unknown.
    double SecondsLeft(uint64_t remaining) const;

private:
    struct Sample {
        double seconds;
        uint64_t bytes;
    };
    std::deque<Sample> samples_;
};

#endif

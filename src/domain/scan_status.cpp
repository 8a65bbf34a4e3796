/*
 * Turns what a scan reports into the progress row's texts. ProgressParts scales a device offset
 * into parts of kProgressWhole, which ProgressPercentText and ScanStateText put into words, and
 * EndedPhase maps an ended scan's code to a phase. ScanRate keeps timed byte counts in a deque
 * trimmed to the last kWindowSeconds. BytesPerSecond takes the speed from the oldest and newest
 * samples, and SecondsLeft divides the remaining bytes by it.
 */
#include "domain/scan_status.h"

#include <cmath>

#include "common/texts.h"
#include "service/scan_service.h"

int ProgressParts(uint64_t start, uint64_t end, uint64_t position)
{
    // A position at or before the start, or an empty region, counts as not begun.
    if (end <= start || position <= start) return 0;
    if (position >= end) return kProgressWhole;
    // Exact in integers: a 2^64-byte offset times the whole still fits.
    const unsigned __int128 scaled = (unsigned __int128)(position - start) * kProgressWhole;
    return ClampProgress((int)(scaled / (end - start)));
}

int ClampProgress(int parts)
{
    if (parts < 0) return 0;
    if (parts > kProgressWhole) return kProgressWhole;
    return parts;
}

std::string ProgressPercentText(int parts, uint64_t region_bytes)
{
    parts = ClampProgress(parts);
    if (parts == kProgressWhole) return "100%";
    if (region_bytes >= kDecimalPercentFrom) {
        // Integer division rounds down: 372345 parts give 372 tenths, "37.2%", and 999999 parts
        // give "99.9%", never 100.
        const int tenths = parts / (kProgressWhole / 1000);
        return TextFormat("%d.%d%%", tenths / 10, tenths % 10);
    }
    // Below the threshold the same 372345 parts give "37%".
    return TextFormat("%d%%", parts / (kProgressWhole / 100));
}

ScanPhase EndedPhase(int scan_end)
{
    switch (scan_end) {
    case RVN_SCAN_WHOLE:
        return PHASE_DONE;
    case RVN_SCAN_STOPPED:
        return PHASE_STOPPED;
    default:
        return PHASE_SOURCE_FAILED;
    }
}

std::string ScanStateText(ScanPhase phase, int parts, uint64_t region_bytes)
{
    switch (phase) {
    case PHASE_SCANNING:
        return Tr("Scanning");
    case PHASE_PAUSED:
        return Tr("Paused");
    case PHASE_STOPPED:
        return TextFormat(Tr("Stopped at %s").c_str(),
                          ProgressPercentText(parts, region_bytes).c_str());
    case PHASE_DONE:
        return Tr("Done");
    case PHASE_SOURCE_FAILED:
        return Tr("Source could not be read");
    }
    return std::string();
}

std::string FilesFoundText(uint64_t files, bool ended)
{
    if (ended && files == 0) return Tr("No files were found.");
    return TextFormat(Tr("Files found: %s").c_str(),
                      TextFormat("%llu", (unsigned long long)files).c_str());
}

std::string SpeedText(double bytes_per_second)
{
    // A negative speed means unknown and gives empty text.
    if (bytes_per_second < 0) return std::string();
    return TextFormat(Tr("%s/s").c_str(),
                      SizeText((uint64_t)std::llround(bytes_per_second)).c_str());
}

std::string TimeLeftText(double seconds)
{
    if (seconds < 0) return std::string();
    if (seconds < 60) return Tr("less than a minute left");
    // Rounded up: 125 seconds is 3 minutes, and 3900 seconds is 65 minutes, shown as "1 h 05 min
    // left".
    const long minutes = (long)std::ceil(seconds / 60.0);
    if (minutes < 60) return TextFormat(Tr("%ld min left").c_str(), minutes);
    return TextFormat(Tr("%ld h %02ld min left").c_str(), minutes / 60, minutes % 60);
}

void ScanRate::Add(double seconds, uint64_t bytes)
{
    // A sample at the same time is kept and an earlier one is dropped, so the times never fall.
    if (!samples_.empty() && seconds < samples_.back().seconds) return;
    samples_.push_back(Sample{seconds, bytes});
    // Keep one sample at or before the window's start, so that the window
    // is always covered whole.
    while (samples_.size() > 2 && samples_[1].seconds <= seconds - kWindowSeconds)
        samples_.pop_front();
}

void ScanRate::Restart() { samples_.clear(); }

double ScanRate::BytesPerSecond() const
{
    if (samples_.size() < 2) return -1;
    const Sample& first = samples_.front();
    const Sample& last = samples_.back();
    const double elapsed = last.seconds - first.seconds;
    // A span under one second, or a byte count that fell, gives the unknown -1.
    if (elapsed < 1.0 || last.bytes < first.bytes) return -1;
    return (double)(last.bytes - first.bytes) / elapsed;
}

double ScanRate::SecondsLeft(uint64_t remaining) const
{
    const double speed = BytesPerSecond();
    if (speed <= 0) return -1;
    return (double)remaining / speed;
}

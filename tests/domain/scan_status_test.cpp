// What the progress row says: fractions of the partition, the percentage
// text, the state line, counts, speed and time left.
#include <gtest/gtest.h>

#include <string>

#include "domain/scan_status.h"
#include "service/scan_service.h"

namespace {

constexpr uint64_t kGiB = 1ull << 30;

TEST(ScanStatus, ProgressIsTheScannedShareOfThePartitionClamped)
{
    struct Case {
        uint64_t start, end, position;
        int parts;
    };
    const Case cases[] = {
        {0, 1000, 0, 0},
        {0, 1000, 9, 9000},  // finer than a per cent
        {0, 1000, 256, 256000},
        {0, 1000, 1000, kProgressWhole},
        {0, 1000, 5000, kProgressWhole},       // past the end: the whole, never more
        {30 * kGiB, 60 * kGiB, 30 * kGiB, 0},  // a partition far into its disk starts at 0
        {30 * kGiB, 60 * kGiB, 45 * kGiB, kProgressWhole / 2},
        {30 * kGiB, 60 * kGiB, 10, 0},     // before the start
        {500, 500, 500, 0},                // an empty region
        {0, 2000 * kGiB, 2 * 1048576, 0},  // 2 MiB of 2000 GiB: under a millionth
        {0, 2000 * kGiB, 3 * 1048576, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProgressParts(c.start, c.end, c.position), c.parts)
            << c.start << " " << c.end << " " << c.position;
}

TEST(ScanStatus, PercentageHasADecimalOnLargeSourcesAndStaysWithin0And100)
{
    struct Case {
        int parts;
        uint64_t region;
        const char* text;
    };
    const Case cases[] = {
        {0, 16 << 20, "0%"},
        {372000, 16 << 20, "37%"},
        {999999, 16 << 20, "99%"},  // rounded down: 100% means read to the end
        {kProgressWhole, 16 << 20, "100%"},
        {372000, kGiB, "37.2%"},
        {5000, 2000 * kGiB, "0.5%"},
        {999999, 2000 * kGiB, "99.9%"},
        {kProgressWhole, 2000 * kGiB, "100%"},
        {-40, kGiB, "0.0%"},
        {3 * kProgressWhole, 16 << 20, "100%"},  // never past 100
        {3 * kProgressWhole, kGiB, "100%"},
        {372000, kGiB - 1, "37%"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProgressPercentText(c.parts, c.region), c.text) << c.parts << " of " << c.region;
    EXPECT_EQ(ClampProgress(-1), 0);
    EXPECT_EQ(ClampProgress(kProgressWhole + 1), kProgressWhole);
}

TEST(ScanStatus, StateLineNamesEachPhase)
{
    EXPECT_EQ(EndedPhase(RVN_SCAN_WHOLE), PHASE_DONE);
    EXPECT_EQ(EndedPhase(RVN_SCAN_STOPPED), PHASE_STOPPED);
    EXPECT_EQ(EndedPhase(RVN_SCAN_SHRANK), PHASE_SOURCE_FAILED);
    EXPECT_EQ(EndedPhase(RVN_SCAN_VANISHED), PHASE_SOURCE_FAILED);
    EXPECT_EQ(EndedPhase(RVN_SCAN_NO_SOURCE), PHASE_SOURCE_FAILED);

    struct Case {
        ScanPhase phase;
        int parts;
        uint64_t region;
        const char* text;
    };
    const Case cases[] = {
        {PHASE_SCANNING, 100, kGiB, "Scanning"},
        {PHASE_PAUSED, 100, kGiB, "Paused"},
        {PHASE_STOPPED, 372000, kGiB, "Stopped at 37.2%"},
        {PHASE_STOPPED, 372000, 16 << 20, "Stopped at 37%"},
        {PHASE_DONE, kProgressWhole, kGiB, "Done"},
        {PHASE_SOURCE_FAILED, 400000, kGiB, "Source could not be read"},
    };
    for (const Case& c : cases) EXPECT_EQ(ScanStateText(c.phase, c.parts, c.region), c.text);
}

TEST(ScanStatus, FilesFoundSpeedAndTimeLeftTexts)
{
    EXPECT_EQ(FilesFoundText(0, false), "Files found: 0");
    EXPECT_EQ(FilesFoundText(1204, false), "Files found: 1204");
    EXPECT_EQ(FilesFoundText(1204, true), "Files found: 1204");
    EXPECT_EQ(FilesFoundText(0, true), "No files were found.");

    EXPECT_EQ(SpeedText(-1), "");
    EXPECT_EQ(SpeedText(47500000), "45.3 MB/s");
    EXPECT_EQ(SpeedText(0), "0 bytes/s");

    struct Case {
        double seconds;
        const char* text;
    };
    const Case cases[] = {
        {-1, ""},
        {0, "less than a minute left"},
        {59.5, "less than a minute left"},
        {61, "2 min left"},  // rounded up
        {3540, "59 min left"},
        {3600, "1 h 00 min left"},
        {7500, "2 h 05 min left"},
        {20000, "5 h 34 min left"},
    };
    for (const Case& c : cases) EXPECT_EQ(TimeLeftText(c.seconds), c.text) << c.seconds;
}

TEST(ScanStatus, RateAveragesTheLastSecondsAndFallsOnAStall)
{
    ScanRate rate;
    EXPECT_LT(rate.BytesPerSecond(), 0);
    rate.Add(10.0, 0);
    rate.Add(10.5, 50000000);
    EXPECT_LT(rate.BytesPerSecond(), 0) << "half a second says nothing yet";
    rate.Add(12.0, 200000000);
    EXPECT_DOUBLE_EQ(rate.BytesPerSecond(), 100000000.0);
    EXPECT_DOUBLE_EQ(rate.SecondsLeft(1000000000), 10.0);
    rate.Add(11.0, 300000000);  // time going back: ignored
    EXPECT_DOUBLE_EQ(rate.BytesPerSecond(), 100000000.0);

    // Reading stops (a dead zone): the speed falls to nothing within the
    // window, and the time left is unknown.
    for (int s = 13; s <= 12 + (int)ScanRate::kWindowSeconds + 1; ++s) rate.Add(s, 200000000);
    EXPECT_DOUBLE_EQ(rate.BytesPerSecond(), 0.0);
    EXPECT_LT(rate.SecondsLeft(1000), 0);

    // After a pause the measuring starts afresh.
    rate.Restart();
    EXPECT_LT(rate.BytesPerSecond(), 0);
    rate.Add(100.0, 200000000);
    rate.Add(104.0, 240000000);
    EXPECT_DOUBLE_EQ(rate.BytesPerSecond(), 10000000.0);
}

}  // namespace

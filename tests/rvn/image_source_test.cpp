/*
 * Tests opening a disk image as a device node with one partition child, and copying file extents
 * out of it with rvn_recover_file. The ImageSource fixture writes 4 MiB plus 4 KiB of
 * pseudo-random bytes to a temp file and opens it under a fresh root node. It also points the
 * thread-local g_calls at its own Calls, so record_call logs every progress report. Copy tests may
 * wrap the extract handle in CountingSource, or read through a FailingSource with bad ranges or a
 * cut end. They then compare the output file with the matching slice of the source bytes.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "rvn/rvn_info.h"
#include "test_sources.h"

namespace {

// A linear congruential generator seeded with 12345, so every run and every test gets the same
// bytes, and consecutive bytes differ.
std::vector<uint8_t> pattern_bytes(size_t n)
{
    std::vector<uint8_t> v(n);
    uint32_t x = 12345;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        // Bits 16 to 23 of the state are kept, because the low bits of this generator repeat with
        // short periods.
        v[i] = (uint8_t)(x >> 16);
    }
    return v;
}

// mkstemp swaps the six X's for a unique suffix and creates the file empty. The descriptor is
// closed at once because only the name is used; the file stays until TearDown or the test unlinks
// it.
std::string temp_path(const char* stem)
{
    char name[64];
    std::snprintf(name, sizeof name, "/tmp/revenna-%s-XXXXXX", stem);
    int fd = mkstemp(name);
    close(fd);
    return name;
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // The temporary stream is flushed and closed at the end of this statement, so the image is
    // complete before rvn_open_image reads it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
}

std::vector<uint8_t> read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that is missing or empty yields an empty vector, which the tests use to check that
    // nothing was written.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// seen holds one (total, done) pair per progress call. stop_at of -1 never stops. A value n of 0
// or more lets n calls pass and makes call n+1 return -2.
struct Calls {
    std::vector<std::pair<uint64_t, uint64_t>> seen;
    int stop_at = -1;
};

int record_call(uint64_t total, uint64_t done, rvn_file*, void*);
// The pointer is thread_local, so threads started inside a test see nullptr here and their reports
// are neither recorded nor stopped.
thread_local Calls* g_calls = nullptr;

int record_call(uint64_t total, uint64_t done, rvn_file*, void*)
{
    // With no Calls set for this thread, every report lets the copy go on.
    if (!g_calls) return 0;
    g_calls->seen.push_back({total, done});
    if (g_calls->stop_at >= 0 && (int)g_calls->seen.size() > g_calls->stop_at) return -2;
    return 0;
}

class ImageSource : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The extra 4096 bytes keep the size off a whole mebibyte while the partition info still
        // reads 4.0 MB.
        source = pattern_bytes(4 * 1048576 + 4096);
        image = temp_path("image");
        write_file(image, source);
        root = rvn_node_new(nullptr, "root");
        device = rvn_open_image(root, image.c_str());
        out = temp_path("out");
        g_calls = &calls;
    }
    void TearDown() override
    {
        // Cleared before the fixture's calls member is destroyed, so a later report on this thread
        // cannot reach freed memory.
        g_calls = nullptr;
        rvn_free_tree(root);
        unlink(image.c_str());
        unlink(out.c_str());
    }
    // Copies through the image's extract handle with 512-byte blocks and no outcome record. The
    // tests expect 1 for a whole copy and 0 otherwise.
    int recover(uint64_t offset, uint64_t size, const std::string& path)
    {
        rvn_file file{};
        file.offset = offset;
        file.size = size;
        file.block_size = 512;
        return rvn_recover_file(nullptr, &file, path.c_str(), device->extract_handle, record_call,
                                nullptr);
    }
    std::vector<uint8_t> slice(uint64_t offset, uint64_t size)
    {
        // offset + size must lie within source, or the end iterator runs past the vector.
        return std::vector<uint8_t>(source.begin() + (long)offset,
                                    source.begin() + (long)(offset + size));
    }

    std::vector<uint8_t> source;
    std::string image, out;
    rvn_node* root = nullptr;
    rvn_node* device = nullptr;
    Calls calls;
};

}  // namespace

TEST_F(ImageSource, DeviceAndPartitionNodes)
{
    rvn_node* part = device->first_child;
    ASSERT_NE(part, nullptr);
    // The name is the part after the last '/'; the path and the label keep the whole string.
    std::string base = image.substr(image.rfind('/') + 1);
    EXPECT_EQ(device->name, base);
    EXPECT_EQ(part->name, base);
    EXPECT_EQ(device->path, image);
    EXPECT_EQ(part->path, image);
    EXPECT_EQ(part->label, image);
    EXPECT_EQ(device->size, source.size());
    EXPECT_EQ(part->size, source.size());
    EXPECT_STREQ(part->info, "4.0 MB");
    EXPECT_EQ(device->removable, 1);
    EXPECT_EQ(part->removable, 1);
    EXPECT_EQ(part->start_offset, 0u);
    EXPECT_EQ(part->free_size, 0u);
    // Scanning and extracting get separate handles, and the partition shares both of the device's.
    EXPECT_NE(device->scan_handle, RVN_NO_HANDLE);
    EXPECT_NE(device->scan_handle, device->extract_handle);
    EXPECT_EQ(part->scan_handle, device->scan_handle);
    EXPECT_EQ(part->extract_handle, device->extract_handle);
    EXPECT_EQ(device->parent, root);
}

TEST_F(ImageSource, SameImageTwiceGivesTwoDevicesWithTheirOwnHandles)
{
    // Opening again appends a new device as root's last child, right after the first one, with
    // handles of its own.
    rvn_node* second = rvn_open_image(root, image.c_str());
    EXPECT_EQ(root->last_child, second);
    EXPECT_EQ(second->prev, device);
    EXPECT_NE(second->scan_handle, device->scan_handle);
    EXPECT_NE(second->extract_handle, device->extract_handle);
}

TEST(ImageSourceNames, PathWithoutSeparatorAndMissingFile)
{
    rvn_node* root = rvn_node_new(nullptr, "root");
    // With no '/' in the path, rfind gives npos and the whole string is the name. A missing file
    // still yields a device and a partition, but with no handles and size ~0ULL.
    rvn_node* d = rvn_open_image(root, "no-such-image.bin");
    EXPECT_STREQ(d->name, "no-such-image.bin");
    EXPECT_EQ(d->scan_handle, RVN_NO_HANDLE);
    EXPECT_EQ(d->extract_handle, RVN_NO_HANDLE);
    EXPECT_EQ(d->size, ~0ULL);
    ASSERT_NE(d->first_child, nullptr);
    EXPECT_EQ(d->first_child->size, ~0ULL);
    rvn_free_tree(root);
}

// A copy reads the sectors its file covers and nothing more, at most 1 MiB
// at a time, every read on a sector boundary.
struct CopyCase {
    const char* name;
    uint64_t offset;
    uint64_t size;
    std::vector<uint64_t> done;  // what the callback is told, call by call
};

class CopyReads : public ImageSource, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(CopyReads, ReadOnlyTheFilesSectors)
{
    const CopyCase& t = GetParam();
    // CountingSource records each read made through it as an (offset, length) pair, plus the total
    // bytes read.
    CountingSource counting(device->extract_handle);
    rvn_file file{};
    file.offset = t.offset;
    file.size = t.size;
    file.block_size = 512;
    ASSERT_EQ(
        rvn_recover_file(nullptr, &file, out.c_str(), counting.handle(), record_call, nullptr), 1);
    EXPECT_EQ(read_file(out), slice(t.offset, t.size));
    std::vector<uint64_t> done;
    for (const auto& c : calls.seen) {
        EXPECT_EQ(c.first, t.size);
        done.push_back(c.second);
    }
    EXPECT_EQ(done, t.done);
    // For offset 1000 and size 100: first = 512 and last = (1100 + 511) / 512 * 512 = 1536, so
    // exactly two sectors (1024 bytes) may be read.
    const uint64_t first = t.offset / 512 * 512;
    const uint64_t last = (t.offset + t.size + 511) / 512 * 512;
    EXPECT_EQ(counting.bytes(), last - first);
    for (const auto& r : counting.reads()) {
        EXPECT_EQ(r.first % 512, 0u);
        EXPECT_LE(r.second, 1048576u);
    }
}

// For UnalignedFileAcrossSectors, the first 1 MiB read starts at 512 and ends at 1049088, which
// holds 1049088 - 1000 = 1048576 - 488 file bytes. The second read finishes the file, so two
// reports are made.
INSTANTIATE_TEST_SUITE_P(
    Cases, CopyReads,
    ::testing::Values(
        CopyCase{"UnalignedSmallFileAcrossTwoSectors", 1000, 100, {100}},
        CopyCase{"UnalignedFileInsideOneSector", 1030, 20, {20}},
        CopyCase{"UnalignedFileAcrossSectors", 1000, 1048576 + 300, {1048576 - 488, 1048576 + 300}},
        CopyCase{
            "AlignedFileInMebibyteChunks", 512, 3 * 1048576, {1048576, 2 * 1048576, 3 * 1048576}},
        CopyCase{"SmallPhoto", 4096, 2345, {2345}}),
    [](const ::testing::TestParamInfo<CopyCase>& i) { return std::string(i.param.name); });

TEST_F(ImageSource, OffsetZeroAfterOtherCopies)
{
    // The second copy replaces the first output entirely; the comparison would fail if the longer
    // earlier content were left in the file.
    EXPECT_EQ(recover(4096, 5000, out), 1);
    EXPECT_EQ(recover(0, 700, out), 1);
    EXPECT_EQ(read_file(out), slice(0, 700));
}

TEST_F(ImageSource, StopOnTheFirstCallLeavesAnEmptyFileAndFails)
{
    // The first progress call already returns -2. The output is then left existing but empty, and
    // the copy reports 0.
    calls.stop_at = 0;
    EXPECT_EQ(recover(512, 2 * 1048576, out), 0);
    EXPECT_TRUE(read_file(out).empty());
}

TEST_F(ImageSource, FileRunningPastTheSourceEndIsNotReportedWhole)
{
    // Only 512 of the 4096 claimed bytes lie inside the image. Those 512 are written, and the
    // result is 0.
    EXPECT_EQ(recover(source.size() - 512, 4096, out), 0);
    EXPECT_EQ(read_file(out), slice(source.size() - 512, 512));
}

TEST_F(ImageSource, OutputThatCannotBeCreatedFails)
{
    // The parent folder does not exist, so the copy fails before any progress report is made.
    EXPECT_EQ(recover(0, 100, "/tmp/no-such-folder-revenna/x/1.jpg"), 0);
    EXPECT_TRUE(calls.seen.empty());
}

TEST_F(ImageSource, WriteFailureIsReported)
{
    // /dev/full accepts the open and fails every write that reaches it.
    EXPECT_EQ(recover(0, 2 * 1048576, "/dev/full"), 0);
}

TEST_F(ImageSource, ConcurrentCopiesDoNotMixTheirBytes)
{
    std::string out2 = temp_path("out2");
    std::vector<int> results(2, -1);
    // Each thread repeats its copy up to five times and stops early only when a copy returns 0.
    // results[i] therefore holds the last outcome.
    auto job = [&](int i, uint64_t offset, const std::string& path) {
        for (int round = 0; round < 5 && results[i] != 0; ++round)
            results[i] = recover(offset, 2 * 1048576 + 77, path);
    };
    std::thread a(job, 0, 512, out);
    std::thread b(job, 1, 1000, out2);
    a.join();
    b.join();
    EXPECT_EQ(results[0], 1);
    EXPECT_EQ(results[1], 1);
    EXPECT_EQ(read_file(out), slice(512, 2 * 1048576 + 77));
    EXPECT_EQ(read_file(out2), slice(1000, 2 * 1048576 + 77));
    unlink(out2.c_str());
}

// A copy over sectors that cannot be read goes on past them: the output
// holds every readable byte, zeros for the unreadable ones, and the copy is
// not reported whole.
TEST_F(ImageSource, CopyReadsAroundUnreadableSectorsAndIsNotWhole)
{
    const uint64_t offset = 1000, size = 3 * 1048576;
    // Two sectors past the first mebibyte, inside the 3 MiB file, which starts at 1000.
    const FailingSource::Range bad{1048576 + 4096, 1048576 + 4096 + 1024};
    FailingSource failing(source.data(), source.size(), {bad});
    rvn_file file{};
    file.offset = offset;
    file.size = size;
    rvn_copy_outcome outcome;
    EXPECT_EQ(
        rvn_recover_file(nullptr, &file, out.c_str(), failing.handle(), record_call, &outcome), 0);
    std::vector<uint8_t> expected = slice(offset, size);
    // Bad image offsets map to file index i - offset, from 1048576 + 3096 onward.
    for (uint64_t i = bad.start; i < bad.end; ++i) expected[(size_t)(i - offset)] = 0;
    EXPECT_EQ(read_file(out), expected);
    EXPECT_TRUE(outcome.created);
    // written counts the zero-filled bytes too, so it equals the full size, while unreadable_bytes
    // counts the 1024 that were replaced.
    EXPECT_EQ(outcome.written, size);
    EXPECT_EQ(outcome.unreadable_bytes, bad.end - bad.start);
    EXPECT_FALSE(outcome.source_ended);
}

// A source cut short: the output holds exactly the bytes that were there.
TEST_F(ImageSource, CopyFromASourceCutShortHoldsTheReadableBytes)
{
    const uint64_t offset = 4096, size = 2 * 1048576;
    FailingSource failing(source.data(), source.size(), {});
    // The source ends 1048576 + 777 bytes into the file, so the output stops there and
    // source_ended is set.
    failing.cut_at(offset + 1048576 + 777);
    rvn_file file{};
    file.offset = offset;
    file.size = size;
    rvn_copy_outcome outcome;
    EXPECT_EQ(
        rvn_recover_file(nullptr, &file, out.c_str(), failing.handle(), record_call, &outcome), 0);
    EXPECT_EQ(read_file(out), slice(offset, 1048576 + 777));
    EXPECT_EQ(outcome.written, 1048576u + 777);
    EXPECT_TRUE(outcome.source_ended);
    EXPECT_EQ(outcome.unreadable_bytes, 0u);
}

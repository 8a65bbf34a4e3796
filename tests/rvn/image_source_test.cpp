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

namespace {

std::vector<uint8_t> pattern_bytes(size_t n)
{
    std::vector<uint8_t> v(n);
    uint32_t x = 12345;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        v[i] = (uint8_t)(x >> 16);
    }
    return v;
}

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
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
}

std::vector<uint8_t> read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct Calls {
    std::vector<std::pair<uint64_t, uint64_t>> seen;
    int stop_at = -1;
};

int record_call(uint64_t total, uint64_t done, rvn_file*, void*);
thread_local Calls* g_calls = nullptr;

int record_call(uint64_t total, uint64_t done, rvn_file*, void*)
{
    if (!g_calls) return 0;
    g_calls->seen.push_back({total, done});
    if (g_calls->stop_at >= 0 && (int)g_calls->seen.size() > g_calls->stop_at) return -2;
    return 0;
}

class ImageSource : public ::testing::Test {
protected:
    void SetUp() override
    {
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
        g_calls = nullptr;
        rvn_free_tree(root);
        unlink(image.c_str());
        unlink(out.c_str());
    }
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
    EXPECT_NE(device->scan_handle, RVN_NO_HANDLE);
    EXPECT_NE(device->scan_handle, device->extract_handle);
    EXPECT_EQ(part->scan_handle, device->scan_handle);
    EXPECT_EQ(part->extract_handle, device->extract_handle);
    EXPECT_EQ(device->parent, root);
}

TEST_F(ImageSource, SameImageTwiceGivesTwoDevicesWithTheirOwnHandles)
{
    rvn_node* second = rvn_open_image(root, image.c_str());
    EXPECT_EQ(root->last_child, second);
    EXPECT_EQ(second->prev, device);
    EXPECT_NE(second->scan_handle, device->scan_handle);
    EXPECT_NE(second->extract_handle, device->extract_handle);
}

TEST(ImageSourceNames, PathWithoutSeparatorAndMissingFile)
{
    rvn_node* root = rvn_node_new(nullptr, "root");
    rvn_node* d = rvn_open_image(root, "no-such-image.bin");
    EXPECT_STREQ(d->name, "no-such-image.bin");
    EXPECT_EQ(d->scan_handle, RVN_NO_HANDLE);
    EXPECT_EQ(d->extract_handle, RVN_NO_HANDLE);
    EXPECT_EQ(d->size, ~0ULL);
    ASSERT_NE(d->first_child, nullptr);
    EXPECT_EQ(d->first_child->size, ~0ULL);
    rvn_free_tree(root);
}

TEST_F(ImageSource, UnalignedSmallFileTakesTheSectorTailThenTheRest)
{
    // The sector read at 512 holds only bytes 1000..1023 of the file; the
    // rest comes from the reads that follow, never from past the sector.
    EXPECT_EQ(recover(1000, 100, out), 1);
    ASSERT_EQ(calls.seen.size(), 2u);
    EXPECT_EQ(calls.seen[0].first, 100u);
    EXPECT_EQ(calls.seen[0].second, 24u);
    EXPECT_EQ(calls.seen[1].second, 100u);
    EXPECT_EQ(read_file(out), slice(1000, 100));
}

TEST_F(ImageSource, UnalignedFileInsideOneSectorIsOneCall)
{
    EXPECT_EQ(recover(1030, 20, out), 1);
    ASSERT_EQ(calls.seen.size(), 1u);
    EXPECT_EQ(calls.seen[0].second, 20u);
    EXPECT_EQ(read_file(out), slice(1030, 20));
}

TEST_F(ImageSource, UnalignedFileAcrossSectors)
{
    EXPECT_EQ(recover(1000, 1048576 + 300, out), 1);
    ASSERT_EQ(calls.seen.size(), 3u);  // the first sector's tail, 1 MiB, the rest
    EXPECT_EQ(calls.seen[0].second, 24u);
    EXPECT_EQ(calls.seen[1].second, 24u + 1048576u);
    EXPECT_EQ(calls.seen[2].second, 1048576u + 300u);
    EXPECT_EQ(read_file(out), slice(1000, 1048576 + 300));
}

TEST_F(ImageSource, AlignedFileInMebibyteChunks)
{
    EXPECT_EQ(recover(512, 3 * 1048576, out), 1);
    ASSERT_EQ(calls.seen.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(calls.seen[i].first, 3u * 1048576u);
        EXPECT_EQ(calls.seen[i].second, (uint64_t)(i + 1) * 1048576u);
    }
    EXPECT_EQ(read_file(out), slice(512, 3 * 1048576));
}

TEST_F(ImageSource, OffsetZeroAfterOtherCopies)
{
    EXPECT_EQ(recover(4096, 5000, out), 1);
    EXPECT_EQ(recover(0, 700, out), 1);
    EXPECT_EQ(read_file(out), slice(0, 700));
}

TEST_F(ImageSource, StopOnTheFirstCallLeavesAnEmptyFileAndFails)
{
    calls.stop_at = 0;
    EXPECT_EQ(recover(512, 2 * 1048576, out), 0);
    EXPECT_TRUE(read_file(out).empty());
}

TEST_F(ImageSource, FileRunningPastTheSourceEndIsNotReportedWhole)
{
    EXPECT_EQ(recover(source.size() - 512, 4096, out), 0);
    EXPECT_EQ(read_file(out), slice(source.size() - 512, 512));
}

TEST_F(ImageSource, OutputThatCannotBeCreatedFails)
{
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

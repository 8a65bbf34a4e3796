#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "ewf_chunks.h"
#include "service/scan_service.h"
#include "test_files.h"
#include "media/test_sources.h"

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
    const uint64_t first = t.offset / 512 * 512;
    const uint64_t last = (t.offset + t.size + 511) / 512 * 512;
    EXPECT_EQ(counting.bytes(), last - first);
    for (const auto& r : counting.reads()) {
        EXPECT_EQ(r.first % 512, 0u);
        EXPECT_LE(r.second, 1048576u);
    }
}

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

// A copy over sectors that cannot be read goes on past them: the output
// holds every readable byte, zeros for the unreadable ones, and the copy is
// not reported whole.
TEST_F(ImageSource, CopyReadsAroundUnreadableSectorsAndIsNotWhole)
{
    const uint64_t offset = 1000, size = 3 * 1048576;
    const FailingSource::Range bad{1048576 + 4096, 1048576 + 4096 + 1024};
    FailingSource failing(source.data(), source.size(), {bad});
    rvn_file file{};
    file.offset = offset;
    file.size = size;
    rvn_copy_outcome outcome;
    EXPECT_EQ(
        rvn_recover_file(nullptr, &file, out.c_str(), failing.handle(), record_call, &outcome), 0);
    std::vector<uint8_t> expected = slice(offset, size);
    for (uint64_t i = bad.start; i < bad.end; ++i) expected[(size_t)(i - offset)] = 0;
    EXPECT_EQ(read_file(out), expected);
    EXPECT_TRUE(outcome.created);
    EXPECT_EQ(outcome.written, size);
    EXPECT_EQ(outcome.unreadable_bytes, bad.end - bad.start);
    EXPECT_FALSE(outcome.source_ended);
}

// A file in three pieces, out of order and not sector-aligned at its end,
// comes out as its pieces one after the other, and only their sectors are
// read.
TEST_F(ImageSource, CopyOfAFileInPiecesIsItsPiecesJoined)
{
    const std::vector<rvn_piece> pieces = {
        {2 * 1048576, 1048576 + 4096}, {4096, 8192}, {3 * 1048576 + 512, 700000}};
    const uint64_t size = 1048576 + 4096 + 8192 + 700000 - 123;  // ends inside the last piece
    std::vector<uint8_t> expected;
    for (const rvn_piece& p : pieces) {
        const std::vector<uint8_t> part = slice(p.offset, p.length);
        expected.insert(expected.end(), part.begin(), part.end());
    }
    expected.resize((size_t)size);
    CountingSource counting(device->extract_handle);
    rvn_file file{};
    file.size = size;
    file.block_size = 512;
    ASSERT_TRUE(rvn_file_set_pieces(&file, pieces.data(), pieces.size()));
    EXPECT_EQ(file.offset, pieces[0].offset);
    rvn_copy_outcome outcome;
    EXPECT_EQ(
        rvn_recover_file(nullptr, &file, out.c_str(), counting.handle(), record_call, &outcome), 1);
    EXPECT_EQ(read_file(out), expected);
    EXPECT_EQ(outcome.written, size);
    EXPECT_EQ(outcome.unreadable_bytes, 0u);
    for (const auto& r : counting.reads()) {
        bool inside = false;
        for (const rvn_piece& p : pieces)
            inside |= r.first >= p.offset && r.first + r.second <= p.offset + p.length;
        EXPECT_TRUE(inside) << "read at " << r.first << " of " << r.second;
    }
    free(file.pieces);
}

// Unreadable sectors inside the second piece of a file: zeros at their place
// in the file, counted once, and the copy is not whole.
TEST_F(ImageSource, CopyOfAFileInPiecesCountsItsUnreadableBytes)
{
    const std::vector<rvn_piece> pieces = {{1048576, 65536}, {8192, 65536}, {200000, 30000}};
    const uint64_t size = 65536 + 65536 + 30000;
    const FailingSource::Range bad{8192 + 4096, 8192 + 4096 + 1536};
    // Unreadable bytes outside the pieces are none of the file's.
    const FailingSource::Range elsewhere{512, 1024};
    FailingSource failing(source.data(), source.size(), {bad, elsewhere});
    rvn_file file{};
    file.size = size;
    ASSERT_TRUE(rvn_file_set_pieces(&file, pieces.data(), pieces.size()));
    rvn_copy_outcome outcome;
    EXPECT_EQ(
        rvn_recover_file(nullptr, &file, out.c_str(), failing.handle(), record_call, &outcome), 0);
    std::vector<uint8_t> expected;
    for (const rvn_piece& p : pieces) {
        const std::vector<uint8_t> part = slice(p.offset, p.length);
        expected.insert(expected.end(), part.begin(), part.end());
    }
    const uint64_t at = 65536 + 4096;  // the bad bytes' place in the file
    for (uint64_t i = at; i < at + 1536; ++i) expected[(size_t)i] = 0;
    EXPECT_EQ(read_file(out), expected);
    EXPECT_EQ(outcome.written, size);
    EXPECT_EQ(outcome.unreadable_bytes, 1536u);
    EXPECT_FALSE(outcome.source_ended);
    free(file.pieces);
}

// A source cut short: the output holds exactly the bytes that were there.
TEST_F(ImageSource, CopyFromASourceCutShortHoldsTheReadableBytes)
{
    const uint64_t offset = 4096, size = 2 * 1048576;
    FailingSource failing(source.data(), source.size(), {});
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

namespace {

int run_shell(const std::string& command, const std::string& log)
{
    return std::system(("(" + command + ") >'" + log + "' 2>&1").c_str());
}

// The reason rvn_open_source gives, or "" when the source opened.
std::string open_refusal(const std::string& path)
{
    char* why = nullptr;
    rvn_handle h = rvn_open_source(path.c_str(), &why);
    std::string text = h == RVN_NO_HANDLE ? (why ? why : "refused without a reason") : "";
    rvn_close(h);
    free(why);
    return text;
}

}  // namespace

// Pieces of an image that are found by name beside the one the user opened
// (split raw pieces, a VMDK's extent files) are refused when they are links:
// a link could lead to any file on the machine. The piece the user names
// may be a link of theirs.
TEST(ImagePieces, LinksBesideTheOpenedPieceAreRefused)
{
    TempDir dir("revenna-pieces");
    ASSERT_FALSE(dir.path().empty());
    const std::string log = dir / "make.log";
    const std::vector<uint8_t> media = pattern_bytes(3 * 1048576);
    ASSERT_TRUE(WriteBytes(dir / "media.img", media));
    // Somewhere else: a file the pieces' owner must not get to read.
    ASSERT_EQ(::mkdir((dir / "private").c_str(), 0700), 0);
    ASSERT_TRUE(WriteBytes(dir / "private/secret", pattern_bytes(1048576)));
    ASSERT_EQ(run_shell("cd " + dir.path().string() +
                            " && mkdir split vmdk && split -b 1048576 -d -a 3 "
                            "--numeric-suffixes=1 media.img split/card."
                            " && ln -sf ../private/secret split/card.002"
                            " && qemu-img convert -O vmdk -o subformat=monolithicFlat media.img "
                            "vmdk/flat.vmdk && mv vmdk/flat-flat.vmdk private/flat-flat.vmdk"
                            " && ln -s ../private/flat-flat.vmdk vmdk/flat-flat.vmdk",
                        log),
              0)
        << ReadAll(log);

    struct Case {
        const char* open;
        const char* reason;  // "" when it must open
    };
    const Case cases[] = {
        {"split/card.001", "segment card.002 is a symbolic link"},
        {"vmdk/flat.vmdk", "extent flat-flat.vmdk is a symbolic link"},
    };
    for (const Case& c : cases) {
        const std::string reason = open_refusal(dir / c.open);
        EXPECT_NE(reason.find(c.reason), std::string::npos) << c.open << ": " << reason;
    }

    // The piece opened may be the user's own link; the pieces beside it are files.
    ASSERT_EQ(run_shell("cd " + dir.path().string() +
                            " && mkdir mine && cp split/card.001 private/first && cp "
                            "split/card.003 mine/card.002 && ln -s ../private/first mine/card.001"
                            " && printf x >mine/card.003",
                        log),
              0)
        << ReadAll(log);
    // (card.003 of one byte ends the set; the middle piece is the real third.)
    rvn_handle opened = rvn_open_source((dir / "mine/card.001").c_str(), nullptr);
    ASSERT_NE(opened, RVN_NO_HANDLE) << open_refusal(dir / "mine/card.001");
    EXPECT_EQ(opened->size, 2 * 1048576u + 1);
    rvn_close(opened);
}

// A chunk of an E01 whose checksum fails holds none of the media: every
// read over it fails, the first and every later one (the library keeps the
// decoded chunk and tells of its failure only once), on either handle of
// the image, while the chunks around it read as they were acquired.
TEST(EwfChunks, ReadsOverAChunkWithABadChecksumFail)
{
    TempDir dir("revenna-ewf");
    ASSERT_FALSE(dir.path().empty());
    const std::string log = dir / "make.log";
    const std::vector<uint8_t> media = pattern_bytes(2 * 1048576);
    ASSERT_TRUE(WriteBytes(dir / "media.img", media));
    struct Case {
        const char* name;
        const char* compression;
    };
    for (const Case& c : {Case{"packed", "deflate:fast"}, Case{"stored", "none"}}) {
        SCOPED_TRACE(c.name);
        const std::string image = dir / (std::string(c.name) + ".E01");
        ASSERT_EQ(run_shell("cd " + dir.path().string() + " && ewfacquirestream -q -c " +
                                c.compression + " -t " + c.name + " <media.img",
                            log),
                  0)
            << ReadAll(log);
        const uint32_t bad_chunk = 5;  // bytes [163840, 196608)
        ASSERT_TRUE(ewf_chunks::flip_chunk_byte(image, bad_chunk, 40, false));
        const uint64_t bad_start = bad_chunk * 32768ull, bad_end = bad_start + 32768;

        rvn_node* root = rvn_node_new(nullptr, "root");
        rvn_node* device = rvn_open_image(root, image.c_str());
        ASSERT_NE(device->scan_handle, RVN_NO_HANDLE) << device->info;
        std::vector<uint8_t> buf(65536);
        for (rvn_handle h : {device->scan_handle, device->extract_handle}) {
            // Over the chunk, across its start, inside it after it was read.
            EXPECT_EQ(rvn_read_at(h, bad_start, buf.data(), 4096), -1);
            EXPECT_EQ(rvn_read_at(h, bad_start, buf.data(), 4096), -1);
            EXPECT_EQ(rvn_read_at(h, bad_start - 512, buf.data(), 1024), -1);
            EXPECT_EQ(rvn_read_at(h, bad_end - 512, buf.data(), 512), -1);
            // The chunks before and after it.
            for (uint64_t at : {bad_start - 4096, bad_end}) {
                ASSERT_EQ(rvn_read_at(h, at, buf.data(), 4096), 4096) << at;
                EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 4096, media.begin() + (long)at))
                    << at;
            }
        }
        rvn_free_tree(root);
    }
}

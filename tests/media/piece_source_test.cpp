// A source over pieces of another: reads across piece boundaries, at the
// ends, over zero-length pieces and pieces past the parent's end, and reads
// the parent fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "media/media_tree.h"
#include "media/source.h"
#include "media/test_sources.h"

namespace {

std::vector<uint8_t> numbered_bytes(size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = (uint8_t)(i * 7 + i / 251);
    return v;
}

// The pieces of `parent_bytes` one after the other, as the source should read.
std::vector<uint8_t> joined(const std::vector<uint8_t>& parent_bytes,
                            const std::vector<rvn_piece>& pieces)
{
    std::vector<uint8_t> out;
    for (const rvn_piece& p : pieces)
        out.insert(out.end(), parent_bytes.begin() + (long)p.offset,
                   parent_bytes.begin() + (long)(p.offset + p.length));
    return out;
}

// Three pieces out of order, with a zero-length one between the first two.
const std::vector<rvn_piece> kPieces = {{8192, 3000}, {100, 0}, {1024, 4096}, {20000, 5000}};

struct PieceRead {
    const char* what;
    uint64_t offset;
    size_t len;
    long long expect;  // bytes the read returns
};

class PieceReads : public ::testing::TestWithParam<PieceRead> {};

TEST_P(PieceReads, GiveTheJoinedBytes)
{
    const std::vector<uint8_t> parent_bytes = numbered_bytes(32768);
    rvn_handle parent = rvn_open_memory(parent_bytes.data(), parent_bytes.size(), 0);
    rvn_handle pieces = rvn_open_pieces(parent, kPieces.data(), kPieces.size());
    ASSERT_NE(pieces, RVN_NO_HANDLE);
    const std::vector<uint8_t> want = joined(parent_bytes, kPieces);
    uint64_t size = 0;
    ASSERT_TRUE(rvn_source_size(pieces, &size));
    EXPECT_EQ(size, want.size());

    const PieceRead& r = GetParam();
    std::vector<uint8_t> buf(r.len, 0xAA);
    const long long got = rvn_read_at(pieces, r.offset, buf.data(), r.len);
    EXPECT_EQ(got, r.expect) << r.what;
    if (got > 0) {
        EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + got, want.begin() + (long)r.offset))
            << r.what;
    }
    rvn_close(pieces);
    rvn_close(parent);
}

INSTANTIATE_TEST_SUITE_P(Reads, PieceReads,
                         ::testing::Values(PieceRead{"inside the first piece", 10, 500, 500},
                                           PieceRead{"across the first boundary", 2900, 300, 300},
                                           PieceRead{"starting on a boundary", 3000, 100, 100},
                                           PieceRead{"across every piece", 0, 12096, 12096},
                                           PieceRead{"the last byte", 12095, 1, 1},
                                           PieceRead{"past the end comes up short", 12000, 500, 96},
                                           PieceRead{"at the end reads nothing", 12096, 10, 0}),
                         [](const ::testing::TestParamInfo<PieceRead>& info) {
                             std::string name;
                             for (const char* c = info.param.what; *c; ++c)
                                 name += std::isalnum((unsigned char)*c) ? *c : '_';
                             return name;
                         });

// A piece that reaches past the parent's end ends the source there, as the
// parent ends: the bytes before come through, nothing after.
TEST(PieceSource, EndsWhereAPieceLeavesTheParent)
{
    const std::vector<uint8_t> parent_bytes = numbered_bytes(10000);
    rvn_handle parent = rvn_open_memory(parent_bytes.data(), parent_bytes.size(), 0);
    const std::vector<rvn_piece> pieces = {{0, 1000}, {9500, 1000}, {2000, 1000}};
    rvn_handle h = rvn_open_pieces(parent, pieces.data(), pieces.size());
    ASSERT_NE(h, RVN_NO_HANDLE);
    std::vector<uint8_t> buf(3000);
    EXPECT_EQ(rvn_read_at(h, 0, buf.data(), buf.size()), 1500);
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 1000, parent_bytes.begin()));
    EXPECT_TRUE(std::equal(buf.begin() + 1000, buf.begin() + 1500, parent_bytes.begin() + 9500));
    EXPECT_EQ(rvn_read_at(h, 1500, buf.data(), 100), 0);
    // A piece wholly past the parent reads nothing.
    const rvn_piece beyond{20000, 512};
    rvn_handle far = rvn_open_pieces(parent, &beyond, 1);
    ASSERT_NE(far, RVN_NO_HANDLE);
    EXPECT_EQ(rvn_read_at(far, 0, buf.data(), 512), 0);
    rvn_close(far);
    rvn_close(h);
    rvn_close(parent);
}

// A read the parent fails fails here: the bytes before the bad stretch come
// back, a read starting in it fails, and bytes past it read again.
TEST(PieceSource, FailsWhereTheParentFails)
{
    const std::vector<uint8_t> parent_bytes = numbered_bytes(16384);
    FailingSource failing(parent_bytes.data(), parent_bytes.size(), {{4096, 4608}});
    const std::vector<rvn_piece> pieces = {{0, 1024}, {4096, 1024}, {8192, 1024}};
    rvn_handle h = rvn_open_pieces(failing.handle(), pieces.data(), pieces.size());
    ASSERT_NE(h, RVN_NO_HANDLE);
    std::vector<uint8_t> buf(3072);
    EXPECT_EQ(rvn_read_at(h, 0, buf.data(), buf.size()), 1024);
    EXPECT_EQ(rvn_read_at(h, 1024, buf.data(), 512), -1);
    ASSERT_EQ(rvn_read_at(h, 1536, buf.data(), 1536), 1536);
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 512, parent_bytes.begin() + 4608));
    EXPECT_TRUE(std::equal(buf.begin() + 512, buf.begin() + 1536, parent_bytes.begin() + 8192));

    // Read around, the copy's way: zeros for exactly the bad bytes, listed in
    // the pieces' own offsets.
    std::vector<uint8_t> all(3072, 0xAA);
    rvn_rescue_state state{};
    rvn_unreadable_list bad;
    EXPECT_EQ(rvn_read_around(h, 0, all.data(), all.size(), all.size(), &state, &bad), 3072);
    EXPECT_EQ(bad.total(), 512u);
    EXPECT_TRUE(bad.overlaps(1024, 1536));
    EXPECT_FALSE(bad.overlaps(0, 1024));
    EXPECT_FALSE(bad.overlaps(1536, 3072));
    EXPECT_TRUE(
        std::all_of(all.begin() + 1024, all.begin() + 1536, [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::equal(all.begin() + 2048, all.end(), parent_bytes.begin() + 8192));
    rvn_close(h);
}

// Closing it leaves the parent open and readable.
TEST(PieceSource, ClosingLeavesTheParentOpen)
{
    const std::vector<uint8_t> parent_bytes = numbered_bytes(4096);
    rvn_handle parent = rvn_open_memory(parent_bytes.data(), parent_bytes.size(), 0);
    const rvn_piece piece{512, 512};
    rvn_handle h = rvn_open_pieces(parent, &piece, 1);
    ASSERT_NE(h, RVN_NO_HANDLE);
    EXPECT_EQ(rvn_pieces_parent(h), parent);
    EXPECT_EQ(rvn_pieces_parent(parent), RVN_NO_HANDLE);
    rvn_close(h);
    uint8_t b[16];
    EXPECT_EQ(rvn_read_at(parent, 4000, b, sizeof b), 16);
    rvn_close(parent);
}

// Pieces from a damaged file system's records may not wrap the offsets.
TEST(PieceSource, RefusesPiecesThatWrapTheOffsets)
{
    const std::vector<uint8_t> parent_bytes = numbered_bytes(4096);
    rvn_handle parent = rvn_open_memory(parent_bytes.data(), parent_bytes.size(), 0);
    const std::vector<rvn_piece> wraps = {{UINT64_MAX - 10, 100}};
    EXPECT_EQ(rvn_open_pieces(parent, wraps.data(), wraps.size()), RVN_NO_HANDLE);
    const std::vector<rvn_piece> too_long = {{0, UINT64_MAX / 2 + 1}, {0, UINT64_MAX / 2 + 1}};
    EXPECT_EQ(rvn_open_pieces(parent, too_long.data(), too_long.size()), RVN_NO_HANDLE);
    EXPECT_EQ(rvn_open_pieces(RVN_NO_HANDLE, wraps.data(), 1), RVN_NO_HANDLE);
    rvn_close(parent);
}

// A found file's pieces are copied into it and freed with it; none again
// makes it one run.
TEST(PieceSource, FileRecordHoldsACopyOfItsPieces)
{
    rvn_node* root = rvn_node_new(nullptr, "root");
    rvn_node* device = rvn_node_new(root, "dev");
    rvn_node* partition = rvn_node_new(device, "part");
    rvn_node* category = rvn_node_new(partition, "jpg");
    auto* f = static_cast<rvn_file*>(calloc(1, sizeof(rvn_file)));
    f->category = category;
    f->name = rvn_strdup("2.jpg");
    f->offset = 1024;
    category->first_file = category->last_file = f;
    std::vector<rvn_piece> pieces = {{4096, 512}, {1024, 512}};
    ASSERT_TRUE(rvn_file_set_pieces(f, pieces.data(), pieces.size()));
    pieces[0].offset = 1;  // the record holds its own copy
    EXPECT_EQ(f->piece_count, 2u);
    EXPECT_EQ(f->pieces[0].offset, 4096u);
    EXPECT_EQ(f->offset, 4096u);
    ASSERT_TRUE(rvn_file_set_pieces(f, nullptr, 0));
    EXPECT_EQ(f->pieces, nullptr);
    EXPECT_EQ(f->piece_count, 0u);
    ASSERT_TRUE(rvn_file_set_pieces(f, pieces.data(), pieces.size()));
    rvn_free_tree(root);  // frees the pieces with the record (ASan)
}

}  // namespace

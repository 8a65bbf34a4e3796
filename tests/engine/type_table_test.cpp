/*
 * Tests the type table and the byte helpers built on it: skip tables, byte comparison, forward
 * search, the mapping from type names to search entries and categories, and how found files are
 * named. Some tests run a whole search through SearchHarness and read the categories it leaves
 * under the partition. Others build a bare search_state over a fresh partition node, call
 * select_type or record_file directly, and then clear results and free the tree themselves. Each
 * test reads g_search_specs right after its own selection, so the indices it checks follow that
 * selection's order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "formats/rules.h"
#include "engine/type_table.h"
#include "formats/registry.h"
#include "search_harness.h"

namespace {

// Reinterprets a string literal's characters as unsigned bytes for the byte-level calls; nothing
// is copied, so the pointer lives as long as the literal.
const uint8_t* u8(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

// Category names in the partition's child order, which is the order the selection created them.
std::vector<std::string> category_names(const SearchHarness& h)
{
    std::vector<std::string> names;
    for (rvn_node* c : h.categories()) names.push_back(c->name);
    return names;
}

}  // namespace

TEST(SkipTable, LastByteIsZeroAndOthersAreTheLength)
{
    const uint8_t jpeg[] = {0xFF, 0xD8, 0xFF};
    uint32_t skip[256];
    build_skip_table(jpeg, 3, true, skip);
    // 0xFF occurs at index 0 and index 2; the later one sets the entry, giving 3 - 1 - 2 = 0.
    EXPECT_EQ(skip[0xFF], 0u);
    // 0xD8 is at index 1: 3 - 1 - 1 = 1.
    EXPECT_EQ(skip[0xD8], 1u);
    for (int b = 0; b < 256; ++b)
        if (b != 0xFF && b != 0xD8) {
            EXPECT_EQ(skip[b], 3u) << b;
        }
}

TEST(SkipTable, CaseInsensitiveTableCoversBothCases)
{
    uint32_t skip[256];
    build_skip_table(u8("<html"), 5, false, skip);
    // Without case sensitivity both letter cases get an entry: 'l' is last in "<html" (length 5),
    // so 'l' and 'L' are 0, 'h' at index 1 gives 'H' 5 - 1 - 1 = 3, and '<' at index 0 gives 4.
    EXPECT_EQ(skip['l'], 0u);
    EXPECT_EQ(skip['L'], 0u);
    EXPECT_EQ(skip['H'], 3u);
    EXPECT_EQ(skip['<'], 4u);
}

TEST(BytesEqual, LetterCaseOnlyWhenInsensitive)
{
    // As with memcmp, zero means equal, so a nonzero result is a mismatch.
    EXPECT_NE(bytes_equal(u8("A"), u8("a"), 1, true), 0);
    EXPECT_EQ(bytes_equal(u8("A"), u8("a"), 1, false), 0);
    // '[' and '{' differ by 32 but are not letters of one another.
    EXPECT_NE(bytes_equal(u8("["), u8("{"), 1, false), 0);
    EXPECT_NE(bytes_equal(u8("["), u8("{"), 1, true), 0);
    // The result is pattern byte minus data byte, both unsigned.
    EXPECT_EQ(bytes_equal(u8("\x01"), u8("\xFF"), 1, true), 1 - 255);
}

TEST(FindForward, Cases)
{
    struct Case {
        const char* pattern;
        const char* data;
        bool sensitive;
        int64_t expected;
    };
    const Case cases[] = {
        {"IEND", "xxxxIEN", true, -1},  // pattern cut off by the data's end
        {"IEND", "xxIENDxx", true, 2},
        {"IEND", "IEND", true, 0},
        {"</html>", "text</HTML>", false, 4},
        {"</html>", "text</HTML>", true, -1},
        {"abc", "ab", true, -1},
        {"aab", "aaab", true, 1},
    };
    // Each case builds its own skip table with the same sensitivity as the search, since a table
    // built one way does not fit a search done the other way. "aab" in "aaab" checks that a failed
    // try at 0 does not skip past the match at 1.
    for (const Case& c : cases) {
        uint32_t skip[256];
        int len = (int)std::strlen(c.pattern);
        build_skip_table(u8(c.pattern), len, c.sensitive, skip);
        EXPECT_EQ(
            find_forward(u8(c.pattern), len, u8(c.data), std::strlen(c.data), skip, c.sensitive),
            c.expected)
            << c.pattern << " in " << c.data;
    }
    uint32_t skip[256];
    // An empty pattern, even through a null pointer, is found at offset 0.
    build_skip_table(nullptr, 0, true, skip);
    EXPECT_EQ(find_forward(nullptr, 0, u8("abc"), 3, skip, true), 0);
}

TEST(TypeTable, AllSetStartsWithTheOriginalFourteenInOrder)
{
    SearchHarness h(std::vector<uint8_t>(2048, 0));
    // The empty type list names nothing, so the harness falls back to every kind.
    h.run("");
    std::vector<std::string> names = category_names(h);
    ASSERT_GT(names.size(), 14u);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 14),
              (std::vector<std::string>{"jpg", "gif", "bmp", "wmv", "mov", "rif", "htm", "ole",
                                        "zip", "rar", "exe", "png", "mpg", "pdf"}));
    // The "all" set raises some maximum sizes above the single-type ones;
    // GIF and PNG have their own larger limits now.
    EXPECT_EQ(g_search_specs[3].max_size, 40 * kMiB);   // wmv
    EXPECT_EQ(g_search_specs[13].max_size, 40 * kMiB);  // pdf
    EXPECT_EQ(g_search_specs[1].max_size, 20 * kMiB);   // gif
    EXPECT_EQ(g_search_specs[11].max_size, 64 * kMiB);  // png
    EXPECT_EQ(g_search_specs[13].marker_count, 3);
    // Each of the first fourteen entries is case-sensitive except index 6, which the next line
    // pins as htm.
    for (int i = 0; i < 14; ++i) EXPECT_TRUE(g_search_specs[i].case_sensitive || i == 6) << i;
    EXPECT_FALSE(g_search_specs[6].case_sensitive);  // htm
    // After them every later kind, each in its own folder (the ftyp-led
    // QuickTime one in "mov"), one entry per signature.
    for (const char* later :
         {"mp4", "m4v",  "m4a",    "3gp",  "3g2",  "heic", "heif", "avif", "cr3", "webp",
          "mkv", "webm", "mp3",    "flac", "ogg",  "opus", "dng",  "cr2",  "nef", "arw",
          "rw2", "pef",  "srw",    "docx", "xlsx", "pptx", "odt",  "ods",  "odp", "epub",
          "jar", "apk",  "sqlite", "7z",   "gz",   "xz",   "bz2",  "elf"})
        EXPECT_NE(std::find(names.begin() + 14, names.end(), later), names.end()) << later;
    // The ftyp-led QuickTime kind adds exactly one more "mov" folder after the first fourteen.
    EXPECT_EQ(std::count(names.begin() + 14, names.end(), "mov"), 1);
    // TIFF's two byte orders and ORF's two signatures: one folder each.
    EXPECT_EQ(std::count(names.begin() + 14, names.end(), "tif"), 1);
    EXPECT_EQ(std::count(names.begin() + 14, names.end(), "orf"), 1);
}

// A row with several signatures registers one entry per signature, all in
// the row's one folder.
TEST(TypeTable, SeveralSignaturesShareOneFolder)
{
    SearchHarness h(std::vector<uint8_t>(2048, 0));
    h.run("mp3");
    EXPECT_EQ(category_names(h), (std::vector<std::string>{"mp3"}));
    const type_row* row = find_type_row("mp3");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(std::memcmp(row->headers[0].bytes, "ID3", 3), 0);
    // Only the second signature's existence is checked, not its bytes.
    EXPECT_GT(row->headers[1].len, 0);
}

// Every row's rule is what dispatch calls, with the row's pattern.
TEST(TypeTable, DispatchCallsTheRowsRuleWithItsPattern)
{
    // A fresh state and partition per row make that row's first entry land at index 0. Rows that
    // are not named are skipped. A row with no pattern is expected to store "all", and a row with
    // no folder is expected to use its own name.
    for (int i = 0; i < g_kind_count; ++i) {
        const type_row& row = g_kinds[i]->row;
        if (!row.named) continue;
        search_state state{};
        rvn_node* partition = rvn_node_new(nullptr, "p");
        state.partition = partition;
        // A return of 1 means at least one entry was registered.
        ASSERT_EQ(select_type(&state, row.name), 1) << row.name;
        EXPECT_EQ(g_search_specs[0].rule, row.rule) << row.name;
        EXPECT_STREQ(g_search_specs[0].pattern, row.pattern ? row.pattern : "all") << row.name;
        EXPECT_EQ(g_search_specs[0].type_code, row.code) << row.name;
        EXPECT_STREQ(g_search_specs[0].name, row.folder ? row.folder : row.name);
        // Results are cleared before the tree is freed, the order every bare-state test here uses.
        rvn_clear_results(partition);
        rvn_free_tree(partition);
    }
}

// Type lists longer than any fixed table: every entry is kept.
TEST(TypeTable, GrowsPastAnyFixedSize)
{
    search_state state{};
    rvn_node* partition = rvn_node_new(nullptr, "p");
    state.partition = partition;
    // Each "all" selection appends to the earlier ones: five of them give more than 150 entries,
    // and index 0 still holds the first one, jpg.
    for (int k = 0; k < 5; ++k) ASSERT_EQ(select_type(&state, "all"), 1);
    EXPECT_GT(state.type_count, 5 * 30);
    EXPECT_STREQ(g_search_specs[0].ext, "jpg");
    EXPECT_STREQ(g_search_specs[state.type_count - 1].ext,
                 g_search_specs[state.type_count - 1].name);
    rvn_clear_results(partition);
    rvn_free_tree(partition);
}

TEST(TypeTable, TypeListRegistersExactlyThoseTypes)
{
    SearchHarness h(std::vector<uint8_t>(2048, 0));
    h.run("jpg,png,gif,bmp");
    // Categories follow the order of the given list, not the table order, where png comes after
    // gif and bmp.
    EXPECT_EQ(category_names(h), (std::vector<std::string>{"jpg", "png", "gif", "bmp"}));
}

TEST(TypeTable, MovAndVjpegBothMakeMovCategories)
{
    std::vector<uint8_t> bytes(4096, 0);
    SearchHarness h(bytes);
    h.run("mov,vjpeg");
    // Two separate categories that share the name "mov": vjpeg matches on "pnot" but files under
    // the "mov" extension.
    EXPECT_EQ(category_names(h), (std::vector<std::string>{"mov", "mov"}));
    EXPECT_EQ(std::memcmp(g_search_specs[0].header, "moov", 4), 0);
    EXPECT_EQ(std::memcmp(g_search_specs[1].header, "pnot", 4), 0);
    EXPECT_STREQ(g_search_specs[1].ext, "mov");
}

// A kind with two signatures has an entry for each, both under one category.
TEST(TypeTable, TifRegistersBothByteOrdersUnderOneCategory)
{
    SearchHarness h(std::vector<uint8_t>(2048, 0));
    h.run("tif,nef");
    EXPECT_EQ(category_names(h), (std::vector<std::string>{"tif", "nef"}));
    EXPECT_EQ(std::memcmp(g_search_specs[0].header, "II*\0", 4), 0);
    EXPECT_EQ(std::memcmp(g_search_specs[1].header, "MM\0*", 4), 0);
    // tif's two byte orders fill entries 0 and 1 with one category; nef's entries 2 and 3 share a
    // second, different one.
    EXPECT_EQ(g_search_specs[0].category, g_search_specs[1].category);
    EXPECT_EQ(g_search_specs[2].category, g_search_specs[3].category);
    EXPECT_NE(g_search_specs[0].category, g_search_specs[2].category);
}

TEST(TypeTable, UnknownNameRegistersNothing)
{
    search_state state{};
    rvn_node* partition = rvn_node_new(nullptr, "p");
    state.partition = partition;
    // A failed name returns 0 and creates neither an entry nor a category.
    EXPECT_EQ(select_type(&state, "xyz"), 0);
    EXPECT_EQ(select_type(&state, "JPG"), 0);  // names are compared exactly
    EXPECT_EQ(select_type(&state, "zip"), 0);  // only part of the all set
    EXPECT_EQ(state.type_count, 0);
    EXPECT_EQ(partition->first_child, nullptr);
    // "wpd" is accepted by name even though it is not in the list checked after the first
    // fourteen.
    EXPECT_EQ(select_type(&state, "wpd"), 1);
    EXPECT_EQ(state.type_count, 1);
    rvn_clear_results(partition);
    rvn_free_tree(partition);
}

TEST(TypeTable, TwoRunsWithoutClearingKeepBothCategorySets)
{
    SearchHarness h(std::vector<uint8_t>(1024, 0));
    h.run("jpg,gif");
    h.run("jpg,gif");
    // The partition is not cleared between runs, so the second run adds another set of categories.
    EXPECT_EQ(category_names(h), (std::vector<std::string>{"jpg", "gif", "jpg", "gif"}));
}

TEST(TypeTable, HtmlHeaderMatchesAnyLetterCase)
{
    for (const char* tag : {"<html>", "<HTML>", "<HtMl>"}) {
        std::vector<uint8_t> bytes(4096, 0);
        std::string page = std::string(tag) +
                           "<head><title>Holiday</title></head><body>We went to the sea and "
                           "took many photos.</body></html>";
        // Offset 512 is a sector start, so the default quick search tests it. A size equal to the
        // page length means the file ends right after "</html>".
        std::memcpy(bytes.data() + 512, page.data(), page.size());
        SearchHarness h(bytes);
        h.run("htm");
        auto files = h.files();
        ASSERT_EQ(files.size(), 1u) << tag;
        EXPECT_EQ(files[0]->offset, 512u);
        EXPECT_EQ(files[0]->size, page.size());
    }
}

TEST(Record, NameIsTheSectorNumberAndTheExtension)
{
    search_state state{};
    rvn_node* partition = rvn_node_new(nullptr, "p");
    state.partition = partition;
    state.block_size = 512;
    select_type(&state, "jpg");
    // With 512-byte blocks the name is offset / 512: 538968064 / 512 = 1052672.
    record_file(&g_search_specs[0], &state, 100, 538968064ULL);
    record_file(&g_search_specs[0], &state, 100, 512);
    // 1000 / 512 rounds down to 1, the same name as offset 512; both are kept as separate files.
    record_file(&g_search_specs[0], &state, 100, 1000);
    rvn_node* cat = partition->first_child;
    ASSERT_NE(cat->first_file, nullptr);
    EXPECT_STREQ(cat->first_file->name, "1052672.jpg");
    EXPECT_EQ(cat->first_file->offset, 538968064ULL);
    EXPECT_EQ(cat->first_file->block_size, 512u);
    EXPECT_EQ(cat->first_file->category, cat);
    // The remainder is dropped: 512 and 1000 share a name.
    EXPECT_STREQ(cat->first_file->next->name, "1.jpg");
    EXPECT_STREQ(cat->last_file->name, "1.jpg");
    EXPECT_EQ(cat->last_file->prev, cat->first_file->next);
    EXPECT_EQ(cat->last_file->next, nullptr);
    // The extension in force at recording time is used.
    g_search_specs[0].ext = "xyz";
    // Offset 1024 / 512 = 2, and the extension in force after the change gives "2.xyz".
    record_file(&g_search_specs[0], &state, 1, 1024);
    EXPECT_STREQ(cat->last_file->name, "2.xyz");
    rvn_clear_results(partition);
    rvn_free_tree(partition);
}

// The registry's kinds against what is derived from them: unique codes and
// names, a folder each, the integrity dispatch and the preview answer.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "formats/registry.h"
#include "service/integrity.h"

namespace {

const char* folder_of(const file_kind& k) { return k.row.folder ? k.row.folder : k.row.name; }

bool has_check(const file_kind& k) { return k.check.whole || k.check.streamed; }

TEST(Registry, EveryKindHasAUniqueCodeAndNameAndAFolder)
{
    ASSERT_GT(g_kind_count, 0);
    std::set<int> codes;
    std::set<std::string> names;
    for (int i = 0; i < g_kind_count; ++i) {
        const file_kind& k = *g_kinds[i];
        ASSERT_NE(k.row.name, nullptr) << i;
        EXPECT_TRUE(codes.insert(k.row.code).second) << k.row.name << " shares code " << k.row.code;
        EXPECT_TRUE(names.insert(k.row.name).second) << k.row.name << " is listed twice";
        EXPECT_STRNE(folder_of(k), "") << k.row.name;
        EXPECT_FALSE(k.check.whole && k.check.streamed) << k.row.name << " has two checks";
    }
}

// Garbage in place of a file: a kind whose check the dispatch reaches calls it
// damaged; one without a check stays unchecked.
TEST(Registry, TheIntegrityDispatchReachesEveryKindsCheck)
{
    const std::vector<uint8_t> garbage(4096, 0x5A);
    for (int i = 0; i < g_kind_count; ++i) {
        const file_kind& k = *g_kinds[i];
        const file_kind* found = kind_of_folder(folder_of(k));
        ASSERT_NE(found, nullptr) << k.row.name;
        // Kinds that share a folder share its check: a found file is checked
        // by its folder alone.
        EXPECT_EQ(found->check.whole, k.check.whole) << k.row.name;
        EXPECT_EQ(found->check.streamed, k.check.streamed) << k.row.name;
        EXPECT_EQ(check_integrity(folder_of(k), garbage.data(), garbage.size()),
                  has_check(k) ? Integrity::Damaged : Integrity::Unchecked)
            << k.row.name;
    }
}

TEST(Registry, ThePreviewAnswerIsTheKindsOwn)
{
    int previewable = 0;
    for (int i = 0; i < g_kind_count; ++i) {
        const file_kind& k = *g_kinds[i];
        EXPECT_EQ(kind_previewable(folder_of(k)), k.previewable) << k.row.name;
        previewable += k.previewable;
    }
    EXPECT_GT(previewable, 0);
    EXPECT_FALSE(kind_previewable("no-such-kind"));
    EXPECT_FALSE(kind_previewable(nullptr));
}

}  // namespace

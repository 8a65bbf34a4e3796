// The results tree shows the whole label of a scanned image, its size
// included, however long the image's name.
#include "results_support.h"

namespace {

using namespace results_test;

class TreeLabelTest : public ResultsScreenFixture {};

TEST_F(TreeLabelTest, LongImageNameAndSizeStayLeftOfTheSash)
{
    for (const char* name : {"card.img [16.0 MB]", "superfloppy.img [64.0 MB]",
                             "camera-card-backup-2026-12-16.img [29.7 GB]"}) {
        FolderRecord record;
        record.name = name;
        browser_->Reset();
        browser_->ShowPartition(&record);
        guitest::Pump(30);
        wxRect label;
        ASSERT_TRUE(browser_->tree_->GetBoundingRect(browser_->tree_->GetRootItem(), label, true))
            << name;
        EXPECT_LT(label.GetRight(), browser_->GetSashPosition()) << name;
        EXPECT_LE(browser_->tree_->GetClientSize().x, browser_->GetSashPosition()) << name;
        EXPECT_GE(browser_->tree_->GetClientSize().x, label.GetRight() + 1)
            << name << " visible in the tree";
        if (std::string(name) == "card.img [16.0 MB]") {
            EXPECT_EQ(240, browser_->GetSashPosition()) << "a short label keeps the usual place";
        }
        browser_->Reset();
    }
    EXPECT_EQ(240, browser_->GetSashPosition()) << "a new scan starts from the usual place";
}

}  // namespace

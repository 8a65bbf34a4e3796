// The drive list of a user who reaches disks through udisks2: listing opens
// no disk; the chosen one is opened when its scan starts, and a refused one
// stays listed with the refusal's words.
#include "domain_test_support.h"

#include <map>
#include <sstream>

#include "domain/drive_access.h"
#include "platform/disk_access.h"
#include "platform/linux/linux_disks.h"
#include "platform/linux/udisks_fixture.h"

namespace {

using namespace domain_test;

class DriveOpen : public UdisksChainTest {};

// "key value" lines of the child's account, by key.
std::map<std::string, std::string> Lines(const std::string& text)
{
    std::map<std::string, std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const size_t space = line.find(' ');
        lines[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
    }
    return lines;
}

// What the user's drive list, OpenDrive and a scan of the stick's file
// system do, as "key value" lines: whether the card is listed, the stick's
// listing, the service opens the listing made, the open, and each found file
// recovered into `out`. (The kernel here makes no partitions of a loop
// device, so udisks2 names only the stick's file system.)
std::string ListOpenAndScan(const std::string& card_node, const std::string& loop,
                            const std::string& out)
{
    rvn_use_disk_service();
    std::ostringstream account;
    EventRecorder screen;
    ScanContext ctx;
    ctx.drive_screen = &screen;
    RecoveryController::ListDrives(&ctx);
    FolderRecord* card = nullptr;
    for (FolderRecord* d = ctx.drive_tree->first_child; d; d = d->next) {
        if (d->path == card_node) account << "card listed\n";
        if (d->path == loop) card = d;
    }
    if (!card || !card->first_child) return account.str() + "listed no\n";
    account << "listed";
    for (FolderRecord* p = card->first_child; p; p = p->next) account << " " << p->name << ";";
    account << "\nhandles "
            << (card->node->scan_handle || card->node->extract_handle ? "yes" : "no")
            << "\nlisting_opens " << rvn_linux::service_open_count() << "\n";

    // As the drive screen asks: in the background, the answer told by
    // DriveOpened on the opening thread.
    FolderRecord* chosen = card->first_child;
    if (!RecoveryController::OpenDriveInBackground(&ctx, chosen)) return account.str();
    bool open = false;
    const bool answered = screen.WaitFor([&](const std::vector<Recorded>& events) {
        for (const Recorded& e : events)
            if (e.call == Call::DriveOpened) {
                open = e.opened;
                account << "answered " << (e.image == chosen ? "chosen" : "other") << " "
                        << (e.thread != std::this_thread::get_id() ? "elsewhere" : "here") << "\n";
                return true;
            }
        return false;
    });
    if (!answered) return account.str() + "answered no\n";
    account << "open " << (open ? "yes" : "no") << "\nrefusal " << card->refusal << "\n";
    for (const Recorded& e : screen.Events())
        if (e.call == Call::DriveRefused)
            account << "told " << (e.image == card ? "card" : "other") << " " << e.refusal
                    << "\nnote "
                    << (RefusalNote(e.refusal) == RefusalNote(card->refusal) &&
                                !RefusalNote(card->refusal).empty()
                            ? "the refusal's"
                            : "other")
                    << "\n";
    if (open) {
        ctx.partition = chosen->node;
        ctx.partition_record = chosen;
        RecoveryController::BeginScan(&ctx);
        RecoveryController::ScanJob(&ctx);
        account << "scan_end " << ctx.scan_end << "\n";
        scan_service* info = RecoveryController::Service();
        for (FolderRecord* kind = chosen->first_child; kind; kind = kind->next)
            for (FileRecord* f = kind->first_file; f; f = f->next) {
                const std::string target = out + "/" + f->name;
                rvn_copy_outcome outcome;
                const int whole =
                    info->recover_file(info, f->file, target.c_str(), chosen->node->extract_handle,
                                       RecoveryController::OnRecoveryProgress, &outcome);
                account << "file " << f->name << " " << whole << "\n";
            }
        account << "opens " << rvn_linux::service_open_count() << "\n";
    }
    RecoveryController::DiscardDrives(&ctx);
    return account.str();
}

TEST_F(DriveOpen, TheAllowedUserListsTheCardUnopenedThenScansEveryPhotoWhole)
{
    const std::string out = chain_.work() + "/domain-out";
    ASSERT_EQ(::mkdir(out.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(out.c_str(), 0777), 0);
    const std::map<std::string, std::string> seen =
        Lines(UdisksChain::AsUser(UdisksChain::kAllowed, [&] {
            return ListOpenAndScan(chain_.loop(), chain_.stick(), out);
        }));
    auto line = [&seen](const char* key) {
        auto at = seen.find(key);
        return at == seen.end() ? std::string("(none)") : at->second;
    };
    EXPECT_EQ(line("card"), "listed");
    EXPECT_EQ(line("listed"), "STICK [FAT32]; Whole disk [40.0 MB];");
    EXPECT_EQ(line("handles"), "no");
    EXPECT_EQ(line("listing_opens"), "0") << "the listing asked udisks2 to open a disk";
    EXPECT_EQ(line("answered"), "chosen elsewhere");
    EXPECT_EQ(line("open"), "yes");
    EXPECT_EQ(line("refusal"), "0");
    EXPECT_EQ(line("told"), "(none)");
    EXPECT_EQ(line("scan_end"), std::to_string(RVN_SCAN_WHOLE));
    EXPECT_EQ(line("opens"), "1") << "the scan and the copies share one open of the card";
    // Every photo came back byte for byte.
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(out)) found.push_back(ReadAll(entry.path()));
    for (const std::string& photo : chain_.photos()) {
        const std::string bytes = ReadAll(photo);
        ASSERT_FALSE(bytes.empty());
        EXPECT_NE(std::find(found.begin(), found.end(), bytes), found.end())
            << photo << " did not come back whole (" << found.size() << " files)";
    }
}

TEST_F(DriveOpen, TheRefusedUserSeesTheCardListedAndTheRefusalWhenChoosingIt)
{
    const std::map<std::string, std::string> seen =
        Lines(UdisksChain::AsUser(UdisksChain::kRefused, [&] {
            return ListOpenAndScan(chain_.loop(), chain_.stick(), "/nonexistent");
        }));
    auto line = [&seen](const char* key) {
        auto at = seen.find(key);
        return at == seen.end() ? std::string("(none)") : at->second;
    };
    EXPECT_EQ(line("card"), "listed");
    EXPECT_EQ(line("listed"), "STICK [FAT32]; Whole disk [40.0 MB];");
    EXPECT_EQ(line("listing_opens"), "0");
    EXPECT_EQ(line("answered"), "chosen elsewhere");
    EXPECT_EQ(line("open"), "no");
    EXPECT_EQ(line("refusal"), std::to_string(RVN_DISK_AUTH_REFUSED));
    EXPECT_EQ(line("told"), "card " + std::to_string(RVN_DISK_AUTH_REFUSED));
    EXPECT_EQ(line("note"), "the refusal's");
    EXPECT_EQ(line("scan_end"), "(none)") << "a refused card must not be scanned";
}

}  // namespace

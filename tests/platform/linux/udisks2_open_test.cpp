// Opening a disk through udisks2 as a user without rights to its node: the
// descriptor reads the card byte for byte through the raw source, and each
// refusal is told apart.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "media/source.h"
#include "platform/disk_access.h"
#include "platform/disk_queries.h"
#include "platform/linux/linux_disks.h"
#include "platform/linux/udisks_fixture.h"
#include "service/scan_service.h"
#include "test_files.h"

namespace {

class Udisks2Open : public UdisksChainTest {};

// The whole source read from the start, or "" when it could not be read whole.
std::string ReadSource(rvn_handle source)
{
    uint64_t size = 0;
    if (!rvn_source_size(source, &size)) return std::string();
    std::string bytes(size, '\0');
    uint64_t at = 0;
    while (at < size) {
        long long got = rvn_read_at(source, at, &bytes[at], (size_t)(size - at));
        if (got <= 0) return std::string();
        at += (uint64_t)got;
    }
    return bytes;
}

}  // namespace

TEST_F(Udisks2Open, TheUserReadsTheCardThroughTheService)
{
    const std::string loop = chain_.loop();
    const std::string card = ReadAll(chain_.image());
    ASSERT_FALSE(card.empty());
    const std::string seen = UdisksChain::AsUser(UdisksChain::kAllowed, [&] {
        // The node itself stays closed to this user: the service is the door.
        int direct = ::open(loop.c_str(), O_RDONLY | O_CLOEXEC);
        if (direct >= 0) return std::string("opened directly");
        rvn_use_disk_service();
        rvn_handle source = rvn_open_read(loop.c_str());
        if (source == RVN_NO_HANDLE)
            return "refused " + std::to_string(rvn_last_disk_service_refusal());
        // The scan and the extraction each hold a source of the disk, though
        // udisks2 opens a node exclusively.
        rvn_handle second = rvn_open_read(loop.c_str());
        if (second == RVN_NO_HANDLE)
            return "second refused " + std::to_string(rvn_last_disk_service_refusal());
        rvn_close(source);
        std::string bytes = ReadSource(second);
        rvn_close(second);
        return bytes;
    });
    ASSERT_EQ(seen.size(), card.size()) << seen.substr(0, 200);
    EXPECT_TRUE(seen == card) << "the bytes read through the service differ from the card";
}

TEST_F(Udisks2Open, EachRefusalIsToldApart)
{
    const std::string loop = chain_.loop();
    struct Case {
        const char* what;
        const char* user;
        const char* bus;  // DBUS_SYSTEM_BUS_ADDRESS, or null for the real bus
        int refusal;
    };
    const Case cases[] = {
        {"the rule says no", UdisksChain::kRefused, nullptr, RVN_DISK_AUTH_REFUSED},
        {"no bus answers", UdisksChain::kAllowed, "unix:path=/nonexistent/bus",
         RVN_DISK_SERVICE_DOWN},
    };
    for (const Case& c : cases) {
        const std::string seen = UdisksChain::AsUser(c.user, [&] {
            if (c.bus) ::setenv("DBUS_SYSTEM_BUS_ADDRESS", c.bus, 1);
            rvn_use_disk_service();
            rvn_handle source = rvn_open_read(loop.c_str());
            if (source != RVN_NO_HANDLE) {
                rvn_close(source);
                return std::string("opened");
            }
            // The caller still sees a refusal for want of rights.
            if (errno != EACCES && errno != EPERM) return "errno " + std::to_string(errno);
            return std::to_string(rvn_last_disk_service_refusal());
        });
        EXPECT_EQ(seen, std::to_string(c.refusal)) << c.what;
    }
}

// Listing asks udisks2's properties only: every user sees both disks, the
// stick's file system by its label and type, and no disk is opened (no
// policy asked, no password dialog) until one is chosen; then the chosen one
// opens once for both handles, or is refused by the policy.
TEST_F(Udisks2Open, TheDriveListOpensNoDiskUntilOneIsChosen)
{
    const std::string card = chain_.loop();
    const std::string stick = chain_.stick();
    const std::string listed = "card listed closed\nstick listed closed: STICK [FAT32] "
                               "@0+41943040, Whole disk [40.0 MB] @0+41943040\nopens 0";
    const struct {
        const char* user;
        const char* seen;
    } cases[] = {
        {UdisksChain::kAllowed, "open, both handles on the partitions, opens 1"},
        {UdisksChain::kRefused, "refused 3, still closed"},
    };
    for (const auto& c : cases) {
        const std::string seen = UdisksChain::AsUser(c.user, [&] {
            rvn_use_disk_service();
            std::unique_ptr<disk_queries> queries = rvn_platform_disk_queries();
            rvn_enum_notes notes;
            rvn_node* root = rvn_enum_devices_with(*queries, &notes);
            if (!root) return std::string("no list");
            std::string text;
            rvn_node* chosen = nullptr;
            for (rvn_node* d = root->first_child; d; d = d->next) {
                if (!d->path || (card != d->path && stick != d->path)) continue;
                const bool is_stick = stick == d->path;
                if (is_stick) chosen = d;
                text += is_stick ? "stick listed " : "card listed ";
                text += d->scan_handle || d->extract_handle ? "open" : "closed";
                if (!is_stick) {
                    text += "\n";
                    continue;
                }
                for (const rvn_node* p = d->first_child; p; p = p->next)
                    text += std::string(p == d->first_child ? ": " : ", ") + p->name + " [" +
                            (p->info ? p->info : "") + "] @" + std::to_string(p->start_offset) +
                            "+" + std::to_string(p->size) + (p->scan_handle ? " open" : "");
                text += "\n";
            }
            for (const rvn_refused_disk& r : notes.refused)
                text += "refused at listing: " + r.interface + " " + r.reason + "\n";
            text += "opens " + std::to_string(rvn_linux::service_open_count()) + "\n";
            if (chosen) {
                int refusal = -1;
                if (rvn_open_device(nullptr, chosen->first_child, &refusal)) {
                    bool shared = true;
                    for (const rvn_node* p = chosen->first_child; p; p = p->next)
                        shared &= p->scan_handle == chosen->scan_handle &&
                                  p->extract_handle == chosen->extract_handle && p->scan_handle &&
                                  p->extract_handle && p->scan_handle != p->extract_handle;
                    text += std::string("open, ") +
                            (shared ? "both handles on the partitions" : "handles not shared") +
                            ", opens " + std::to_string(rvn_linux::service_open_count());
                } else {
                    text += "refused " + std::to_string(refusal) +
                            (chosen->scan_handle || chosen->extract_handle ? ", half open"
                                                                           : ", still closed");
                }
            }
            rvn_free_tree(root);
            return text;
        });
        EXPECT_EQ(seen, listed + "\n" + c.seen) << c.user;
    }
}

// The note above the drive list tells the refusal met by the last open
// through the service, and nothing before a disk was chosen.
TEST_F(Udisks2Open, TheDriveListNoteTellsTheServicesRefusal)
{
    const struct {
        const char* user;
        const char* bus;
        int listed;  // the note right after the listing
        int chosen;  // and once the card was chosen
    } cases[] = {
        {UdisksChain::kAllowed, nullptr, RVN_DISKS_OPEN, RVN_DISKS_OPEN},
        {UdisksChain::kRefused, nullptr, RVN_DISKS_OPEN, RVN_DISK_AUTH_REFUSED},
        {UdisksChain::kAllowed, "unix:path=/nonexistent/bus", RVN_DISK_SERVICE_DOWN,
         RVN_DISK_SERVICE_DOWN},
    };
    const std::string loop = chain_.loop();
    for (const auto& c : cases) {
        const std::string seen = UdisksChain::AsUser(c.user, [&] {
            if (c.bus) ::setenv("DBUS_SYSTEM_BUS_ADDRESS", c.bus, 1);
            rvn_use_disk_service();
            std::unique_ptr<disk_queries> queries = rvn_platform_disk_queries();
            rvn_node* root = rvn_enum_devices_with(*queries, nullptr);
            std::string text = std::to_string(rvn_raw_disk_refusal());
            // Without the service the node is chosen as the command line
            // gives it.
            rvn_handle chosen = rvn_open_read(loop.c_str());
            if (chosen) rvn_close(chosen);
            text += " " + std::to_string(rvn_raw_disk_refusal());
            rvn_free_tree(root);
            return text;
        });
        EXPECT_EQ(seen, std::to_string(c.listed) + " " + std::to_string(c.chosen))
            << c.user << " " << (c.bus ? c.bus : "");
    }
}

// udisks2's objects for a card reader whose card has a table with partitions
// 1 and 3 (the kernel here makes no partitions of a loop device, so this is
// the answer of a desktop, written out), a stick formatted without a table,
// and an empty loop device.
TEST(Udisks2Listing, PropertiesGiveThePartitionsAndTheirFileSystems)
{
    const std::string objects =
        "{objectpath '/org/freedesktop/UDisks2/drives/Reader': "
        "  {'org.freedesktop.UDisks2.Drive': {'Vendor': <'Generic'>, 'Model': <'SD Reader'>, "
        "   'Removable': <false>, 'MediaRemovable': <false>, 'ConnectionBus': <'usb'>}},"
        " objectpath '/org/freedesktop/UDisks2/block_devices/sdc': "
        "  {'org.freedesktop.UDisks2.Block': {'Device': <b'/dev/sdc'>, 'Size': <uint64 8388608>, "
        "   'IdUsage': <'filesystem'>, 'IdType': <'vfat'>, 'IdVersion': <'FAT16'>, "
        "   'IdLabel': <'STICK'>, 'Drive': <objectpath '/'>}},"
        " objectpath '/org/freedesktop/UDisks2/block_devices/sdb3': "
        "  {'org.freedesktop.UDisks2.Block': {'Device': <b'/dev/sdb3'>, 'Size': <uint64 10485760>, "
        "   'IdUsage': <'filesystem'>, 'IdType': <'ext4'>, 'IdVersion': <'1.0'>, 'IdLabel': <''>},"
        "   'org.freedesktop.UDisks2.Partition': {'Number': <uint32 3>, 'Offset': <uint64 "
        "31457280>, 'Size': <uint64 10485760>, "
        "    'Table': <objectpath '/org/freedesktop/UDisks2/block_devices/sdb'>}},"
        " objectpath '/org/freedesktop/UDisks2/block_devices/sdb1': "
        "  {'org.freedesktop.UDisks2.Block': {'Device': <b'/dev/sdb1'>, 'Size': <uint64 20971520>, "
        "   'IdUsage': <'filesystem'>, 'IdType': <'vfat'>, 'IdVersion': <'FAT32'>, "
        "   'IdLabel': <'CARD'>},"
        "   'org.freedesktop.UDisks2.Partition': {'Number': <uint32 1>, 'Offset': <uint64 "
        "1048576>, 'Size': <uint64 20971520>, "
        "    'Table': <objectpath '/org/freedesktop/UDisks2/block_devices/sdb'>}},"
        " objectpath '/org/freedesktop/UDisks2/block_devices/sdb': "
        "  {'org.freedesktop.UDisks2.Block': {'Device': <b'/dev/sdb'>, 'Size': <uint64 62914560>, "
        "   'IdUsage': <''>, 'IdType': <'dos'>, "
        "   'Drive': <objectpath '/org/freedesktop/UDisks2/drives/Reader'>},"
        "   'org.freedesktop.UDisks2.PartitionTable': {'Type': <'dos'>}},"
        " objectpath '/org/freedesktop/UDisks2/block_devices/loop7': "
        "  {'org.freedesktop.UDisks2.Block': {'Device': <b'/dev/loop7'>, 'Size': <uint64 0>}},"
        // An image the user attached, and one the system did (a package's).
        " objectpath '/org/freedesktop/UDisks2/block_devices/loop8': "
        "  {'org.freedesktop.UDisks2.Block': {'Device': <b'/dev/loop8'>, 'Size': <uint64 4096>,"
        "   'Drive': <objectpath '/'>},"
        "   'org.freedesktop.UDisks2.Loop': {'BackingFile': <b'/home/me/card.img'>,"
        "    'SetupByUID': <uint32 1000>}},"
        " objectpath '/org/freedesktop/UDisks2/block_devices/loop9': "
        "  {'org.freedesktop.UDisks2.Block': {'Device': <b'/dev/loop9'>, 'Size': <uint64 4096>,"
        "   'Drive': <objectpath '/'>},"
        "   'org.freedesktop.UDisks2.Loop': {'BackingFile': <b'/var/lib/x.img'>,"
        "    'SetupByUID': <uint32 0>}}}";
    std::vector<rvn_linux::udisks_disk> disks;
    ASSERT_TRUE(rvn_linux::udisks_disks_of_text(objects, &disks, 1000));
    std::string seen;
    for (const rvn_linux::udisks_disk& d : disks) {
        seen += d.node + " \"" + d.vendor + " " + d.model + "\" " + std::to_string(d.size) +
                (d.removable ? " removable" : " fixed") + ":";
        for (const disk_layout_entry& e : d.layout)
            seen += " [" + std::to_string(e.start) + "+" + std::to_string(e.length) + " " +
                    e.label + "/" + e.fs_name + "]";
        seen += "\n";
    }
    EXPECT_EQ(seen,
              "/dev/loop8 \" \" 4096 removable:\n"
              "/dev/loop9 \" \" 4096 fixed:\n"
              "/dev/sdb \"Generic SD Reader\" 62914560 removable: [1048576+20971520 CARD/FAT32] "
              "[0+0 /] [31457280+10485760 /ext4]\n"
              "/dev/sdc \" \" 8388608 fixed: [0+8388608 STICK/FAT16]\n");
    // Root's own loop devices are the system's.
    ASSERT_TRUE(rvn_linux::udisks_disks_of_text(objects, &disks, 0));
    for (const rvn_linux::udisks_disk& d : disks) {
        if (d.node == "/dev/loop9") {
            EXPECT_FALSE(d.removable);
        }
    }
}

TEST(Udisks2Refusal, ErrorNamesMapToRefusals)
{
    const struct {
        const char* name;
        const char* message;
        int refusal;
    } cases[] = {
        {"org.freedesktop.UDisks2.Error.NotAuthorized", "Not authorized", RVN_DISK_AUTH_REFUSED},
        {"org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain", "", RVN_DISK_AUTH_REFUSED},
        {"org.freedesktop.UDisks2.Error.NotAuthorizedDismissed", "", RVN_DISK_AUTH_CANCELLED},
        {"org.freedesktop.UDisks2.Error.Cancelled", "", RVN_DISK_AUTH_CANCELLED},
        {"org.freedesktop.UDisks2.Error.DeviceBusy", "", RVN_DISK_BUSY},
        {"org.freedesktop.UDisks2.Error.Failed", "Error opening /dev/sdb: Device or resource busy",
         RVN_DISK_BUSY},
        {"org.freedesktop.DBus.Error.ServiceUnknown", "", RVN_DISK_SERVICE_DOWN},
        {"org.freedesktop.DBus.Error.NameHasNoOwner", "", RVN_DISK_SERVICE_DOWN},
        {"org.freedesktop.DBus.Error.Spawn.ChildExited", "", RVN_DISK_SERVICE_DOWN},
        {"org.freedesktop.UDisks2.Error.Failed", "Error opening: Input/output error",
         RVN_DISKS_OPEN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rvn_linux::udisks_refusal(c.name, c.message), c.refusal)
            << c.name << " " << c.message;
}

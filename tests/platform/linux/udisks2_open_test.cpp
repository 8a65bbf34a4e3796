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
#include "test_files.h"

namespace {

UdisksChain g_chain;
std::string g_why_not;

class Udisks2Open : public ::testing::Test {
protected:
    static void SetUpTestSuite() { g_why_not = g_chain.Start(); }
    static void TearDownTestSuite() { g_chain.Stop(); }
    void SetUp() override
    {
        if (!g_why_not.empty())
            GTEST_SKIP() << "the disk service chain cannot run here: " << g_why_not;
    }
};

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
    const std::string loop = g_chain.loop();
    const std::string card = ReadAll(g_chain.image());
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
    const std::string loop = g_chain.loop();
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

TEST_F(Udisks2Open, TheUserSeesTheCardAndItsPartitionInTheDriveList)
{
    const std::string loop = g_chain.loop();
    const struct {
        const char* user;
        const char* seen;
    } cases[] = {
        {UdisksChain::kAllowed, "listed: PARTITION-0@1048576+40894464 Whole disk@0+41943040 "},
        {UdisksChain::kRefused, "refused: the system's policy refused to open it"},
    };
    for (const auto& c : cases) {
        const std::string seen = UdisksChain::AsUser(c.user, [&] {
            rvn_use_disk_service();
            std::unique_ptr<disk_queries> queries = rvn_platform_disk_queries();
            rvn_enum_notes notes;
            rvn_node* root = rvn_enum_devices_with(*queries, &notes);
            if (!root) return std::string("no list");
            std::string text;
            for (const rvn_node* d = root->first_child; d; d = d->next) {
                if (!d->path || loop != d->path) continue;
                text = d->scan_handle ? "listed: " : "listed without media: ";
                for (const rvn_node* p = d->first_child; p; p = p->next)
                    text += std::string(p->name) + "@" + std::to_string(p->start_offset) + "+" +
                            std::to_string(p->size) + " ";
            }
            for (const rvn_refused_disk& r : notes.refused)
                if (r.interface == loop) text += "refused: " + r.reason;
            rvn_free_tree(root);
            return text;
        });
        EXPECT_EQ(seen, c.seen) << c.user;
    }
}

TEST_F(Udisks2Open, TheDriveListNoteTellsTheServicesRefusal)
{
    const struct {
        const char* user;
        const char* bus;
        int refusal;
    } cases[] = {
        {UdisksChain::kAllowed, nullptr, RVN_DISKS_OPEN},
        {UdisksChain::kRefused, nullptr, RVN_DISK_AUTH_REFUSED},
        {UdisksChain::kAllowed, "unix:path=/nonexistent/bus", RVN_DISK_SERVICE_DOWN},
    };
    for (const auto& c : cases) {
        const std::string seen = UdisksChain::AsUser(c.user, [&] {
            if (c.bus) ::setenv("DBUS_SYSTEM_BUS_ADDRESS", c.bus, 1);
            rvn_use_disk_service();
            std::unique_ptr<disk_queries> queries = rvn_platform_disk_queries();
            rvn_free_tree(rvn_enum_devices_with(*queries, nullptr));
            return std::to_string(rvn_raw_disk_refusal());
        });
        EXPECT_EQ(seen, std::to_string(c.refusal)) << c.user << " " << (c.bus ? c.bus : "");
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

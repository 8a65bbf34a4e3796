// Opening a disk through udisks2 over the system bus: Block.OpenForBackup
// hands a read-only descriptor to a user the polkit policy lets in.
//
// Each call makes its own bus connection rather than sharing GLib's
// process-wide one: the tests open disks as another user in a forked
// child, and a connection must not cross a fork.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>
#include <unistd.h>

#include "media/source.h"
#include "platform/disk_access.h"
#include "platform/linux/linux_disks.h"

namespace {

const char kService[] = "org.freedesktop.UDisks2";
const char kManagerPath[] = "/org/freedesktop/UDisks2/Manager";

thread_local int t_last_refusal = RVN_DISKS_OPEN;

// Partition numbers above this are not table positions a layout keeps.
constexpr uint32_t kMaxPartitionNumber = 4096;

std::atomic<long> g_service_opens{0};
std::atomic<int> g_listing_refusal{RVN_DISKS_OPEN};

// udisks2 opens with O_EXCL, so a second OpenForBackup of a disk this
// process already holds fails as busy. Each node is opened once and every
// source of it gets a duplicate; the held descriptor is closed with the last.
struct held_disk {
    int fd;
    int users;
};
std::mutex g_held_lock;
std::map<std::string, held_disk> g_held;  // node -> its descriptor from udisks2
std::map<int, std::string> g_handed;      // duplicate handed out -> its node

struct bus_error {
    GError* error = nullptr;
    ~bus_error()
    {
        if (error) g_error_free(error);
    }
};

// The refusal a D-Bus error stands for; RVN_DISKS_OPEN for any other.
int refusal_of(const GError* error)
{
    if (!error) return RVN_DISKS_OPEN;
    gchar* remote = g_dbus_error_get_remote_error(error);
    const std::string name = remote ? remote : "";
    g_free(remote);
    return rvn_linux::udisks_refusal(name, error->message);
}

// A private connection to the system bus; null with *error when none.
GDBusConnection* system_bus(GError** error)
{
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, error);
    if (!address) return nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address,
        (GDBusConnectionFlags)(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                               G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, error);
    g_free(address);
    return bus;
}

// The udisks2 object of a device node; empty when the service knows none.
std::string block_object(GDBusConnection* bus, const std::string& node, GError** error)
{
    GVariantBuilder spec;
    g_variant_builder_init(&spec, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&spec, "{sv}", "path", g_variant_new_string(node.c_str()));
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    GVariant* reply = g_dbus_connection_call_sync(
        bus, kService, kManagerPath, "org.freedesktop.UDisks2.Manager", "ResolveDevice",
        g_variant_new("(a{sv}a{sv})", &spec, &options), G_VARIANT_TYPE("(ao)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error);
    if (!reply) return std::string();
    std::string path;
    GVariantIter* objects = nullptr;
    g_variant_get(reply, "(ao)", &objects);
    const gchar* first = nullptr;
    if (g_variant_iter_next(objects, "&o", &first)) path = first;
    g_variant_iter_free(objects);
    g_variant_unref(reply);
    return path;
}

int open_for_backup(GDBusConnection* bus, const std::string& object, GError** error)
{
    ++g_service_opens;
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    GUnixFDList* fds = nullptr;
    // No time limit: the user may take a while over the password dialog.
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        bus, kService, object.c_str(), "org.freedesktop.UDisks2.Block", "OpenForBackup",
        g_variant_new("(a{sv})", &options), G_VARIANT_TYPE("(h)"),
        G_DBUS_CALL_FLAGS_ALLOW_INTERACTIVE_AUTHORIZATION, G_MAXINT, nullptr, &fds, nullptr, error);
    if (!reply) return -1;
    gint32 index = -1;
    g_variant_get(reply, "(h)", &index);
    g_variant_unref(reply);
    int fd = fds ? g_unix_fd_list_get(fds, index, error) : -1;
    if (fds) g_object_unref(fds);
    return fd;
}

// The raw source's door: the refused errno stays when the service cannot help.
int open_through_service(const char* path)
{
    const int refused = errno;
    int refusal = RVN_DISKS_OPEN;
    int fd = rvn_linux::disk_fd_through_service(path, &refusal);
    t_last_refusal = refusal;
    if (fd < 0) errno = refusal == RVN_DISK_BUSY ? EBUSY : refused;
    return fd;
}

void close_through_service(int fd) { rvn_linux::release_disk_fd(fd); }

std::string text_of(GVariant* value)
{
    if (!value) return std::string();
    std::string text;
    // A block's Drive and a partition's Table are object paths.
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
        g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH))
        text = g_variant_get_string(value, nullptr);
    else if (g_variant_is_of_type(value, G_VARIANT_TYPE_BYTESTRING))
        text = g_variant_get_bytestring(value);
    g_variant_unref(value);
    return text;
}

bool flag_of(GVariant* value)
{
    if (!value) return false;
    const bool flag =
        g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    g_variant_unref(value);
    return flag;
}

uint64_t number_of(GVariant* value)
{
    if (!value) return 0;
    const uint64_t number =
        g_variant_is_of_type(value, G_VARIANT_TYPE_UINT64) ? g_variant_get_uint64(value) : 0;
    g_variant_unref(value);
    return number;
}

uint32_t count_of(GVariant* value)
{
    if (!value) return 0;
    const uint32_t number =
        g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32) ? g_variant_get_uint32(value) : 0;
    g_variant_unref(value);
    return number;
}

// The label and file system name a block's properties tell; false when they
// name no file system type.
bool file_system_of(GVariant* block, disk_layout_entry* entry)
{
    const std::string type = text_of(g_variant_lookup_value(block, "IdType", nullptr));
    if (type.empty()) return false;
    entry->label = text_of(g_variant_lookup_value(block, "IdLabel", nullptr));
    entry->fs_name = rvn_linux::file_system_name(
        type, text_of(g_variant_lookup_value(block, "IdVersion", nullptr)));
    return true;
}

// The whole disks among udisks2's objects (GetManagedObjects' a{oa{sa{sv}}}),
// in natural order of their nodes, as the user `user` sees them.
void disks_of(GVariant* objects, std::vector<rvn_linux::udisks_disk>* disks, unsigned user)
{
    using rvn_linux::udisks_disk;
    // Drives first: a block names its drive by object path.
    std::map<std::string, udisks_disk> drives;
    GVariantIter it;
    const gchar* path = nullptr;
    GVariant* interfaces = nullptr;
    g_variant_iter_init(&it, objects);
    while (g_variant_iter_next(&it, "{&o@a{sa{sv}}}", &path, &interfaces)) {
        GVariant* drive = g_variant_lookup_value(interfaces, "org.freedesktop.UDisks2.Drive",
                                                 G_VARIANT_TYPE("a{sv}"));
        if (drive) {
            udisks_disk facts;
            facts.vendor = text_of(g_variant_lookup_value(drive, "Vendor", nullptr));
            facts.model = text_of(g_variant_lookup_value(drive, "Model", nullptr));
            const std::string bus_name =
                text_of(g_variant_lookup_value(drive, "ConnectionBus", nullptr));
            facts.removable = flag_of(g_variant_lookup_value(drive, "Removable", nullptr)) ||
                              flag_of(g_variant_lookup_value(drive, "MediaRemovable", nullptr)) ||
                              bus_name == "usb" || bus_name == "sdio";
            drives[path] = facts;
            g_variant_unref(drive);
        }
        g_variant_unref(interfaces);
    }
    // Then partitions, by the object path of the table (the disk) holding them.
    std::map<std::string, std::vector<std::pair<uint32_t, disk_layout_entry>>> tables;
    g_variant_iter_init(&it, objects);
    while (g_variant_iter_next(&it, "{&o@a{sa{sv}}}", &path, &interfaces)) {
        GVariant* block = g_variant_lookup_value(interfaces, "org.freedesktop.UDisks2.Block",
                                                 G_VARIANT_TYPE("a{sv}"));
        GVariant* partition = g_variant_lookup_value(
            interfaces, "org.freedesktop.UDisks2.Partition", G_VARIANT_TYPE("a{sv}"));
        if (block && partition) {
            disk_layout_entry entry{number_of(g_variant_lookup_value(partition, "Offset", nullptr)),
                                    number_of(g_variant_lookup_value(partition, "Size", nullptr))};
            file_system_of(block, &entry);
            const uint32_t number = count_of(g_variant_lookup_value(partition, "Number", nullptr));
            tables[text_of(g_variant_lookup_value(partition, "Table", nullptr))].push_back(
                {number, entry});
        }
        if (block) g_variant_unref(block);
        if (partition) g_variant_unref(partition);
        g_variant_unref(interfaces);
    }
    g_variant_iter_init(&it, objects);
    while (g_variant_iter_next(&it, "{&o@a{sa{sv}}}", &path, &interfaces)) {
        GVariant* block = g_variant_lookup_value(interfaces, "org.freedesktop.UDisks2.Block",
                                                 G_VARIANT_TYPE("a{sv}"));
        GVariant* partition = g_variant_lookup_value(
            interfaces, "org.freedesktop.UDisks2.Partition", G_VARIANT_TYPE("a{sv}"));
        GVariant* table = g_variant_lookup_value(
            interfaces, "org.freedesktop.UDisks2.PartitionTable", G_VARIANT_TYPE("a{sv}"));
        if (block && !partition) {
            udisks_disk disk;
            const std::string drive = text_of(g_variant_lookup_value(block, "Drive", nullptr));
            auto known = drives.find(drive);
            if (known != drives.end()) disk = known->second;
            disk.node = text_of(g_variant_lookup_value(block, "Device", nullptr));
            disk.size = number_of(g_variant_lookup_value(block, "Size", nullptr));
            // Entry i is partition number i + 1, as libblkid's layout has it.
            for (const auto& numbered : tables[path]) {
                const uint32_t number = numbered.first;
                if (number < 1 || number > kMaxPartitionNumber || numbered.second.length == 0)
                    continue;
                if (disk.layout.size() < number)
                    disk.layout.resize(number, disk_layout_entry{0, 0});
                if (disk.layout[number - 1].length == 0) disk.layout[number - 1] = numbered.second;
            }
            // A stick formatted without a table: its file system spans it.
            disk_layout_entry whole{0, disk.size};
            if (!table && disk.layout.empty() &&
                text_of(g_variant_lookup_value(block, "IdUsage", nullptr)) == "filesystem" &&
                file_system_of(block, &whole))
                disk.layout.push_back(whole);
            // An image the user attached (the desktop's "attach disk image",
            // udisksctl loop-setup) is theirs to take out again, as a card
            // is: it is offered as removable. The system's own loop devices
            // (set up by root) are not.
            GVariant* loop = g_variant_lookup_value(interfaces, "org.freedesktop.UDisks2.Loop",
                                                    G_VARIANT_TYPE("a{sv}"));
            if (loop) {
                GVariant* by = g_variant_lookup_value(loop, "SetupByUID", G_VARIANT_TYPE_UINT32);
                if (by) {
                    const unsigned setup_by = g_variant_get_uint32(by);
                    if (user != 0 && setup_by == user) disk.removable = true;
                    g_variant_unref(by);
                }
                g_variant_unref(loop);
            }
            // A loop device without a file, an empty reader slot and the
            // devices udisks2 is told to hide have nothing to scan.
            if (!disk.node.empty() && disk.size > 0 &&
                !flag_of(g_variant_lookup_value(block, "HintIgnore", nullptr)))
                disks->push_back(disk);
        }
        if (block) g_variant_unref(block);
        if (partition) g_variant_unref(partition);
        if (table) g_variant_unref(table);
        g_variant_unref(interfaces);
    }
    std::sort(disks->begin(), disks->end(), [](const udisks_disk& a, const udisks_disk& b) {
        return rvn_linux::natural_less(a.node, b.node);
    });
}

}  // namespace

int rvn_linux::udisks_refusal(const std::string& error_name, const std::string& message)
{
    const std::string bus = "org.freedesktop.DBus.Error.";
    if (error_name == bus + "ServiceUnknown" || error_name == bus + "NameHasNoOwner" ||
        error_name == bus + "NoReply" || error_name == bus + "NoServer" ||
        error_name.compare(0, (bus + "Spawn.").size(), bus + "Spawn.") == 0)
        return RVN_DISK_SERVICE_DOWN;
    const std::string udisks = "org.freedesktop.UDisks2.Error.";
    if (error_name == udisks + "NotAuthorizedDismissed" || error_name == udisks + "Cancelled")
        return RVN_DISK_AUTH_CANCELLED;
    if (error_name.compare(0, (udisks + "NotAuthorized").size(), udisks + "NotAuthorized") == 0)
        return RVN_DISK_AUTH_REFUSED;
    if (error_name == udisks + "DeviceBusy") return RVN_DISK_BUSY;
    // OpenForBackup opens with O_EXCL; a mounted or held disk answers a
    // plain failure carrying the system's EBUSY text.
    if (message.find(std::strerror(EBUSY)) != std::string::npos) return RVN_DISK_BUSY;
    return RVN_DISKS_OPEN;
}

int rvn_open_disk_as_user(const std::string& node, int* refusal, std::string* detail)
{
    *refusal = RVN_DISKS_OPEN;
    detail->clear();
    bus_error failure;
    GDBusConnection* bus = system_bus(&failure.error);
    int fd = -1;
    if (bus) {
        const std::string object = block_object(bus, node, &failure.error);
        if (!object.empty()) fd = open_for_backup(bus, object, &failure.error);
        g_object_unref(bus);
    }
    if (fd >= 0) return fd;
    if (failure.error) {
        // Without a system bus there is no service to ask.
        *refusal = bus ? refusal_of(failure.error) : RVN_DISK_SERVICE_DOWN;
        *detail = failure.error->message;
    }
    return -1;
}

int rvn_linux::disk_fd_through_service(const std::string& node, int* refusal)
{
    *refusal = RVN_DISKS_OPEN;
    std::lock_guard<std::mutex> hold(g_held_lock);
    auto held = g_held.find(node);
    if (held == g_held.end()) {
        std::string detail;
        int fd = rvn_open_disk_as_user(node, refusal, &detail);
        if (fd < 0) {
            int none = RVN_DISKS_OPEN;
            g_listing_refusal.compare_exchange_strong(none, *refusal);
            return -1;
        }
        held = g_held.emplace(node, held_disk{fd, 0}).first;
    }
    int copy = ::fcntl(held->second.fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        const int saved = errno;
        if (held->second.users == 0) {
            ::close(held->second.fd);
            g_held.erase(held);
        }
        errno = saved;
        return -1;
    }
    ++held->second.users;
    g_handed[copy] = node;
    return copy;
}

void rvn_linux::release_disk_fd(int fd)
{
    std::lock_guard<std::mutex> hold(g_held_lock);
    ::close(fd);
    auto handed = g_handed.find(fd);
    if (handed == g_handed.end()) return;
    auto held = g_held.find(handed->second);
    g_handed.erase(handed);
    if (held != g_held.end() && --held->second.users == 0) {
        ::close(held->second.fd);
        g_held.erase(held);
    }
}

bool rvn_linux::udisks_answers()
{
    bus_error failure;
    GDBusConnection* bus = system_bus(&failure.error);
    if (!bus) return false;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", kService), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &failure.error);
    gboolean owned = FALSE;
    if (reply) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    g_object_unref(bus);
    return owned;
}

bool rvn_linux::udisks_disks(std::vector<udisks_disk>* disks, std::string* error)
{
    disks->clear();
    bus_error failure;
    GDBusConnection* bus = system_bus(&failure.error);
    GVariant* reply = nullptr;
    if (bus)
        reply = g_dbus_connection_call_sync(
            bus, kService, "/org/freedesktop/UDisks2", "org.freedesktop.DBus.ObjectManager",
            "GetManagedObjects", nullptr, G_VARIANT_TYPE("(a{oa{sa{sv}}})"), G_DBUS_CALL_FLAGS_NONE,
            -1, nullptr, &failure.error);
    if (!reply) {
        *error = failure.error ? failure.error->message : "no system bus";
        if (bus) g_object_unref(bus);
        return false;
    }
    GVariant* objects = g_variant_get_child_value(reply, 0);
    disks_of(objects, disks, (unsigned)::getuid());
    g_variant_unref(objects);
    g_variant_unref(reply);
    g_object_unref(bus);
    return true;
}

bool rvn_linux::udisks_disks_of_text(const std::string& objects, std::vector<udisks_disk>* disks,
                                     unsigned user)
{
    disks->clear();
    GVariant* parsed = g_variant_parse(G_VARIANT_TYPE("a{oa{sa{sv}}}"), objects.c_str(), nullptr,
                                       nullptr, nullptr);
    if (!parsed) return false;
    g_variant_ref_sink(parsed);
    disks_of(parsed, disks, user);
    g_variant_unref(parsed);
    return true;
}

int rvn_linux::last_listing_refusal() { return g_listing_refusal; }

void rvn_linux::forget_listing_refusal() { g_listing_refusal = RVN_DISKS_OPEN; }

long rvn_linux::service_open_count() { return g_service_opens; }

void rvn_use_disk_service()
{
    if (::geteuid() != 0) rvn_set_device_opener(open_through_service, close_through_service);
}

int rvn_last_disk_service_refusal() { return t_last_refusal; }

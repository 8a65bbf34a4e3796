// Runs the engine over bytes written to a temporary image file, laid out as
// the scan service lays out an image (a device and one entry over its whole
// surface), and keeps every callback for the test to look at.
#ifndef REVENNA_TESTS_ENGINE_SEARCH_HARNESS_H
#define REVENNA_TESTS_ENGINE_SEARCH_HARNESS_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/engine.h"
#include "media/media_tree.h"
#include "formats/registry.h"

struct CallbackRecord {
    uint64_t end;
    uint64_t pos;
    bool file;
};

struct SearchHarness {
    std::string path;
    rvn_node* root = nullptr;
    rvn_node* partition = nullptr;
    std::vector<CallbackRecord> calls;
    int stop_after = -1;  // return -2 from this call on (0-based); -1 never

    explicit SearchHarness(const std::vector<uint8_t>& bytes)
    {
        char name[] = "/tmp/revenna-engine-XXXXXX";
        int fd = mkstemp(name);
        path = name;
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += (size_t)n;
        }
        close(fd);
        root = rvn_node_new(nullptr, "root");
        rvn_node* device = rvn_node_new(root, "image");
        partition = rvn_node_new(device, "image");
        device->path = rvn_strdup(path.c_str());
        partition->path = rvn_strdup(path.c_str());
        // The device owns the handles; its entry holds copies.
        device->scan_handle = partition->scan_handle = rvn_open_read(path.c_str());
        device->extract_handle = partition->extract_handle = rvn_open_read(path.c_str());
        device->size = partition->size = bytes.size();
    }
    ~SearchHarness()
    {
        rvn_free_tree(root);
        unlink(path.c_str());
    }

    static int callback(uint64_t end, uint64_t pos, rvn_file* file, void* user)
    {
        auto* self = static_cast<SearchHarness*>(user);
        self->calls.push_back({end, pos, file != nullptr});
        if (self->stop_after >= 0 && (int)self->calls.size() > self->stop_after) return -2;
        return 0;
    }

    // Searches for the kinds of a type list as the command line gives it
    // (empty or unknown names: every kind), at sector starts unless `quick`
    // is false.
    void run(const std::string& types, bool quick = true)
    {
        search_request request;
        request.partition = partition;
        request.entries = named_entries(types);
        if (request.entries.empty()) request.entries = all_entries();
        request.callback = callback;
        request.user_data = this;
        request.every_byte = !quick;
        engine_search(request);
    }

    std::vector<rvn_node*> categories() const
    {
        std::vector<rvn_node*> out;
        for (rvn_node* c = partition->first_child; c; c = c->next) out.push_back(c);
        return out;
    }
    std::vector<rvn_file*> files() const
    {
        std::vector<rvn_file*> out;
        for (rvn_node* c = partition->first_child; c; c = c->next)
            for (rvn_file* f = c->first_file; f; f = f->next) out.push_back(f);
        return out;
    }
};

// A small JPEG-shaped byte run: SOI, APP0, DQT, DHT, SOS, scan bytes, EOI.
// total is the whole length including the end marker (at least 200).
inline std::vector<uint8_t> tiny_jpeg(size_t total)
{
    std::vector<uint8_t> j = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',
                              0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};
    j.insert(j.end(), {0xFF, 0xDB, 0x00, 0x43, 0x00});
    for (int i = 0; i < 64; ++i) j.push_back((uint8_t)(1 + i % 50));
    j.insert(j.end(), {0xFF, 0xC4, 0x00, 0x14, 0x00});
    for (int i = 0; i < 17; ++i) j.push_back(i == 0 ? 1 : 0);
    j.insert(j.end(), {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00});
    while (j.size() + 2 < total) j.push_back((uint8_t)(0x11 + j.size() % 0x60));
    j.push_back(0xFF);
    j.push_back(0xD9);
    return j;
}

#endif

// SHA-256 of a file, for the report's hash digests.
#ifndef REVENNA_CLI_SHA256_H
#define REVENNA_CLI_SHA256_H

#include <cstddef>
#include <cstdint>
#include <string>

class Sha256 {
public:
    Sha256();
    void update(const void* data, size_t len);
    std::string hex_digest();  // finishes the hash

private:
    void block(const uint8_t* p);
    uint32_t state_[8];
    uint64_t bits_ = 0;
    uint8_t buffer_[64];
    size_t used_ = 0;
};

// Lower-case hex digest of a file's contents; empty when it cannot be read.
std::string sha256_file(const std::string& path);

#endif

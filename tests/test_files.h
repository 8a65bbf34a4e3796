// File helpers of every test binary: whole files read and written, fixtures,
// and fresh folders that go away with their content.
#ifndef REVENNA_TESTS_TEST_FILES_H
#define REVENNA_TESTS_TEST_FILES_H

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

// The whole file as text or bytes; empty when it cannot be read.
// Bytes as lower-case hexadecimal text, two digits a byte.
inline std::string HexText(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

inline std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
inline std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

// Replaces the file's content; false when it could not be written whole.
inline bool WriteAll(const std::string& path, const std::string& data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), (std::streamsize)data.size());
    return (bool)out;
}
inline bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
    return (bool)out;
}

// A committed fixture, by its path under tests/fixtures.
inline std::vector<uint8_t> ReadFixture(const std::string& relative)
{
    return ReadBytes(std::string(REVENNA_SOURCE_DIR) + "/tests/fixtures/" + relative);
}

// A fresh private folder "<stem>-XXXXXX" under $TMPDIR (or /tmp); empty when
// none could be made. The caller removes it.
inline std::string MakeTempDir(const std::string& stem)
{
    const char* base = std::getenv("TMPDIR");
    std::string name = std::string(base && *base ? base : "/tmp") + "/" + stem + "-XXXXXX";
    return mkdtemp(&name[0]) ? name : std::string();
}

// A fresh folder as MakeTempDir makes it, removed with its content when the
// object goes (links inside are removed, not followed).
class TempDir {
public:
    explicit TempDir(const std::string& stem = "revenna-test") : path_(MakeTempDir(stem)) {}
    ~TempDir()
    {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The path of `name` inside the folder.
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// A small tmpfs mounted on `dir` (made when missing) for one test and
// unmounted when the object goes: root ignores file permissions, not a
// read-only or full file system. `options` as mount -o takes them.
class TmpfsMount {
public:
    TmpfsMount(const std::filesystem::path& dir, const std::string& options) : dir_(dir)
    {
        std::filesystem::create_directories(dir_);
        mounted_ =
            std::system(
                ("mount -t tmpfs -o " + options + " tmpfs '" + dir_.string() + "'").c_str()) == 0;
    }
    ~TmpfsMount()
    {
        if (mounted_) std::system(("umount '" + dir_.string() + "'").c_str());
    }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;
    bool mounted() const { return mounted_; }

private:
    std::filesystem::path dir_;
    bool mounted_ = false;
};

#endif

// --list --json: one JSON object per found file, read back by Python's json
// module (strict: no raw control characters, UTF-8 only). Names from the
// medium keep quotes, backslashes, tabs and line breaks; a byte that is not
// UTF-8 becomes U+FFFD.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "card_helpers.h"
#include "cli/found_list.h"
#include "test_files.h"
#include "tool_run.h"

namespace {

// Prints, for each JSON text of a file (one a line), its value: a string as
// "str:<hex of its UTF-8>", a number as "int:<n>", null as "null"; an object
// as "key=value" pairs in their order, separated by spaces.
const char kDecode[] = R"(import json, sys
def show(v):
    if v is None: return "null"
    if isinstance(v, bool): return "bool"
    if isinstance(v, int): return "int:%d" % v
    if isinstance(v, str): return "str:" + v.encode("utf-8", "surrogatepass").hex()
    return "other"
for raw in open(sys.argv[1], "rb").read().split(b"\n"):
    if not raw: continue
    value = json.loads(raw.decode("utf-8"))
    if isinstance(value, dict):
        print(" ".join(k + "=" + show(v) for k, v in value.items()))
    else:
        print(show(value))
)";

class JsonList : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = MakeTempDir("rvn-json");
        ASSERT_FALSE(dir_.empty());
        std::ofstream(dir_ + "/decode.py") << kDecode;
    }
    void TearDown() override
    {
        if (!dir_.empty()) card::shell("rm -rf " + dir_, "/dev/null");
    }
    // The decoded lines of `json`, or a failed assertion when Python does not
    // take every line.
    std::vector<std::string> decode(const std::string& json)
    {
        std::ofstream(dir_ + "/lines.json", std::ios::binary) << json;
        const std::string log = dir_ + "/decode.txt";
        EXPECT_EQ(card::shell("python3 " + dir_ + "/decode.py " + dir_ + "/lines.json", log), 0)
            << ReadAll(log);
        std::vector<std::string> lines;
        std::istringstream in(ReadAll(log));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    std::string dir_;
};

// Members of a decoded object line: key -> "str:..", "int:..", "null".
std::map<std::string, std::string> members(const std::string& line)
{
    std::map<std::string, std::string> out;
    std::istringstream in(line);
    for (std::string pair; in >> pair;) {
        const size_t eq = pair.find('=');
        out[pair.substr(0, eq)] = pair.substr(eq + 1);
    }
    return out;
}

std::string str(const std::string& text) { return "str:" + HexText(text); }

}  // namespace

TEST_F(JsonList, StringsEscapeWhatJsonNeedsAndReplaceBytesThatAreNotUtf8)
{
    struct Case {
        std::string given;  // bytes as a file system may hold them
        std::string read;   // the string a JSON reader gets, as UTF-8
    };
    const std::string fffd = "\xef\xbf\xbd";
    const Case cases[] = {
        {"DCIM/IMG_0001.JPG", "DCIM/IMG_0001.JPG"},
        {"", ""},
        {"say \"hi\"", "say \"hi\""},
        {"C:\\photos\\a.jpg", "C:\\photos\\a.jpg"},
        {"tab\there\nline\rend", "tab\there\nline\rend"},
        {std::string("nul\0bell\x07"
                     "esc\x1b"
                     "del\x7f",
                     16),
         std::string("nul\0bell\x07"
                     "esc\x1b"
                     "del\x7f",
                     16)},
        {"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x93\xb7",
         "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x93\xb7"},
        {"caf\xe9.jpg", "caf" + fffd + ".jpg"},           // Latin-1
        {"\xc0\xaf", fffd + fffd},                        // overlong '/'
        {"\xed\xa0\x80", fffd + fffd + fffd},             // a surrogate
        {"\xf4\x90\x80\x80", fffd + fffd + fffd + fffd},  // past U+10FFFF
        {"end\xe2\x82", "end" + fffd + fffd},             // cut short
        {"\xff\xfe"
         "a",
         fffd + fffd + "a"},
    };
    std::string lines;
    for (const Case& c : cases) lines += json_string(c.given) + "\n";
    // Every control byte is escaped: none reaches the output raw.
    for (char ch : lines) EXPECT_FALSE(ch != '\n' && ((unsigned char)ch < 0x20 || ch == 0x7f));
    const std::vector<std::string> read = decode(lines);
    ASSERT_EQ(read.size(), std::size(cases));
    for (size_t i = 0; i < read.size(); ++i)
        EXPECT_EQ(read[i], str(cases[i].read)) << json_string(cases[i].given);
}

// A row with every field known and one with none: the text line keeps its
// columns ("-" where unknown) and the JSON object has the same members, null
// where unknown.
TEST_F(JsonList, RowAsTextAndAsJson)
{
    ListRow known;
    known.type = "jpg";
    known.name = "3254.jpg";
    known.offset = 1666048;
    known.size = 7535;
    known.damaged = true;
    known.original_path = "DCIM/a\tb.jpg";
    known.mtime = "2024-05-01T09:00:00Z";
    known.state = "deleted";
    known.entry_size = 8192;
    known.integrity = "damaged";
    known.assembly = "file-system";
    ListRow unknown;
    unknown.type = "mp4";
    unknown.name = "14336.mp4";
    unknown.offset = 7340032;
    unknown.size = 5907;

    EXPECT_EQ(list_text_line(known), "jpg\t3254.jpg\t1666048\t7535\tdamaged\tDCIM/a\\tb.jpg\t"
                                     "2024-05-01T09:00:00Z\tdeleted\t8192\tdamaged\tfile-system");
    EXPECT_EQ(list_text_line(unknown),
              "mp4\t14336.mp4\t7340032\t5907\tok\t-\t-\t-\t-\t-\tcontiguous");

    const std::vector<std::string> read =
        decode(list_json_line(known) + "\n" + list_json_line(unknown) + "\n");
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0], "type=" + str("jpg") + " name=" + str("3254.jpg") +
                           " offset=int:1666048 size=int:7535 status=" + str("damaged") +
                           " original_path=" + str("DCIM/a\tb.jpg") +
                           " mtime=" + str("2024-05-01T09:00:00Z") + " state=" + str("deleted") +
                           " entry_size=int:8192 integrity=" + str("damaged") +
                           " assembly=" + str("file-system"));
    EXPECT_EQ(read[1], "type=" + str("mp4") + " name=" + str("14336.mp4") +
                           " offset=int:7340032 size=int:5907 status=" + str("ok") +
                           " original_path=null mtime=null state=null entry_size=null"
                           " integrity=null assembly=" +
                           str("contiguous"));
}

// An ext4 card made by mkfs.ext4 from a folder of ImageMagick photos whose
// names hold what a Linux file system allows (quotes, a backslash, a tab, a
// line break, control bytes, UTF-8 and Latin-1 bytes), one of them deleted
// again with debugfs, and an older photo left in the free space by what the
// card held before. Every --list row comes back as a JSON object with the
// same fields.
TEST_F(JsonList, CardListAsJsonHasTheFieldsOfTheTextList)
{
    struct Photo {
        std::string name;  // in DCIM/, bytes as stored
        std::string read;  // the name a JSON reader gets
        bool deleted;
        int padding;             // bytes after the end of the JPEG data
        std::string mtime = "";  // as listed
        uint64_t offset = 0;
    };
    std::vector<Photo> photos = {
        {"say \"hi\" \\ back.jpg", "say \"hi\" \\ back.jpg", false, 0},
        {"tab\there\nline.jpg", "tab\there\nline.jpg", false, 0},
        {"bell\x01\x7f.jpg", "bell\x01\x7f.jpg", false, 0},
        {"caf\xc3\xa9.jpg", "caf\xc3\xa9.jpg", true, 0},
        {"caf\xe9.jpg", "caf\xef\xbf\xbd.jpg", false, 0},
        {"padded.jpg", "padded.jpg", false, 700},
    };
    const std::string src = dir_ + "/src/DCIM";
    const std::string image = dir_ + "/card.img";
    ASSERT_EQ(card::shell("mkdir -p " + src + " && convert -seed 9 -size 100x80 plasma:fractal " +
                              dir_ + "/old.jpg && truncate -s 8M " + image + " && dd if=" + dir_ +
                              "/old.jpg of=" + image + " bs=1M seek=7 conv=notrunc",
                          dir_ + "/old.log"),
              0);
    int seed = 20;
    for (Photo& p : photos) {
        const std::string made = dir_ + "/made" + std::to_string(seed) + ".jpg";
        ASSERT_EQ(card::shell("convert -seed " + std::to_string(seed) +
                                  " -size 120x90 plasma:fractal " + made + " && head -c " +
                                  std::to_string(p.padding) + " /dev/zero >> " + made,
                              dir_ + "/convert.log"),
                  0);
        const card::Bytes bytes = ReadBytes(made);
        ASSERT_TRUE(WriteBytes(src + "/" + p.name, bytes));
        ASSERT_EQ(card::shell("TZ=UTC touch -d '2024-05-01 09:00:" + std::to_string(seed) + "' '" +
                                  src + "/" + p.name + "'",
                              dir_ + "/touch.log"),
                  0);
        p.mtime = "2024-05-01T09:00:" + std::to_string(seed) + "Z";
        ++seed;
    }
    ASSERT_EQ(
        card::shell("mkfs.ext4 -q -E nodiscard -d " + dir_ + "/src " + image, dir_ + "/mkfs.log"),
        0)
        << ReadAll(dir_ + "/mkfs.log");
    for (const Photo& p : photos) {
        if (p.deleted) {
            ASSERT_EQ(card::shell("debugfs -w -R 'rm \"DCIM/" + p.name + "\"' " + image,
                                  dir_ + "/debugfs.log"),
                      0);
        }
    }
    const card::Bytes disk = ReadBytes(image);
    seed = 20;
    for (Photo& p : photos) {
        const card::Bytes bytes = ReadBytes(dir_ + "/made" + std::to_string(seed++) + ".jpg");
        auto at = std::search(disk.begin(), disk.end(), bytes.begin(), bytes.end());
        ASSERT_NE(at, disk.end()) << p.read;
        p.offset = (uint64_t)(at - disk.begin());
    }

    auto carve = [&](std::vector<std::string> args) {
        args.insert(args.begin(), card::kCarve);
        return run_tool(args, dir_);
    };
    const ToolRun text = carve({"-q", "--list", "-t", "jpg", image});
    ASSERT_EQ(text.status, 0) << text.err;
    const ToolRun json = carve({"--quiet", "--list", "--json", "--types", "jpg", image});
    ASSERT_EQ(json.status, 0) << json.err;
    const std::vector<std::string> read = decode(json.out);

    // The text rows, by offset.
    std::map<std::string, std::vector<std::string>> rows;
    std::istringstream in(text.out);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> cols;
        size_t a = 0;
        for (size_t b; (b = line.find('\t', a)) != std::string::npos; a = b + 1)
            cols.push_back(line.substr(a, b - a));
        cols.push_back(line.substr(a));
        ASSERT_EQ(cols.size(), 11u) << line;
        rows[cols[2]] = cols;
    }
    ASSERT_EQ(read.size(), rows.size());
    EXPECT_EQ(read.size(), photos.size() + 1);  // and the older photo

    // Each object says what its text row says; "-" is null. The path is
    // compared below: the text row escapes control bytes.
    const char* const keys[] = {"type",       "name",          "offset",  "size",
                                "status",     "original_path", "mtime",   "state",
                                "entry_size", "integrity",     "assembly"};
    std::map<uint64_t, std::map<std::string, std::string>> objects;
    for (const std::string& line : read) {
        std::map<std::string, std::string> m = members(line);
        ASSERT_EQ(m.size(), std::size(keys)) << line;
        ASSERT_EQ(m["offset"].rfind("int:", 0), 0u) << line;
        const std::string offset = m["offset"].substr(4);
        ASSERT_TRUE(rows.count(offset)) << line;
        const std::vector<std::string>& row = rows[offset];
        for (size_t k = 0; k < std::size(keys); ++k) {
            SCOPED_TRACE(std::string(keys[k]) + " at " + offset);
            const bool number = k == 2 || k == 3 || k == 8;
            const std::string expected = row[k] == "-" ? "null"
                                         : number      ? "int:" + row[k]
                                                       : str(row[k]);
            if (k != 5 || expected == "null") {
                EXPECT_EQ(m[keys[k]], expected);
            }
        }
        objects[std::stoull(offset)] = m;
    }
    for (const Photo& p : photos) {
        SCOPED_TRACE(p.read);
        ASSERT_TRUE(objects.count(p.offset));
        std::map<std::string, std::string>& m = objects[p.offset];
        EXPECT_EQ(m["original_path"], str("DCIM/" + p.read));
        EXPECT_EQ(m["mtime"], str(p.mtime));
        EXPECT_EQ(m["state"], str(p.deleted ? "deleted" : "allocated"));
        EXPECT_EQ(m["status"], str("ok"));
        EXPECT_EQ(m["integrity"], str("intact"));
        const uint64_t size = std::stoull(m["size"].substr(4));
        EXPECT_EQ(m["entry_size"], p.padding ? "int:" + std::to_string(size + p.padding) : "null");
    }
    // The older photo lies where no entry names it.
    const std::map<std::string, std::string>& old = objects[7u * 1048576];
    EXPECT_EQ(old.at("original_path"), "null");
    EXPECT_EQ(old.at("mtime"), "null");
    EXPECT_EQ(old.at("state"), "null");
}

// Names from the medium on their way to a terminal, the JSON listing and the
// DFXML report. A name may hold anything its file system allows: escape
// sequences that clear the screen or set the window title, C1 controls (as
// UTF-8 or as a raw byte a Latin-1 terminal reads as CSI), bidirectional
// overrides that show "photo<RLO>gpj.exe" as "photoexe.jpg", tabs and line
// breaks, bytes that are not UTF-8 and characters XML forbids. A terminal
// gets visible escapes, JSON stays valid and escapes the same, the report
// stays well-formed XML.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>

#include "card_helpers.h"
#include "named_card.h"
#include "cli/dfxml.h"
#include "cli/found_list.h"
#include "test_files.h"
#include "tool_run.h"
#include "xml_check.h"

namespace {

const std::string kFffd = "\xef\xbf\xbd";

// The columns of a tab-separated --list line.
std::vector<std::string> columns(const std::string& line)
{
    std::vector<std::string> cols;
    size_t a = 0;
    for (size_t b; (b = line.find('\t', a)) != std::string::npos; a = b + 1)
        cols.push_back(line.substr(a, b - a));
    cols.push_back(line.substr(a));
    return cols;
}

// Python as an independent judge of what reaches a terminal: the file must
// be strict UTF-8 (no surrogates, no overlongs) without C0 controls other
// than line ends (and tabs, when allowed), DEL, C1 controls or bidirectional
// formatting characters. Prints the offenders, nothing when it is clean.
const char kJudge[] = R"(import re, sys
data = open(sys.argv[1], "rb").read()
try:
    text = data.decode("utf-8")
except UnicodeDecodeError as e:
    print("not UTF-8:", e); sys.exit(0)
bad = "\x00-\x08\x0b-\x1f\x7f-\x9f\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069"
if sys.argv[2] != "tabs": bad = "\t" + bad
for m in re.finditer("[" + bad + "]", text):
    print("U+%04X at %d" % (ord(m.group()), m.start()))
)";

std::string terminal_offenders(const std::string& dir, const std::string& file, bool tabs)
{
    std::ofstream(dir + "/judge.py") << kJudge;
    const std::string log = dir + "/judge.txt";
    EXPECT_EQ(card::shell("python3 " + dir + "/judge.py " + file + (tabs ? " tabs" : " none"), log),
              0)
        << ReadAll(log);
    return ReadAll(log);
}

}  // namespace

// One table of hostile names: the field the text list prints (and that
// standard error messages print), the JSON string and the XML text.
TEST(CardText, HostileNamesInTheListTheJsonAndTheReport)
{
    struct Case {
        std::string given;  // bytes as a file system may hold them
        std::string text;   // the --list field
        std::string json;   // json_string's output
        std::string xml;    // xml_escape's output
    };
    const Case cases[] = {
        {"DCIM/IMG_0001.JPG", "DCIM/IMG_0001.JPG", "\"DCIM/IMG_0001.JPG\"", "DCIM/IMG_0001.JPG"},
        // Accents, CJK and emoji are text, not controls.
        {"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x93\xb7",
         "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x93\xb7",
         "\"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x93\xb7\"",
         "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x93\xb7"},
        // Clear the screen, set the window title.
        {"\x1b[2J\x1b]0;owned\x07", "\\x1b[2J\\x1b]0;owned\\x07",
         "\"\\u001b[2J\\u001b]0;owned\\u0007\"", kFffd + "[2J" + kFffd + "]0;owned" + kFffd},
        // Tabs and line breaks would split the row; a bare CR would be read
        // back as a line feed by any XML reader.
        {"tab\there\nline\rend", "tab\\there\\nline\\rend", "\"tab\\there\\nline\\rend\"",
         "tab&#x9;here&#xA;line&#xD;end"},
        {std::string("nul\0del\x7f", 8), "nul\\x00del\\x7f", "\"nul\\u0000del\\u007f\"",
         "nul" + kFffd + "del&#x7F;"},
        // C1 controls as UTF-8 (CSI, NEL) and CSI as a raw byte.
        {"csi\xc2\x9b"
         "1m\xc2\x85",
         "csi\\u009b1m\\u0085", "\"csi\\u009b1m\\u0085\"", "csi&#x9B;1m&#x85;"},
        {"csi\x9b"
         "1m",
         "csi\\x9b1m", "\"csi\\ufffd1m\"", "csi" + kFffd + "1m"},
        // "photo<RLO>gpj.exe" shows as "photoexe.jpg".
        {"photo\xe2\x80\xae"
         "gpj.exe",
         "photo\\u202egpj.exe", "\"photo\\u202egpj.exe\"", "photo&#x202E;gpj.exe"},
        // Isolates, marks and an embedding.
        {"\xe2\x81\xa6"
         "a\xe2\x81\xa9\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c\xe2\x80\xaa",
         "\\u2066a\\u2069\\u200e\\u200f\\u061c\\u202a",
         "\"\\u2066a\\u2069\\u200e\\u200f\\u061c\\u202a\"",
         "&#x2066;a&#x2069;&#x200E;&#x200F;&#x61C;&#x202A;"},
        // Not UTF-8: stray bytes, a surrogate, an overlong '/'.
        {"\xff\xfe\x80", "\\xff\\xfe\\x80", "\"\\ufffd\\ufffd\\ufffd\"", kFffd + kFffd + kFffd},
        {"\xed\xa0\x80", "\\xed\\xa0\\x80", "\"\\ufffd\\ufffd\\ufffd\"", kFffd + kFffd + kFffd},
        {"\xc0\xaf", "\\xc0\\xaf", "\"\\ufffd\\ufffd\"", kFffd + kFffd},
        // UTF-8 that XML 1.0 forbids.
        {"\xef\xbf\xbe\xef\xbf\xbf", "\xef\xbf\xbe\xef\xbf\xbf", "\"\xef\xbf\xbe\xef\xbf\xbf\"",
         kFffd + kFffd},
        // A backslash is doubled in the text list, so that "\x1b" there is
        // always an escape.
        {"C:\\x1b", "C:\\\\x1b", "\"C:\\\\x1b\"", "C:\\x1b"},
        {"<a & 'b'>\"", "<a & 'b'>\"", "\"<a & 'b'>\\\"\"", "&lt;a &amp; &apos;b&apos;&gt;&quot;"},
    };
    std::string document = "<names>";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ListRow row;
        row.type = "jpg";
        row.name = "2085.jpg";
        row.original_path = c.given;
        const std::vector<std::string> cols = columns(list_text_line(row));
        ASSERT_EQ(cols.size(), 11u);
        EXPECT_EQ(cols[5], c.text);
        EXPECT_EQ(json_string(c.given), c.json);
        EXPECT_EQ(xml_escape(c.given), c.xml);
        document += "<name>" + xml_escape(c.given) + "</name>";
    }
    EXPECT_TRUE(WellFormedXml(document + "</names>"));
}

namespace {

struct HostilePhoto {
    std::string name;  // bytes as the file system stores them
    std::string text;  // its path as the text list shows it
    std::string read;  // its path as a JSON reader gets it
};

// A card of ImageMagick photos under hostile names, made by a file system's
// own tools: mkfs.ext4 takes any bytes but '/' and NUL from a folder; FAT
// long names are UTF-16, written by mtools (which refuses C0 controls).
struct HostileCase {
    const char* fs;
    std::vector<HostilePhoto> photos;
    std::vector<std::string> messages;  // names the messages of failed copies show
};

const HostileCase kHostileCases[] = {
    {"ext4",
     {
         {"\x1b[2J\x1b]0;title\x07.jpg", "DCIM/\\x1b[2J\\x1b]0;title\\x07.jpg",
          "DCIM/\x1b[2J\x1b]0;title\x07.jpg"},
         {"a\x9b"
          "31m\xc2\x9b.jpg",
          "DCIM/a\\x9b31m\\u009b.jpg", "DCIM/a" + kFffd + "31m\xc2\x9b.jpg"},
         {"photo\xe2\x80\xae"
          "gpj\xe2\x81\xa6.jpg",
          "DCIM/photo\\u202egpj\\u2066.jpg", "DCIM/photo\xe2\x80\xaegpj\xe2\x81\xa6.jpg"},
         {"\xff\xfe\x80\xed\xa0\x80\xc0\xaf.jpg",
          "DCIM/\\xff\\xfe\\x80\\xed\\xa0\\x80\\xc0\\xaf.jpg",
          "DCIM/" + kFffd + kFffd + kFffd + kFffd + kFffd + kFffd + kFffd + kFffd + ".jpg"},
         {"\xef\xbf\xbe\xef\xbf\xbf\x01tab\tnl\n.jpg",
          "DCIM/\xef\xbf\xbe\xef\xbf\xbf\\x01tab\\tnl\\n.jpg",
          "DCIM/\xef\xbf\xbe\xef\xbf\xbf\x01tab\tnl\n.jpg"},
         {"caf\xc3\xa9 \xe6\x97\xa5\xf0\x9f\x93\xb7.jpg",
          "DCIM/caf\xc3\xa9 \xe6\x97\xa5\xf0\x9f\x93\xb7.jpg",
          "DCIM/caf\xc3\xa9 \xe6\x97\xa5\xf0\x9f\x93\xb7.jpg"},
     },
     // Control characters never reach a written name; what does is escaped.
     {"_[2J_]0;title_.jpg", "a\\x9b31m\\u009b.jpg", "photo\\u202egpj\\u2066.jpg"}},
    {"FAT16",
     {
         {"photo\xe2\x80\xae"
          "gpj\xe2\x81\xa6.jpg",
          "DCIM/100TEST/photo\\u202egpj\\u2066.jpg",
          "DCIM/100TEST/photo\xe2\x80\xaegpj\xe2\x81\xa6.jpg"},
         {"csi\xc2\x9b"
          "1m.jpg",
          "DCIM/100TEST/csi\\u009b1m.jpg",
          "DCIM/100TEST/csi\xc2\x9b"
          "1m.jpg"},
         {"\xef\xbf\xbe\xef\xbf\xbf.jpg", "DCIM/100TEST/\xef\xbf\xbe\xef\xbf\xbf.jpg",
          "DCIM/100TEST/\xef\xbf\xbe\xef\xbf\xbf.jpg"},
         {"caf\xc3\xa9 \xe6\x97\xa5.jpg", "DCIM/100TEST/caf\xc3\xa9 \xe6\x97\xa5.jpg",
          "DCIM/100TEST/caf\xc3\xa9 \xe6\x97\xa5.jpg"},
     },
     {"photo\\u202egpj\\u2066.jpg", "csi\\u009b1m.jpg"}},
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.fs; }

// mtools writes non-ASCII names only in a UTF-8 locale.
class Utf8Locale {
public:
    Utf8Locale()
    {
        if (const char* old = std::getenv("LC_ALL")) old_ = old, had_ = true;
        setenv("LC_ALL", "C.UTF-8", 1);
    }
    ~Utf8Locale()
    {
        if (had_)
            setenv("LC_ALL", old_.c_str(), 1);
        else
            unsetenv("LC_ALL");
    }

private:
    std::string old_;
    bool had_ = false;
};

}  // namespace

class HostileNameCard : public ::testing::TestWithParam<HostileCase> {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir_.path().empty());
        image_ = dir_ / "card.img";
        const std::vector<HostilePhoto>& photos = GetParam().photos;
        if (std::string(GetParam().fs) == "FAT16") {
            std::vector<NamedCardFile> files;
            for (const HostilePhoto& p : photos)
                files.push_back({"DCIM/100TEST", p.name, "2024-05-01 09:00:00", false});
            Utf8Locale utf8;
            ASSERT_EQ(MakeNamedCard(image_, dir_.path(), files, 40, "120x90", 92).size(),
                      photos.size())
                << ReadAll(dir_ / "make.log");
            return;
        }
        const std::string src = dir_ / "src/DCIM";
        ASSERT_EQ(card::shell("mkdir -p " + src, dir_ / "mkdir.log"), 0);
        int seed = 40;
        for (const HostilePhoto& p : photos) {
            const std::string made = dir_ / ("made" + std::to_string(seed) + ".jpg");
            ASSERT_EQ(card::shell("convert -seed " + std::to_string(seed++) +
                                      " -size 120x90 plasma:fractal " + made,
                                  dir_ / "convert.log"),
                      0);
            ASSERT_TRUE(WriteBytes(src + "/" + p.name, ReadBytes(made)));
        }
        ASSERT_EQ(card::shell("truncate -s 8M " + image_ + " && mkfs.ext4 -q -E nodiscard -d " +
                                  (dir_ / "src") + " " + image_,
                              dir_ / "mkfs.log"),
                  0)
            << ReadAll(dir_ / "mkfs.log");
    }
    ToolRun carve(std::vector<std::string> args, long file_limit = 0)
    {
        args.insert(args.begin(), card::kCarve);
        ToolRun r = run_tool(args, dir_.path().string(), file_limit);
        WriteAll(dir_ / "out.txt", r.out);
        WriteAll(dir_ / "err.txt", r.err);
        return r;
    }

    TempDir dir_{"rvn-hostile"};
    std::string image_;
};

INSTANTIATE_TEST_SUITE_P(FileSystems, HostileNameCard, ::testing::ValuesIn(kHostileCases),
                         [](const ::testing::TestParamInfo<HostileCase>& info) {
                             return std::string(info.param.fs);
                         });

TEST_P(HostileNameCard, ListAndReportStayReadable)
{
    const std::string report = dir_ / "report.xml";
    const ToolRun r =
        carve({"-q", "--list", "-t", "jpg", "-o", dir_ / "out", "--report", report, image_});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(terminal_offenders(dir_.path(), dir_ / "out.txt", true), "");
    // One row of eleven columns per photo, its path escaped.
    std::multiset<std::string> paths;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        const std::vector<std::string> cols = columns(line);
        ASSERT_EQ(cols.size(), 11u) << line;
        paths.insert(cols[5]);
    }
    std::multiset<std::string> expected;
    for (const HostilePhoto& p : GetParam().photos) expected.insert(p.text);
    EXPECT_EQ(paths, expected);
    EXPECT_TRUE(WellFormedXmlFile(report));
    EXPECT_EQ(terminal_offenders(dir_.path(), dir_ / "err.txt", false), "");
}

TEST_P(HostileNameCard, JsonListIsValidAndEscapesControls)
{
    const ToolRun r = carve({"-q", "--list", "--json", "-t", "jpg", image_});
    ASSERT_EQ(r.status, 0) << r.err;
    // Strict JSON, one object a line, holding each name as a reader should
    // get it.
    std::ofstream(dir_ / "read.py")
        << "import json, sys\n"
           "for raw in open(sys.argv[1], 'rb').read().split(b'\\n'):\n"
           "    if raw: print(json.loads(raw.decode('utf-8'))['original_path'].encode()"
           ".hex())\n";
    ASSERT_EQ(
        card::shell("python3 " + (dir_ / "read.py") + " " + (dir_ / "out.txt"), dir_ / "read.txt"),
        0)
        << ReadAll(dir_ / "read.txt");
    std::multiset<std::string> read, expected;
    std::istringstream in(ReadAll(dir_ / "read.txt"));
    for (std::string line; std::getline(in, line);) read.insert(line);
    for (const HostilePhoto& p : GetParam().photos) expected.insert(HexText(p.read));
    EXPECT_EQ(read, expected);
    EXPECT_EQ(terminal_offenders(dir_.path(), dir_ / "out.txt", false), "");
}

TEST_P(HostileNameCard, MessagesOfFilesNotWrittenShowNamesEscaped)
{
    // Every copy stops at 4 KiB: each photo is named on standard error.
    const ToolRun r = carve({"-t", "jpg", "-o", dir_ / "out", image_}, 4096);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("could not write"), std::string::npos) << r.err;
    for (const std::string& name : GetParam().messages)
        EXPECT_NE(r.err.find(name), std::string::npos) << name << "\n" << r.err;
    EXPECT_EQ(terminal_offenders(dir_.path(), dir_ / "err.txt", false), "");
}

namespace {

// A loop device with its file system mounted, undone however the test ends.
struct MountedLoop {
    std::string logs;  // where the tools' output goes
    std::string device, mount_point;
    bool mounted = false;
    ~MountedLoop()
    {
        if (mounted) run_tool({"/usr/bin/umount", mount_point}, logs);
        if (!device.empty()) run_tool({"/usr/sbin/losetup", "-d", device}, logs);
    }
};

}  // namespace

// A mounted partition is listed by its volume label and mount point: an ext4
// file system labelled by mkfs.ext4 with escape sequences, a raw CSI byte and
// a right-to-left override, mounted on a folder whose name holds more.
TEST(CardText, DevicesListEscapesLabelsAndMountPoints)
{
    if (::geteuid() != 0) GTEST_SKIP() << "attaching and mounting a disk needs root";
    TempDir dir("rvn-label");
    ASSERT_FALSE(dir.path().empty());
    const std::string image = dir / "stick.img";
    const std::string label = "\x1b]0;X\x07\x1b[2J\x9b"
                              "A\xe2\x80\xae";
    ASSERT_EQ(card::shell("truncate -s 4M " + image, dir / "truncate.log"), 0);
    ToolRun made = run_tool({"/usr/sbin/mkfs.ext4", "-q", "-L", label, image}, dir / "");
    ASSERT_EQ(made.status, 0) << made.err;

    MountedLoop loop;
    loop.logs = dir / "";
    loop.mount_point = dir / "mnt\x1b[1m\xe2\x81\xa7";
    ASSERT_EQ(::mkdir(loop.mount_point.c_str(), 0755), 0);
    ToolRun attached = run_tool({"/usr/sbin/losetup", "-f", "--show", image}, dir / "");
    if (attached.status != 0) GTEST_SKIP() << "no loop device here: " << attached.err;
    loop.device = attached.out.substr(0, attached.out.find('\n'));
    ToolRun mounted =
        run_tool({"/usr/bin/mount", "-o", "ro", loop.device, loop.mount_point}, dir / "");
    if (mounted.status != 0) GTEST_SKIP() << "this machine cannot mount ext4: " << mounted.err;
    loop.mounted = true;

    ToolRun list = run_tool({card::kCarve, "--devices"}, dir / "");
    // The lines of this disk: its own and its partitions'.
    const size_t at = list.out.find(loop.device + "  name ");
    ASSERT_NE(at, std::string::npos) << list.out;
    size_t end = at;
    do end = list.out.find('\n', end) + 1;
    while (end < list.out.size() && list.out.compare(end, 2, "  ") == 0);
    const std::string lines = list.out.substr(at, end - at);
    const std::string expected = "  partition 0  name \"\\x1b]0;X\\x07\\x1b[2J\\x9bA\\u202e (" +
                                 (dir / "mnt\\x1b[1m\\u2067") + ")\"  info \"ext4\"";
    EXPECT_NE(lines.find(expected), std::string::npos) << lines;
    ASSERT_TRUE(WriteAll(dir / "lines.txt", lines));
    EXPECT_EQ(terminal_offenders(dir.path(), dir / "lines.txt", false), "");
}

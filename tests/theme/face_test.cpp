/*
 * Checks how a face table turns an XML file into rectangles keyed by the full path of each
 * element. The fixture writes each document into a temporary directory and loads it into a table
 * that starts empty in every test. ExpectRect then checks that a path is defined before comparing
 * its four values. The tests cover attribute names and repeats, nested paths, number parsing, a
 * malformed document, a file longer than one read chunk, non-element content, a missing file,
 * lookups of undefined keys, and the process-wide table behind LoadFaceFile and GetFaceRect.
 */
#include <string>

#include <gtest/gtest.h>
#include <wx/colour.h>

#include "common/test_support.h"
#include "theme/face.h"

namespace {

// Writes a face file and reads it into a fresh table.
class FaceFile : public ::testing::Test {
protected:
    // Returns the table's own result: 0 when the file was read, even a malformed one (see
    // BrokenDocumentKeepsEntriesBeforeTheError), and -1 when the file does not exist.
    int Load(const std::string& xml)
    {
        WriteAll(dir_ / "face.xml", xml);
        return table_.Load(wxString::FromUTF8((dir_ / "face.xml").c_str()));
    }
    // The ASSERTs here return only from this helper, so the calling test keeps running. Has is
    // checked before Get because Get yields an all-zero record for an undefined key, which would
    // otherwise pass a check for 0, 0, 0, 0.
    void ExpectRect(const char* utf8_path, int x, int y, int width, int height)
    {
        const wxString path = wxString::FromUTF8(utf8_path);
        ASSERT_TRUE(table_.Has(path)) << utf8_path;
        const FaceRect* rect = table_.Get(path);
        ASSERT_NE(rect, nullptr);
        EXPECT_EQ(rect->x, x) << path;
        EXPECT_EQ(rect->y, y) << path;
        EXPECT_EQ(rect->width, width) << path;
        EXPECT_EQ(rect->height, height) << path;
    }
    TempDir dir_;
    FaceTable table_;
};

}  // namespace

// x, y, width and height fill their own fields. "h" and "size" also set height, and every field
// left unset stays 0. In two-others, height=8 and then size=9 both write height, so the later 9 is
// kept. Five elements give five entries.
TEST_F(FaceFile, AttributesFillTheFourValuesUnderFullPath)
{
    ASSERT_EQ(Load("<face>\n"
                   "  <partition-window>\n"
                   "    <import-file x=\"10\" y=\"20\" width=\"30\" height=\"40\"/>\n"
                   "    <only-height height=\"7\"/>\n"
                   "    <short h=\"5\"/>\n"
                   "    <sized size=\"6\" x=\"1\"/>\n"
                   "    <two-others height=\"8\" size=\"9\"/>\n"
                   "  </partition-window>\n"
                   "</face>\n"),
              0);
    ExpectRect("/face/partition-window/import-file", 10, 20, 30, 40);
    ExpectRect("/face/partition-window/only-height", 0, 0, 0, 7);
    ExpectRect("/face/partition-window/short", 0, 0, 0, 5);
    ExpectRect("/face/partition-window/sized", 1, 0, 0, 6);
    ExpectRect("/face/partition-window/two-others", 0, 0, 0, 9);  // the last one wins
    EXPECT_EQ(table_.size(), 5u);
}

// An element with no attributes makes no entry, but its name still becomes part of its children's
// paths. So gauge is keyed under the whole chain, and shortened paths stay undefined.
TEST_F(FaceFile, ElementWithoutAttributesMakesNoEntryButNamesItsChildren)
{
    ASSERT_EQ(Load("<face><file-window><progress y=\"3\"><gauge height=\"12\"/></progress>"
                   "</file-window></face>"),
              0);
    EXPECT_FALSE(table_.Has("/face"));
    EXPECT_FALSE(table_.Has("/face/file-window"));
    ExpectRect("/face/file-window/progress", 0, 3, 0, 0);
    ExpectRect("/face/file-window/progress/gauge", 0, 0, 0, 12);
    EXPECT_FALSE(table_.Has("/file-window/progress"));
    EXPECT_FALSE(table_.Has("/face/progress"));
}

TEST_F(FaceFile, LaterElementOfSamePathReplacesEarlier)
{
    // A repeat that has attributes replaces the whole record. The second a carries only width=3,
    // so x and y fall back to 0 instead of keeping 1 and 2. The bare second b adds nothing, so x=4
    // is kept.
    ASSERT_EQ(Load("<face><a x=\"1\" y=\"2\"/><a width=\"3\"/><b x=\"4\"/><b/></face>"), 0);
    ExpectRect("/face/a", 0, 0, 3, 0);
    ExpectRect("/face/b", 4, 0, 0, 0);  // an element without attributes leaves it
}

// One text for the x attribute and the int the table must store for it.
struct ValueCase {
    const char* text;
    int value;
};

class FaceValues : public FaceFile, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(FaceValues, ReadLikeAtoi)
{
    ASSERT_EQ(Load(std::string("<face><v x=\"") + GetParam().text + "\"/></face>"), 0);
    ASSERT_TRUE(table_.Has("/face/v"));
    EXPECT_EQ(table_.Get("/face/v")->x, GetParam().value) << GetParam().text;
}

// Leading spaces are skipped and one sign is accepted. Digits are read up to the first non-digit,
// so "12px" gives 12 and "3.9" gives 3. No leading digit gives 0: "abc", "", "- 5" with a space
// after the sign, and "0x1F", which stops at the x after 0. Values out of range clamp to the int
// limits. The lower limit is written as -2147483647 - 1 so the expression stays of type int.
INSTANTIATE_TEST_SUITE_P(Cases, FaceValues,
                         ::testing::Values(ValueCase{"42", 42}, ValueCase{"  42", 42},
                                           ValueCase{"-7", -7}, ValueCase{"+9", 9},
                                           ValueCase{"12px", 12}, ValueCase{"abc", 0},
                                           ValueCase{"", 0}, ValueCase{"- 5", 0},
                                           ValueCase{"0x1F", 0}, ValueCase{"3.9", 3},
                                           ValueCase{"99999999999", 2147483647},
                                           ValueCase{"-99999999999", -2147483647 - 1}));

TEST_F(FaceFile, BrokenDocumentKeepsEntriesBeforeTheError)
{
    std::string xml =
        "<face>\n  <first x=\"1\"/>\n  <second y=\"2\"/>\n  <third x=\"3\" <broken/>\n"
        "  <fourth x=\"4\"/>\n</face>\n";
    // Capture has to start before Load so that the parser's report is collected.
    testing::internal::CaptureStderr();
    int result = Load(xml);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, 0);
    ExpectRect("/face/first", 1, 0, 0, 0);
    ExpectRect("/face/second", 0, 2, 0, 0);
    EXPECT_FALSE(table_.Has("/face/fourth"));
    EXPECT_NE(err.find(" at line 4 ->"), std::string::npos) << err;
    EXPECT_NE(err.find(dir_ / "face.xml"), std::string::npos) << err;
}

// Elements beyond the first 1024-byte chunk are read too.
TEST_F(FaceFile, LongFileAcrossChunks)
{
    std::string xml = "<face>";
    for (int i = 0; i < 200; ++i) {
        // Each element is at least 23 bytes ("<e0 x=\"0\" height=\"0\"/>\n"), so 200 of them give
        // well over 3000 bytes. The assertion below makes sure the document really spans several
        // chunks.
        xml += "<e" + std::to_string(i) + " x=\"" + std::to_string(i) + "\" height=\"" +
               std::to_string(i * 2) + "\"/>\n";
    }
    xml += "</face>";
    ASSERT_GT(xml.size(), 3000u);
    ASSERT_EQ(Load(xml), 0);
    EXPECT_EQ(table_.size(), 200u);
    ExpectRect("/face/e0", 0, 0, 0, 0);
    // For element 150, x is 150 and height is 2 * 150 = 300. For element 199, height is 398.
    ExpectRect("/face/e150", 150, 0, 0, 300);
    ExpectRect("/face/e199", 199, 0, 0, 398);
}

TEST_F(FaceFile, Utf8ElementNamesAndCommentsText)
{
    // The prolog, the comment, the text and the processing instruction make no entries. Only the
    // element with a non-ASCII UTF-8 name does, keyed by its bytes as written.
    ASSERT_EQ(Load("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- look -->\n"
                   "<face>text<caf\xC3\xA9 x=\"5\">more</caf\xC3\xA9><?pi data?></face>"),
              0);
    ExpectRect("/face/caf\xC3\xA9", 5, 0, 0, 0);
    EXPECT_EQ(table_.size(), 1u);
}

TEST_F(FaceFile, MissingFileGivesMinusOne)
{
    EXPECT_EQ(table_.Load(wxString::FromUTF8((dir_ / "none.xml").c_str())), -1);
    EXPECT_EQ(table_.size(), 0u);
}

// A miss returns a non-null pointer to an all-zero record. Writing through it must not show up in
// later misses, define the key, or grow the table.
TEST_F(FaceFile, UndefinedKeyYieldsSharedZeroRecord)
{
    ASSERT_EQ(Load("<face><a x=\"1\"/></face>"), 0);
    FaceRect*& missing = table_.Get("/face/not-there");
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->x, 0);
    EXPECT_EQ(missing->y, 0);
    EXPECT_EQ(missing->width, 0);
    EXPECT_EQ(missing->height, 0);
    // A caller that writes through it does not change what the next miss sees,
    // nor does it make the key defined.
    missing->x = 99;
    EXPECT_EQ(table_.Get("/face/other")->x, 0);
    EXPECT_FALSE(table_.Has("/face/not-there"));
    EXPECT_EQ(table_.Get("/face/a")->x, 1);
    EXPECT_EQ(table_.size(), 1u);
}

// Each value is cast to unsigned char, which keeps the low byte: 300 becomes 300 - 256 = 44, -1
// becomes 255, and 255 and 128 are unchanged.
TEST_F(FaceFile, ColourTakesLowByte)
{
    ASSERT_EQ(Load("<face><c x=\"300\" y=\"255\" width=\"-1\" height=\"128\"/></face>"), 0);
    const FaceRect* c = table_.Get("/face/c");
    wxColour colour(static_cast<unsigned char>(c->x), static_cast<unsigned char>(c->y),
                    static_cast<unsigned char>(c->width), static_cast<unsigned char>(c->height));
    EXPECT_EQ(colour.Red(), 44);
    EXPECT_EQ(colour.Green(), 255);
    EXPECT_EQ(colour.Blue(), 255);
    EXPECT_EQ(colour.Alpha(), 128);
}

// LoadFaceFile fills the process-wide table and GetFaceRect reads it, giving the zero record for
// an unknown key. GetFaceTable returns the same object on each call. The test uses no fixture, so
// it makes its own directory.
TEST(FaceGlobal, LoadFaceFileFillsProcessTable)
{
    TempDir dir;
    WriteAll(dir / "face.xml",
             "<face><toolwindow height=\"64\"><logo x=\"12\" y=\"8\"/></toolwindow></face>");
    ASSERT_EQ(LoadFaceFile(wxString::FromUTF8((dir / "face.xml").c_str())), 0);
    EXPECT_EQ(GetFaceRect("/face/toolwindow")->height, 64);
    EXPECT_EQ(GetFaceRect("/face/toolwindow/logo")->x, 12);
    EXPECT_EQ(GetFaceRect("/face/toolwindow/logo")->y, 8);
    EXPECT_EQ(GetFaceRect("/face/never")->width, 0);
    EXPECT_EQ(&GetFaceTable(), &GetFaceTable());
}

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/log.h>

#include "common/image_util.h"
#include "common/paths.h"
#include "test_support.h"

namespace {

// Real images made by ImageMagick at test time.
class ImageFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // 8x4: left half red, right half blue.
        ASSERT_TRUE(RunCommand("convert -size 4x4 xc:red -size 4x4 xc:blue +append PNG24:" +
                               ShellQuote(dir_ / "halves.png")));
    }
    std::string Make(const std::string& name, const std::string& args)
    {
        std::string path = dir_ / name;
        // Arguments end in a format prefix such as "PNG24:", which the output
        // name follows directly.
        EXPECT_TRUE(RunCommand("convert " + args + ShellQuote(path))) << args;
        return path;
    }
    static void ExpectRgb(const wxImage& image, int x, int y, int r, int g, int b)
    {
        EXPECT_EQ(image.GetRed(x, y), r) << x << "," << y;
        EXPECT_EQ(image.GetGreen(x, y), g) << x << "," << y;
        EXPECT_EQ(image.GetBlue(x, y), b) << x << "," << y;
    }
    TempDir dir_;
};

}  // namespace

TEST_F(ImageFiles, CropBitmapTakesTheRectangle)
{
    wxImage source(wxString::FromUTF8((dir_ / "halves.png").c_str()));
    ASSERT_TRUE(source.IsOk());
    wxBitmap piece = CropBitmap(wxBitmap(source), 2, 1, 4, 2);
    ASSERT_TRUE(piece.IsOk());
    EXPECT_EQ(piece.GetWidth(), 4);
    EXPECT_EQ(piece.GetHeight(), 2);
    wxImage out = piece.ConvertToImage();
    for (int y = 0; y < 2; ++y) {
        ExpectRgb(out, 0, y, 255, 0, 0);
        ExpectRgb(out, 1, y, 255, 0, 0);
        ExpectRgb(out, 2, y, 0, 0, 255);
        ExpectRgb(out, 3, y, 0, 0, 255);
    }
    std::unique_ptr<wxBitmap> owned(NewCroppedBitmap(wxBitmap(source), 4, 0, 4, 4));
    ASSERT_TRUE(owned && owned->IsOk());
    wxImage right = owned->ConvertToImage();
    ExpectRgb(right, 0, 0, 0, 0, 255);
    ExpectRgb(right, 3, 3, 0, 0, 255);
}

TEST_F(ImageFiles, CropBitmapPastTheEdgeLeavesBlack)
{
    wxImage source(wxString::FromUTF8((dir_ / "halves.png").c_str()));
    wxBitmap piece = CropBitmap(wxBitmap(source), 6, 2, 4, 4);
    ASSERT_TRUE(piece.IsOk());
    wxImage out = piece.ConvertToImage();
    ExpectRgb(out, 0, 0, 0, 0, 255);
    ExpectRgb(out, 1, 1, 0, 0, 255);
    ExpectRgb(out, 2, 0, 0, 0, 0);
    ExpectRgb(out, 0, 2, 0, 0, 0);
    ExpectRgb(out, 3, 3, 0, 0, 0);
    EXPECT_FALSE(CropBitmap(wxNullBitmap, 0, 0, 2, 2).IsOk());
    EXPECT_FALSE(CropBitmap(wxBitmap(source), 0, 0, 0, 2).IsOk());
}

TEST_F(ImageFiles, CropBitmapKeepsTransparency)
{
    // Transparent 4x4 with one opaque red pixel at (2,1).
    std::string path = Make("dot.png", "-size 4x4 xc:none -fill red -draw 'point 2,1' PNG32:");
    wxImage source(wxString::FromUTF8(path.c_str()));
    ASSERT_TRUE(source.IsOk());
    ASSERT_TRUE(source.HasAlpha());
    wxImage out = CropBitmap(wxBitmap(source), 1, 1, 2, 2).ConvertToImage();
    ASSERT_TRUE(out.HasAlpha());
    EXPECT_EQ(out.GetAlpha(1, 0), 255);
    ExpectRgb(out, 1, 0, 255, 0, 0);
    EXPECT_EQ(out.GetAlpha(0, 0), 0);
    EXPECT_EQ(out.GetAlpha(1, 1), 0);
}

TEST_F(ImageFiles, MaskToAlphaMakesExactlyMaskColourTransparent)
{
    // Black 3x2 with a white pixel at (1,0) and a nearly black one at (2,1).
    std::string path = Make("mask.png", "-size 3x2 xc:black -fill white -draw 'point 1,0' "
                                        "-fill '#000001' -draw 'point 2,1' PNG24:");
    wxImage image(wxString::FromUTF8(path.c_str()));
    ASSERT_TRUE(image.IsOk());
    ASSERT_FALSE(image.HasAlpha());
    image.SetMaskColour(0, 0, 0);
    MaskToAlpha(image);
    EXPECT_FALSE(image.HasMask());
    ASSERT_TRUE(image.HasAlpha());
    const int expected[2][3] = {{0, 255, 0}, {0, 0, 255}};
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(image.GetAlpha(x, y), expected[y][x]) << x << "," << y;
    }
}

struct PixelCase {
    const char* name;
    const char* make;  // ImageMagick arguments before the output name
    int tolerance;     // lossy formats differ a little
};

class LoadImagePixelsTest : public ImageFiles, public ::testing::WithParamInterface<PixelCase> {};

TEST_P(LoadImagePixelsTest, DecodesRowsTopToBottom)
{
    const PixelCase& c = GetParam();
    // 6x4: top two rows red, bottom two rows blue.
    std::string path =
        Make(c.name, std::string("-size 6x2 xc:red -size 6x2 xc:blue -append ") + c.make);
    int width = 0, height = 0;
    unsigned char* pixels = LoadImagePixels(wxString::FromUTF8(path.c_str()), &width, &height);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(width, 6);
    EXPECT_EQ(height, 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 6; ++x) {
            const unsigned char* p = pixels + (y * 6 + x) * 3;
            const int want_r = y < 2 ? 255 : 0;
            const int want_b = y < 2 ? 0 : 255;
            EXPECT_NEAR(p[0], want_r, c.tolerance) << c.name << " " << x << "," << y;
            EXPECT_NEAR(p[1], 0, c.tolerance) << c.name << " " << x << "," << y;
            EXPECT_NEAR(p[2], want_b, c.tolerance) << c.name << " " << x << "," << y;
        }
    }
    std::free(pixels);
}

INSTANTIATE_TEST_SUITE_P(Formats, LoadImagePixelsTest,
                         ::testing::Values(PixelCase{"p.png", "PNG24:", 0},
                                           PixelCase{"p.bmp", "BMP3:", 0},
                                           PixelCase{"p.gif", "GIF:", 0},
                                           PixelCase{"p.jpg", "-quality 95 JPEG:", 40}),
                         [](const ::testing::TestParamInfo<PixelCase>& info) {
                             std::string n = info.param.name;
                             return n.substr(n.find('.') + 1);
                         });

TEST_F(ImageFiles, LoadImagePixelsRefusesNonImagesQuietly)
{
    WriteAll(dir_ / "text.jpg", "this is no image at all");
    std::string png = ReadAll(dir_ / "halves.png");
    WriteAll(dir_ / "cut.png", png.substr(0, png.size() / 2));
    CapturingLog log;
    int width = -1, height = -1;
    EXPECT_EQ(LoadImagePixels(wxString::FromUTF8((dir_ / "text.jpg").c_str()), &width, &height),
              nullptr);
    EXPECT_EQ(LoadImagePixels(wxString::FromUTF8((dir_ / "cut.png").c_str()), &width, &height),
              nullptr);
    EXPECT_EQ(LoadImagePixels(wxString::FromUTF8((dir_ / "missing.png").c_str()), &width, &height),
              nullptr);
    EXPECT_EQ(width, -1);
    EXPECT_EQ(height, -1);
    EXPECT_TRUE(log.messages.empty()) << log.messages.front();
}

// The install the theme functions see: <base>/bin/revenna beside
// <base>/Themes/default.zip, the archive made with zip.
class ThemeArchive : public ImageFiles {
protected:
    void SetUp() override
    {
        ImageFiles::SetUp();
        ASSERT_TRUE(RunCommand("mkdir -p " + ShellQuote(dir_ / "src/image/base") + " " +
                               ShellQuote(dir_ / "Themes") + " " + ShellQuote(dir_ / "bin")));
        ASSERT_TRUE(RunCommand("cp " + ShellQuote(dir_ / "halves.png") + " " +
                               ShellQuote(dir_ / "src/image/base/bg.png")));
        WriteAll(dir_ / "src/image/base/broken.png", "not a png");
        ASSERT_TRUE(RunCommand("cd " + ShellQuote(dir_ / "src") + " && zip -q -r " +
                               ShellQuote(dir_ / "Themes/default.zip") + " image"));
        SetProgramPath(wxString::FromUTF8((dir_ / "bin/revenna").c_str()));
    }
    void TearDown() override { SetProgramPath(wxString()); }
};

TEST_F(ThemeArchive, LoadsNamedImage)
{
    std::unique_ptr<wxBitmap> bitmap(LoadThemeBitmap("image/base/bg.png"));
    ASSERT_TRUE(bitmap);
    ASSERT_TRUE(bitmap->IsOk());
    EXPECT_EQ(bitmap->GetWidth(), 8);
    EXPECT_EQ(bitmap->GetHeight(), 4);
    wxImage image = bitmap->ConvertToImage();
    ExpectRgb(image, 0, 0, 255, 0, 0);
    ExpectRgb(image, 7, 3, 0, 0, 255);

    wxBitmap copy = GetThemeBitmap("image/base/bg.png");
    ASSERT_TRUE(copy.IsOk());
    EXPECT_EQ(copy.GetWidth(), 8);
}

TEST_F(ThemeArchive, MissingOrBrokenEntryFailsWithoutLogMessage)
{
    // The capture does see what a decoder reports when nothing silences it.
    {
        CapturingLog check;
        wxImage direct;
        direct.LoadFile(wxString::FromUTF8((dir_ / "src/image/base/broken.png").c_str()),
                        wxBITMAP_TYPE_PNG);
        ASSERT_FALSE(check.messages.empty());
    }
    CapturingLog log;
    EXPECT_EQ(LoadThemeBitmap("image/base/none.png"), nullptr);
    EXPECT_EQ(LoadThemeBitmap("image/base/broken.png"), nullptr);
    EXPECT_FALSE(GetThemeBitmap("image/base/none.png").IsOk());
    EXPECT_FALSE(GetThemeBitmap("image/base/broken.png").IsOk());
    EXPECT_TRUE(log.messages.empty()) << log.messages.front();
}

TEST_F(ThemeArchive, MissingArchiveFails)
{
    SetProgramPath(wxString::FromUTF8((dir_ / "elsewhere/bin/revenna").c_str()));
    CapturingLog log;
    EXPECT_EQ(LoadThemeBitmap("image/base/bg.png"), nullptr);
    EXPECT_FALSE(GetThemeBitmap("image/base/bg.png").IsOk());
    EXPECT_TRUE(log.messages.empty()) << log.messages.front();
}

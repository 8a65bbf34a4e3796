#include "common/image_util.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include <wx/filename.h>
#include <wx/filesys.h>
#include <wx/fs_arc.h>
#include <wx/log.h>

#include "common/paths.h"

namespace {

// Decodes the entry "name" of a zip archive as PNG; an invalid bitmap when
// the archive or the entry cannot be opened or decoded.
wxBitmap DecodeArchivePng(const wxString& archive_path, const wxString& name)
{
    wxLogNull no_log;
    RegisterArchiveHandler();
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
    wxString location = wxFileSystem::FileNameToURL(wxFileName(archive_path)) + wxS("#zip:") + name;
    wxFileSystem fs;
    std::unique_ptr<wxFSFile> file(fs.OpenFile(location, wxFS_READ));
    if (!file || file->GetStream() == nullptr) return wxBitmap();
    wxImage image(*file->GetStream(), wxBITMAP_TYPE_PNG);
    if (!image.IsOk()) return wxBitmap();
    return wxBitmap(image);
}

}  // namespace

void RegisterArchiveHandler()
{
    static bool registered = false;
    if (registered) return;
    registered = true;
    wxFileSystem::AddHandler(new wxArchiveFSHandler);
}

wxBitmap* LoadArchiveBitmap(const wxString& archive_path, const wxString& name)
{
    wxBitmap bitmap = DecodeArchivePng(archive_path, name);
    if (!bitmap.IsOk()) return nullptr;
    return new wxBitmap(bitmap);
}

wxBitmap* LoadThemeBitmap(const wxString& name)
{
    return LoadArchiveBitmap(GetThemeArchivePath(), name);
}

wxBitmap GetThemeBitmap(const wxString& name)
{
    wxBitmap bitmap = DecodeArchivePng(GetThemeArchivePath(), name);
    return bitmap.IsOk() ? bitmap : wxNullBitmap;
}

// The piece is cut out of the source's image data rather than blitted
// between memory DCs: the result is the same rectangle of pixels, it keeps
// the source's mask colour and alpha, and it needs no display connection.
// Parts of the rectangle outside the source are opaque black.
wxBitmap CropBitmap(const wxBitmap& source, int x, int y, int width, int height)
{
    if (!source.IsOk() || width <= 0 || height <= 0) return wxNullBitmap;
    const wxImage image = source.ConvertToImage();
    if (!image.IsOk()) return wxNullBitmap;
    wxImage piece(width, height, true);
    if (image.HasAlpha()) piece.InitAlpha();  // all opaque
    if (image.HasMask()) {
        piece.SetMaskColour(image.GetMaskRed(), image.GetMaskGreen(), image.GetMaskBlue());
    }
    const wxRect inside =
        wxRect(x, y, width, height).Intersect(wxRect(0, 0, image.GetWidth(), image.GetHeight()));
    if (!inside.IsEmpty()) {
        const unsigned char* src_rgb = image.GetData();
        const unsigned char* src_alpha = image.GetAlpha();
        unsigned char* dst_rgb = piece.GetData();
        unsigned char* dst_alpha = piece.GetAlpha();
        const size_t src_w = static_cast<size_t>(image.GetWidth());
        const size_t dst_w = static_cast<size_t>(width);
        for (int row = inside.y; row < inside.y + inside.height; ++row) {
            const size_t src_at = static_cast<size_t>(row) * src_w + static_cast<size_t>(inside.x);
            const size_t dst_at =
                static_cast<size_t>(row - y) * dst_w + static_cast<size_t>(inside.x - x);
            std::memcpy(dst_rgb + dst_at * 3, src_rgb + src_at * 3,
                        static_cast<size_t>(inside.width) * 3);
            if (src_alpha != nullptr && dst_alpha != nullptr) {
                std::memcpy(dst_alpha + dst_at, src_alpha + src_at,
                            static_cast<size_t>(inside.width));
            }
        }
    }
    return wxBitmap(piece);
}

wxBitmap* NewCroppedBitmap(const wxBitmap& source, int x, int y, int width, int height)
{
    return new wxBitmap(CropBitmap(source, x, y, width, height));
}

void MaskToAlpha(wxImage& image)
{
    wxASSERT_MSG(image.HasMask(), "image.HasMask()");
    wxASSERT_MSG(!image.HasAlpha(), "!image.HasAlpha()");
    if (!image.HasMask() || image.HasAlpha()) return;
    const unsigned char mask_r = image.GetMaskRed();
    const unsigned char mask_g = image.GetMaskGreen();
    const unsigned char mask_b = image.GetMaskBlue();
    image.InitAlpha();
    // InitAlpha already derives alpha from the mask; set it again here so the
    // rule (exact colour match -> 0, else 255) does not depend on that.
    const unsigned char* rgb = image.GetData();
    unsigned char* alpha = image.GetAlpha();
    const size_t count = static_cast<size_t>(image.GetWidth()) * image.GetHeight();
    for (size_t i = 0; i < count; ++i) {
        const unsigned char* p = rgb + i * 3;
        alpha[i] = (p[0] == mask_r && p[1] == mask_g && p[2] == mask_b) ? 0 : 255;
    }
    image.SetMask(false);
}

unsigned char* LoadImagePixels(const wxString& path, int* width, int* height)
{
    wxLogNull no_log;
    wxImage image;
    if (!image.LoadFile(path, wxBITMAP_TYPE_ANY) || !image.IsOk()) return nullptr;
    const int w = image.GetWidth();
    const int h = image.GetHeight();
    if (w <= 0 || h <= 0) return nullptr;
    const size_t size = static_cast<size_t>(w) * static_cast<size_t>(h) * 3;
    unsigned char* pixels = static_cast<unsigned char*>(std::malloc(size));
    if (pixels == nullptr) return nullptr;
    std::memcpy(pixels, image.GetData(), size);
    if (width != nullptr) *width = w;
    if (height != nullptr) *height = h;
    return pixels;
}

#include "common/image_util.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include <wx/dcmemory.h>
#include <wx/filename.h>
#include <wx/filesys.h>
#include <wx/fs_arc.h>
#include <wx/log.h>

#include "common/paths.h"

namespace {

// Decodes the entry "name" of a zip archive as PNG; an invalid bitmap when
// the archive or the entry cannot be opened or decoded.
wxBitmap DecodeArchivePng(const wxString& archive_path, const wxString& name) {
  wxLogNull no_log;
  RegisterArchiveHandler();
  if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
  wxString location =
      wxFileSystem::FileNameToURL(wxFileName(archive_path)) + wxS("#zip:") + name;
  wxFileSystem fs;
  std::unique_ptr<wxFSFile> file(fs.OpenFile(location, wxFS_READ));
  if (!file || file->GetStream() == nullptr) return wxBitmap();
  wxImage image(*file->GetStream(), wxBITMAP_TYPE_PNG);
  if (!image.IsOk()) return wxBitmap();
  return wxBitmap(image);
}

}  // namespace

void RegisterArchiveHandler() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  wxFileSystem::AddHandler(new wxArchiveFSHandler);
}

wxBitmap* LoadArchiveBitmap(const wxString& archive_path, const wxString& name) {
  wxBitmap bitmap = DecodeArchivePng(archive_path, name);
  if (!bitmap.IsOk()) return nullptr;
  return new wxBitmap(bitmap);
}

wxBitmap* LoadThemeBitmap(const wxString& name) {
  return LoadArchiveBitmap(GetThemeArchivePath(), name);
}

wxBitmap GetThemeBitmap(const wxString& name) {
  wxBitmap bitmap = DecodeArchivePng(GetThemeArchivePath(), name);
  return bitmap.IsOk() ? bitmap : wxNullBitmap;
}

wxBitmap CropBitmap(const wxBitmap& source, int x, int y, int width, int height) {
  wxBitmap result(width, height);
  wxMemoryDC dest_dc;
  dest_dc.SelectObject(result);
  wxMemoryDC source_dc;
  source_dc.SelectObjectAsSource(source);
  dest_dc.Blit(0, 0, width, height, &source_dc, x, y, wxCOPY, true);
  source_dc.SelectObject(wxNullBitmap);
  dest_dc.SelectObject(wxNullBitmap);
  return result;
}

wxBitmap* NewCroppedBitmap(const wxBitmap& source, int x, int y, int width, int height) {
  return new wxBitmap(CropBitmap(source, x, y, width, height));
}

void MaskToAlpha(wxImage& image) {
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

unsigned char* LoadImagePixels(const wxString& path, int* width, int* height) {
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

// Theme images out of the theme archive, bitmap crops, mask-to-alpha and the
// decoding of image files into raw pixels for the preview.
#pragma once

#include <wx/bitmap.h>
#include <wx/image.h>
#include <wx/string.h>

// Registers the zip archive file system handler once per process, so that
// "#zip:" locations can be opened. Safe to call more than once.
void RegisterArchiveHandler();

// Loads the PNG image "name" (such as "image/base/bg.png") out of the theme
// archive (GetThemeArchivePath). Logging is suppressed meanwhile.
// LoadThemeBitmap: a new bitmap the caller owns, or null.
wxBitmap* LoadThemeBitmap(const wxString& name);
// GetThemeBitmap: the bitmap by value, or wxNullBitmap.
wxBitmap GetThemeBitmap(const wxString& name);
// The same out of a given archive file.
wxBitmap* LoadArchiveBitmap(const wxString& archive_path, const wxString& name);

// A new width x height bitmap holding the rectangle at (x, y) of the source,
// copied with the source's mask applied.
wxBitmap CropBitmap(const wxBitmap& source, int x, int y, int width, int height);
// The same as a newly allocated bitmap owned by the caller.
wxBitmap* NewCroppedBitmap(const wxBitmap& source, int x, int y, int width, int height);

// Turns the mask colour into an alpha channel: alpha 0 where red, green and
// blue equal the mask colour exactly, 255 elsewhere; the mask is removed.
// The image must have a mask and no alpha channel.
void MaskToAlpha(wxImage& image);

// Decodes an image file of any supported type. Returns a malloc'ed RGB
// buffer (3 bytes a pixel, rows top to bottom without gaps) that the caller
// frees with free(), and its width and height; null when the file is no
// decodable image. Logging is suppressed meanwhile.
unsigned char* LoadImagePixels(const wxString& path, int* width, int* height);

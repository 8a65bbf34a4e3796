// The extraction rules, one family per file of src/formats; the kinds
// name them, and the tests call them directly.
#ifndef REVENNA_FORMATS_RULES_H
#define REVENNA_FORMATS_RULES_H

#include "engine/rule_api.h"

// Images: JPEG, GIF, PNG, BMP.
uint64_t rule_jpeg(search_state*, search_spec*, const rule_call&);
uint64_t rule_gif(search_state*, search_spec*, const rule_call&);
uint64_t rule_png(search_state*, search_spec*, const rule_call&);
uint64_t rule_bmp(search_state*, search_spec*, const rule_call&);
// Media: RIFF, ASF, QuickTime, MPEG program streams.
uint64_t rule_riff(search_state*, search_spec*, const rule_call&);
uint64_t rule_asf(search_state*, search_spec*, const rule_call&);
uint64_t rule_quicktime(search_state*, search_spec*, const rule_call&);
uint64_t rule_mpeg(search_state*, search_spec*, const rule_call&);
// Documents: PDF, compound documents, HTML, source text.
uint64_t rule_pdf(search_state*, search_spec*, const rule_call&);
uint64_t rule_compound(search_state*, search_spec*, const rule_call&);
uint64_t rule_html(search_state*, search_spec*, const rule_call&);
uint64_t rule_source_text(search_state*, search_spec*, const rule_call&);
// Archives and programs: ZIP, RAR, PE executables.
uint64_t rule_zip(search_state*, search_spec*, const rule_call&);
uint64_t rule_rar(search_state*, search_spec*, const rule_call&);
uint64_t rule_exe(search_state*, search_spec*, const rule_call&);
// ISO base media (MP4, QuickTime led by ftyp, 3GPP, HEIF, AVIF, CR3).
uint64_t rule_isobmff(search_state*, search_spec*, const rule_call&);
// WebP (RIFF "WEBP").
uint64_t rule_webp(search_state*, search_spec*, const rule_call&);
// Matroska and WebM.
uint64_t rule_matroska(search_state*, search_spec*, const rule_call&);
// Audio: MP3, FLAC, Ogg.
uint64_t rule_mp3(search_state*, search_spec*, const rule_call&);
uint64_t rule_flac(search_state*, search_spec*, const rule_call&);
uint64_t rule_ogg(search_state*, search_spec*, const rule_call&);
// TIFF and the camera raw formats built on it.
uint64_t rule_tiff(search_state*, search_spec*, const rule_call&);
// Databases: SQLite.
uint64_t rule_sqlite(search_state*, search_spec*, const rule_call&);
// Compressed files: 7z, gzip, xz, bzip2.
uint64_t rule_7z(search_state*, search_spec*, const rule_call&);
uint64_t rule_gzip(search_state*, search_spec*, const rule_call&);
uint64_t rule_xz(search_state*, search_spec*, const rule_call&);
uint64_t rule_bzip2(search_state*, search_spec*, const rule_call&);
// ELF programs, libraries and objects.
uint64_t rule_elf(search_state*, search_spec*, const rule_call&);
// JPEG XL, bare or in its container (formats/jpeg_xl.cpp).
uint64_t rule_jpeg_xl(search_state*, search_spec*, const rule_call&);

#endif

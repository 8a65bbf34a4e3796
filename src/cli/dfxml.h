// The run's report in DFXML, the XML convention of forensic carving tools.
#ifndef REVENNA_CLI_DFXML_H
#define REVENNA_CLI_DFXML_H

#include <cstdint>
#include <string>
#include <vector>

#include "media/source.h"

struct ReportEntry {
    std::string filename;  // relative to the output folder, or the found name
    uint64_t size = 0;
    uint64_t offset = 0;               // absolute offset in the source
    std::string sha256;                // empty when the file was not recovered
    bool damaged = false;              // it overlaps bytes that could not be read
    std::string original_path;         // the file system's path for it; empty when unnamed
    std::string mtime, crtime, atime;  // ISO 8601 UTC from the file system; empty when unknown
    bool deleted = false;              // the file system's entry is deleted
    uint64_t original_size = 0;        // the entry's size when it differs from the carved size
    std::string integrity;             // "intact", "damaged", "unchecked"; empty when not checked
    std::string assembly;              // how it was put together (rvn_assembly_name)
    std::vector<rvn_piece> pieces;     // where its bytes lie; empty: [offset, offset + size)
};

// Bytes of the source that could not be read: [offset, offset + len).
struct UnreadableRun {
    uint64_t offset = 0;
    uint64_t len = 0;
};

// A hash of the media that its container stores, and what the scan made of it.
struct ReportHash {
    std::string type;      // "md5" or "sha1"
    std::string stored;    // hex, as the container holds it
    std::string computed;  // hex of the bytes read; empty when not checked
    std::string check;     // "matched", "mismatched" or "not checked"
};

struct ReportRun {
    std::string source;
    std::string container;    // the source's container format ("raw", "EWF", "VHD", ...)
    uint64_t media_size = 0;  // bytes of media the source holds
    std::vector<ReportHash> hashes;
    std::string command_line;
    std::string start_time;  // ISO 8601
    double seconds = 0;
    std::string
        stopped_by;  // the signal that stopped the run ("SIGINT"); empty when it ran to its end
    std::vector<ReportEntry> files;
    std::vector<UnreadableRun> unreadable;  // in order
};

// `text` as XML character data or an attribute value: markup characters as
// entities, what a terminal acts on (tabs and line breaks too) as character
// references, and each byte that is not UTF-8 and each character XML 1.0
// forbids (C0 controls, U+FFFE, U+FFFF) as U+FFFD.
std::string xml_escape(const std::string& text);
// Writes the report; false when the file cannot be written whole.
bool write_dfxml(const std::string& path, const ReportRun& run);

#endif

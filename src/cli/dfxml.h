// The run's report in DFXML, the XML convention of forensic carving tools.
#ifndef REVENNA_CLI_DFXML_H
#define REVENNA_CLI_DFXML_H

#include <cstdint>
#include <string>
#include <vector>

struct ReportEntry {
    std::string filename;     // relative to the output folder, or the found name
    uint64_t size = 0;
    uint64_t offset = 0;      // absolute offset in the source
    std::string sha256;       // empty when the file was not recovered
    std::string original_path;  // the file system's path for it; empty when unnamed
    std::string mtime, crtime, atime;  // ISO 8601 UTC from the file system; empty when unknown
    bool deleted = false;       // the file system's entry is deleted
    uint64_t original_size = 0; // the entry's size when it differs from the carved size
    std::string integrity;      // "intact", "damaged", "unchecked"; empty when not checked
};

struct ReportRun {
    std::string source;
    std::string command_line;
    std::string start_time;   // ISO 8601
    double seconds = 0;
    std::vector<ReportEntry> files;
};

std::string xml_escape(const std::string& text);
// Writes the report; false when the file cannot be written whole.
bool write_dfxml(const std::string& path, const ReportRun& run);

#endif

// The --list lines of found files: tab-separated text, or one JSON object
// per line with --json.
#ifndef REVENNA_CLI_FOUND_LIST_H
#define REVENNA_CLI_FOUND_LIST_H

#include <cstdint>
#include <optional>
#include <string>

// What the list says of one found file; the optional fields are unknown when
// empty ("-" in the text, null in JSON).
struct ListRow {
    std::string type;                          // the type's folder name ("jpg", "mp4", ...)
    std::string name;                          // the found name, "<sector>.<ext>"
    uint64_t offset = 0;                       // absolute byte offset in the source
    uint64_t size = 0;                         // carved size
    bool damaged = false;                      // it overlaps bytes that could not be read
    std::optional<std::string> original_path;  // the file system's path, bytes as stored
    std::optional<std::string> mtime;          // ISO 8601 UTC
    std::optional<std::string> state;          // "allocated" or "deleted"
    std::optional<uint64_t> entry_size;        // the entry's size where it differs from size
    std::optional<std::string> integrity;      // "intact", "damaged", "unchecked"
    std::string assembly = "contiguous";       // how it was put together (rvn_assembly_name)
};

// One tab-separated line, without its line end. The path from the medium is
// shown as terminal_text shows it: its tabs and line breaks cannot split the
// row.
std::string list_text_line(const ListRow& row);

// One JSON object, without its line end.
std::string list_json_line(const ListRow& row);

// `text` as a JSON string with its quotes. Well-formed UTF-8 passes through,
// but for what a terminal acts on (acts_on_terminal), which is escaped as
// \uXXXX; each byte that is not part of a well-formed UTF-8 sequence (a name
// from the medium in some other character set) becomes U+FFFD.
std::string json_string(const std::string& text);

#endif

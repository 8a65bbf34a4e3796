#include "cli/found_list.h"

#include <cstdio>

namespace {

// A path from the medium in one tab-separated field: tabs and line breaks
// (and other control bytes) would break the row.
std::string list_field(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        if ((unsigned char)c < 0x20 || c == 0x7F) c = '?';
    return out;
}

// Bytes in the well-formed UTF-8 sequence at text[at], or 0 when there is
// none there: no overlong forms, no surrogates, nothing past U+10FFFF.
size_t utf8_sequence(const std::string& text, size_t at)
{
    const unsigned char lead = (unsigned char)text[at];
    if (lead < 0x80) return 1;
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        const unsigned char b = (unsigned char)text[at + k];
        if (k == 1 ? (b < low || b > high) : (b < 0x80 || b > 0xBF)) return 0;
    }
    return length;
}

std::string json_value(const std::optional<std::string>& text)
{
    return text ? json_string(*text) : "null";
}

}  // namespace

std::string json_string(const std::string& text)
{
    std::string out = "\"";
    for (size_t at = 0; at < text.size();) {
        const unsigned char c = (unsigned char)text[at];
        const size_t length = utf8_sequence(text, at);
        if (length == 0) {
            out += "\\ufffd";
            ++at;
            continue;
        }
        if (length > 1) {
            out.append(text, at, length);
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7F) {
            // DEL is legal in JSON but would reach a terminal raw.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += (char)c;
        }
        at += length;
    }
    return out + "\"";
}

std::string list_text_line(const ListRow& row)
{
    return row.type + "\t" + row.name + "\t" + std::to_string(row.offset) + "\t" +
           std::to_string(row.size) + "\t" + (row.damaged ? "damaged" : "ok") + "\t" +
           (row.original_path ? list_field(*row.original_path) : "-") + "\t" +
           row.mtime.value_or("-") + "\t" + row.state.value_or("-") + "\t" +
           (row.entry_size ? std::to_string(*row.entry_size) : "-") + "\t" +
           row.integrity.value_or("-");
}

std::string list_json_line(const ListRow& row)
{
    return "{\"type\":" + json_string(row.type) + ",\"name\":" + json_string(row.name) +
           ",\"offset\":" + std::to_string(row.offset) + ",\"size\":" + std::to_string(row.size) +
           ",\"status\":" + (row.damaged ? "\"damaged\"" : "\"ok\"") +
           ",\"original_path\":" + json_value(row.original_path) +
           ",\"mtime\":" + json_value(row.mtime) + ",\"state\":" + json_value(row.state) +
           ",\"entry_size\":" + (row.entry_size ? std::to_string(*row.entry_size) : "null") +
           ",\"integrity\":" + json_value(row.integrity) + "}";
}

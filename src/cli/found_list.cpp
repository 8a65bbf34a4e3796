/*
 * Formats one found file as a list line, either as tab-separated text or as one JSON object. Both
 * formatters read a ListRow and write its fields in the same order. json_string turns any bytes
 * into a valid JSON string literal, and the JSON formatter uses it for every text field.
 */
#include "cli/found_list.h"

#include <cstdio>

#include "cli/card_text.h"

namespace {

// An empty optional becomes the bare JSON literal null; a present value becomes a quoted, escaped
// string.
std::string json_value(const std::optional<std::string>& text)
{
    return text ? json_string(*text) : "null";
}

}  // namespace

std::string json_string(const std::string& text)
{
    std::string out = "\"";
    // Each step consumes u.length bytes, and each unit is escaped or copied exactly once.
    for (size_t at = 0; at < text.size();) {
        const TextUnit u = text_unit_at(text, at);
        if (!u.utf8) {
            out += "\\ufffd";
        } else if (u.code == '"' || u.code == '\\') {
            out += '\\';
            out += (char)u.code;
        } else if (u.code == '\n') {
            out += "\\n";
        } else if (u.code == '\t') {
            out += "\\t";
        } else if (u.code == '\r') {
            out += "\\r";
        } else if (acts_on_terminal(u.code)) {
            // DEL, C1 controls and bidirectional overrides are legal in JSON,
            // but would reach a terminal that shows the list raw.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", (unsigned)u.code);
            out += escape;
        } else {
            // Copies the unit's original bytes, so well-formed multibyte UTF-8 passes through
            // unchanged.
            out.append(text, at, u.length);
        }
        at += u.length;
    }
    return out + "\"";
}

std::string list_text_line(const ListRow& row)
{
    // The columns follow ListRow's field order. Only original_path passes through terminal_text,
    // and each absent optional becomes "-".
    return row.type + "\t" + row.name + "\t" + std::to_string(row.offset) + "\t" +
           std::to_string(row.size) + "\t" + (row.damaged ? "damaged" : "ok") + "\t" +
           (row.original_path ? terminal_text(*row.original_path) : "-") + "\t" +
           row.mtime.value_or("-") + "\t" + row.state.value_or("-") + "\t" +
           (row.entry_size ? std::to_string(*row.entry_size) : "-") + "\t" +
           row.integrity.value_or("-") + "\t" + row.assembly;
}

std::string list_json_line(const ListRow& row)
{
    // Numbers are written unquoted, and each absent optional becomes null, so a reader sees a
    // fixed set of keys in every line.
    return "{\"type\":" + json_string(row.type) + ",\"name\":" + json_string(row.name) +
           ",\"offset\":" + std::to_string(row.offset) + ",\"size\":" + std::to_string(row.size) +
           ",\"status\":" + (row.damaged ? "\"damaged\"" : "\"ok\"") +
           ",\"original_path\":" + json_value(row.original_path) +
           ",\"mtime\":" + json_value(row.mtime) + ",\"state\":" + json_value(row.state) +
           ",\"entry_size\":" + (row.entry_size ? std::to_string(*row.entry_size) : "null") +
           ",\"integrity\":" + json_value(row.integrity) +
           ",\"assembly\":" + json_string(row.assembly) + "}";
}

#include "cli/dfxml.h"

#include <cinttypes>
#include <cstdio>

#include "cli/card_text.h"

std::string xml_escape(const std::string& text)
{
    std::string out;
    for (size_t at = 0; at < text.size();) {
        const TextUnit u = text_unit_at(text, at);
        char reference[12];
        if (!u.utf8 || !xml_char(u.code)) {
            // A document holding either is not XML at all: U+FFFD, as the
            // JSON listing shows a byte that is not UTF-8.
            out += "\xEF\xBF\xBD";
        } else if (u.code == '&') {
            out += "&amp;";
        } else if (u.code == '<') {
            out += "&lt;";
        } else if (u.code == '>') {
            out += "&gt;";
        } else if (u.code == '"') {
            out += "&quot;";
        } else if (u.code == '\'') {
            out += "&apos;";
        } else if (acts_on_terminal(u.code)) {
            // Allowed, but kept off a terminal that shows the report; a CR
            // written raw would also be read back as a line feed.
            std::snprintf(reference, sizeof reference, "&#x%X;", (unsigned)u.code);
            out += reference;
        } else {
            out.append(text, at, u.length);
        }
        at += u.length;
    }
    return out;
}

bool write_dfxml(const std::string& path, const ReportRun& run)
{
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    std::fprintf(f, "<?xml version='1.0' encoding='UTF-8'?>\n");
    std::fprintf(f, "<dfxml version='1.0'>\n");
    std::fprintf(f, "  <creator version='1.0'>\n");
    std::fprintf(f, "    <program>revenna-carve</program>\n");
    std::fprintf(f, "    <version>%s</version>\n", REVENNA_VERSION);
    std::fprintf(f, "    <execution_environment>\n");
    std::fprintf(f, "      <command_line>%s</command_line>\n",
                 xml_escape(run.command_line).c_str());
    std::fprintf(f, "      <start_time>%s</start_time>\n", xml_escape(run.start_time).c_str());
    std::fprintf(f, "    </execution_environment>\n");
    std::fprintf(f, "  </creator>\n");
    std::fprintf(f, "  <source>\n    <image_filename>%s</image_filename>\n",
                 xml_escape(run.source).c_str());
    if (!run.container.empty())
        std::fprintf(f, "    <container_format>%s</container_format>\n",
                     xml_escape(run.container).c_str());
    std::fprintf(f, "    <media_size>%" PRIu64 "</media_size>\n", run.media_size);
    // A stored hash, whether the bytes read matched it, and what they hashed to.
    for (const ReportHash& h : run.hashes) {
        std::fprintf(f, "    <hashdigest type='%s' origin='container'>%s</hashdigest>\n",
                     xml_escape(h.type).c_str(), xml_escape(h.stored).c_str());
        std::fprintf(f, "    <hash_check type='%s'>%s</hash_check>\n", xml_escape(h.type).c_str(),
                     xml_escape(h.check).c_str());
        if (!h.computed.empty())
            std::fprintf(f, "    <hashdigest type='%s' origin='data read'>%s</hashdigest>\n",
                         xml_escape(h.type).c_str(), xml_escape(h.computed).c_str());
    }
    std::fprintf(f, "  </source>\n");
    // The source's bytes that could not be read (and were searched as zeros).
    if (!run.unreadable.empty()) {
        std::fprintf(f, "  <unreadable_byte_runs>\n");
        for (const UnreadableRun& u : run.unreadable)
            std::fprintf(f, "    <byte_run img_offset='%" PRIu64 "' len='%" PRIu64 "'/>\n",
                         u.offset, u.len);
        std::fprintf(f, "  </unreadable_byte_runs>\n");
    }
    for (const ReportEntry& e : run.files) {
        std::fprintf(f, "  <fileobject%s", e.damaged ? " damaged='1'" : "");
        if (!e.integrity.empty())
            std::fprintf(f, " integrity='%s'", xml_escape(e.integrity).c_str());
        std::fprintf(f, ">\n");
        // A file the file system still names carries its original path.
        const std::string& name = e.original_path.empty() ? e.filename : e.original_path;
        std::fprintf(f, "    <filename>%s</filename>\n", xml_escape(name).c_str());
        std::fprintf(f, "    <filesize>%" PRIu64 "</filesize>\n", e.size);
        // How a file not read as one run was put together.
        if (!e.assembly.empty() && e.assembly != "contiguous")
            std::fprintf(f, "    <assembly>%s</assembly>\n", xml_escape(e.assembly).c_str());
        if (!e.original_path.empty()) {
            std::fprintf(f, e.deleted ? "    <unalloc>1</unalloc>\n" : "    <alloc>1</alloc>\n");
            if (e.original_size)
                std::fprintf(f, "    <original_filesize>%" PRIu64 "</original_filesize>\n",
                             e.original_size);
            if (!e.mtime.empty()) std::fprintf(f, "    <mtime>%s</mtime>\n", e.mtime.c_str());
            if (!e.crtime.empty()) std::fprintf(f, "    <crtime>%s</crtime>\n", e.crtime.c_str());
            if (!e.atime.empty()) std::fprintf(f, "    <atime>%s</atime>\n", e.atime.c_str());
            if (!e.sha256.empty())
                std::fprintf(f, "    <recovered_as>%s</recovered_as>\n",
                             xml_escape(e.filename).c_str());
        }
        if (e.pieces.empty()) {
            std::fprintf(f,
                         "    <byte_runs>\n      <byte_run offset='0' img_offset='%" PRIu64
                         "' len='%" PRIu64 "'/>\n    </byte_runs>\n",
                         e.offset, e.size);
        } else {
            // One run per piece, in the file's order: where in the file it
            // goes and where on the medium it lies.
            std::fprintf(f, "    <byte_runs>\n");
            uint64_t at = 0;
            for (const rvn_piece& p : e.pieces) {
                if (at >= e.size) break;
                const uint64_t len = p.length < e.size - at ? p.length : e.size - at;
                std::fprintf(f,
                             "      <byte_run offset='%" PRIu64 "' file_offset='%" PRIu64
                             "' img_offset='%" PRIu64 "' len='%" PRIu64 "'/>\n",
                             at, at, p.offset, len);
                at += len;
            }
            std::fprintf(f, "    </byte_runs>\n");
        }
        if (!e.sha256.empty())
            std::fprintf(f, "    <hashdigest type='sha256'>%s</hashdigest>\n", e.sha256.c_str());
        std::fprintf(f, "  </fileobject>\n");
    }
    std::fprintf(f, "  <runstats>\n    <clocktime>%.3f</clocktime>\n", run.seconds);
    // A stopped run lists only what it found before the signal came.
    if (!run.stopped_by.empty())
        std::fprintf(f, "    <stopped_by>%s</stopped_by>\n", xml_escape(run.stopped_by).c_str());
    std::fprintf(f, "  </runstats>\n");
    std::fprintf(f, "</dfxml>\n");
    bool ok = !std::ferror(f);
    if (std::fclose(f) != 0) ok = false;
    return ok;
}

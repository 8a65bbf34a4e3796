#include "theme/face.h"

#include <expat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/file_util.h"

namespace {

// One open element while reading: its full path and the element around it.
struct PathEntry {
    PathEntry* parent;
    wxString path;
};

struct ReadState {
    PathEntry* top;
    FaceTable* table;
};

// Face values read like atoi: leading blanks, an optional sign, decimal
// digits; anything else is 0. Values beyond 32 bits are held at the limit.
int32_t ParseFaceValue(const char* text)
{
    errno = 0;
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (end == text) return 0;
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

void XMLCALL StartElement(void* user_data, const XML_Char* name, const XML_Char** attributes)
{
    ReadState* state = static_cast<ReadState*>(user_data);
    PathEntry* entry = new PathEntry;
    entry->parent = state->top;
    entry->path =
        (state->top ? state->top->path : wxString()) + wxS("/") + wxString::FromUTF8(name);
    state->top = entry;

    if (attributes == nullptr || attributes[0] == nullptr) return;
    FaceRect rect = {0, 0, 0, 0};
    for (int i = 0; attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2) {
        const char* key = attributes[i];
        int32_t value = ParseFaceValue(attributes[i + 1]);
        if (std::strcmp(key, "x") == 0) {
            rect.x = value;
        } else if (std::strcmp(key, "y") == 0) {
            rect.y = value;
        } else if (std::strcmp(key, "width") == 0) {
            rect.width = value;
        } else {
            rect.height = value;  // height, or any other name
        }
    }
    state->table->Put(entry->path, rect);
}

void XMLCALL EndElement(void* user_data, const XML_Char* /*name*/)
{
    ReadState* state = static_cast<ReadState*>(user_data);
    PathEntry* entry = state->top;
    if (entry == nullptr) return;
    state->top = entry->parent;
    delete entry;
}

}  // namespace

FaceTable::FaceTable() : missing_{0, 0, 0, 0}, missing_ptr_(&missing_) {}

FaceTable::~FaceTable()
{
    for (auto& item : table_) delete item.second;
}

void FaceTable::Put(const wxString& path, const FaceRect& rect)
{
    FaceRect*& slot = table_[path];
    if (slot == nullptr) slot = new FaceRect;
    *slot = rect;
}

bool FaceTable::Has(const wxString& path) const { return table_.find(path) != table_.end(); }

FaceRect*& FaceTable::Get(const wxString& path)
{
    auto found = table_.find(path);
    if (found != table_.end()) return found->second;
    // Callers use the four values at once without checking: give them zeros,
    // restored on every miss in case an earlier caller wrote through them.
    missing_ = FaceRect{0, 0, 0, 0};
    missing_ptr_ = &missing_;
    return missing_ptr_;
}

int FaceTable::Load(const wxString& path)
{
    const wxScopedCharBuffer utf8_path = path.utf8_str();
    FILE* file = OpenFileUtf8(utf8_path.data(), "r");
    if (file == nullptr) return -1;

    ReadState state = {nullptr, this};
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (parser == nullptr) {
        std::fclose(file);
        return 0;
    }
    XML_SetUserData(parser, &state);
    XML_SetElementHandler(parser, StartElement, EndElement);

    const size_t kChunk = 1024;
    char* buffer = static_cast<char*>(std::malloc(kChunk + 1));
    while (buffer != nullptr && !std::feof(file)) {
        size_t got = std::fread(buffer, 1, kChunk, file);
        if (std::ferror(file)) break;
        if (XML_Parse(parser, buffer, static_cast<int>(got), 0) == XML_STATUS_ERROR) {
            std::fprintf(stderr, "%s at line %lu ->%s\n", XML_ErrorString(XML_GetErrorCode(parser)),
                         static_cast<unsigned long>(XML_GetCurrentLineNumber(parser)),
                         utf8_path.data());
            break;
        }
    }
    XML_Parse(parser, nullptr, 0, 1);
    std::free(buffer);
    XML_ParserFree(parser);
    std::fclose(file);

    // Elements left open by a broken or cut-off document.
    while (state.top != nullptr) {
        PathEntry* entry = state.top;
        state.top = entry->parent;
        delete entry;
    }
    return 0;
}

FaceTable& GetFaceTable()
{
    static FaceTable* table = new FaceTable;  // lives until the process ends
    return *table;
}

int LoadFaceFile(const wxString& path) { return GetFaceTable().Load(path); }

FaceRect*& GetFaceRect(const wxString& path) { return GetFaceTable().Get(path); }

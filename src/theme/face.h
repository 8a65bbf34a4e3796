// The face file reader: positions, sizes, colours and font sizes of the
// windows, keyed by element path such as "/face/partition-window/import-file".
#pragma once

#include <cstdint>
#include <map>

#include <wx/string.h>

// Four values of one face file element; how they are used is fixed by its key.
// Colours use x, y, width as red, green, blue (low byte) and height as alpha
// where a key says so.
struct FaceRect {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

// Element path -> record. Records are heap objects owned by the table.
class FaceTable {
public:
    FaceTable();
    ~FaceTable();
    FaceTable(const FaceTable&) = delete;
    FaceTable& operator=(const FaceTable&) = delete;

    // Reads a face file into the table: 0 after reading (also when the
    // document was broken; entries before the error stay), -1 when the file
    // cannot be opened.
    int Load(const wxString& path);

    // The record pointer of a path. A path the file does not define yields a
    // pointer to a shared all-zero record (never null).
    FaceRect*& Get(const wxString& path);

    // Whether the file defined the path.
    bool Has(const wxString& path) const;

    size_t size() const { return table_.size(); }

    // Stores a record for path, replacing an earlier one (used by the reader).
    void Put(const wxString& path, const FaceRect& rect);

private:
    struct Less {
        bool operator()(const wxString& a, const wxString& b) const { return a.Cmp(b) < 0; }
    };
    std::map<wxString, FaceRect*, Less> table_;
    FaceRect missing_;       // the shared all-zero record for undefined paths
    FaceRect* missing_ptr_;  // what Get returns a reference to for those
};

// The process-wide face table, filled once at start-up.
FaceTable& GetFaceTable();

// Reads the face file into the process-wide table (see FaceTable::Load).
int LoadFaceFile(const wxString& path);

// The process-wide table's record pointer for a path (see FaceTable::Get).
FaceRect*& GetFaceRect(const wxString& path);

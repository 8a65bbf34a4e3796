// How a screen hands the recovery flow on without knowing the other screens:
// the main window implements it and moves between the screens it owns.
// Every call comes on the GUI thread, from the screen that hides itself.
#pragma once

struct ScanContext;

class Navigator {
public:
    virtual ~Navigator() = default;
    // The file type screen's Next, with the chosen type flags (1 photos,
    // 2 media, 4 documents combined; 0 all).
    virtual void TypesChosen(int type_mask) = 0;
    // The drive screen's Back.
    virtual void BackToTypes() = 0;
    // The drive screen's Scan: the context names the chosen partition and
    // stays the drive screen's.
    virtual void ScanChosen(ScanContext* ctx) = 0;
    // The results screen's Back, once its results are discarded.
    virtual void BackToDrives() = 0;
};

// A radio button standing for one partition on the drive selection screen:
// a drive picture, the partition's name, and a bar showing how full it is
// with a caption (file system and free space). When the usage is not known
// the bar is neutral: filled evenly in grey, with the file system name only.
// The selected partition is framed.
#pragma once

#include "ui/widgets/jt_radio_button.h"

struct FolderRecord;

class JtDiskRadioButton : public JtRadioButton {
public:
    JtDiskRadioButton();

    void OnPaint(wxPaintEvent& event) override;
    // Everything a paint puts on the window, on any DC.
    void Render(wxDC& dc);

    // Width in pixels of the filled part of the 180-pixel usage bar: used /
    // total of 180, truncated; 178 when that is no finite number or falls
    // outside 0 to 180.
    static int UsageFillWidth(float used, float total);

    FolderRecord* record_;  // the partition shown; read by the drive screen, not owned
    float used_;            // used space, in the unit of total_
    float total_;           // total size
    bool usage_known_;      // false: a neutral bar, used_ is not shown
    wxString caption_;      // written in the bar, e.g. "FAT16 - 2.1 MB free"; may be empty

private:
    wxDECLARE_DYNAMIC_CLASS_NO_COPY(JtDiskRadioButton);
    wxDECLARE_EVENT_TABLE();
};

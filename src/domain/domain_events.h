// The command event types that carry results back to the GUI thread, and the
// payload of the preview event.
//
// Senders create the event on the heap with id 0 and hand it to wxQueueEvent;
// receivers bind their handlers for any id, e.g.
//   EVT_COMMAND(wxID_ANY, EVT_SCAN_PROGRESS, ResultsScreen::OnProgress)
#ifndef REVENNA_DOMAIN_DOMAIN_EVENTS_H
#define REVENNA_DOMAIN_DOMAIN_EVENTS_H

#include <wx/event.h>

// No payload.
extern const wxEventType EVT_DRIVES_LISTED;
// Client data: the new image device's FolderRecord.
extern const wxEventType EVT_IMAGE_IMPORTED;
// Client data set: the last FileRecord of a folder just created (add its
// parent to the tree). Else int -1: the scan has ended; the extra long is the
// count of bytes of the partition that could not be read, and the text, when
// not empty, says why the scan ended before the partition's end (the source
// vanished or shrank). Else int: how far the scan has come, in parts of
// kProgressWhole (scan_status.h), only ever rising; the extra long is the
// count of files found so far.
extern const wxEventType EVT_SCAN_PROGRESS;
// Int -1 and a text when nothing was written (the text says why); else the
// int counts the ticked files that were kept in part as "<name>.partial"
// (what could be read, unreadable sectors as zeros), and the text is empty.
// The extra long counts the ticked files that could not be written whole,
// those kept in part among them.
extern const wxEventType EVT_RECOVERY_DONE;
// Client data: a heap PreviewPixels, or null when the file is no loadable
// image; int: the serial the request was made with. The receiver owns the
// block and its pixels.
extern const wxEventType EVT_PREVIEW_READY;
// No payload: a listed file's integrity mark was written (ResultsView).
extern const wxEventType EVT_INTEGRITY_CHECKED;
// String: the latest version text, empty when the check failed.
extern const wxEventType EVT_UPDATE_RESULT;
// Int: the chosen wxLanguage code; id: the top window's id.
extern const wxEventType EVT_LANGUAGE_CHANGED;

// A decoded preview. `pixels` is a separate malloc'ed RGB buffer of
// width * height * 3 bytes, rows top to bottom; the block itself comes from
// new. The receiver hands `pixels` to a wxImage (which frees it) and deletes
// the block.
struct PreviewPixels {
    unsigned char* pixels;
    int width;
    int height;
};

#endif

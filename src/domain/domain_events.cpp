/*
 * Defines the event types that domain_events.h declares; each takes a fresh value from
 * wxNewEventType during static initialisation, so no two of them share one.
 */
#include "domain/domain_events.h"

const wxEventType EVT_DRIVES_LISTED = wxNewEventType();
const wxEventType EVT_IMAGE_IMPORTED = wxNewEventType();
const wxEventType EVT_SCAN_PROGRESS = wxNewEventType();
const wxEventType EVT_RECOVERY_DONE = wxNewEventType();
const wxEventType EVT_PREVIEW_READY = wxNewEventType();
const wxEventType EVT_INTEGRITY_CHECKED = wxNewEventType();
const wxEventType EVT_UPDATE_RESULT = wxNewEventType();
const wxEventType EVT_LANGUAGE_CHANGED = wxNewEventType();

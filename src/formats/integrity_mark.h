// What the integrity check of a found file says. Callers above the formats
// (the service, the domain's marks) need only this, not the checks' readers.
#ifndef REVENNA_FORMATS_INTEGRITY_MARK_H
#define REVENNA_FORMATS_INTEGRITY_MARK_H

enum class Integrity {
    Unchecked,  // no check for this kind, or too large to check
    Intact,     // the structure holds together to the end
    Damaged,    // a CRC, a decode or the structure failed, or the data ends early
};

#endif

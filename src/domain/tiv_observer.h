// The observer pair through which the recovery screens hand control to each
// other without knowing each other's classes.
#ifndef REVENNA_DOMAIN_TIV_OBSERVER_H
#define REVENNA_DOMAIN_TIV_OBSERVER_H

#include <list>

// Messages a screen announces; the argument of each is given beside it.
enum {
    MSG_TYPES_CHOSEN = 1,    // pointer to the int type mask, valid during the call
    MSG_BACK_TO_TYPES = 2,   // null
    MSG_START_SCAN = 3,      // the ScanContext
    MSG_BACK_TO_DRIVES = 4,  // null
};

class TivSubject;

class TivObserver {
public:
    virtual ~TivObserver();
    // Reads subject->message and ignores messages it does not handle.
    virtual void Update(TivSubject* subject, void* arg) = 0;
};

class TivSubject {
public:
    virtual ~TivSubject();
    // Appends an observer; there is no detach. Not owned.
    void Attach(TivObserver* observer);
    // Calls Update(this, arg) on every observer, first attached first, on the
    // calling thread. An observer must not attach during Notify.
    virtual void Notify(void* arg);

    int message = 0;  // set by the owner before each Notify

private:
    std::list<TivObserver*> observers_;
};

#endif

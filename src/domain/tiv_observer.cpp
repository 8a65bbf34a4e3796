/*
 * Keeps observers in attach order; Notify calls each one's Update with this subject and the
 * argument.
 */
#include "domain/tiv_observer.h"

TivObserver::~TivObserver() = default;

TivSubject::~TivSubject() = default;

void TivSubject::Attach(TivObserver* observer) { observers_.push_back(observer); }

void TivSubject::Notify(void* arg)
{
    for (TivObserver* observer : observers_) observer->Update(this, arg);
}

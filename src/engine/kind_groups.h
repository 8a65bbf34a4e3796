// The groups a file kind belongs to, as the type screen offers them. One
// set of bits for every layer: a kind's row, the scan service's request, the
// domain's scan and the type screen's choice.
#ifndef REVENNA_ENGINE_KIND_GROUPS_H
#define REVENNA_ENGINE_KIND_GROUPS_H

constexpr unsigned kGroupPhotos = 1;
constexpr unsigned kGroupMedia = 2;
constexpr unsigned kGroupDocuments = 4;
// As a request: every kind, those in no group too. As a kind's groups: it is
// searched only when every kind is.
constexpr unsigned kGroupNone = 0;
constexpr unsigned kEveryKind = 0;

#endif

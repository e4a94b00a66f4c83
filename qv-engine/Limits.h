#pragma once

// Every size cap of the engine, in one place: what one frame, request, file or record may
// hold, and the bounds that keep a request's memory, reply and cost in proportion.

#include <QtGlobal>
#include <cstddef>

namespace qv {

inline constexpr qint64 kMiB = 1024 * 1024;

// ---- Frames and requests
// Bytes a reply frame may hold before its line feed (the client's limit).
inline constexpr qsizetype kMaxFrameBytes = 8 * kMiB;
// Bytes a request line may hold; the client's requests are small.
inline constexpr qsizetype kMaxRequestBytes = 8 * kMiB;
// Characters of a request id; the client's are a few dozen. Longer ids are refused on reading,
// so no reply ever has to carry one.
inline constexpr qsizetype kMaxRequestIdLength = 256;
// Cancelled ids remembered for requests that arrive after their cancel frame.
inline constexpr std::size_t kRememberedCancels = 256;
// Characters of a relative path taken from outside data (a hub listing).
inline constexpr qsizetype kMaxRelativePathLength = 4096;

// ---- Files the engine reads whole
inline constexpr qint64 kMaxJsonFileBytes = 64 * kMiB;
inline constexpr qint64 kMaxManifestBytes = 16 * kMiB;
inline constexpr qint64 kMaxModelConfigBytes = 16 * kMiB;
inline constexpr qint64 kMaxSafetensorsHeaderBytes = 100 * kMiB;
// The front of a model card that is searched for its licence.
inline constexpr qint64 kMaxModelCardBytes = 256 * 1024;
// Each file an example page reads (evaluations and predictions).
inline constexpr qint64 kMaxExampleFileBytes = 64 * kMiB;

// ---- Datasets
// Bytes of one record line.
inline constexpr qsizetype kMaxRecordBytes = 8 * kMiB;
// Records that share their prompt with an earlier split, listed in one inspection result.
inline constexpr qsizetype kMaxContamination = 100000;
inline constexpr int kPreviewRecords = 3;
inline constexpr int kPreviewCharacters = 1200;
inline constexpr int kMaxPreviewWarnings = 20;
// Enough bytes for the preview's characters at four bytes each, plus one to see the cut.
inline constexpr qsizetype kPreviewLineBytes = kPreviewCharacters * 4 + 4;

// ---- Results
// Unicode scalar values of each text an example page shows.
inline constexpr qsizetype kMaxExampleTextScalars = 4000;
// Runs one run list names.
inline constexpr int kRunListLimit = 2000;
// Scorable validation records the reported training loss is measured on, so its cost per
// interval stays the same whatever the size of the split.
inline constexpr qsizetype kLossRecords = 256;

} // namespace qv

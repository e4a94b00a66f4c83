// Dataset operations: a cheap preview of a data folder, and the full inspection that validates
// the three splits and stores them as an immutable revision named by their content.

#include "EngineCore.h"
#include "ProjectFiles.h"
#include "Staging.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <cstring>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qv {

namespace {

// Sets how much of a split the full inspection reads at once, 1,048,576 bytes. Each chunk goes to
// the revision hash, the split's own hash, the snapshot copy and the line splitter, and a stop
// request is looked for once per chunk, so a larger value makes cancelling slower.
constexpr qint64 kReadChunk = 1 << 20;

// A 128-bit digest is plenty to tell records apart. Digests go into sorted vectors rather than
// hash tables: a few dozen bytes per record, so a million records stay well under 100 MB.
using Key = std::array<unsigned char, 16>;
// Ordered by key alone: a search can pass any line number, and a stable sort leaves entries with
// equal keys in file order.
struct PromptEntry {
    Key key;
    int line;
    bool operator<(const PromptEntry &other) const { return key < other.key; }
};

// Unkeyed libsodium hash cut to the size of Key; equal digests are taken to mean equal bytes, with
// no second comparison.
Key digestOf(const QByteArray &bytes)
{
    Key key;
    crypto_generichash(key.data(), key.size(),
        reinterpret_cast<const unsigned char *>(bytes.constData()),
        static_cast<unsigned long long>(bytes.size()), nullptr, 0);
    return key;
}

// Prompts match when they agree after trimming and collapsing white space.
Key promptKey(const QString &prompt)
{
    // For example, "  What  is\nit? " and "What is it?" give the same key, while "what is it?"
    // gives another, since case is kept.
    return digestOf(prompt.simplified().toUtf8());
}

QString fileNameOf(const QString &split)
{
    return split + QStringLiteral(".jsonl");
}

// A name that is there but leads nowhere, as a link in a loop or to nothing does: not a
// missing file, and the user needs to know which one it is to mend it.
bool isUnfollowableLink(const QFileInfo &info)
{
    // isSymLink() looks at the link itself and exists() at what it leads to, so only a link
    // without a reachable target passes both tests.
    return info.isSymLink() && !info.exists();
}

// Fails only for a bad parameter or an unreadable folder. Whatever is wrong with a single split
// becomes a warning, and the other splits are still shown. Nothing is written to disk.
OperationResult dataPreview(OperationContext &context)
{
    ParamReader read(context.params());
    const QString folder = read.path(QStringLiteral("folder"));
    if (read.error())
        return std::unexpected(*read.error());
    const QFileInfo folderInfo(folder);
    if (!folderInfo.isDir() || !folderInfo.isReadable() || !QDir(folder).isReadable()) {
        return std::unexpected(OperationError { QStringLiteral("dataset.folder_unreadable"),
            QStringLiteral("The dataset folder cannot be read."),
            QJsonObject { { QStringLiteral("path"), folder } } });
    }

    QJsonArray records;
    QJsonArray warnings;
    // Once kMaxPreviewWarnings are held, later ones are dropped without a trace in the result.
    auto warn = [&](const QString &text) {
        if (warnings.size() < kMaxPreviewWarnings)
            warnings.append(text);
    };
    for (const QString &split : datasetSplits()) {
        const QString name = fileNameOf(split);
        const QString path = folder + QLatin1Char('/') + name;
        const QFileInfo info(path);
        // Tested before exists(), which is false for such a link as well and would have it
        // reported as missing.
        if (isUnfollowableLink(info)) {
            warn(name + QStringLiteral(": a link that cannot be followed"));
            continue;
        }
        if (!info.exists()) {
            warn(name + QStringLiteral(": missing"));
            continue;
        }
        QFile file(path);
        // isFile() comes first, so a folder or a pipe with this name is never opened; opening a
        // pipe could block.
        if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
            warn(name + QStringLiteral(": cannot be read"));
            continue;
        }
        // Counts the non-blank lines of this split. The callback below raises it, and the limit
        // applies to each split separately.
        int shown = 0;
        LineSplitter splitter(
            kPreviewLineBytes, [&](const QByteArray &line, int number, bool overlong) {
                // Blank lines are passed over and do not use up the preview's record limit.
                if (line.trimmed().isEmpty())
                    return true;
                bool cut = false;
                const QString text = cutToScalars(QString::fromUtf8(line), kPreviewCharacters, cut);
                // A line counts as truncated when either limit hit it: the byte limit of the
                // splitter or the character limit of cutToScalars.
                records.append(QJsonObject { { QStringLiteral("split"), split },
                    { QStringLiteral("line"), number }, { QStringLiteral("text"), text },
                    { QStringLiteral("truncated"), cut || overlong } });
                // An overlong line is shown but not parsed, so it gets no warning about its
                // content. A line that does not parse is still shown, next to its warning.
                if (!overlong) {
                    if (auto parsed = parseDatasetRecord(line, split, number); !parsed)
                        warn(QStringLiteral("%1 line %2: %3")
                                 .arg(name)
                                 .arg(number)
                                 .arg(parsed.error().problem));
                }
                // The record that reaches the limit returns false to end the reading. With a limit
                // of 5, records 1 to 4 return true and the fifth returns false.
                return ++shown < kPreviewRecords;
            });
        QByteArray buffer(64 * 1024, Qt::Uninitialized);
        bool more = true;
        while (more) {
            const qint64 got = file.read(buffer.data(), buffer.size());
            // Records taken before the failed read stay in the result.
            if (got < 0) {
                warn(name + QStringLiteral(": cannot be read"));
                break;
            }
            // finish() is for the end of the file alone, where a last line without a newline may
            // still be waiting. It is not called after a failed read or once enough records are
            // shown.
            if (got == 0) {
                splitter.finish();
                break;
            }
            more = splitter.feed(buffer.constData(), got);
        }
        // True for an empty file and for one with blank lines only.
        if (shown == 0)
            warn(name + QStringLiteral(": no records"));
    }
    return QJsonObject { { QStringLiteral("records"), records },
        { QStringLiteral("warnings"), warnings } };
}

// Counts for one split, filled by readSplit. The record and shape counts grow line by line, while
// duplicates, bytes and sha256 are set only after the whole file has passed its checks.
struct SplitReport {
    qint64 records = 0;
    qint64 bytes = 0;
    qint64 duplicates = 0;
    qint64 promptAnswer = 0;
    qint64 messages = 0;
    qint64 text = 0;
    QString sha256;
};

// One data.inspect in progress: the splits are read in turn, hashed into the revision id,
// copied into the snapshot and checked record by record.
class DatasetInspection {
public:
    // Keeps a reference, so the context must outlive the inspection. The splits have to be read
    // first, each earlier split before the later ones that are compared with it; narrowToSources,
    // revisionId and manifest give complete answers only after the last one.
    DatasetInspection(OperationContext &context)
        : m_context(context)
    {
    }

    // Streams one split: hashes it, copies it into the snapshot and checks every record.
    Expected<void> readSplit(const QString &split, const QString &source, const QString &copyPath)
    {
        const QString name = fileNameOf(split);
        const QFileInfo info(source);
        QFile input(source);
        // Same order as in the preview: a link that leads nowhere must be told apart before
        // exists() calls it missing.
        if (isUnfollowableLink(info)) {
            return std::unexpected(OperationError { QStringLiteral("dataset.file_missing"),
                QStringLiteral("The file %1 is a link that cannot be followed.").arg(name),
                QJsonObject { { QStringLiteral("path"), source } } });
        }
        if (!info.exists()) {
            return std::unexpected(OperationError { QStringLiteral("dataset.file_missing"),
                QStringLiteral("The file %1 is missing.").arg(name),
                QJsonObject { { QStringLiteral("path"), source } } });
        }
        if (!info.isFile() || !input.open(QIODevice::ReadOnly)) {
            return std::unexpected(OperationError { QStringLiteral("dataset.file_missing"),
                QStringLiteral("The file %1 cannot be read.").arg(name),
                QJsonObject { { QStringLiteral("path"), source } } });
        }
        // The snapshot is never readable by more people than the files and folders it copies.
        struct stat sourceInfo { };
        struct stat folderInfo { };
        // fstat asks the open handle, so the mode belongs to the very file being read, even if its
        // name is given to another one meanwhile. The folder is the one the source path names.
        if (::fstat(input.handle(), &sourceInfo) != 0
            || ::stat(QFile::encodeName(info.absolutePath()).constData(), &folderInfo) != 0) {
            return std::unexpected(OperationError { QStringLiteral("dataset.file_missing"),
                QStringLiteral("The file %1 cannot be read.").arg(name),
                QJsonObject { { QStringLiteral("path"), source } } });
        }
        // Only bits that all sources share survive: 0777 becomes 0644 after a file with mode 0644,
        // and 0600 after a second one with 0600. The file type bits in st_mode fall away because
        // the mask starts at 0777.
        m_fileModes &= sourceInfo.st_mode;
        m_folderModes &= folderInfo.st_mode;
        QFile copy;
        if (!openCopyOf(input, copy, copyPath)) {
            return std::unexpected(OperationError { QStringLiteral("io.write"),
                QStringLiteral("The dataset snapshot could not be "
                               "written."),
                QJsonObject { { QStringLiteral("path"), copyPath } } });
        }
        // The revision id covers, per split: its name, its byte length and its bytes.
        const qint64 size = input.size();
        // A train split of 1200 bytes starts with "train\n1200\n". The stated length fixes where
        // each split ends, so moving a record from the end of one file to the start of the next
        // changes the id. It is hashed before the content, which is why the bytes read are
        // compared with it later.
        const QByteArray head = split.toUtf8() + '\n' + QByteArray::number(size) + '\n';
        m_revisionHash.add(head.constData(), head.size());
        QCryptographicHash fileHash(QCryptographicHash::Sha256);

        // Creates the entry that manifest() later expects to find.
        SplitReport &report = m_reports[split];
        std::vector<Key> seen;
        // The reference stays valid while noteContamination looks up other splits, because
        // inserting into a std::map does not move its elements.
        std::vector<PromptEntry> &prompts = m_prompts[split];
        // No split is compared with test, so its prompts are only looked up and never stored,
        // which saves the memory.
        const bool keepPrompts = split != QStringLiteral("test");
        // Carries the reason out of the line callback, which can itself only say whether to go on.
        std::optional<OperationError> failure;
        auto recordFailure = [&](const QString &code, int line, const QString &problem) {
            failure = OperationError { code,
                QStringLiteral("%1 line %2 %3.").arg(name).arg(line).arg(problem),
                QJsonObject { { QStringLiteral("path"), source },
                    { QStringLiteral("split"), split }, { QStringLiteral("line"), line } } };
        };
        LineSplitter splitter(
            kMaxRecordBytes, [&](const QByteArray &line, int number, bool overlong) {
                // Unlike the preview, the inspection rejects the whole dataset at its first
                // overlong or invalid record.
                if (overlong) {
                    recordFailure(QStringLiteral("dataset.invalid_record"), number,
                        QStringLiteral("is longer than 8 MiB"));
                    return false;
                }
                // Blank lines are not records and are not counted, yet their bytes are part of the
                // copy and of both hashes.
                if (line.trimmed().isEmpty())
                    return true;
                QByteArray canonical;
                auto example = parseDatasetRecord(line, split, number, &canonical);
                if (!example) {
                    recordFailure(example.error().code, number, example.error().problem);
                    return false;
                }
                ++report.records;
                switch (example->shape) {
                case DatasetExample::Shape::promptAnswer:
                    ++report.promptAnswer;
                    break;
                case DatasetExample::Shape::messages:
                    ++report.messages;
                    break;
                case DatasetExample::Shape::text:
                    ++report.text;
                    break;
                }
                // Duplicates are judged by the canonical form that the parser fills in, not by the
                // raw line.
                seen.push_back(digestOf(canonical));
                const Key key = promptKey(example->prompt);
                // Stops without setting failure; m_contaminationOverflow holds the reason and is
                // looked at after the loop.
                if (!noteContamination(split, key, number))
                    return false;
                if (keepPrompts)
                    prompts.push_back(PromptEntry { key, number });
                return true;
            });

        QByteArray buffer(kReadChunk, Qt::Uninitialized);
        qint64 total = 0;
        // Ends at the end of the file or when the splitter refuses more. In the second case total
        // stays short of the file, so the reasons for stopping must be checked before the sizes.
        for (;;) {
            if (m_context.shouldStop())
                return std::unexpected(cancelledError());
            const qint64 got = input.read(buffer.data(), buffer.size());
            if (got < 0) {
                return std::unexpected(OperationError { QStringLiteral("dataset.file_missing"),
                    QStringLiteral("The file %1 cannot be read.").arg(name),
                    QJsonObject { { QStringLiteral("path"), source } } });
            }
            if (got == 0)
                break;
            total += got;
            // Both hashes, the copy and the record checks all take their bytes from this one read.
            // The id, the digest and the snapshot therefore describe the same content even when
            // the source is edited meanwhile; a second pass over the file could see something
            // else.
            m_revisionHash.add(buffer.constData(), got);
            fileHash.addData(QByteArrayView(buffer.constData(), got));
            if (copy.write(buffer.constData(), got) != got) {
                return std::unexpected(OperationError { QStringLiteral("io.write"),
                    QStringLiteral("The dataset snapshot could "
                                   "not be written."),
                    QJsonObject { { QStringLiteral("path"), copyPath } } });
            }
            if (!splitter.feed(buffer.constData(), got))
                break;
        }
        // Skipped after a failure, so that a last line cannot replace the first problem found.
        // finish() can itself bring up a failure, hence the test after it.
        if (!failure)
            splitter.finish();
        if (failure)
            return std::unexpected(*failure);
        // Must precede the size comparison: an overflow may stop the reading early, and the short
        // total would then be reported as a changed file.
        if (m_contaminationOverflow) {
            return std::unexpected(
                OperationError { QStringLiteral("dataset.contamination_excessive"),
                    QStringLiteral("More than 100,000 records share "
                                   "their prompt with an earlier "
                                   "split. Keep the splits apart and "
                                   "inspect again.") });
        }
        // Catches a file that grew or shrank since its size was taken. The revision hash already
        // holds that size and would otherwise pair it with content of another length.
        if (total != size) {
            return std::unexpected(OperationError { QStringLiteral("dataset.changed"),
                QStringLiteral("The file %1 changed while it was "
                               "being read. Inspect again when "
                               "it is saved.")
                    .arg(name),
                QJsonObject { { QStringLiteral("path"), source } } });
        }
        // Reached by an empty file and by one with blank lines only; every split needs at least
        // one record.
        if (report.records == 0) {
            return std::unexpected(OperationError { QStringLiteral("dataset.split_empty"),
                QStringLiteral("The file %1 holds no records.").arg(name),
                QJsonObject { { QStringLiteral("path"), source } } });
        }
        // flush() hands Qt's buffer to the system and fsync puts it on disk. The other way round,
        // fsync would miss whatever was still in the buffer. A late write error shows up here,
        // before the snapshot is published.
        if (!copy.flush() || ::fsync(copy.handle()) != 0) {
            return std::unexpected(OperationError { QStringLiteral("io.write"),
                QStringLiteral("The dataset snapshot could not "
                               "be written."),
                QJsonObject { { QStringLiteral("path"), copyPath } } });
        }
        copy.close();
        // Identical records sort next to each other; every one after the first is a duplicate.
        std::sort(seen.begin(), seen.end());
        // Sorted digests A, A, A, B count two duplicates: the second and the third A.
        for (std::size_t i = 1; i < seen.size(); ++i) {
            if (seen[i] == seen[i - 1])
                ++report.duplicates;
        }
        // Stable, so the first line of a repeated prompt is the one reported.
        std::stable_sort(prompts.begin(), prompts.end());
        report.bytes = size;
        report.sha256 = QString::fromLatin1(fileHash.result().toHex());
        return {};
    }

    // Narrows a snapshot file or folder to what its sources allow, never widening it.
    bool narrowToSources(const QString &path, bool folder) const
    {
        struct stat info { };
        const QByteArray name = QFile::encodeName(path);
        // The owner's own access is always allowed, so the engine can go on using the snapshot
        // even if the sources were read-only.
        const mode_t allowed
            = folder ? (m_folderModes | S_IRWXU) : (m_fileModes | S_IRUSR | S_IWUSR);
        // Existing bits are only masked, never added: with sources at 0640, a file at 0644 becomes
        // 0640 and one at 0600 stays 0600. Call it after the last split, since each source can
        // tighten the masks further.
        return ::stat(name.constData(), &info) == 0
            && ::chmod(name.constData(), info.st_mode & allowed & 0777) == 0;
    }

    // Depends on the order in which the splits were added as well as on their content; ask for it
    // after the last one.
    QString revisionId() { return m_revisionHash.hex(); }

    // The part of the result that follows from the content alone: it holds no time, path or
    // source, so it can be compared with a stored revision.
    QJsonObject manifest() const
    {
        QJsonObject files;
        QJsonObject duplicates;
        for (const QString &split : datasetSplits()) {
            // at() throws for a split that was never read, so every split must have gone through
            // readSplit. The counts are passed as doubles, which hold whole numbers exactly up to
            // 2^53.
            const SplitReport &report = m_reports.at(split);
            files.insert(split,
                QJsonObject { { QStringLiteral("records"), double(report.records) },
                    { QStringLiteral("bytes"), double(report.bytes) },
                    { QStringLiteral("sha256"), report.sha256 },
                    { QStringLiteral("shapes"),
                        QJsonObject {
                            { QStringLiteral("prompt_answer"), double(report.promptAnswer) },
                            { QStringLiteral("messages"), double(report.messages) },
                            { QStringLiteral("text"), double(report.text) } } } });
            duplicates.insert(split, double(report.duplicates));
        }
        return QJsonObject { { QStringLiteral("files"), files },
            { QStringLiteral("health"),
                QJsonObject { { QStringLiteral("duplicate_records"), duplicates },
                    { QStringLiteral("contamination"), m_contamination } } } };
    }

private:
    // One element per valid or test record whose prompt an earlier split already holds.
    bool noteContamination(const QString &split, const Key &key, int line)
    {
        // Stays empty for train, which has no earlier split, so its records pass without a search.
        QStringList earlier;
        if (split == QStringLiteral("valid"))
            earlier = { QStringLiteral("train") };
        else if (split == QStringLiteral("test"))
            earlier = { QStringLiteral("train"), QStringLiteral("valid") };
        for (const QString &other : earlier) {
            // The binary search needs this list sorted, which readSplit does as its last step. An
            // earlier split that was not read yet would give an empty list and hide its matches.
            const std::vector<PromptEntry> &prompts = m_prompts[other];
            const auto found
                = std::lower_bound(prompts.begin(), prompts.end(), PromptEntry { key, 0 });
            // lower_bound gives the first entry not below the key, which may belong to a different
            // prompt, so the key is compared again.
            if (found == prompts.end() || found->key != key)
                continue;
            // Tested before adding, so the list never grows past the limit; the match after the
            // last allowed one stops the inspection.
            if (m_contamination.size() >= kMaxContamination) {
                m_contaminationOverflow = true;
                return false;
            }
            m_contamination.append(
                QJsonObject { { QStringLiteral("splits"), QJsonArray { other, split } },
                    { QStringLiteral("lines"), QJsonArray { found->line, line } } });
            // One element per record is enough: a test prompt found in both train and valid is
            // reported for train only.
            return true;
        }
        return true;
    }

    OperationContext &m_context;
    Sha256 m_revisionHash;
    // The permission bits every source file and every source folder has.
    mode_t m_fileModes = 0777;
    mode_t m_folderModes = 0777;
    std::map<QString, SplitReport> m_reports;
    std::map<QString, std::vector<PromptEntry>> m_prompts;
    QJsonArray m_contamination;
    // Set in noteContamination and read by readSplit after its loop, to tell this stop from a
    // normal end.
    bool m_contaminationOverflow = false;
};

// A stored revision folder holds the content its id names: every split file has the size and
// digest its report records, and those are what the inspection measured.
bool holdsSnapshot(const QString &folder, const QString &revisionId, const QJsonObject &inspected)
{
    auto report = verifyRevisionFolder(folder, revisionId);
    // A folder that cannot be verified counts as not holding the content, so the caller stores the
    // revision again instead of failing.
    if (!report)
        return false;
    const QJsonObject recorded = report->value(QStringLiteral("manifest"))
                                     .toObject()
                                     .value(QStringLiteral("files"))
                                     .toObject();
    const QJsonObject measured = inspected.value(QStringLiteral("files")).toObject();
    // Only sizes and digests are compared, with values measured from the sources just now; record
    // counts and health figures are not.
    for (const QString &split : datasetSplits()) {
        const QJsonObject expected = measured.value(split).toObject();
        const QJsonObject stored = recorded.value(split).toObject();
        if (!jsonEquals(
                stored.value(QStringLiteral("bytes")), expected.value(QStringLiteral("bytes")))
            || stored.value(QStringLiteral("sha256")) != expected.value(QStringLiteral("sha256")))
            return false;
    }
    return true;
}

// Reads the splits into a staging folder, names the result by its content, moves it into place and
// lists it in the project manifest. The revision gets its final name only after every split has
// passed, so a failed or cancelled inspection leaves no half-written revision under that name.
OperationResult dataInspect(OperationContext &context)
{
    ParamReader read(context.params());
    const QJsonObject splits = read.object(QStringLiteral("splits"));
    if (read.error())
        return std::unexpected(*read.error());
    QMap<QString, QString> sources;
    for (const QString &split : datasetSplits()) {
        // A split's problem is named with its place in the request.
        const auto path = pathParam(splits, split);
        if (!path)
            return std::unexpected(invalidParameter(QStringLiteral("splits.") + split,
                path.error().details.toObject().value(QStringLiteral("problem")).toString()));
        sources.insert(split, *path);
    }
    const QString destination = read.path(QStringLiteral("destination"));
    const QString manifestPath = read.path(QStringLiteral("manifest"));
    const std::optional<QString> source = read.optionalString(QStringLiteral("source"));
    if (read.error())
        return std::unexpected(*read.error());
    // Read early so that an unusable manifest fails the request before the long work on the splits
    // begins. Its content is not used further.
    auto manifest = readManifest(manifestPath);
    if (!manifest)
        return std::unexpected(manifest.error());

    if (!QDir().mkpath(destination)) {
        return std::unexpected(OperationError { QStringLiteral("io.write"),
            QStringLiteral("The project's dataset folder cannot "
                           "be created."),
            QJsonObject { { QStringLiteral("path"), destination } } });
    }
    // Staging starts from the destination folder because a rename works only within one file
    // system.
    auto staging = StagingFolder::create(destination);
    if (!staging) {
        return std::unexpected(stagingFailure(staging.error(),
            OperationError { QStringLiteral("io.write"),
                QStringLiteral("The project's dataset folder is not "
                               "writable."),
                QJsonObject { { QStringLiteral("path"), destination } } }));
    }
    const QString temporary = staging->path();

    DatasetInspection inspection(context);
    // The order matters twice: it enters the revision hash, and contamination is looked up in the
    // splits already read. The first failing split ends the request.
    for (const QString &split : datasetSplits()) {
        if (auto copied = inspection.readSplit(
                split, sources.value(split), temporary + QLatin1Char('/') + fileNameOf(split));
            !copied)
            return std::unexpected(copied.error());
    }
    const QString revisionId = inspection.revisionId();
    const QString createdAt = nowRfc3339();
    const QString target = destination + QLatin1Char('/') + revisionId;
    const QJsonObject health = inspection.manifest();
    // Written only when a snapshot is stored. An intact revision that already exists keeps its own
    // report, with its earlier time and source.
    QJsonObject report { { QStringLiteral("schema_version"), 1 },
        { QStringLiteral("revision_id"), revisionId }, { QStringLiteral("created_at"), createdAt },
        { QStringLiteral("source"), source.value_or(QString()) },
        { QStringLiteral("manifest"), health } };

    // The same content always gives the same revision: an existing one is kept while it still
    // holds that content, and replaced by the fresh snapshot when it was damaged.
    const bool exists = QFileInfo(target).isDir() && !QFileInfo(target).isSymLink();
    if (!exists || !holdsSnapshot(target, revisionId, health)) {
        if (auto written = writeJsonAtomically(temporary + QStringLiteral("/report.json"), report);
            !written)
            return std::unexpected(written.error());
        // Done while the folder still has its temporary name, so the revision never appears under
        // its final name with wider permissions.
        if (!inspection.narrowToSources(temporary + QStringLiteral("/report.json"), false)
            || !inspection.narrowToSources(temporary, true))
            return std::unexpected(OperationError { QStringLiteral("io.write"),
                QStringLiteral("The dataset snapshot's permissions could not be set."),
                QJsonObject { { QStringLiteral("path"), temporary } } });
        if (exists) {
            logDiagnostic(
                QStringLiteral("revision %1 was damaged; storing it again").arg(revisionId));
            if (auto replaced = replaceFolder(temporary, target); !replaced)
                return std::unexpected(replaced.error());
            // The staged folder has become the revision, so the staging object must give it up.
            staging->release();
        } else if (auto published = publishByRename(temporary, target); !published) {
            // Another engine stored the same revision meanwhile.
            if (published.error().code != QStringLiteral("io.exists"))
                return std::unexpected(published.error());
        } else {
            // Released only when the rename succeeded. If another engine was first, its folder
            // stands under the same id and the staged one was not moved.
            staging->release();
        }
    }

    // Recorded in the manifest as it stands now, not in the copy read before the inspection:
    // another engine may have changed it meanwhile.
    auto recorded = updateManifest(manifestPath, [&](QJsonObject &current) -> Expected<bool> {
        // A manifest without a datasets list yields an empty array here, so the first revision
        // starts the list. A revision already listed keeps its entry, with its original time and
        // source.
        QJsonArray datasets = current.value(QStringLiteral("datasets")).toArray();
        for (const QJsonValue &entry : datasets) {
            if (entry.toObject().value(QStringLiteral("revision_id")).toString() == revisionId)
                return false;
        }
        datasets.append(QJsonObject { { QStringLiteral("revision_id"), revisionId },
            { QStringLiteral("created_at"), createdAt },
            { QStringLiteral("source"), source.value_or(QString()) } });
        // The array is a copy taken from the object, so without this insert the new entry would be
        // lost.
        current.insert(QStringLiteral("datasets"), datasets);
        return true;
    });
    // The revision folder stays when only the manifest update fails. Inspecting the same data
    // again finds it intact and just has to list it.
    if (!recorded)
        return std::unexpected(recorded.error());
    // The same content returns the same id and path, whether the snapshot was stored now or found
    // in place.
    return QJsonObject { { QStringLiteral("revision_id"), revisionId },
        { QStringLiteral("path"), target }, { QStringLiteral("manifest"), health } };
}

} // namespace

// Neither operation depends on the other: the inspection reads the splits afresh and takes nothing
// from an earlier preview.
QV_ENGINE_OPERATION("data.preview", dataPreview);
QV_ENGINE_OPERATION("data.inspect", dataInspect);

} // namespace qv

/*
 * Keeps the table that maps operation names to handlers and supplies the helpers that handlers
 * share. Registration happens through static initialisers, so the table fills before main() runs;
 * findOperation() then turns a requested name into a handler, and the handshake lists the same
 * table to the client. Parameter readers and file functions report failure as an OperationError
 * inside Expected, which a handler can return unchanged to end its request. File output follows
 * one pattern: build the content under a temporary name, then rename it into place. The registry
 * has no lock, so adding handlers while another thread looks one up would be a data race.
 */
#include "EngineCore.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMap>
#include <QRegularExpression>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {

// A local static is built on first use. Registrations run from static initialisers in several
// source files, whose order is unspecified, so a namespace-level map might not exist yet when the
// first one arrives.
QMap<QString, OperationHandler> &registry()
{
    static QMap<QString, OperationHandler> handlers;
    return handlers;
}

// Succeeds when the client's version range includes 1, and then describes what this engine offers.
OperationResult handshake(OperationContext &context)
{
    const QJsonObject &params = context.params();
    const std::optional<qint64> minVersion = optionalInteger(params, QStringLiteral("min_version"));
    const std::optional<qint64> maxVersion = optionalInteger(params, QStringLiteral("max_version"));
    // An absent bound counts as 1, and so does one that is not an integer, because
    // optionalInteger() reports both as nothing. A range of 1 to 3 passes; a minimum of 2 or a
    // maximum of 0 is refused.
    if (minVersion.value_or(1) > 1 || maxVersion.value_or(1) < 1) {
        return std::unexpected(OperationError { QStringLiteral("protocol.unsupported_version"),
            QStringLiteral("This engine speaks protocol "
                           "version 1 only.") });
    }
    // QMap returns its keys in ascending order, so the list does not depend on the order of
    // registration.
    QJsonArray operations;
    for (const QString &name : registry().keys())
        operations.append(name);
    return QJsonObject { { QStringLiteral("protocol_version"), 1 },
        { QStringLiteral("engine"), QStringLiteral("qv-engine") },
        { QStringLiteral("engine_version"), engineVersion() },
        { QStringLiteral("model_identity_versions"), QJsonArray { 1 } },
        { QStringLiteral("text_policy_versions"), QJsonArray { 2 } },
        { QStringLiteral("operations"), operations } };
}

QV_ENGINE_OPERATION("handshake", handshake);

// Guards the casts to qint64 below, which are undefined for values out of range. The lower bound,
// -2^63, is itself a valid qint64; the upper bound, 2^63, is one past the largest, hence the
// strict comparison. NaN and infinities fail the first test.
bool isIntegral(double value)
{
    return std::isfinite(value) && std::floor(value) == value && value >= -9223372036854775808.0
        && value < 9223372036854775808.0;
}

} // namespace

QString engineVersion()
{
    return QStringLiteral("1.0.0");
}

// A second registration under the same name replaces the first. The result is always true and
// exists so that the macro can initialise a static variable with the call.
bool registerOperation(const QString &name, OperationHandler handler)
{
    registry().insert(name, std::move(handler));
    return true;
}

// Returns a pointer to the map's own entry, not a copy, or nullptr for an unknown name. The caller
// must test it before calling.
const OperationHandler *findOperation(const QString &name)
{
    const auto it = registry().constFind(name);
    return it == registry().constEnd() ? nullptr : &it.value();
}

OperationError cancelledError()
{
    return OperationError { QStringLiteral("execution.cancelled"),
        QStringLiteral("The operation was cancelled.") };
}

OperationError invalidParameter(const QString &name, const QString &problem)
{
    // Both values go into a single arg() call, so a "%2" inside the parameter name stays plain
    // text instead of being replaced by the problem.
    return OperationError { QStringLiteral("request.invalid_params"),
        QStringLiteral("The request parameter \"%1\" %2.").arg(name, problem),
        QJsonObject {
            { QStringLiteral("parameter"), name }, { QStringLiteral("problem"), problem } } };
}

// JSON null is treated like an absent member. An empty string is accepted here; callers that need
// content must check for it themselves.
Expected<QString> stringParam(const QJsonObject &params, const QString &name)
{
    const QJsonValue value = params.value(name);
    if (value.isUndefined() || value.isNull())
        return std::unexpected(invalidParameter(name, QStringLiteral("is missing")));
    if (!value.isString())
        return std::unexpected(invalidParameter(name, QStringLiteral("must be a string")));
    return value.toString();
}

Expected<QString> pathParam(const QJsonObject &params, const QString &name)
{
    Expected<QString> text = stringParam(params, name);
    if (!text)
        return text;
    // QDir::isAbsolutePath() also accepts Qt resource paths such as ":/x", so the leading slash is
    // tested separately.
    if (text->isEmpty() || !QDir::isAbsolutePath(*text) || !text->startsWith(QLatin1Char('/')))
        return std::unexpected(invalidParameter(name, QStringLiteral("must be an absolute path")));
    // System calls take the path as a C string, which ends at the first NUL, so they would act on
    // a shorter path than the one checked here.
    if (text->contains(QChar(0)))
        return std::unexpected(invalidParameter(name, QStringLiteral("must not contain NUL")));
    return text;
}

Expected<QJsonObject> objectParam(const QJsonObject &params, const QString &name)
{
    const QJsonValue value = params.value(name);
    if (value.isUndefined() || value.isNull())
        return std::unexpected(invalidParameter(name, QStringLiteral("is missing")));
    if (!value.isObject())
        return std::unexpected(invalidParameter(name, QStringLiteral("must be an object")));
    return value.toObject();
}

Expected<qint64> integerParam(const QJsonObject &params, const QString &name)
{
    const QJsonValue value = params.value(name);
    if (value.isUndefined() || value.isNull())
        return std::unexpected(invalidParameter(name, QStringLiteral("is missing")));
    // The integrality test has to come before the cast below. 100.0 passes, while 1.5, 1e30 and
    // the string "5" are refused.
    if (!value.isDouble() || !isIntegral(value.toDouble()))
        return std::unexpected(invalidParameter(name, QStringLiteral("must be an integer")));
    return static_cast<qint64>(value.toDouble());
}

Expected<double> numberParam(const QJsonObject &params, const QString &name)
{
    const QJsonValue value = params.value(name);
    if (value.isUndefined() || value.isNull())
        return std::unexpected(invalidParameter(name, QStringLiteral("is missing")));
    if (!value.isDouble() || !std::isfinite(value.toDouble()))
        return std::unexpected(invalidParameter(name, QStringLiteral("must be a number")));
    return value.toDouble();
}

// Unlike optionalIntegerParam(), this gives a wrong type the same answer as an absent member, so a
// caller cannot tell the two apart.
std::optional<qint64> optionalInteger(const QJsonObject &params, const QString &name)
{
    const QJsonValue value = params.value(name);
    if (!value.isDouble() || !isIntegral(value.toDouble()))
        return std::nullopt;
    return static_cast<qint64>(value.toDouble());
}

// There are three outcomes: an error for a wrong type, a successful empty optional for absent or
// null, and a successful optional with the text. Callers test the outer value first, then the
// inner one.
Expected<std::optional<QString>> optionalStringParam(const QJsonObject &params, const QString &name)
{
    const QJsonValue value = params.value(name);
    if (value.isUndefined() || value.isNull())
        return std::optional<QString>();
    if (!value.isString())
        return std::unexpected(invalidParameter(name, QStringLiteral("must be a string")));
    return std::optional<QString>(value.toString());
}

Expected<std::optional<qint64>> optionalIntegerParam(const QJsonObject &params, const QString &name)
{
    const QJsonValue value = params.value(name);
    if (value.isUndefined() || value.isNull())
        return std::optional<qint64>();
    if (!value.isDouble() || !isIntegral(value.toDouble()))
        return std::unexpected(invalidParameter(name, QStringLiteral("must be an integer")));
    return std::optional<qint64>(static_cast<qint64>(value.toDouble()));
}

// The length must match exactly, and upper-case digits are refused, so a given digest has one
// accepted spelling.
bool isLowerHex(const QString &text, qsizetype length)
{
    if (text.size() != length)
        return false;
    for (const QChar c : text) {
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    }
    return true;
}

bool isValidRepository(const QString &repository)
{
    // Requires exactly one slash, with a letter or digit at the start of both parts. \z is used
    // rather than $, which would also match before a trailing newline.
    static const QRegularExpression pattern(
        QStringLiteral(R"(\A[A-Za-z0-9][A-Za-z0-9._-]*/[A-Za-z0-9][A-Za-z0-9._-]*\z)"));
    if (!pattern.match(repository).hasMatch())
        return false;
    // The pattern lets dots and hyphens repeat, so doubled ones are ruled out here:
    // "org/model-1.0" passes, "org/a..b" and "org/a--b" do not.
    if (repository.contains(QStringLiteral("..")) || repository.contains(QStringLiteral("--")))
        return false;
    // The pattern has already established that there is one slash, so indexes 0 and 1 both exist.
    const QStringList parts = repository.split(QLatin1Char('/'));
    return !parts[0].endsWith(QLatin1Char('.')) && !parts[1].endsWith(QLatin1Char('.'));
}

bool isValidModelIdentity(const QJsonValue &value)
{
    if (!value.isObject())
        return false;
    const QJsonObject object = value.toObject();
    if (object.value(QStringLiteral("schema_version")) != QJsonValue(1))
        return false;
    const QJsonValue kind = object.value(QStringLiteral("kind"));
    if (kind == QJsonValue(QStringLiteral("huggingface"))) {
        const QJsonValue repository = object.value(QStringLiteral("repository"));
        const QJsonValue revision = object.value(QStringLiteral("revision"));
        // Four named members are checked, so a size of four proves that there is no other. The
        // local kind below does the same with three. A new member in the format needs a new count
        // here as well as in the builder function.
        return object.size() == 4 && repository.isString()
            && isValidRepository(repository.toString()) && revision.isString()
            && isLowerHex(revision.toString(), 40);
    }
    if (kind == QJsonValue(QStringLiteral("local"))) {
        const QJsonValue digest = object.value(QStringLiteral("content_sha256"));
        return object.size() == 3 && digest.isString() && isLowerHex(digest.toString(), 64);
    }
    return false;
}

// Nothing is validated here: a repository or revision in the wrong form yields an object that
// isValidModelIdentity() rejects.
QJsonObject huggingFaceIdentity(const QString &repository, const QString &revision)
{
    return QJsonObject { { QStringLiteral("schema_version"), 1 },
        { QStringLiteral("kind"), QStringLiteral("huggingface") },
        { QStringLiteral("repository"), repository }, { QStringLiteral("revision"), revision } };
}

QJsonObject localIdentity(const QString &contentSha256)
{
    return QJsonObject { { QStringLiteral("schema_version"), 1 },
        { QStringLiteral("kind"), QStringLiteral("local") },
        { QStringLiteral("content_sha256"), contentSha256 } };
}

Expected<QJsonObject> identityParam(const QJsonObject &params, const QString &name)
{
    Expected<QJsonObject> object = objectParam(params, name);
    if (!object)
        return object;
    if (!isValidModelIdentity(*object))
        return std::unexpected(
            invalidParameter(name, QStringLiteral("must be a valid model identity")));
    return object;
}

// The steps depend on their order: write, flush, give the file its temporary name, close, then
// rename. Until the rename succeeds the old file stays complete under its name, so a failure at an
// earlier step loses only the new content.
Expected<void> writeFileAtomically(const QString &path, const QByteArray &bytes)
{
    const QFileInfo info(path);
    // The system's reason goes to the diagnostics, while the caller gets a general sentence with
    // the path in the details.
    auto failure = [&](const QString &why) {
        logDiagnostic(QStringLiteral("write of %1 failed: %2").arg(path, why));
        return std::unexpected(OperationError { QStringLiteral("io.write"),
            QStringLiteral("The engine could not write the "
                           "file %1.")
                .arg(info.fileName()),
            QJsonObject { { QStringLiteral("path"), path } } });
    };
    if (!QDir().mkpath(info.absolutePath()))
        return failure(QStringLiteral("cannot create the folder"));
    // The temporary file lies beside the name given, never beside what a link there points
    // to, and the rename replaces the name itself: a link is replaced, its target untouched.
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    // Kept in the target's own folder because rename() cannot cross file systems. The UUID keeps
    // concurrent writers of one file apart: "/a/b.json" is prepared as "/a/.b.json.tmp-" plus the
    // UUID.
    const QByteArray temporary = QFile::encodeName(info.absolutePath() + QStringLiteral("/.")
        + info.fileName() + QStringLiteral(".tmp-") + newUuid());
    // Unnamed while it is written where the file system allows it, so a kill meanwhile leaves
    // nothing behind; it is named only once complete.
    int fd = ::open(
        QFile::encodeName(info.absolutePath()).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    const bool unnamed = fd >= 0;
    // Taken after any failure of the first open, not just a lack of support. If the real cause is,
    // say, a folder without write permission, this open fails too and its errno is the one
    // reported.
    if (!unnamed)
        fd = ::open(
            temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return failure(QString::fromLocal8Bit(std::strerror(errno)));
    // For failures while the descriptor is open. Callers build the reason text first, so close()
    // and unlink() cannot change the errno it came from. An unnamed file vanishes on close, so
    // only a named one is unlinked.
    const auto abandon = [&](const QString &why) {
        ::close(fd);
        if (!unnamed)
            ::unlink(temporary.constData());
        return failure(why);
    };
    // A file written again keeps its permissions.
    struct stat existing { };
    // lstat() looks at the name itself, so a link's target does not lend its permissions. With no
    // regular file there, the mode from open() stands. fchmod() is needed because the umask has
    // already narrowed that mode.
    if (::lstat(target.constData(), &existing) == 0 && S_ISREG(existing.st_mode)
        && ::fchmod(fd, existing.st_mode & 07777) != 0)
        return abandon(QStringLiteral("cannot keep the permissions"));
    qsizetype written = 0;
    // write() may take fewer bytes than offered: of 10 bytes it may accept 6, and the next round
    // offers the other 4. Empty input skips the loop and produces an empty file.
    while (written < bytes.size()) {
        const ssize_t n
            = ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        // A signal arrived before anything was written; the same bytes are offered again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return abandon(QString::fromLocal8Bit(std::strerror(errno)));
        written += n;
    }
    // Must precede the rename. Otherwise a power loss could leave the final name on a file whose
    // data never reached the disk.
    if (::fsync(fd) != 0)
        return abandon(QStringLiteral("flush failed"));
    // linkat() cannot replace an existing name, so the finished file first gets the temporary name
    // and the rename below does the replacing. If linking fails, no name was made and abandon()
    // has nothing to unlink.
    if (unnamed) {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, temporary.constData(), AT_SYMLINK_FOLLOW)
            != 0)
            return abandon(QString::fromLocal8Bit(std::strerror(errno)));
    }
    // By now the file has its temporary name on either route, so it is unlinked without a test.
    // abandon() would not do here, as it would close the descriptor a second time.
    if (::close(fd) != 0) {
        ::unlink(temporary.constData());
        return failure(QStringLiteral("close failed"));
    }
    if (::rename(temporary.constData(), target.constData()) != 0) {
        // Saved before unlink(), which may overwrite errno.
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        ::unlink(temporary.constData());
        return failure(why);
    }
    return {};
}

Expected<void> writeJsonAtomically(const QString &path, const QJsonObject &object)
{
    return writeFileAtomically(path, QJsonDocument(object).toJson(QJsonDocument::Indented));
}

// The source must already be open, since its permissions are read through its handle and not
// through its path.
bool openCopyOf(const QFile &source, QFile &copy, const QString &path)
{
    struct stat info { };
    if (::fstat(source.handle(), &info) != 0)
        return false;
    // The mode is given at creation, so the copy never exists with wider permissions first. A
    // source with mode 0444 asks for 0644 and one with 0640 keeps 0640; the umask can only take
    // bits away.
    const int fd = ::open(QFile::encodeName(path).constData(),
        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
        (info.st_mode & 0777) | S_IRUSR | S_IWUSR);
    if (fd < 0)
        return false;
    // With AutoCloseHandle the copy owns the descriptor once it is open; if opening fails, it is
    // closed here.
    if (!copy.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

Expected<QJsonObject> readJsonObjectFile(const QString &path)
{
    const QFileInfo info(path);
    QFile file(path);
    // The isFile() test comes first so that a named pipe, whose opening could block, is never
    // opened.
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        return std::unexpected(OperationError { QStringLiteral("io.read"),
            QStringLiteral("The file %1 cannot be read.").arg(info.fileName()),
            QJsonObject { { QStringLiteral("path"), path } } });
    }
    // Checked before readAll() so that an oversized file is not loaded into memory. A file of
    // exactly the limit is still accepted.
    if (file.size() > kMaxJsonFileBytes) {
        return std::unexpected(OperationError { QStringLiteral("io.read"),
            QStringLiteral("The file %1 is too large.").arg(info.fileName()),
            QJsonObject { { QStringLiteral("path"), path } } });
    }
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    // An empty file is a parse error, and a valid document with an array at the top fails the
    // second test; both give "io.invalid_json".
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        return std::unexpected(OperationError { QStringLiteral("io.invalid_json"),
            QStringLiteral("The file %1 does not hold a JSON "
                           "object.")
                .arg(info.fileName()),
            QJsonObject { { QStringLiteral("path"), path } } });
    }
    return doc.object();
}

QString sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Reads in pieces of 1 MiB, so memory use does not grow with the file. An empty file is no error
// and gives the digest of zero bytes.
Expected<QString> sha256HexOfFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::unexpected(OperationError { QStringLiteral("io.read"),
            QStringLiteral("The file %1 cannot be read.").arg(QFileInfo(path).fileName()),
            QJsonObject { { QStringLiteral("path"), path } } });
    }
    Sha256 hash;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 got = file.read(buffer.data(), buffer.size());
        if (got < 0) {
            return std::unexpected(OperationError { QStringLiteral("io.read"),
                QStringLiteral("The file %1 cannot be read.").arg(QFileInfo(path).fileName()),
                QJsonObject { { QStringLiteral("path"), path } } });
        }
        if (got == 0)
            return hash.hex();
        // Only the bytes just read are hashed; the rest of the buffer may be uninitialised or left
        // over from the previous round.
        hash.add(buffer.constData(), got);
    }
}

void Sha256::add(const char *data, qsizetype size)
{
    crypto_hash_sha256_update(&m_state, reinterpret_cast<const unsigned char *>(data),
        static_cast<unsigned long long>(size));
}

// Finishes the hash state, so it is called once, after the last add(). Hashing something else
// needs a new object.
QString Sha256::hex()
{
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&m_state, digest);
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(digest), sizeof digest).toHex());
}

QString newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// UTC times in this fixed-width form sort as text in the order of time.
QString nowRfc3339()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// The result of the write is dropped on purpose, so a closed standard error does not fail an
// operation. The call can change errno, so callers must read errno beforehand.
void logDiagnostic(const QString &text)
{
    const QByteArray line = QByteArray("qv-engine: ") + text.toUtf8() + '\n';
    // Standard error only: standard output carries frames and nothing else.
    [[maybe_unused]] const ssize_t ignored
        = ::write(STDERR_FILENO, line.constData(), static_cast<size_t>(line.size()));
}

bool EventThrottle::ready(bool force)
{
    // The steady clock is unaffected by changes to the system time, which could otherwise silence
    // events or release them early.
    const qint64 now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    // A negative m_lastMs means that nothing has passed yet, so the first call succeeds. With an
    // interval of 250 and an event at 1000, a call at 1200 is held back and one at 1250 passes.
    if (!force && m_lastMs >= 0 && now - m_lastMs < m_intervalMs)
        return false;
    // Forced events restart the interval too; refused ones leave it alone.
    m_lastMs = now;
    return true;
}

void removeTree(const QString &path)
{
    const QFileInfo info(path);
    // isDir() follows links, so the link test is needed to remove a link to a folder as a link and
    // leave that folder's contents alone.
    if (info.isSymLink() || !info.isDir()) {
        QFile::remove(path);
        return;
    }
    // QDir::removeRecursively does not descend into symbolic links; it unlinks them.
    QDir(path).removeRecursively();
}

bool jsonEquals(const QJsonValue &a, const QJsonValue &b)
{
    if (a.type() != b.type())
        return false;
    switch (a.type()) {
    case QJsonValue::Double:
        return a.toDouble() == b.toDouble();
    case QJsonValue::Array: {
        const QJsonArray left = a.toArray();
        const QJsonArray right = b.toArray();
        if (left.size() != right.size())
            return false;
        // Unlike object members, array elements must match in order.
        for (qsizetype i = 0; i < left.size(); ++i) {
            if (!jsonEquals(left.at(i), right.at(i)))
                return false;
        }
        return true;
    }
    case QJsonValue::Object: {
        const QJsonObject left = a.toObject();
        const QJsonObject right = b.toObject();
        if (left.size() != right.size())
            return false;
        // With equal sizes, finding every left key on the right proves that the key sets are the
        // same, so one direction is enough.
        for (auto it = left.begin(); it != left.end(); ++it) {
            if (!right.contains(it.key()) || !jsonEquals(it.value(), right.value(it.key())))
                return false;
        }
        return true;
    }
    default:
        return a == b;
    }
}

namespace {

OperationError existsError(const QString &path)
{
    return OperationError { QStringLiteral("io.exists"),
        QStringLiteral("Something already exists at %1.").arg(QFileInfo(path).fileName()),
        QJsonObject { { QStringLiteral("path"), path } } };
}

} // namespace

Expected<void> checkNameFree(const QString &path)
{
    // exists() follows links and is false for a dangling one, hence the second test. The answer
    // holds only for this moment; publishByRename() still has to deal with a name taken
    // afterwards.
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
        return std::unexpected(existsError(path));
    return {};
}

Expected<void> publishByRename(const QString &temporaryPath, const QString &finalPath)
{
    const QByteArray from = QFile::encodeName(temporaryPath);
    const QByteArray to = QFile::encodeName(finalPath);
    // The kernel tests the name and renames in one step, so no other process can take the name in
    // between.
    int result
        = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
    if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // File systems without the flag: check first, then rename.
        if (QFileInfo::exists(finalPath) || QFileInfo(finalPath).isSymLink())
            errno = EEXIST;
        else
            result = ::rename(from.constData(), to.constData());
    }
    if (result == 0)
        return {};
    // Decided before logging, because the log's own write can change errno. ENOTEMPTY is what a
    // plain rename() may report when a folder with content holds the name.
    const bool exists = errno == EEXIST || errno == ENOTEMPTY;
    logDiagnostic(QStringLiteral("publishing %1 failed: %2")
                      .arg(finalPath, QString::fromLocal8Bit(std::strerror(errno))));
    if (exists)
        return std::unexpected(existsError(finalPath));
    return std::unexpected(OperationError { QStringLiteral("io.write"),
        QStringLiteral("The engine could not publish %1.").arg(QFileInfo(finalPath).fileName()),
        QJsonObject { { QStringLiteral("path"), finalPath } } });
}

Expected<void> replaceFolder(const QString &staging, const QString &target)
{
    const auto failed = [&](const QString &message) {
        logDiagnostic(QStringLiteral("replacing %1 failed: %2")
                          .arg(target, QString::fromLocal8Bit(std::strerror(errno))));
        return std::unexpected(OperationError { QStringLiteral("io.write"), message,
            QJsonObject { { QStringLiteral("path"), target } } });
    };
    const QByteArray from = QFile::encodeName(staging);
    const QByteArray to = QFile::encodeName(target);
    // Twice at most: a target that appears between the two attempts is exchanged with.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // On success the two names have swapped contents, so the staging path now holds the old
        // target and can be deleted.
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE)
            == 0) {
            removeTree(staging);
            return {};
        }
        // ENOENT does not say which of the two paths is missing. Only when staging exists is the
        // target the absent one.
        if (errno == ENOENT && QFileInfo::exists(staging)) {
            // No target yet: a plain publication, unless one appeared meanwhile.
            if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE)
                == 0)
                return {};
            // Something took the name since the exchange failed, so the next round exchanges with
            // it. If that happens in both rounds, the move aside below takes over.
            if (errno == EEXIST || errno == ENOTEMPTY)
                continue;
        }
        // These three codes mean that the flag or the call is unsupported and lead to the
        // fallback. Others, such as a denied permission, end the attempt with the target
        // untouched.
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return failed(QStringLiteral("The engine could not replace a folder."));
        break;
    }
    // The file system has no exchange: move the old one aside, rename, then delete it.
    QString aside;
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
        // Lies beside the target, so the move stays on one file system. The target must come
        // without a trailing slash: absolutePath() of "/a/b/" is "/a/b", which would put this name
        // inside the folder being moved.
        aside = QFileInfo(target).absolutePath() + QStringLiteral("/.old-") + newUuid();
        if (::rename(to.constData(), QFile::encodeName(aside).constData()) != 0)
            return failed(QStringLiteral("The engine could not replace a folder."));
    }
    if (::rename(from.constData(), to.constData()) != 0) {
        // The new folder did not get in, so the old one is moved back to its name.
        if (!aside.isEmpty())
            ::rename(QFile::encodeName(aside).constData(), to.constData());
        return failed(QStringLiteral("The engine could not publish a folder."));
    }
    // The old content is deleted last, once the new one is in place, because until then it is
    // needed for the move back.
    if (!aside.isEmpty())
        removeTree(aside);
    return {};
}

QString withoutTrailingSlashes(QString path)
{
    // The size test preserves the root: "/a//" becomes "/a" and "//" becomes "/". An empty path
    // stays empty.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// Walks UTF-16 units, taking two for a surrogate pair and one for anything else, a lone surrogate
// included. For "a", a pair and "b" with a count of 2, i goes 0, 1, 3: three units are returned
// and cut is true.
QString cutToScalars(const QString &text, qsizetype count, bool &cut)
{
    qsizetype scalars = 0;
    qsizetype i = 0;
    while (i < text.size() && scalars < count) {
        i += (text.at(i).isHighSurrogate() && i + 1 < text.size()
                 && text.at(i + 1).isLowSurrogate())
            ? 2
            : 1;
        ++scalars;
    }
    cut = i < text.size();
    return text.left(i);
}

namespace {

// A size field of this process's status ("VmHWM", "VmRSS"), in bytes; 0 when unknown.
qint64 statusBytes(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The colon test stops a field name from matching a longer one that begins the same way.
        // The kernel gives the figure in kB, so "VmRSS:  1234 kB" becomes 1234 * 1024 = 1263616.
        if (line.startsWith(field) && line.mid(field.size()).startsWith(':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

} // namespace

// The reset applies to the whole process, so making a second object while one is in use restarts
// the mark for both.
OperationMemory::OperationMemory()
{
    // "5" resets the peak resident size to the present one.
    const int fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        // True only if the kernel took the byte; this decides for the object's lifetime which of
        // the two methods is used.
        m_markReset = ::write(fd, "5", 1) == 1;
        ::close(fd);
    }
    if (!m_markReset)
        sample();
}

// Does nothing when the kernel keeps the mark, so operations can call it without knowing which
// method applies.
void OperationMemory::sample()
{
    if (!m_markReset)
        m_sampled = std::max(m_sampled, statusBytes("VmRSS"));
}

qint64 OperationMemory::peakBytes()
{
    if (m_markReset)
        return statusBytes("VmHWM");
    // Takes in the present size before answering. A peak that rose and fell between two samples is
    // not seen with this method.
    sample();
    return m_sampled;
}

bool isSafeRelativePath(const QString &path)
{
    if (path.isEmpty() || path.size() > kMaxRelativePathLength || path.startsWith(QLatin1Char('/')))
        return false;
    for (const QChar c : path) {
        // Control characters here are those below 0x20 and 0x7f, which includes NUL and line
        // breaks.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QLatin1Char('\\'))
            return false;
    }
    const QStringList parts = path.split(QLatin1Char('/'));
    for (const QString &part : parts) {
        // An empty part comes from a doubled or trailing slash, so "a//b" and "a/" are refused.
        // Whole components are compared, so "a/../b" fails while a name such as "..a" is allowed.
        if (part.isEmpty() || part == QStringLiteral(".") || part == QStringLiteral(".."))
            return false;
    }
    return true;
}

} // namespace qv

/*
 * Fetches the recorded runs of one project from the engine and accepts the answer only if every
 * part passes strict checks. A load sends run.list through the store's workflow, then hands the
 * JSON result to the listing parser, which builds each record with the id, state, path and date
 * checks. The first failure rejects the entire listing, and the model then shows one fixed text
 * instead of the cause. Each request has a token kept in the model, so closing the model while a
 * reply is pending makes that reply count for nothing.
 */
#include "projects/RunHistory.h"

#include "engine/WorkspaceWorkflowCoordinator.h"
#include "projects/ProjectPaths.h"
#include "workspace/WorkspaceStore.h"

#include <QDate>
#include <QTime>
#include <QTimeZone>
#include <array>
#include <set>

using namespace Qt::StringLiterals;

namespace parvel {

const QString RunHistoryModel::failureText
    = u"History could not be read. Retry when the engine is idle, or open the project's run "
      u"folder in your file manager. Linked run folders and histories over 2,000 entries are not supported "
      u"in this view."_s;

namespace {

struct RunStateTitle {
    const char16_t *state;
    const char16_t *title;
};

// Serves both as the list of accepted states and as the source of their titles. A state without a
// row here fails its record, and with it the whole listing, so a new engine state needs its row
// first.
constexpr std::array<RunStateTitle, 8> runStates { {
    { u"queued", u"Recorded as queued" },
    { u"preparing", u"Recorded as preparing" },
    { u"running", u"Recorded as running" },
    { u"checkpointing", u"Recorded as checkpointing" },
    { u"completed", u"Completed" },
    { u"cancelled", u"Stopped" },
    { u"failed", u"Failed" },
    { u"interrupted", u"Interrupted" },
} };

bool isHex(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// ASCII digits only. QChar::isDigit also accepts digits of other scripts, for which subtracting
// u'0' would give a wrong value.
bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// The decimal value of text[from, from + count), all digits; -1 otherwise.
int digits(QStringView text, qsizetype from, qsizetype count)
{
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        // The bounds test comes first, so a field running past the end yields -1 instead of an
        // out-of-range read.
        if (i >= text.size() || !isDigit(text[i]))
            return -1;
        value = value * 10 + (text[i].unicode() - u'0');
    }
    return value;
}

EngineClientError invalid(const QString &text)
{
    return EngineClientError::invalidFrame(text);
}

} // namespace

// ---- Strict readers -------------------------------------------------------------------------

bool RunHistoryParsing::isRunID(const QString &text)
{
    // QUuid::fromString would also take braces and other forms.
    static constexpr std::array<qsizetype, 5> groups { 8, 4, 4, 4, 12 };
    // The prefix takes 4 characters and the UUID 36, that is 32 hex digits and 4 hyphens. Fixing
    // the length first keeps every text[at] below in range.
    if (text.size() != 4 + 36 || !text.startsWith(u"run_"))
        return false;
    qsizetype at = 4;
    for (std::size_t group = 0; group < groups.size(); ++group) {
        if (group > 0) {
            if (text[at] != u'-')
                return false;
            ++at;
        }
        for (qsizetype i = 0; i < groups[group]; ++i, ++at) {
            if (!isHex(text[at]))
                return false;
        }
    }
    return at == text.size();
}

std::optional<QDateTime> RunHistoryParsing::parseInternetDateTime(const QString &text)
{
    // yyyy-mm-ddThh:mm:ss[.f+](Z|±hh:mm); Qt's ISO reader also takes forms without a zone.
    const QStringView s(text);
    // The shortest valid text has 19 characters of date and time plus a Z, so a length of 20 also
    // makes the separator reads safe to do.
    if (s.size() < 20 || s[4] != u'-' || s[7] != u'-' || s[10] != u'T' || s[13] != u':'
        || s[16] != u':')
        return std::nullopt;
    const int year = digits(s, 0, 4);
    const int month = digits(s, 5, 2);
    const int day = digits(s, 8, 2);
    const int hour = digits(s, 11, 2);
    const int minute = digits(s, 14, 2);
    const int second = digits(s, 17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0)
        return std::nullopt;
    qsizetype at = 19;
    int milliseconds = 0;
    if (at < s.size() && s[at] == u'.') {
        ++at;
        const qsizetype start = at;
        // Any number of fraction digits is consumed, but only three count: .5 is padded to 500 and
        // .123987 is cut to 123.
        while (at < s.size() && isDigit(s[at]))
            ++at;
        if (at == start)
            return std::nullopt;
        // Kept to the millisecond, the precision of the dates shown.
        for (qsizetype i = start; i < start + 3; ++i)
            milliseconds = milliseconds * 10 + (i < at ? s[i].unicode() - u'0' : 0);
    }
    int offsetSeconds = 0;
    if (at < s.size() && s[at] == u'Z') {
        ++at;
    } else if (at < s.size() && (s[at] == u'+' || s[at] == u'-')) {
        const int sign = s[at] == u'+' ? 1 : -1;
        // A numeric zone takes exactly six characters, as in +02:00; the length test must precede
        // the read of s[at + 3].
        if (at + 6 > s.size() || s[at + 3] != u':')
            return std::nullopt;
        const int offsetHours = digits(s, at + 1, 2);
        const int offsetMinutes = digits(s, at + 4, 2);
        if (offsetHours < 0 || offsetHours > 23 || offsetMinutes < 0 || offsetMinutes > 59)
            return std::nullopt;
        offsetSeconds = sign * (offsetHours * 3600 + offsetMinutes * 60);
        at += 6;
    } else {
        return std::nullopt;
    }
    if (at != s.size())
        return std::nullopt;
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, milliseconds);
    // digits() checks only the form, so ranges are settled here: 30 February, hour 24 and second
    // 60 all fail.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // The offset says how far the written time is ahead of UTC, hence the minus: 10:00:00+02:00
    // gives 7200 seconds and becomes 08:00:00 UTC.
    return QDateTime(date, time, QTimeZone::utc()).addSecs(-offsetSeconds);
}

EngineResult<HistoricalRun> HistoricalRun::fromValue(const JSONValue &value, const QUrl &project)
{
    const QString recordFailure = u"Invalid run history record"_s;
    if (!value.isObject())
        return std::unexpected(invalid(recordFailure));
    const std::optional<QString> runID = value.stringMember(u"run_id"_s);
    if (!runID || !RunHistoryParsing::isRunID(*runID))
        return std::unexpected(invalid(recordFailure));
    const std::optional<QString> state = value.stringMember(u"state"_s);
    const bool knownState = state
        && std::any_of(runStates.begin(), runStates.end(),
            [&](const RunStateTitle &entry) { return *state == entry.state; });
    if (!knownState)
        return std::unexpected(invalid(recordFailure));
    const std::optional<QString> path = value.stringMember(u"path"_s);
    if (!path)
        return std::unexpected(invalid(recordFailure));
    // Lexically only: a run folder reached through a symbolic link is not this project's.
    const QString projectPath = standardizedPath(project.toLocalFile());
    // The id has already passed isRunID, so it holds no slash or dot and adds exactly one path
    // component. For project /home/p the path must be /home/p/.quorvane/runs/ followed by the id;
    // for the root project the prefix is emptied, as it would otherwise give two leading slashes.
    const QString runPath = standardizedPath(*path);
    if (projectPath.isEmpty()
        || runPath
            != (projectPath == u"/" ? QString() : projectPath) % u"/.quorvane/runs/"_s % *runID)
        return std::unexpected(invalid(recordFailure));
    const std::optional<QString> updatedText = value.stringMember(u"updated_at"_s);
    if (!updatedText)
        return std::unexpected(invalid(recordFailure));
    const std::optional<QDateTime> updatedAt
        = RunHistoryParsing::parseInternetDateTime(*updatedText);
    if (!updatedAt)
        return std::unexpected(invalid(u"Invalid run history date"_s));
    // The path is kept as the engine sent it; the standardized form serves only the comparison
    // above.
    return HistoricalRun { *runID, *state, *path, *updatedAt };
}

QString HistoricalRun::statusTitle() const
{
    for (const RunStateTitle &entry : runStates) {
        if (state == entry.state)
            return QString::fromUtf16(entry.title);
    }
    // fromValue admits only states from the table, so the raw text appears just for a record
    // filled in some other way.
    return state;
}

EngineResult<RunHistoryParsing::Listing> RunHistoryParsing::parseListing(
    const JSONValue &result, const QUrl &project)
{
    const QString listFailure = u"Invalid run history"_s;
    const JSONValue::Array *records = result.arrayMember(u"records"_s);
    // Tested before any record is parsed; exactly recordLimit entries still pass.
    if (!records || qsizetype(records->size()) > HistoricalRun::recordLimit)
        return std::unexpected(invalid(listFailure));
    const JSONValue *skipped = result.member(u"skipped"_s);
    // A missing count fails like a negative one, rather than being taken as zero.
    const std::optional<qint64> skippedCount = skipped ? skipped->asInteger() : std::nullopt;
    if (!skippedCount || *skippedCount < 0)
        return std::unexpected(invalid(listFailure));
    Listing listing;
    listing.skipped = *skippedCount;
    listing.records.reserve(records->size());
    std::set<QString> ids;
    for (const JSONValue &element : *records) {
        EngineResult<HistoricalRun> run = HistoricalRun::fromValue(element, project);
        if (!run)
            return std::unexpected(run.error());
        listing.records.push_back(std::move(*run));
    }
    for (const HistoricalRun &run : listing.records) {
        if (!ids.insert(run.id).second)
            return std::unexpected(invalid(u"Duplicate run history"_s));
    }
    return listing;
}

// ---- Model ----------------------------------------------------------------------------------

std::shared_ptr<RunHistoryModel> RunHistoryModel::create(std::shared_ptr<WorkspaceStore> store)
{
    return std::make_shared<RunHistoryModel>(ConstructionToken(), std::move(store));
}

RunHistoryModel::RunHistoryModel(ConstructionToken, std::shared_ptr<WorkspaceStore> store)
    : m_store(std::move(store))
{
}

QCoro::Task<> RunHistoryModel::load()
{
    // The static coroutine receives an owning pointer, so its frame keeps the model alive until
    // the reply is handled, even if the caller lets go. shared_from_this needs a shared_ptr owner,
    // which create() provides.
    return run(shared_from_this());
}

void RunHistoryModel::close()
{
    // With the token gone, a pending reply no longer matches in run() and changes nothing.
    // Clearing m_isLoading as well lets the next load start at once, under its own token.
    m_request.reset();
    assign(m_records, {});
    assign(m_skipped, qint64(0));
    assign(m_isLoading, false);
    assign(m_hasLoaded, false);
    assign(m_error, std::optional<QString>());
}

QCoro::Task<> RunHistoryModel::run(std::shared_ptr<RunHistoryModel> self)
{
    const std::shared_ptr<WorkspaceStore> store = self->m_store;
    if (!store->execution().isIdle() || self->m_isLoading || !store->state().projectPath)
        co_return;
    const QUrl project = QUrl::fromLocalFile(*store->state().projectPath);
    const QUuid token = QUuid::createUuid();
    self->m_request = token;
    // Set before the co_await, so a second load() made during the wait stops at the check above.
    self->assign(self->m_isLoading, true);
    self->assign(self->m_error, std::optional<QString>());

    JSONValue::Object params { { u"project"_s, JSONValue(project.toLocalFile()) } };
    const std::shared_ptr<WorkspaceWorkflowCoordinator> workflow = store->workflow();
    const EngineResult<EngineResponse> reply
        = co_await workflow->request(u"run.list"_s, std::move(params));

    // m_isLoading is left alone here: close() has already cleared it, and by now it may belong to
    // a newer load.
    if (self->m_request != token)
        co_return;
    const std::optional<QString> &projectNow = store->state().projectPath;
    // The project can change during the wait, so it is read again. A listing for the former
    // project is dropped without an error, and only the loading flag is cleared.
    const bool sameProject = projectNow && QUrl::fromLocalFile(*projectNow) == project;
    if (sameProject) {
        EngineResult<RunHistoryParsing::Listing> listing = reply
            ? RunHistoryParsing::parseListing(reply->result, project)
            : EngineResult<RunHistoryParsing::Listing>(std::unexpected(reply.error()));
        if (listing) {
            self->assign(self->m_records, std::move(listing->records));
            self->assign(self->m_skipped, listing->skipped);
            self->assign(self->m_hasLoaded, true);
        } else {
            // Records of an earlier successful load stay in place beside the error.
            self->assign(self->m_error, std::optional<QString>(failureText));
        }
    }
    self->assign(self->m_isLoading, false);
}

} // namespace parvel

// A stand-in for the engine that replays a script, for tests that drive the engine client
// over real pipes.
//
// PARVEL_SCRIPTED_ENGINE_SCRIPT names a JSON file: either a list of steps used for every launch,
// or {"launches": [[steps], [steps], ...]} where launch n (counted through the log) takes list n
// (the last list for any later launch). PARVEL_SCRIPTED_ENGINE_LOG names a file that receives
// one line per event: "launch <pid>", "recv <pid> <request line>", "exit <pid> <why>",
// "quiet <pid>" / "noisy <pid>".
//
// Steps are objects with "do":
//   expect [operation]        read one request (its id becomes $ID)
//   handshake [result]        expect a handshake and answer it (default: capable)
//   result result             answer $ID with a result frame
//   event event [data]        send an event frame for $ID
//   error code message        answer $ID with an error frame
//   line text                 write text and a line feed ($ID replaced)
//   write text                write text without a line feed ($ID replaced)
//   big bytes [newline]       a result frame for $ID of exactly `bytes` bytes
//   junk bytes                `bytes` bytes of 'x', no line feed
//   stderr bytes              write to standard error
//   sleep ms
//   quiet                     log whether any input is waiting
//   awaitCancel               read until a cancel frame for $ID arrives
//   onTerm delayMs            on SIGTERM wait delayMs then exit; a negative delay ignores it.
//                             The end of input no longer ends the engine: only a signal does.
//   exit [code]
//   serve                     answer every request: handshakes as capable, others echoed
// After the last step the engine waits for the end of its input.

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <unistd.h>

namespace {

QByteArray g_logPath;
QByteArray g_input;
QByteArray g_currentID;
char g_termLine[128];
int g_termDelayMs = 0;
bool g_holdOnEof = false;

void appendLog(const QByteArray &line)
{
    if (g_logPath.isEmpty())
        return;
    const int fd = ::open(g_logPath.constData(), O_WRONLY | O_APPEND | O_CREAT, 0600);
    if (fd < 0)
        return;
    const QByteArray bytes = line + '\n';
    [[maybe_unused]] const ssize_t written = ::write(fd, bytes.constData(), size_t(bytes.size()));
    ::close(fd);
}

QByteArray pidText()
{
    return QByteArray::number(qint64(::getpid()));
}

[[noreturn]] void finish(const char *why, int code)
{
    if (g_holdOnEof && std::strcmp(why, "eof") == 0) {
        while (true)
            ::pause();
    }
    // A terminate signal from here on would log a second exit for this process.
    sigset_t terminate;
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    sigprocmask(SIG_BLOCK, &terminate, nullptr);
    appendLog("exit " + pidText() + ' ' + why);
    std::fflush(nullptr);
    ::_exit(code);
}

// Only async-signal-safe calls in here.
void onTerminate(int)
{
    if (g_termDelayMs < 0)
        return;
    if (g_termDelayMs > 0) {
        timespec pause { g_termDelayMs / 1000, long(g_termDelayMs % 1000) * 1'000'000L };
        ::nanosleep(&pause, nullptr);
    }
    const int fd = ::open(g_logPath.constData(), O_WRONLY | O_APPEND | O_CREAT, 0600);
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(fd, g_termLine, std::strlen(g_termLine));
        ::close(fd);
    }
    ::_exit(0);
}

void writeAll(int fd, const char *data, qsizetype size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written <= 0)
            finish("write-failed", 3);
        data += written;
        size -= written;
    }
}

void writeOut(const QByteArray &bytes)
{
    writeAll(STDOUT_FILENO, bytes.constData(), bytes.size());
}

// Writes `count` copies of `byte`, a chunk at a time.
void writeFill(int fd, char byte, qint64 count)
{
    const QByteArray chunk(65536, byte);
    for (qint64 left = count; left > 0; left -= chunk.size())
        writeAll(fd, chunk.constData(), qsizetype(std::min<qint64>(left, chunk.size())));
}

// One line of input, or nothing at the end of input.
std::optional<QByteArray> readLine()
{
    while (true) {
        const qsizetype feed = g_input.indexOf('\n');
        if (feed >= 0) {
            QByteArray line = g_input.left(feed);
            g_input.remove(0, feed + 1);
            appendLog("recv " + pidText() + ' ' + line);
            return line;
        }
        char chunk[65536];
        const ssize_t count = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (count <= 0)
            return std::nullopt;
        g_input.append(chunk, count);
    }
}

QJsonObject readRequest()
{
    const std::optional<QByteArray> line = readLine();
    if (!line)
        finish("eof", 0);
    return QJsonDocument::fromJson(*line).object();
}

QByteArray withID(QString text)
{
    return text.replace(QStringLiteral("$ID"), QString::fromUtf8(g_currentID)).toUtf8();
}

QByteArray frame(QJsonObject object)
{
    object.insert(QStringLiteral("protocol"), 1);
    object.insert(QStringLiteral("id"), QString::fromUtf8(g_currentID));
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

QJsonObject capableHandshake()
{
    return QJsonObject { { QStringLiteral("model_identity_versions"), QJsonArray { 1 } },
        { QStringLiteral("text_policy_versions"), QJsonArray { 2 } } };
}

void expect(const QJsonObject &step)
{
    const QJsonObject request = readRequest();
    g_currentID = request.value(QStringLiteral("id")).toString().toUtf8();
    const QString operation = step.value(QStringLiteral("operation")).toString();
    if (!operation.isEmpty() && request.value(QStringLiteral("operation")).toString() != operation)
        appendLog("mismatch " + pidText() + ' ' + operation.toUtf8());
}

void serve()
{
    while (true) {
        const QJsonObject request = readRequest();
        g_currentID = request.value(QStringLiteral("id")).toString().toUtf8();
        const QString operation = request.value(QStringLiteral("operation")).toString();
        if (operation == u"cancel")
            continue;
        QJsonObject result = operation == u"handshake"
            ? capableHandshake()
            : QJsonObject { { QStringLiteral("operation"), operation },
                  { QStringLiteral("params"), request.value(QStringLiteral("params")) } };
        writeOut(frame({ { QStringLiteral("type"), QStringLiteral("result") },
            { QStringLiteral("result"), result } }));
    }
}

void big(const QJsonObject &step)
{
    const qint64 bytes = step.value(QStringLiteral("bytes")).toInteger();
    const QByteArray head = "{\"id\":\"" + g_currentID + "\",\"type\":\"result\",\"result\":\"";
    const QByteArray tail = "\"}";
    const qint64 padding = bytes - head.size() - tail.size();
    writeOut(head);
    writeFill(STDOUT_FILENO, 'a', padding);
    writeOut(tail);
    if (step.value(QStringLiteral("newline")).toBool(true))
        writeOut("\n");
}

void run(const QJsonObject &step)
{
    const QString action = step.value(QStringLiteral("do")).toString();
    if (action == u"expect") {
        expect(step);
    } else if (action == u"handshake") {
        expect(QJsonObject { { QStringLiteral("operation"), QStringLiteral("handshake") } });
        const QJsonValue result = step.contains(QStringLiteral("result"))
            ? step.value(QStringLiteral("result"))
            : QJsonValue(capableHandshake());
        writeOut(frame({ { QStringLiteral("type"), QStringLiteral("result") },
            { QStringLiteral("result"), result } }));
    } else if (action == u"result") {
        writeOut(frame({ { QStringLiteral("type"), QStringLiteral("result") },
            { QStringLiteral("result"), step.value(QStringLiteral("result")) } }));
    } else if (action == u"event") {
        QJsonObject event { { QStringLiteral("type"), QStringLiteral("event") },
            { QStringLiteral("event"), step.value(QStringLiteral("event")) } };
        if (step.contains(QStringLiteral("data")))
            event.insert(QStringLiteral("data"), step.value(QStringLiteral("data")));
        writeOut(frame(event));
    } else if (action == u"error") {
        writeOut(frame({ { QStringLiteral("type"), QStringLiteral("error") },
            { QStringLiteral("error"),
                QJsonObject { { QStringLiteral("code"), step.value(QStringLiteral("code")) },
                    { QStringLiteral("message"), step.value(QStringLiteral("message")) } } } }));
    } else if (action == u"line") {
        writeOut(withID(step.value(QStringLiteral("text")).toString()) + '\n');
    } else if (action == u"write") {
        writeOut(withID(step.value(QStringLiteral("text")).toString()));
    } else if (action == u"big") {
        big(step);
    } else if (action == u"junk") {
        writeFill(STDOUT_FILENO, 'x', step.value(QStringLiteral("bytes")).toInteger());
    } else if (action == u"stderr") {
        writeFill(STDERR_FILENO, 'e', step.value(QStringLiteral("bytes")).toInteger());
    } else if (action == u"sleep") {
        ::usleep(useconds_t(step.value(QStringLiteral("ms")).toInt() * 1000));
    } else if (action == u"quiet") {
        pollfd input { STDIN_FILENO, POLLIN, 0 };
        const bool waiting = !g_input.isEmpty() || ::poll(&input, 1, 0) > 0;
        appendLog((waiting ? "noisy " : "quiet ") + pidText());
    } else if (action == u"awaitCancel") {
        while (true) {
            const QJsonObject request = readRequest();
            if (request.value(QStringLiteral("operation")).toString() == u"cancel"
                && request.value(QStringLiteral("params"))
                        .toObject()
                        .value(QStringLiteral("request_id"))
                        .toString()
                        .toUtf8()
                    == g_currentID)
                break;
        }
    } else if (action == u"onTerm") {
        g_termDelayMs = step.value(QStringLiteral("delayMs")).toInt();
        g_holdOnEof = true;
    } else if (action == u"exit") {
        finish("scripted", step.value(QStringLiteral("code")).toInt());
    } else if (action == u"serve") {
        serve();
    } else {
        appendLog("unknown-step " + pidText() + ' ' + action.toUtf8());
    }
}

int launchIndex()
{
    QFile log(QString::fromLocal8Bit(g_logPath));
    if (!log.open(QIODevice::ReadOnly))
        return 0;
    int launches = 0;
    while (!log.atEnd()) {
        if (log.readLine().startsWith("launch "))
            ++launches;
    }
    return launches;
}

} // namespace

int main()
{
    g_logPath = qgetenv("PARVEL_SCRIPTED_ENGINE_LOG");
    std::snprintf(
        g_termLine, sizeof g_termLine, "exit %lld term\n", static_cast<long long>(::getpid()));
    std::signal(SIGTERM, onTerminate);
    std::signal(SIGPIPE, SIG_IGN);

    const int index = launchIndex();
    appendLog("launch " + pidText());

    QFile scriptFile(QString::fromLocal8Bit(qgetenv("PARVEL_SCRIPTED_ENGINE_SCRIPT")));
    QJsonArray steps;
    if (scriptFile.open(QIODevice::ReadOnly)) {
        const QJsonDocument script = QJsonDocument::fromJson(scriptFile.readAll());
        if (script.isArray()) {
            steps = script.array();
        } else {
            const QJsonArray launches = script.object().value(QStringLiteral("launches")).toArray();
            if (!launches.isEmpty())
                steps = launches.at(std::min<qsizetype>(index, launches.size() - 1)).toArray();
        }
    }
    for (const QJsonValue &step : steps)
        run(step.toObject());
    while (readLine()) { }
    finish("eof", 0);
}

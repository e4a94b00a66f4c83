/*
 * Judges an evaluation's JSON before others rely on it: one check for its metrics, another for its
 * tie to an adapter folder. Both return an empty Expected on success and stop at the first
 * problem, with an error that names the file by its folder and name. The adapter check follows a
 * chain: the evaluation names an adapter and a predictions file with its digest, that file is
 * hashed again, and the description beside it must name the same adapter folder. No state is kept
 * between calls, so the files are read afresh.
 */
#include "EvaluationChecks.h"

#include <QDir>
#include <QFileInfo>
#include <cmath>

namespace qv {

namespace {

// Every evaluation file is called evaluation.json; its folder tells one from another.
QString shownName(const QString &path)
{
    const QFileInfo info(path);
    // "/p/eval_1/evaluation.json" is shown as "eval_1/evaluation.json".
    return info.dir().dirName() + QLatin1Char('/') + info.fileName();
}

OperationError metricsInvalid(const QString &evaluationPath, const QString &problem)
{
    return OperationError { QStringLiteral("evaluation.metrics_invalid"),
        QStringLiteral("The evaluation file %1 %2").arg(shownName(evaluationPath), problem) };
}

// The same folder, however each path spells it; a folder that does not exist is no match.
bool sameFolder(const QJsonValue &recorded, const QString &folder)
{
    if (!recorded.isString() || recorded.toString().isEmpty())
        return false;
    // canonicalFilePath() resolves links and dots and is empty for a path that does not exist;
    // without the emptiness test two missing folders would count as the same.
    const QString canonical = QFileInfo(recorded.toString()).canonicalFilePath();
    return !canonical.isEmpty() && canonical == QFileInfo(folder).canonicalFilePath();
}

} // namespace

QString predictionsMetaPath(const QString &predictionsPath)
{
    return predictionsPath + QStringLiteral(".meta.json");
}

Expected<void> checkMetricsInRange(const QJsonObject &evaluation, const QString &evaluationPath)
{
    const QJsonValue metrics = evaluation.value(QStringLiteral("metrics"));
    if (!metrics.isObject())
        return std::unexpected(metricsInvalid(evaluationPath, QStringLiteral("holds no metrics.")));
    const QJsonObject object = metrics.toObject();
    // An empty metrics object passes, since there is nothing to refuse.
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString &name = it.key();
        if (!it.value().isDouble())
            return std::unexpected(metricsInvalid(
                evaluationPath, QStringLiteral("has a metric %1 that is not a number.").arg(name)));
        const double value = it.value().toDouble();
        const QString shown = QString::number(value);
        if (name == QLatin1String("records")) {
            // 12 passes, while -1 and 2.5 are refused.
            if (value < 0 || std::floor(value) != value)
                return std::unexpected(metricsInvalid(evaluationPath,
                    QStringLiteral("counts %1 records; a record count is a whole number of at "
                                   "least 0.")
                        .arg(shown)));
        } else if (value < 0 || value > 1) {
            return std::unexpected(metricsInvalid(evaluationPath,
                QStringLiteral("gives %1 as %2; a rate lies between 0 and 1.").arg(name, shown)));
        }
    }
    return {};
}

Expected<void> checkEvaluationOfAdapter(
    const QJsonObject &evaluation, const QString &evaluationPath, const QString &adapterFolder)
{
    const QString file = shownName(evaluationPath);
    // The run is shown by the name of the folder around the adapter: "/p/run_7/adapter" gives
    // "run_7". A relative path is made absolute first so that its parent has a name.
    const QString run = QFileInfo(QFileInfo(adapterFolder).absoluteFilePath()).dir().dirName();
    const QJsonValue adapter = evaluation.value(QStringLiteral("adapter"));
    if (adapter.isNull() || adapter.isUndefined())
        return std::unexpected(OperationError { QStringLiteral("package.evaluation_not_candidate"),
            QStringLiteral("The evaluation file %1 measures the base model without an adapter; "
                           "choose the evaluation of the adapter trained in %2.")
                .arg(file, run) });
    const auto mismatch = [&](const QString &problem) {
        return std::unexpected(OperationError { QStringLiteral("package.evaluation_mismatch"),
            QStringLiteral("The evaluation file %1 %2").arg(file, problem) });
    };
    if (!sameFolder(adapter, adapterFolder))
        return mismatch(
            QStringLiteral("measures another adapter than the one trained in %1.").arg(run));

    // The scored predictions must be the very bytes it recorded, generated with this adapter.
    const QJsonObject predictions = evaluation.value(QStringLiteral("predictions")).toObject();
    const QString predictionsPath = predictions.value(QStringLiteral("path")).toString();
    const QString recordedDigest = predictions.value(QStringLiteral("sha256")).toString();
    // Stays false when the path or digest is absent and when the file cannot be hashed, so each of
    // these is refused like a changed file.
    bool unchanged = false;
    if (!predictionsPath.isEmpty() && !recordedDigest.isEmpty()) {
        const Expected<QString> digest = sha256HexOfFile(predictionsPath);
        unchanged = digest && *digest == recordedDigest;
    }
    if (!unchanged)
        return mismatch(QStringLiteral(
            "was scored from a predictions file that is missing or has changed since."));
    // The digest covers the predictions file but not the description beside it, so the adapter
    // named there is compared separately.
    const Expected<QJsonObject> meta = readJsonObjectFile(predictionsMetaPath(predictionsPath));
    if (!meta || !sameFolder(meta->value(QStringLiteral("adapter")), adapterFolder))
        return mismatch(QStringLiteral(
            "was scored from predictions that were not generated with the adapter trained in "
            "%1.")
                            .arg(run));
    return {};
}

} // namespace qv

#include "views/model_chooser/ModelDownloadProgressContent.h"

#include "ChooserTestSupport.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace parvel {
namespace {

OperationProgress download(
    std::optional<qint64> completed, std::optional<qint64> total, const QString &unit = u"bytes"_s)
{
    OperationProgress progress;
    progress.operation = WorkspaceOperation::modelDownload;
    progress.phase = u"Downloading model files"_s;
    progress.completed = completed;
    progress.total = total;
    progress.unit = unit;
    return progress;
}

struct PercentCase {
    const char *name;
    std::optional<qint64> completed;
    std::optional<qint64> total;
    std::optional<int> percent;
};

class DownloadPercent : public ::testing::TestWithParam<PercentCase> { };

TEST_P(DownloadPercent, IsTheWholePercentRoundedDownAndClamped)
{
    const auto content
        = modelDownloadProgressContent(download(GetParam().completed, GetParam().total));
    EXPECT_EQ(content.percent, GetParam().percent);
    EXPECT_EQ(content.measurable, GetParam().percent.has_value());
    EXPECT_EQ(content.percentText,
        GetParam().percent ? QString::number(*GetParam().percent) + u'%' : QString());
}

constexpr qint64 kNear62 = (qint64(1) << 62) + 7;

INSTANTIATE_TEST_SUITE_P(Counts, DownloadPercent,
    ::testing::Values(PercentCase { "TwentyNine", 29, 100, 29 },
        PercentCase { "FiftySeven", 57, 100, 57 }, PercentCase { "ThreeSevenths", 3, 7, 42 },
        PercentCase { "Nothing", 0, 7, 0 }, PercentCase { "Negative", -1, 7, 0 },
        PercentCase { "MoreThanTotal", 9, 7, 100 },
        PercentCase { "HugeHalf", kNear62 / 2, kNear62, 49 },
        PercentCase { "HugeAlmostAll", kNear62 - 1, kNear62, 99 },
        PercentCase { "HugeTotalSmallPart", qint64(1) << 56, kNear62, 1 },
        PercentCase { "ZeroTotal", 5, 0, std::nullopt },
        PercentCase { "NoTotal", 5, std::nullopt, std::nullopt },
        PercentCase { "NoCompleted", std::nullopt, 10, std::nullopt }),
    chooser_test::CaseName());

TEST(DownloadProgress, WithoutARecordItWaitsForTheProvider)
{
    const auto content = modelDownloadProgressContent(std::nullopt);
    EXPECT_EQ(content.phase, u"Connecting to the model provider…"_s);
    EXPECT_FALSE(content.percent);
    EXPECT_EQ(content.barIdentifier, u"model-download-indeterminate"_s);
    EXPECT_EQ(content.barAccessibilityLabel, u"Preparing model download"_s);
    EXPECT_FALSE(content.byteLine);
}

TEST(DownloadProgress, ByteLineNamesTheCountsInFileUnits)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const auto measured = modelDownloadProgressContent(download(1'200'000'000, 4'500'000'000));
    EXPECT_EQ(measured.byteLine, u"1.2 GB of 4.5 GB"_s);
    EXPECT_EQ(measured.barIdentifier, u"model-download-progress"_s);
    EXPECT_EQ(measured.barAccessibilityLabel, u"Model download"_s);
    EXPECT_EQ(measured.barAccessibilityValue, u"1.2 GB of 4.5 GB"_s);

    const auto open = modelDownloadProgressContent(download(1'200'000'000, std::nullopt));
    EXPECT_EQ(open.byteLine, u"1.2 GB downloaded"_s);
    EXPECT_EQ(open.barIdentifier, u"model-download-indeterminate"_s);
    EXPECT_EQ(open.barAccessibilityLabel, u"Downloading model files"_s);
}

TEST(DownloadProgress, OtherUnitsShowNoByteLine)
{
    const auto content = modelDownloadProgressContent(download(3, 10, u"files"_s));
    EXPECT_EQ(content.percent, 30);
    EXPECT_FALSE(content.byteLine);
    EXPECT_FALSE(modelDownloadProgressContent(download(std::nullopt, 10)).byteLine);
}

} // namespace
} // namespace parvel

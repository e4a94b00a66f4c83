/*
 * Pins the stored texts and declaration order of the workspace enums, so that a renamed, added or
 * moved case fails a test. The enum tables go through expectExactTextsOnly, which walks value and
 * text pairs next to allCases and checks both directions, as plain text and as JSON, along with
 * near misses that must not decode. Further tests cover what builds on the enums: titles, the
 * journey and its positions, hashing, and the equality of WorkspaceNotice.
 */
#include "model/WorkspaceEnums.h"
#include "model/WorkspaceNotice.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace parvel;

namespace {

// The table has to list every case in declaration order, because entry i is compared with
// cases[i]. A new enum case needs a row at its own position.
template<class E>
void expectExactTextsOnly(const std::vector<std::pair<E, QString>> &expected)
{
    const auto cases = allCases<E>();
    // The loop indexes cases by the length of expected, so a mismatch has to stop here. The ASSERT
    // leaves only this helper; the calling test goes on.
    ASSERT_EQ(cases.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto &[value, text] = expected[i];
        EXPECT_EQ(cases[i], value) << "declaration order at " << i;
        EXPECT_EQ(rawValue(value), text);
        EXPECT_EQ(fromRawValue<E>(text), value);
        // Flips the letter case to get a near miss: "Project" is tried as "project", while
        // "active" is lower case already and is tried as "ACTIVE". A text without letters would
        // flip to itself and fail.
        EXPECT_EQ(fromRawValue<E>(text.toLower() == text ? text.toUpper() : text.toLower()),
                  std::nullopt)
            << text.toStdString();
        EXPECT_EQ(fromRawValue<E>(QString(text + u' ')), std::nullopt);
        EXPECT_EQ(fromRawValue<E>(QString(u' ' + text)), std::nullopt);
        // The stored form is the JSON string, and nothing else decodes.
        EXPECT_EQ(codec::encode(value), JSONValue(text));
        EXPECT_EQ(codec::decode<E>(JSONValue(text)), value);
    }
    // A value of the wrong kind or an empty text gives no result instead of falling back to some
    // case.
    EXPECT_FALSE(codec::decode<E>(JSONValue(0)).has_value());
    EXPECT_FALSE(codec::decode<E>(JSONValue()).has_value());
    EXPECT_FALSE(codec::decode<E>(JSONValue(QString())).has_value());
}

QString q(const char *text) { return QString::fromUtf8(text); }

TEST(WorkspaceEnums, SectionTextsAreTheirTitles)
{
    using S = WorkspaceSection;
    expectExactTextsOnly<S>({ { S::project, q("Project") },
                              { S::documents, q("Documents") },
                              { S::dataHealth, q("Data Health") },
                              { S::baseline, q("Baseline") },
                              { S::configure, q("Configure") },
                              { S::train, q("Train") },
                              { S::compare, q("Compare") },
                              { S::export_, q("Export") } });
    // The case name is not the text value.
    EXPECT_EQ(fromRawValue<S>(u"dataHealth"), std::nullopt);
    EXPECT_EQ(fromRawValue<S>(u"Data health"), std::nullopt);
    EXPECT_EQ(title(S::dataHealth), q("Data Health"));
    EXPECT_EQ(id(S::dataHealth), q("Data Health"));
}

TEST(WorkspaceEnums, JourneyLeavesOutTheRetiredDocumentsStage)
{
    EXPECT_EQ(supportedJourney.size(), 7u);
    EXPECT_EQ(supportedJourney[2], WorkspaceSection::baseline);
    EXPECT_EQ(supportedJourney.front(), WorkspaceSection::project);
    EXPECT_EQ(supportedJourney.back(), WorkspaceSection::export_);
    // The section is out of the journey, but its text still decodes, so saved data naming it can
    // be read.
    EXPECT_EQ(fromRawValue<WorkspaceSection>(u"Documents"), WorkspaceSection::documents);
    // Positions count from 1 in the order of supportedJourney, so export_ at index 6 gets 7. The 0
    // marks a section outside the journey.
    EXPECT_EQ(journeyPosition(WorkspaceSection::documents), 0);
    EXPECT_EQ(journeyPosition(WorkspaceSection::project), 1);
    EXPECT_EQ(journeyPosition(WorkspaceSection::dataHealth), 2);
    EXPECT_EQ(journeyPosition(WorkspaceSection::export_), 7);
}

TEST(WorkspaceEnums, ConfigurationModes)
{
    using M = ConfigurationMode;
    expectExactTextsOnly<M>({ { M::guided, q("Guided") }, { M::expert, q("Expert") } });
    EXPECT_EQ(fromRawValue<M>(u"guided"), std::nullopt);
}

TEST(WorkspaceEnums, OperationsAreStoredByCaseNameAndTitledForPeople)
{
    using O = WorkspaceOperation;
    // Each row holds the case, its stored text and its title. The title does not follow from the
    // text: modelSelection is titled "Model inspection".
    const std::vector<std::tuple<O, QString, QString>> table {
        { O::projectCreation, q("projectCreation"), q("Project creation") },
        { O::dataInspection, q("dataInspection"), q("Data inspection") },
        { O::modelDownload, q("modelDownload"), q("Model download") },
        { O::modelSelection, q("modelSelection"), q("Model inspection") },
        { O::modelProbe, q("modelProbe"), q("Compatibility test") },
        { O::documentModelDownload, q("documentModelDownload"), q("Visual model download") },
        { O::documentExtraction, q("documentExtraction"), q("Document extraction") },
        { O::baseline, q("baseline"), q("Baseline") },
        { O::training, q("training"), q("Training") },
        { O::recovery, q("recovery"), q("Run recovery") },
        { O::resume, q("resume"), q("Training resume") },
        { O::comparison, q("comparison"), q("Comparison") },
        { O::export_, q("export"), q("Export") },
    };
    std::vector<std::pair<O, QString>> texts;
    for (const auto &[operation, text, label] : table) {
        texts.emplace_back(operation, text);
        EXPECT_EQ(title(operation), label) << text.toStdString();
    }
    expectExactTextsOnly<O>(texts);
    // A title is not a stored text.
    EXPECT_EQ(fromRawValue<O>(u"Model inspection"), std::nullopt);
}

TEST(WorkspaceEnums, ProgressStatusesAndComparisonOutcomes)
{
    using P = OperationProgressStatus;
    expectExactTextsOnly<P>({ { P::active, q("active") },
                              { P::complete, q("complete") },
                              { P::failed, q("failed") },
                              { P::cancelled, q("cancelled") },
                              { P::interrupted, q("interrupted") } });
    // The helper tries only the all-capitals form of a lower-case text, so the form with one
    // capital is checked here.
    EXPECT_EQ(fromRawValue<P>(u"Interrupted"), std::nullopt);

    using C = ComparisonOutcome;
    expectExactTextsOnly<C>({ { C::improved, q("improved") },
                              { C::unchanged, q("unchanged") },
                              { C::regression, q("regression") } });
}

TEST(WorkspaceEnums, HashByCase)
{
    const std::unordered_set<WorkspaceSection> sections(supportedJourney.begin(),
                                                        supportedJourney.end());
    // A set drops duplicates, so a size of 7 also shows that no section occurs twice in the
    // journey.
    EXPECT_EQ(sections.size(), 7u);
    EXPECT_FALSE(sections.contains(WorkspaceSection::documents));
}

TEST(WorkspaceNotice, EqualOnlyWhenEveryFieldIs)
{
    const WorkspaceNotice notice { WorkspaceNoticeKind::success, q("Baseline complete"), q("Done.") };
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(notice, (WorkspaceNotice { WorkspaceNoticeKind::success, q("Baseline complete"), q("Done.") }));
    EXPECT_NE(notice, (WorkspaceNotice { WorkspaceNoticeKind::success, q("Baseline complete"), q("Other.") }));
    EXPECT_NE(notice, (WorkspaceNotice { WorkspaceNoticeKind::warning, q("Baseline complete"), q("Done.") }));
    EXPECT_NE(notice, (WorkspaceNotice { WorkspaceNoticeKind::success, q("Baseline"), q("Done.") }));
}

} // namespace

#include "views/model_chooser/ModelLibraryContent.h"

#include "ChooserTestSupport.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace parvel {
namespace {

using chooser_test::hubIdentity;
using chooser_test::localIdentity;

ModelCatalogEntry entry(QString title, QString repository, QString architecture)
{
    ModelCatalogEntry made;
    made.title = std::move(title);
    made.repository = std::move(repository);
    made.revision = QString(40, u'a');
    made.architecture = std::move(architecture);
    made.summary = u"A summary that mentions llama"_s;
    made.weights = u"4-bit"_s;
    made.evidence = u"reference"_s;
    return made;
}

ModelCatalog catalog()
{
    ModelCatalog made;
    made.models = {
        entry(u"qwen small"_s, u"mlx-community/qwen-small"_s, u"qwen2"_s),
        entry(u"Gemma Tiny"_s, u"google/gemma-tiny"_s, u"gemma3"_s),
        entry(u"Phi Mini"_s, u"microsoft/phi-mini"_s, u"phi3"_s),
    };
    return made;
}

std::vector<QString> repositories(const std::vector<ModelCatalogEntry> &entries)
{
    std::vector<QString> names;
    for (const ModelCatalogEntry &kept : entries)
        names.push_back(kept.repository);
    return names;
}

struct SearchCase {
    const char *name;
    QString search;
    std::vector<QString> expected;
};

class LibrarySearch : public ::testing::TestWithParam<SearchCase> { };

TEST_P(LibrarySearch, MatchesTitleRepositoryAndArchitectureAsTyped)
{
    EXPECT_EQ(repositories(matchingCatalogEntries(catalog(), GetParam().search)),
        GetParam().expected);
}

const std::vector<QString> all { u"mlx-community/qwen-small"_s, u"google/gemma-tiny"_s,
    u"microsoft/phi-mini"_s };

INSTANTIATE_TEST_SUITE_P(Searches, LibrarySearch,
    ::testing::Values(SearchCase { "Empty", u""_s, all },
        // The joined text holds the blanks between its parts.
        SearchCase { "OneBlank", u" "_s, all },
        SearchCase { "CapitalsFindSmallLetters", u"QWEN SMALL"_s, { u"mlx-community/qwen-small"_s } },
        SearchCase { "SpansTitleAndRepository", u"Tiny google"_s, { u"google/gemma-tiny"_s } },
        SearchCase { "TrailingBlankIsKept", u"phi3 "_s, {} },
        SearchCase { "ArchitectureIsSearched", u"gemma3"_s, { u"google/gemma-tiny"_s } },
        SearchCase { "SummaryIsNotSearched", u"llama"_s, {} },
        SearchCase { "RevisionIsNotSearched", u"aaaa"_s, {} }),
    chooser_test::CaseName());

TEST(LibrarySearch, NoListMeansNoEntriesWhateverTheSearch)
{
    EXPECT_TRUE(matchingCatalogEntries(std::nullopt, u""_s).empty());
    EXPECT_TRUE(matchingCatalogEntries(std::nullopt, u"qwen"_s).empty());
}

TEST(LibraryRows, FactsLineNamesWeightsSizeAndLicence)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    ModelCatalogEntry sized = entry(u"A"_s, u"a/b"_s, u"x"_s);
    sized.downloadBytes = 2'300'000'000;
    sized.license = u"Apache-2.0"_s;
    EXPECT_EQ(catalogEntryFacts(sized), u"4-bit · Download: 2.3 GB · Apache-2.0"_s);

    const ModelCatalogEntry bare = entry(u"A"_s, u"a/b"_s, u"x"_s);
    EXPECT_EQ(catalogEntryFacts(bare), u"4-bit · Download: size unknown · License unknown"_s);
}

TEST(LibraryRows, EvidenceSentenceComparesExactly)
{
    const std::vector<std::pair<QString, QString>> cases {
        { u"reference"_s, u"Reference configuration · test required on this computer"_s },
        { u"technical"_s, u"Technical workflow tested · not a task-quality recommendation"_s },
        { u"metadata"_s,
            u"Metadata reviewed · training not verified in Parvel · compatibility test required"_s },
        { u"Reference"_s, u"Compatibility not established"_s },
        { u""_s, u"Compatibility not established"_s },
    };
    for (const auto &[evidence, sentence] : cases)
        EXPECT_EQ(catalogEvidenceSentence(evidence), sentence) << evidence.toStdString();
}

TEST(SavedRows, LocalShortcutIsNamedByItsFolderAndHubShortcutByItsRepository)
{
    const SavedModel local { localIdentity(), u"/Users/me/models/my-model"_s, u"MIT"_s };
    EXPECT_EQ(savedModelName(local), u"my-model"_s);
    const SavedModel hub { hubIdentity(u"owner/name"_s), u"/cache/whatever-folder"_s, u"MIT"_s };
    EXPECT_EQ(savedModelName(hub), u"owner/name"_s);
}

TEST(LibraryBrowser, SegmentAndPopoverTexts)
{
    EXPECT_EQ(savedModelsSegmentTitle(0), u"My Models (0)"_s);
    EXPECT_EQ(savedModelsSegmentTitle(12), u"My Models (12)"_s);
    EXPECT_EQ(catalogUpdateScope(u"0.1.0"_s, u"7"_s),
        u"Downloads only the list for Parvel 0.1.0 (7). Never checks automatically or downloads "
        u"models."_s);
    EXPECT_TRUE(catalogUpdatePrivacy(u"models.example"_s)
                    .startsWith(u"models.example receives the requested Parvel version/build"_s));
}

} // namespace
} // namespace parvel

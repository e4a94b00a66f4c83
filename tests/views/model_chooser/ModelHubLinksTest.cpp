#include "views/model_chooser/ModelHubLinks.h"

#include "ChooserTestSupport.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace parvel {
namespace {

using namespace chooser_test;

ModelHubPages pages(const char *base)
{
    return ModelCatalogConfiguration::fromJson(
        QByteArray(R"({"modelHubBaseURL": ")") + base + R"("})")
        .modelHubPages();
}

TEST(ModelHubPages, AreReadFromTheConfigurationAndMustBeHttps)
{
    const auto configuration = ModelCatalogConfiguration::fromJson(R"({
        "modelCatalogBaseURL": "https://lists.example",
        "modelHubBaseURL": "https://hub.example/models",
        "modelHubTermsURL": "https://hub.example/terms",
        "modelHubPrivacyURL": "http://hub.example/privacy"})");
    ASSERT_TRUE(configuration.baseAddress());
    const ModelHubPages &hub = configuration.modelHubPages();
    ASSERT_TRUE(hub.base);
    // The base gains its closing slash so model paths land under it.
    EXPECT_EQ(hub.base->toString(), u"https://hub.example/models/"_s);
    EXPECT_EQ(hub.terms, QUrl(u"https://hub.example/terms"_s));
    EXPECT_FALSE(hub.privacy);

    EXPECT_FALSE(pages("https://user:secret@hub.example/").base);
    EXPECT_FALSE(pages("file:///etc/").base);
    EXPECT_FALSE(pages("not an address").base);
}

TEST(ModelHubPages, TheShippedConfigurationNamesAllThree)
{
    const ModelHubPages hub = bundleConfiguration(BundleResources(QStringLiteral(PARVEL_BUNDLE_SHARE)))
                                  .modelHubPages();
    EXPECT_TRUE(hub.base && hub.terms && hub.privacy);
}

TEST(ModelCardAddress, IsTheRepositoryPageAtExactlyTheRevision)
{
    const ModelHubPages hub = pages("https://hub.example/");
    EXPECT_EQ(modelCardAddress(hubIdentity(u"owner/model.v2"_s), hub),
        QUrl(u"https://hub.example/owner/model.v2/tree/"_s + QString(40, u'c')));
}

TEST(ModelCardAddress, NeedsAValidHubIdentityAndAConfiguredHub)
{
    const ModelHubPages hub = pages("https://hub.example/");
    EXPECT_FALSE(modelCardAddress(localIdentity(), hub));
    // A repository that fails the identity rules never becomes a link, however it is spelled.
    EXPECT_FALSE(modelCardAddress(
        ModelIdentity::huggingFace(u"owner/../../evil?x=1"_s, QString(40, u'c')), hub));
    EXPECT_FALSE(modelCardAddress(ModelIdentity::huggingFace(u"owner/model"_s, u"main"_s), hub));
    EXPECT_FALSE(modelCardAddress(hubIdentity(), ModelHubPages {}));
}

} // namespace
} // namespace parvel

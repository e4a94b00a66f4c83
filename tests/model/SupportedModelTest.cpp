/*
 * Pins down the built-in alpha model and how SupportedModel values compare. The first test ties
 * the model to the default workspace selection and to a valid hub identity, the second shows that
 * records differing only in their identity stay distinct.
 */
#include "model/SupportedModel.h"

#include "model/PersistedWorkspace.h"

#include <gtest/gtest.h>
#include <unordered_set>

using namespace Qt::Literals::StringLiterals;

namespace parvel {
namespace {

TEST(SupportedModelAlpha, IsTheDefaultSelectionWithAValidHubIdentity)
{
    const SupportedModel &alpha = SupportedModel::alpha();
    EXPECT_EQ(alpha.id, u"mlx-community/Qwen3-4B-Instruct-2507-4bit"_s);
    // Fails if the default selection of a new workspace and this model's ID ever drift apart.
    EXPECT_EQ(alpha.id, PersistedWorkspace {}.selectedModelID);
    EXPECT_EQ(alpha.title, u"Qwen3 4B Instruct (4-bit)"_s);
    EXPECT_EQ(alpha.memory, u"About 4\u20138 GB during inference"_s);
    EXPECT_EQ(alpha.revision, u"50d427756c6b1b2fe0c0a10f67fbda1fc8e82c1b"_s);
    EXPECT_EQ(alpha.license, u"Apache-2.0"_s);
    // With no stored identity, the effective one below has to be derived from the model's other
    // fields.
    EXPECT_FALSE(alpha.identity);

    const ModelIdentity identity = alpha.effectiveIdentity();
    EXPECT_TRUE(identity.isValid());
    EXPECT_EQ(identity.selectionID(), alpha.id);
    EXPECT_EQ(identity.revision(), alpha.revision);
}

TEST(SupportedModelIdentity, EqualityAndHashUseEveryFieldIncludingIdentity)
{
    const SupportedModel plain = SupportedModel::alpha();
    SupportedModel pinned = plain;
    pinned.identity = plain.effectiveIdentity();
    SupportedModel nullIdentity = plain;
    // Present but default-built, which must not count as the same thing as no identity.
    nullIdentity.identity = ModelIdentity {};

    EXPECT_NE(plain, pinned);
    EXPECT_NE(plain, nullIdentity);
    EXPECT_EQ(pinned.effectiveIdentity(), plain.effectiveIdentity());

    const std::unordered_set<SupportedModel> set { plain, pinned, nullIdentity, plain };
    // Four values go in, but plain appears twice, so three remain.
    EXPECT_EQ(set.size(), 3u);
    EXPECT_EQ(
        std::hash<SupportedModel> {}(plain), std::hash<SupportedModel> {}(SupportedModel::alpha()));
}

} // namespace
} // namespace parvel

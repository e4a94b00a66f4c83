// The whole journey through the application window, with the real engine and the model hub
// that ships with it, driven as a user drives it: every control is found by its identifier
// and clicked, text is typed, and the folder panels are answered by a scripted picker. The
// program runs from a bin/ folder beside a share/ folder (the build's bundle, or an installed
// prefix), so the application finds its resources, engine, hub and sample dataset exactly as
// an installed copy does. Pictures of each step go to $PARVEL_JOURNEY_SHOTS when it is set.

#include "journey/WindowJourney.h"

#include <gtest/gtest.h>

namespace parvel::test {
namespace {

using Step = std::pair<const char *, QString (WindowJourney::*)()>;

// Takes the steps in order; stops at the first that fails, with a picture of it.
template<std::size_t N> void walk(WindowJourney &journey, const Step (&steps)[N])
{
    for (const auto &[name, step] : steps) {
        const QString failure = (journey.*step)();
        if (!failure.isEmpty())
            journey.driver().shot(QStringLiteral("failed"));
        ASSERT_TRUE(failure.isEmpty()) << name << ": " << failure.toStdString();
    }
}

TEST(WindowJourneyTest, FromTheWelcomePageToAnExportedPackageAndBack)
{
    WindowJourney journey(qEnvironmentVariable("PARVEL_JOURNEY_SHOTS"));
    const Step steps[] = {
        { "accept the terms", &WindowJourney::acceptTerms },
        { "create a project", &WindowJourney::createProject },
        { "choose, preview and inspect the sample dataset", &WindowJourney::chooseAndInspectDataset },
        { "download, test and apply the default model", &WindowJourney::downloadTestAndApplyModel },
        { "measure the baseline", &WindowJourney::measureBaseline },
        { "review the recipe", &WindowJourney::reviewRecipe },
        { "train, watching the progress", &WindowJourney::train },
        { "compare and page through examples", &WindowJourney::compareAndPageExamples },
        { "export the package", &WindowJourney::exportPackage },
        { "close the project", &WindowJourney::closeProject },
    };
    walk(journey, steps);
}

// An engine that dies mid-training leaves a run to recover and resume; the resumed run is
// evaluated as a fresh one is and leads to an exported package.
TEST(WindowJourneyTest, AResumedRunLeadsOnToAnExportedPackage)
{
    WindowJourney journey(qEnvironmentVariable("PARVEL_JOURNEY_SHOTS"));
    const Step steps[] = {
        { "accept the terms", &WindowJourney::acceptTerms },
        { "create a project", &WindowJourney::createProject },
        { "choose, preview and inspect the sample dataset", &WindowJourney::chooseAndInspectDataset },
        { "download, test and apply the default model", &WindowJourney::downloadTestAndApplyModel },
        { "measure the baseline", &WindowJourney::measureBaseline },
        { "train until the engine dies", &WindowJourney::trainUntilTheEngineDies },
        { "recover and resume the run", &WindowJourney::recoverAndResume },
        { "compare and page through examples", &WindowJourney::compareAndPageExamples },
        { "export the package", &WindowJourney::exportPackage },
        { "close the project", &WindowJourney::closeProject },
    };
    walk(journey, steps);
}

} // namespace
} // namespace parvel::test

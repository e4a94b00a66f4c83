#pragma once

#include "support/BuiltEngineFiles.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace parvel::test {

// A test with the built engine running and a new project it created in a temporary folder.
class BuiltEngineProjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        ASSERT_TRUE(engine.start());
        project = createProject(engine, temp.path());
        ASSERT_FALSE(project.isEmpty());
    }
    void TearDown() override { EXPECT_TRUE(engine.malformedLines().isEmpty()); }

    QString manifest() const { return project + QStringLiteral("/quorvane.yaml"); }
    QString staging() const { return project + QStringLiteral("/.quorvane/staging"); }

    QTemporaryDir temp;
    EngineProcessDriver engine;
    QString project;
};

} // namespace parvel::test

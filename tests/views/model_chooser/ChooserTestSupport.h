#pragma once

#include "support/ModelChooserFixtures.h"

#include <QString>
#include <gtest/gtest.h>
#include <ostream>
#include <string>

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace parvel::chooser_test {

// Names a parameterised case after its `name` field.
struct CaseName {
    template<class Case> std::string operator()(const ::testing::TestParamInfo<Case> &tested) const
    {
        return tested.param.name;
    }
};

} // namespace parvel::chooser_test

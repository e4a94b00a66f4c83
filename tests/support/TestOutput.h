#pragma once

// How failing tests print texts and how parameterised cases are named.

#include <QString>
#include <gtest/gtest.h>
#include <ostream>
#include <string>

// Readable failure messages for texts. In the global namespace, QString's own, where the
// test framework's printer looks for it.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace parvel::test {

// Names a parameterised case after its `name` field.
struct CaseName {
    template<class Case> std::string operator()(const ::testing::TestParamInfo<Case> &tested) const
    {
        return tested.param.name;
    }
};

} // namespace parvel::test

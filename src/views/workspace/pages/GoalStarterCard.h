#pragma once

#include <QString>
#include <array>

namespace parvel {

// One suggested outcome on the welcome page; it carries no action.
struct GoalStarterCard {
    QString index;
    QString title;
    QString detail;

    // The three outcomes, in the order they stand.
    static const std::array<GoalStarterCard, 3> &goalCards();

    friend bool operator==(const GoalStarterCard &, const GoalStarterCard &) = default;
};

} // namespace parvel

/*
 * Supplies the fixed list of suggested outcomes as one shared, read-only table.
 */
#include "views/workspace/pages/GoalStarterCard.h"

using namespace Qt::StringLiterals;

namespace parvel {

const std::array<GoalStarterCard, 3> &GoalStarterCard::goalCards()
{
    // Built on the first call and kept afterwards, so the returned reference outlives the call.
    static const std::array<GoalStarterCard, 3> cards { {
        { u"01"_s, u"Return clean JSON"_s, u"Teach a model to follow a stable structure."_s },
        { u"02"_s, u"Learn my domain"_s, u"Adapt responses from private examples."_s },
        { u"03"_s, u"Match a voice"_s, u"Shape tone and response conventions."_s },
    } };
    return cards;
}

} // namespace parvel

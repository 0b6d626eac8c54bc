/*
 * Checks ShortModelName: a '(' that is not the first character cuts the name together with one
 * space before it, so "CT1  (x)" keeps one space.
 */
#include "link/ModelName.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(ShortModelName, CutsBeforeAParenthesisThatIsNotTheFirstCharacter) {
    struct Case {
        const char* model;
        const char* shown;
    } cases[] = {
        {"CT1 (revision 2)", "CT1"}, {"CT1(rev 2)", "CT1"}, {"CT1  (x)", "CT1 "},
        {"(lab) CT1", "(lab) CT1"},  {"CT1", "CT1"},        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShortModelName(c.model), c.shown) << c.model;
    }
}

}  // namespace
}  // namespace ostrel

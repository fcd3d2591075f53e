// Every exported function, called with each of its pointers null in turn:
// the documented result, never a crash, and no request for a refused call.
// The table of pointer facts is checked against the library's exported
// symbols, so a new function without a row there fails the test.
#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "pointer_facts.h"
#include "standin_fixture.h"
#include "vlcr.h"

namespace vlcr::test {
namespace {

std::set<std::string> exported_functions() {
    std::set<std::string> names;
    FILE* pipe = popen("nm -D --defined-only --format=posix " VLCR_LIBRARY_FILE, "r");
    if (pipe == nullptr) return names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream fields(line);
        std::string name, type;
        fields >> name >> type;
        if (type == "T" || type == "t") names.insert(name);
    }
    pclose(pipe);
    return names;
}

class NullPointerTest : public StandinTest {};

TEST_F(NullPointerTest, EveryExportedFunctionHasARow) {
    std::set<std::string> covered;
    for (const PointerFacts& row : pointer_facts())
        EXPECT_TRUE(covered.insert(row.function).second) << "twice: " << row.function;
    const std::set<std::string> exported = exported_functions();
    ASSERT_EQ(exported.size(), 64u);
    EXPECT_EQ(covered, exported);
}

TEST_F(NullPointerTest, EachPointerNullInTurn) {
    config_with_devices({"DEV0"});
    std::int16_t id = -1;
    ASSERT_EQ(LcrInit("DEV0", &id), LCR_OK);
    CallerVariables variables{};
    for (const PointerFacts& row : pointer_facts()) {
        for (int n = 0; n < row.pointers; ++n) {
            SCOPED_TRACE(std::string(row.function) + " with pointer " + std::to_string(n) + " null");
            clear_record();
            EXPECT_EQ(row.call(id, n, variables), row.when_null(n));
            EXPECT_EQ(count(EventKind::request), row.sends_anyway ? 1u : 0u) << record_text();
        }
    }
    EXPECT_EQ(LcrExit(id), LCR_OK);
}

} // namespace
} // namespace vlcr::test

// Fault rules: what each written form means, what is refused, and on which
// calls a rule fires.
#include <gtest/gtest.h>

#include <cerrno>

#include "faults.h"
#include "vlcr.h"

namespace vlcr::sim {
namespace {

using Action = FaultRule::Action;
using When = FaultRule::When;

// One written rule and the fields parse_fault must fill from it. A member left out of a row keeps
// the default given here, and the test still compares it, so a row without a delay also claims
// that the parsed delay is 0.
struct Good {
    std::string_view text;
    std::uint8_t request;
    std::string_view device = "";
    Action action;
    int error = 0;
    std::int64_t result = 0;
    int delay_ms = 0;
    When when = When::always;
    std::uint64_t n = 0;
};

// The request may be written with or without its LCR_IOC_ prefix, in hex, in decimal (28 is 0x1C)
// or as a whole ioctl code, of which the low byte counts: 0xC0085A1C gives 0x1C. A bare ioctl
// means EIO, and timeout=250 is a delay of 250 ms followed by the timeout result. Designated
// initializers have to keep the order of the struct's members.
const Good good_rules[] = {
    {.text = "LCR_IOC_SET_FREQUENCY ioctl", .request = 0x05, .action = Action::ioctl_error, .error = EIO},
    {.text = "SET_FREQUENCY ioctl=ENODEV call=2", .request = 0x05, .action = Action::ioctl_error, .error = ENODEV,
     .when = When::call, .n = 2},
    {.text = "0x1C result=LCR_E_MEASURE_STOPPED from=3", .request = 0x1C, .action = Action::result,
     .result = LCR_E_MEASURE_STOPPED, .when = When::from, .n = 3},
    {.text = "28 result=20116", .request = 0x1C, .action = Action::result, .result = 20116},
    {.text = "0xC0085A1C timeout=250", .request = 0x1C, .action = Action::result, .result = LCR_E_MEASURE_TIMEOUT,
     .delay_ms = 250},
    {.text = "OPEN@SIM1 result=20003 call=1", .request = 0x01, .device = "SIM1", .action = Action::result,
     .result = LCR_E_OTHER_PROCESS, .when = When::call, .n = 1},
    {.text = "* delay=5 always", .request = 0, .action = Action::pass, .delay_ms = 5},
    {.text = "GET_LEVEL, delay=10, result=-1", .request = 0x08, .action = Action::result, .result = -1,
     .delay_ms = 10},
};

TEST(Faults, WrittenForms) {
    for (const auto& g : good_rules) {
        // A fresh rule for each row, so that no field set by an earlier text can satisfy a later
        // comparison.
        FaultRule rule;
        std::string problem;
        ASSERT_TRUE(parse_fault(g.text, rule, problem)) << g.text << ": " << problem;
        EXPECT_EQ(rule.request, g.request) << g.text;
        EXPECT_EQ(rule.device, g.device) << g.text;
        EXPECT_EQ(rule.action, g.action) << g.text;
        EXPECT_EQ(rule.error, g.error) << g.text;
        EXPECT_EQ(rule.result, g.result) << g.text;
        EXPECT_EQ(rule.delay.count(), g.delay_ms) << g.text;
        EXPECT_EQ(rule.when, g.when) << g.text;
        EXPECT_EQ(rule.n, g.n) << g.text;
    }
}

TEST(Faults, RefusedForms) {
    // The limits sit just past what is allowed: calls count from 1, so call=0 can never match, and
    // 86400001 is one millisecond more than a day (24 * 60 * 60 * 1000). The number 0 is refused
    // as a request because a parsed * is stored as 0.
    for (const std::string_view text :
         {"", "SET_FREQUENCY", "NO_SUCH_REQUEST ioctl", "0x1F ioctl", "0 ioctl", "SET_LEVEL result=LCR_E_NOPE",
          "SET_LEVEL ioctl=EWHAT", "SET_LEVEL delay=-1", "SET_LEVEL result=1 call=0", "SET_LEVEL result=1 twice",
          "OPEN@ ioctl", "SET_LEVEL delay=86400001", "SINGLE_C_MEASURE timeout=18446744073709551615"}) {
        FaultRule rule;
        std::string problem;
        EXPECT_FALSE(parse_fault(text, rule, problem)) << text;
        EXPECT_FALSE(problem.empty()) << text;
    }
    std::vector<std::string> problems;
    // Of the four pieces between semicolons the blank one is neither a rule nor a problem, bogus
    // is the one problem, and the two good rules survive it.
    const auto rules = parse_faults("OPEN ioctl; ;bogus;CLOSE result=1", problems);
    EXPECT_EQ(rules.size(), 2u);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("bogus"), std::string::npos);
}

// Uses EXPECT_TRUE because the ASSERT macros return without a value and so do not compile in a
// function that returns one.
FaultRule rule(std::string_view text) {
    FaultRule parsed;
    std::string problem;
    EXPECT_TRUE(parse_fault(text, parsed, problem)) << problem;
    return parsed;
}

// Which of `calls` calls of `request` on `device` the plan fires on (from 1).
std::vector<int> fired(FaultPlan& plan, std::string_view device, std::uint8_t request, int calls) {
    std::vector<int> which;
    // Asking the plan is what advances its counts, so a plan that has been through here cannot be
    // used again as if it were new.
    for (int call = 1; call <= calls; ++call)
        if (plan.next(device, request) != nullptr) which.push_back(call);
    return which;
}

TEST(Faults, WhenARuleFires) {
    FaultPlan nth({rule("SET_LEVEL result=1 call=3")});
    EXPECT_EQ(fired(nth, "A", 0x07, 5), (std::vector<int>{3}));
    FaultPlan from({rule("SET_LEVEL result=1 from=4")});
    EXPECT_EQ(fired(from, "A", 0x07, 6), (std::vector<int>{4, 5, 6}));
    FaultPlan always({rule("SET_LEVEL result=1")});
    EXPECT_EQ(fired(always, "A", 0x07, 2), (std::vector<int>{1, 2}));
}

TEST(Faults, RulesCountOnlyTheCallsTheyMatch) {
    // The two rules count separately. A call counts for a rule whenever it matches, even if the
    // other rule is the one that fires: the third call below fires * and is still the first match
    // of SET_LEVEL@B.
    FaultPlan plan({rule("SET_LEVEL@B result=1 call=2"), rule("* result=2 call=3")});
    EXPECT_EQ(plan.next("A", 0x07), nullptr); // * call 1
    EXPECT_EQ(plan.next("B", 0x05), nullptr); // * call 2
    const FaultRule* third = plan.next("B", 0x07); // SET_LEVEL@B call 1, * call 3
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->result, 2);
    const FaultRule* fourth = plan.next("B", 0x07); // SET_LEVEL@B call 2
    ASSERT_NE(fourth, nullptr);
    EXPECT_EQ(fourth->result, 1);
    // By now SET_LEVEL@B is at its third match and * at its fifth call, so both have passed the
    // one call they name.
    EXPECT_EQ(plan.next("B", 0x07), nullptr);
}

} // namespace
} // namespace vlcr::sim

// The C++ reader of board descriptions against the table of cases it shares with the Python
// reader, and the lookup of a kind along the search path.
#include <vlcr_board.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace board = vlcr::board;
using nlohmann::json;

// Checks the board description reader from parsing up to the search for a board's kind. Most
// expectations come from a JSON table, which cases() reads afresh for each test that needs it;
// joined and setting_named turn its entries into the reader's input and enum. The lookup tests
// instead write small files into Folder directories, or set an environment variable, and check
// which description or path order results. The tests share no objects, so they can run in any
// order.
json cases() {
    std::ifstream file(VLCR_BOARD_CASES);
    return json::parse(file);
}

std::string joined(const json& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i].get<std::string>();
    return text;
}

// Inverts board::setting_name by trying each listed setting, so the names in the table must be
// spelled as the reader prints them. An unknown name throws, which fails the running test instead
// of skipping the case.
board::Setting setting_named(const std::string& name) {
    for (auto setting : {board::Setting::frequency, board::Setting::level, board::Setting::speed,
                         board::Setting::circuit, board::Setting::range, board::Setting::correction})
        if (name == board::setting_name(setting)) return setting;
    throw std::invalid_argument(name);
}

TEST(BoardDescription, ReadsOrRefusesEachCaseOfTheSharedTable) {
    const json all = cases(); // kept: a range over a part of a temporary would outlive it
    for (const auto& c : all["descriptions"]) {
        SCOPED_TRACE(c["name"].get<std::string>());
        const std::string text = joined(c["lines"]);
        if (c.contains("error")) {
            try {
                board::parse(text, "x.board");
                // Reached only if parse did not throw. The failure is not fatal, so the remaining
                // cases still run.
                ADD_FAILURE() << "accepted";
            } catch (const board::Error& e) {
                EXPECT_EQ(e.line(), c["error"]["line"].get<int>());
                EXPECT_EQ(e.message(), c["error"]["message"].get<std::string>());
                EXPECT_EQ(e.path(), "x.board");
            }
            continue;
        }
        const auto d = board::parse(text);
        const auto& expect = c["expect"];
        EXPECT_EQ(d.kinds, expect["kinds"].get<std::vector<std::string>>());
        EXPECT_EQ(d.title, expect["title"].get<std::string>());
        EXPECT_EQ(d.delay_unit, expect["delay_unit"].get<std::string>());
        for (const auto& [key, information] : {std::pair{"identity", d.identity}, std::pair{"firmware", d.firmware}}) {
            SCOPED_TRACE(key);
            // Presence must agree both ways: a block that was read but not expected fails just
            // like a missing one. ASSERT leaves the whole test here, because the code below relies
            // on both sides having the block or neither.
            ASSERT_EQ(information.has_value(), expect.contains(key));
            if (!information) continue;
            const auto& want = expect[key];
            EXPECT_EQ(information->type, want["type"].get<int>());
            EXPECT_EQ(information->line, want["line"].get<int>());
            // The same three parameters feed both text and field, so one table entry checks both
            // renderings.
            const auto params = want["params"].get<std::array<std::uint32_t, 3>>();
            EXPECT_EQ(information->text(params), want["text"].get<std::string>());
            EXPECT_EQ(information->field(params), want["field"].get<std::string>());
        }
        // The loop indexes both lists with one counter, so unequal lengths must end the test
        // first.
        ASSERT_EQ(d.entries.size(), expect["entries"].size());
        for (std::size_t i = 0; i < d.entries.size(); ++i) {
            const auto& entry = d.entries[i];
            const auto& want = expect["entries"][i];
            EXPECT_EQ(board::setting_name(entry.setting), want["setting"].get<std::string>());
            EXPECT_EQ(entry.selector, want["selector"].get<int>());
            EXPECT_EQ(entry.line, want["line"].get<int>());
            EXPECT_EQ(entry.text(), want["text"].get<std::string>());
            // The table gives a value only where it matters; without one, the entry's quantity is
            // left unchecked.
            if (want.contains("value")) {
                ASSERT_TRUE(entry.quantity);
                EXPECT_DOUBLE_EQ(entry.quantity->value, want["value"].get<double>());
            }
        }
    }
}

TEST(BoardDescription, MessagesNameTheFileAndLine) {
    try {
        // The bad unit stands on the third line, hence the ":3" after the path in the expected
        // message.
        board::parse("vlcr-board 1\nkind X\nlevel 0 1 Hz\n", "/b/x.board");
        FAIL();
    } catch (const board::Error& e) {
        EXPECT_STREQ(e.what(), "/b/x.board:3: 'Hz' is not a unit of level (V, mV, uV, A, mA, uA)");
    }
    try {
        // Empty text has no line to point at, so the message carries the path alone, as it does
        // for the unreadable file below.
        board::parse("", "/b/x.board");
        FAIL();
    } catch (const board::Error& e) {
        EXPECT_STREQ(e.what(), "/b/x.board: no 'vlcr-board 1' line");
    }
    try {
        board::read("/nonexistent/x.board");
        FAIL();
    } catch (const board::Error& e) {
        EXPECT_STREQ(e.what(), "/nonexistent/x.board: cannot be read");
    }
}

TEST(BoardDescription, PhysicalValuesOfTheSimulatedBoardsTurnIntoSelectors) {
    const auto sim = board::read(VLCR_SIM_BOARD);
    const auto all = cases();
    for (const auto& c : all["selectors"]) {
        const auto text = c["text"].get<std::string>();
        SCOPED_TRACE(c["setting"].get<std::string>() + " " + text);
        const auto found = sim.selector_for(setting_named(c["setting"]), text);
        // A null in the table means the text must yield no selector. The found value is
        // dereferenced only when the expectation fails, that is, when there is one to print.
        if (c["selector"].is_null())
            EXPECT_FALSE(found) << *found;
        else
            EXPECT_EQ(found, std::optional<std::uint16_t>(c["selector"].get<std::uint16_t>()));
    }
    for (const auto& c : all["delays"]) {
        // Only the unit is filled in, as the conversion is tested without parsing a whole
        // description.
        board::Description d;
        d.delay_unit = c["unit"].get<std::string>();
        const auto text = c["text"].get<std::string>();
        SCOPED_TRACE(text + " in '" + d.delay_unit + "'");
        const auto found = d.delay_in_unit(text);
        if (c["result"].is_null())
            EXPECT_FALSE(found) << *found;
        else
            EXPECT_EQ(found, std::optional<std::string>(c["result"].get<std::string>()));
    }
}

// A directory of description files, removed at the end.
struct Folder {
    std::filesystem::path path;
    // The process id keeps test processes running side by side out of each other's directories.
    // Clearing the path first removes what an earlier process with the same id may have left
    // behind, since a stray .board file would change the lookup results.
    explicit Folder(const std::string& name)
        : path(std::filesystem::path(::testing::TempDir()) / (name + std::to_string(::getpid()))) {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~Folder() { std::filesystem::remove_all(path); }
    // The temporary stream is closed at the end of the statement, so the text is on file before a
    // lookup reads it.
    void write(const std::string& name, const std::string& text) const { std::ofstream(path / name) << text; }
};

TEST(BoardLookup, FirstDirectoryHoldingTheKindWinsAndBadFilesAreReported) {
    Folder first("first"), second("second");
    first.write("a.board", "vlcr-board 1\nkind OTHER\n");
    first.write("b.board", "vlcr-board 1\nkind X\nlevel 0\n");  // refused: a problem, not a match
    first.write("notes.txt", "vlcr-board 1\nkind X\n");          // not a description file
    second.write("x.board", "vlcr-board 1\nkind X\ntitle second\n");
    second.write("y.board", "vlcr-board 1\nkind X\ntitle again\n");

    // The missing directory comes first to show that it neither stops the search nor counts as a
    // problem; just two problems are expected below.
    const auto found = board::find("X", {"/nonexistent", first.path.string(), second.path.string()});
    ASSERT_TRUE(found.description);
    // Both files in the second directory describe X, and x.board must win over y.board; the later
    // one is reported instead of replacing it.
    EXPECT_EQ(found.description->title, "second");
    EXPECT_EQ(found.description->path, (second.path / "x.board").string());
    ASSERT_EQ(found.problems.size(), 2u);
    EXPECT_EQ(found.problems[0], (first.path / "b.board").string() + ":3: level 0 needs a value and a unit");
    EXPECT_EQ(found.problems[1], (second.path / "y.board").string() + ": describes X again; " +
                                     (second.path / "x.board").string() + " is used");

    // The two files for X clash only when X is sought, so looking for another kind reports
    // nothing.
    const auto none = board::find("UNKNOWN", {second.path.string()});
    EXPECT_FALSE(none.description);
    EXPECT_TRUE(none.problems.empty());
}

TEST(BoardLookup, SearchPathIsTheEnvironmentThenTheProgramsThenTheInstalledDirectory) {
    ::setenv("VLCR_BOARDS_PATH", "/a::/b:", 1);
    // The empty parts in "/a::/b:" must vanish, leaving /a and /b ahead of the caller's own
    // directory and the installed one.
    EXPECT_EQ(board::search_path({"/own"}), (std::vector<std::string>{"/a", "/b", "/own", VLCR_BOARDS_DIR}));
    ::unsetenv("VLCR_BOARDS_PATH");
    // With the variable unset and no directories passed, the installed directory alone remains.
    EXPECT_EQ(board::search_path(), (std::vector<std::string>{VLCR_BOARDS_DIR}));
}

} // namespace

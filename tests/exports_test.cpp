// The shipped library's dynamic interface: exactly the names the public header declares, unversioned, and its soname.
//
// The expected names come from the header itself, so a declaration without a
// definition and a definition that leaks out of the library both fail here.
// VLCR_LIBRARY_FILE (the built libvlcr.so.1.0) and VLCR_PUBLIC_HEADER
// (include/vlcr.h) are given by the build.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#ifndef VLCR_LIBRARY_FILE
#error "VLCR_LIBRARY_FILE must name the built shared library"
#endif
#ifndef VLCR_PUBLIC_HEADER
#error "VLCR_PUBLIC_HEADER must name include/vlcr.h"
#endif

namespace {

enum class Kind { function, object };

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every declaration of the header by name: the identifier before its parameter
// list for a function, the last identifier for an object.
std::map<std::string, Kind> declared_names() {
    std::string text = read_text(VLCR_PUBLIC_HEADER);
    text = std::regex_replace(text, std::regex(R"(/\*[\s\S]*?\*/)"), " ");
    text = std::regex_replace(text, std::regex(R"(//[^\n]*)"), " ");
    text = std::regex_replace(text, std::regex(R"((^|\n)[ \t]*#[^\n]*)"), "\n");
    text = std::regex_replace(text, std::regex(R"(extern\s+"C"\s*\{|\})"), " ");
    std::map<std::string, Kind> names;
    const std::regex function(R"(([A-Za-z_]\w*)\s*\()");
    const std::regex object(R"(([A-Za-z_]\w*)\s*(\[[^\]]*\]\s*)*$)");
    std::istringstream declarations(text);
    for (std::string declaration; std::getline(declarations, declaration, ';');) {
        std::smatch m;
        if (std::regex_search(declaration, m, function))
            names.emplace(m[1], Kind::function);
        else if (std::regex_search(declaration, m, object))
            names.emplace(m[1], Kind::object);
    }
    return names;
}

std::string run(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
        char chunk[4096];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, n);
        EXPECT_EQ(pclose(pipe), 0) << command << ":\n" << output;
    } else {
        ADD_FAILURE() << "cannot run " << command;
    }
    return output;
}

const std::string library = std::string("'") + VLCR_LIBRARY_FILE + "'";

struct Symbol {
    std::string name; // with "@version" or "@@version" when the symbol has one
    char type;        // nm's letter: T text, D/B data, W/V weak, ...
};

std::vector<Symbol> exported_symbols() {
    std::vector<Symbol> symbols;
    std::istringstream lines(run("nm -D --defined-only --format=posix " + library));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        Symbol s;
        if (fields >> s.name >> s.type) symbols.push_back(s);
    }
    return symbols;
}

TEST(Exports, HeaderParsesIntoItsDeclarations) {
    const auto names = declared_names();
    EXPECT_EQ(names.count("LcrGetErrorString"), 1u);
    EXPECT_EQ(names.count("LcrTimExit"), 1u);
    ASSERT_EQ(names.count("mutex_flag"), 1u);
    EXPECT_EQ(names.at("mutex_flag"), Kind::object);
    for (const auto& [name, kind] : names) {
        if (kind == Kind::function) {
            EXPECT_EQ(name.rfind("Lcr", 0), 0u) << name;
        }
    }
}

TEST(Exports, DynamicSymbolsAreExactlyTheDeclaredNames) {
    const auto declared = declared_names();
    std::set<std::string> exported;
    for (const Symbol& s : exported_symbols()) {
        // Versions are the next test's business; here only the names count.
        const std::string name = s.name.substr(0, s.name.find('@'));
        exported.insert(name);
        const auto d = declared.find(name);
        if (d == declared.end()) {
            ADD_FAILURE() << "exported but not declared in vlcr.h: " << s.name << " (" << s.type << ")";
            continue;
        }
        // Strong definitions of the right kind: code for functions, data for the lock.
        if (d->second == Kind::function) {
            EXPECT_EQ(s.type, 'T') << s.name;
        } else {
            EXPECT_TRUE(s.type == 'B' || s.type == 'D') << s.name << " has type " << s.type;
        }
    }
    for (const auto& [name, kind] : declared)
        EXPECT_EQ(exported.count(name), 1u) << "declared in vlcr.h but not exported: " << name;
}

TEST(Exports, SymbolsCarryNoVersion) {
    for (const Symbol& s : exported_symbols())
        EXPECT_EQ(s.name.find('@'), std::string::npos) << s.name;
    // No version definitions at all: only the versions the library needs from the C and C++ runtimes.
    const std::string dynamic = run("readelf -d -W " + library);
    EXPECT_EQ(dynamic.find("(VERDEF)"), std::string::npos) << dynamic;
}

TEST(Exports, SonameIsTheFileName) {
    const std::string dynamic = run("readelf -d -W " + library);
    std::smatch m;
    const std::regex soname(R"(\(SONAME\)\s+Library soname: \[([^\]]*)\])");
    ASSERT_TRUE(std::regex_search(dynamic, m, soname)) << dynamic;
    EXPECT_EQ(m[1], "libvlcr.so.1.0");
    const std::string file = VLCR_LIBRARY_FILE;
    EXPECT_EQ(file.substr(file.rfind('/') + 1), "libvlcr.so.1.0");
}

} // namespace

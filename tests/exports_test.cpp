// The shipped library's dynamic interface: exactly the names the public header declares, unversioned, and its soname.
//
// The expected names come from the header itself, so a declaration without a
// definition and a definition that leaks out of the library both fail here.
// VLCR_LIBRARY_FILE (the built libvlcr.so.1.0) and VLCR_PUBLIC_HEADER
// (include/vlcr.h) are given by the build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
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

std::string without_comments_and_directives(const std::string& text) {
    std::string code;
    for (std::size_t i = 0; i < text.size();) {
        if (text.compare(i, 2, "/*") == 0) {
            const std::size_t close = text.find("*/", i + 2);
            i = close == std::string::npos ? text.size() : close + 2;
            code += ' ';
        } else if (text.compare(i, 2, "//") == 0) {
            i = text.find('\n', i);
            if (i == std::string::npos) i = text.size();
        } else {
            code += text[i++];
        }
    }
    std::string kept;
    std::istringstream lines(code);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t first = line.find_first_not_of(" \t");
        if (first != std::string::npos && line[first] != '#') kept += line + '\n';
    }
    return kept;
}

bool identifier_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The identifier that ends just before `end` (blanks skipped), or "".
std::string identifier_before(const std::string& text, std::size_t end) {
    while (end > 0 && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    std::size_t begin = end;
    while (begin > 0 && identifier_char(text[begin - 1])) --begin;
    return text.substr(begin, end - begin);
}

// Every declaration of the header by name: the identifier before its parameter
// list for a function, the last identifier for an object.
std::map<std::string, Kind> declared_names() {
    std::string text = without_comments_and_directives(read_text(VLCR_PUBLIC_HEADER));
    for (std::size_t at; (at = text.find("extern \"C\"")) != std::string::npos;) std::fill_n(text.begin() + at, 10, ' ');
    std::ranges::replace(text, '{', ' ');
    std::ranges::replace(text, '}', ' ');
    std::map<std::string, Kind> names;
    std::istringstream declarations(text);
    for (std::string declaration; std::getline(declarations, declaration, ';');) {
        const std::size_t paren = declaration.find('(');
        if (paren != std::string::npos) {
            names.emplace(identifier_before(declaration, paren), Kind::function);
        } else {
            const std::size_t bracket = declaration.find('[');
            const std::string name =
                identifier_before(declaration, bracket != std::string::npos ? bracket : declaration.size());
            if (!name.empty()) names.emplace(name, Kind::object);
        }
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
    const std::string label = "(SONAME)";
    const std::size_t entry = dynamic.find(label);
    ASSERT_NE(entry, std::string::npos) << dynamic;
    const std::size_t open = dynamic.find('[', entry), close = dynamic.find(']', entry);
    ASSERT_TRUE(open != std::string::npos && close != std::string::npos && open < close) << dynamic;
    EXPECT_EQ(dynamic.substr(open + 1, close - open - 1), "libvlcr.so.1.0");
    const std::string file = VLCR_LIBRARY_FILE;
    EXPECT_EQ(file.substr(file.rfind('/') + 1), "libvlcr.so.1.0");
}

} // namespace

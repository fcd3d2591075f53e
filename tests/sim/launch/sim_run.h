// SimRun: runs vlcr-sim (and through it sim_probe or vlcr-trace) as a user
// would, each test with a runtime directory of its own, and gives back what
// the program printed.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vlcr::sim::test {

struct Outcome {
    int status = -1; // exit status; 128 + signal when killed
    std::string out;
    std::string err;
    std::vector<std::string> lines() const; // of `out`
};

// A program started in the background with a pipe on its standard input
// and output.
class Background {
public:
    Background(const std::vector<std::string>& argv);
    ~Background();
    // The next line it prints; empty at its end.
    std::string read_line();
    // Closes its standard input and waits for it.
    int finish();
    // Ends it at once (SIGKILL) and waits for it.
    int kill();
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

private:
    int pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string buffered_;
};

class SimRun : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // vlcr-sim with this test's runtime directory and the test
    // configuration, then `args` (options, then the program and its args).
    std::vector<std::string> sim(std::vector<std::string> args) const;
    // sim({options..., probe, words...}).
    std::vector<std::string> probe(std::vector<std::string> words, std::vector<std::string> options = {}) const;
    static Outcome run(const std::vector<std::string>& argv);
    // The lines sim_probe printed; fails the test when it did not end well.
    static std::vector<std::string> probe_lines(const Outcome& outcome);

    std::string state_dir;
};

} // namespace vlcr::sim::test

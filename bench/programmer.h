// A programmer for the benchmark: vardex-sim, or the trivial peer that answers
// every frame at once, each as a child process on a loopback address of its
// own, port 9002.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "process/child_process.h"

namespace vardex::bench {

class Programmer {
public:
    // vardex-sim with these options (--listen is added). Null when it cannot start.
    static std::unique_ptr<Programmer> Sim(const std::vector<std::string> &options);
    static std::unique_ptr<Programmer> TrivialPeer();

    const std::string &address() const { return address_; }

private:
    static std::unique_ptr<Programmer> Start(const std::string &binary, const std::vector<std::string> &options);

    std::unique_ptr<test::ChildProcess> process_;
    std::string address_;
};

}  // namespace vardex::bench

// The one table `make bench` prints: a row per measurement, with its target
// where it has one, as a Markdown table (docs/performance.md takes it as is).
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace vardex::bench {

enum class Verdict { None, Met, Missed, Failed };

struct Row {
    std::string measure;
    std::string library;    // what the library (or the tool) did
    std::string reference;  // what it is compared with
    std::string ratio;
    std::string target;
    Verdict verdict = Verdict::None;
};

class Table {
public:
    void Add(Row row);
    void Print(std::FILE *out) const;
    bool AllTargetsMet() const;
    // A measurement could not be made (a transfer or a program failed).
    bool AnyFailed() const;

private:
    std::vector<Row> rows_;
};

// Cell texts; a negative measurement (a failed run) prints as "failed".
std::string Milliseconds(double seconds);
std::string MegabytesPerSecond(std::size_t bytes, double seconds);
std::string Times(double ratio);
std::string Mebibytes(double kib);
std::string SizeName(std::size_t bytes);  // "16 MiB", "512 KiB"
// Met or Missed, or Failed when a measurement behind it failed.
Verdict Check(bool measured, bool met);

}  // namespace vardex::bench

// zbench: speed and ratio of zark's methods beside zlib on the same data.
//
// Every bench/*.cpp file registers one or more sections with ZBENCH_SECTION
// style registrars; the driver runs them in order and prints one table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zbench {

using Bytes = std::vector<uint8_t>;

// A named list of records. The data sets are built once, deterministically.
struct DataSet {
    std::string name;
    std::vector<Bytes> records;
    size_t total_bytes() const;
};

const std::vector<DataSet> &datasets();

// The records of a data set cut into blocks of concatenated bytes, each at
// most block_bytes long (a longer record is a block of its own, cut).
std::vector<Bytes> concat_blocks(const DataSet &ds, size_t block_bytes);

// Runs fn repeatedly for at least the configured minimum time; returns the
// mean seconds of one run.
double time_runs(const std::function<void()> &fn);

struct Measure {
    double ratio = 0;       // original bytes / stored bytes
    double comp_mbs = 0;    // original MB per second, compressing
    double decomp_mbs = 0;  // original MB per second, restoring
};

// Raw deflate (window bits -15, memory level 8) at the given level over each
// block separately, and inflate back; the baseline of every section.
Measure zlib_raw_deflate(const std::vector<Bytes> &blocks, int level = 6);

// One row of the table. A negative speed prints as "-".
void row(const std::string &section, const std::string &data, const std::string &method,
         const Measure &m);
// A free-form note line under a section (e.g. a goal and whether it holds).
void note(const std::string &text);

struct Registrar {
    Registrar(const char *name, int order, void (*fn)());
};

bool quick();

} // namespace zbench

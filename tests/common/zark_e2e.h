// Test helpers for runs of the built program zark: a scratch installation
// with a work directory, the program run with chosen standard input and
// output, and generated test data (text lines, variable-length records,
// binary bytes).
#ifndef ZARK_TESTS_ZARK_E2E_H
#define ZARK_TESTS_ZARK_E2E_H

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "fio_test_util.h"
#include "zark_install.h"

namespace e2e {

using fiotest::Bytes;

// Changes the working directory while it lives.
class InDirectory {
public:
    explicit InDirectory(const std::string &dir)
    {
        char here[4096];
        if (::getcwd(here, sizeof here) != nullptr) saved_ = here;
        EXPECT_EQ(::chdir(dir.c_str()), 0) << dir;
    }
    ~InDirectory()
    {
        if (!saved_.empty()) (void)::chdir(saved_.c_str());
    }
    InDirectory(const InDirectory &) = delete;
    InDirectory &operator=(const InDirectory &) = delete;

private:
    std::string saved_;
};

struct Result {
    int status = -1;
    std::string err;
};

// Whether the run's standard error holds what.
inline bool mentions(const Result &r, const std::string &what) { return r.err.find(what) != std::string::npos; }

// Whether line is words followed by the file name full as a message shows
// it: whole, or, where the line would be too long, cut at its front to
// "..." and its end (how much is kept depends on the message).
inline bool names_file(const std::string &line, const std::string &words, const std::string &full)
{
    if (!line.starts_with(words)) return false;
    const std::string shown = line.substr(words.size());
    if (shown == full) return true;
    return shown.size() > 3 && shown.starts_with("...") && full.ends_with(shown.substr(3));
}

// A scratch installation (the shipped data files, ZARK_PATH pointing at
// it) and a work directory for the files of a test.
class Program {
public:
    Program() = default;

    const std::string &dir() const { return work_.path(); }
    std::string path(const std::string &name) const { return work_.path() + "/" + name; }
    const ztest::Installation &installation() const { return inst_; }

    // Runs build/bin/zark with args; standard input from in (or
    // /dev/null), standard output to out (or a scratch file).
    Result run(const std::vector<std::string> &args, const std::string &in = "",
               const std::string &out = "") const
    {
        const ztest::Run r = ztest::run_zark(args, work_.path(), in, out);
        return Result{r.status, r.err};
    }

    void write(const std::string &name, const Bytes &data) const { fiotest::write_file(path(name), data); }
    Bytes read(const std::string &name) const { return fiotest::read_file(path(name)); }
    bool exists(const std::string &name) const
    {
        struct stat st {};
        return ::stat(path(name).c_str(), &st) == 0;
    }
    void mkdir(const std::string &name) const { ::mkdir(path(name).c_str(), 0755); }

    // Lets a run without root rights reach the installation and the work
    // directory (and the scratch directory that holds them).
    void open_to_others() const
    {
        if (const char *scratch = std::getenv("ZARK_TEST_TMP"); scratch != nullptr && *scratch != '\0')
            ::chmod(scratch, 0711);
        for (const std::string &d : {inst_.dir(), inst_.dir() + "/lib", dir()}) ::chmod(d.c_str(), 0755);
    }

private:
    ztest::Installation inst_;
    fiotest::TempDir work_;
};

// Text lines ended by LF: a mix of repeated words, numbers and fields.
inline Bytes text_lines(int lines, uint32_t seed)
{
    std::mt19937 rng(seed);
    static const char *const words[] = {"Package", "Status", "Version", "Depends", "install", "ok",
                                        "libc6",   "amd64",  "Priority", "optional", "utils", "zark"};
    std::string s;
    for (int i = 0; i < lines; ++i) {
        const int n = static_cast<int>(rng() % 9);
        s.append(std::to_string(i)).append(":");
        for (int w = 0; w < n; ++w) {
            s += ' ';
            s += words[rng() % std::size(words)];
            if (rng() % 4 == 0) s.append("=").append(std::to_string(rng() % 1000));
        }
        s += '\n';
    }
    return Bytes(s.begin(), s.end());
}

// A record file of the variable format: each record behind a 2-byte
// big-endian length that counts itself. Records of 0 to 700 bytes, with
// customer-like fields and binary bytes.
inline Bytes variable_records(int records, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes out;
    for (int i = 0; i < records; ++i) {
        Bytes r;
        const int kind = static_cast<int>(rng() % 5);
        if (kind != 0) {
            const std::string head = "CUST" + std::to_string(100000 + i) + (kind == 1 ? "BERLIN  " : "HAMBURG ");
            r.insert(r.end(), head.begin(), head.end());
            const int extra = static_cast<int>(rng() % 600);
            for (int k = 0; k < extra; ++k)
                r.push_back(k % 17 == 0 ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>('0' + (k + i) % 10));
        }
        const std::size_t len = r.size() + 2;
        out.push_back(static_cast<uint8_t>(len >> 8));
        out.push_back(static_cast<uint8_t>(len));
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

// Binary bytes with some structure (runs, repeats, noise).
inline Bytes binary_bytes(std::size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes out;
    out.reserve(n);
    while (out.size() < n) {
        switch (rng() % 3) {
        case 0: out.insert(out.end(), rng() % 40 + 1, static_cast<uint8_t>(rng())); break;
        case 1:
            if (out.size() > 64) {
                const std::size_t from = out.size() - 64 + rng() % 32;
                for (int k = 0; k < 24; ++k) out.push_back(out[from + k]);
            }
            break;
        default:
            for (int k = 0; k < 16; ++k) out.push_back(static_cast<uint8_t>(rng()));
        }
    }
    out.resize(n);
    return out;
}

// Text lines as `seq -f 'line %06g of some ordinary text'` writes them.
inline Bytes ordinary_lines(int count)
{
    std::string s;
    char line[64];
    for (int i = 1; i <= count; ++i) {
        std::snprintf(line, sizeof line, "line %06d of some ordinary text\n", i);
        s.append(line);
    }
    return Bytes(s.begin(), s.end());
}

// The physical records of a variable file (a ZARKFILE as the program
// writes it by default): each behind a 2-byte big-endian length that counts
// itself. Empty when the framing does not add up.
inline std::vector<Bytes> zarkfile_records(const Bytes &file)
{
    std::vector<Bytes> out;
    std::size_t at = 0;
    while (at + 2 <= file.size()) {
        const std::size_t n = static_cast<std::size_t>(file[at]) << 8 | file[at + 1];
        if (n < 2 || at + n > file.size()) return {};
        out.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(at),
                         file.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    }
    return at == file.size() ? out : std::vector<Bytes>{};
}

}  // namespace e2e

#endif  // ZARK_TESTS_ZARK_E2E_H

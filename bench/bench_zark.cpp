// The whole program: zark compress and decompress of a 50 MB record file
// (variable format, customer records and CSV lines) per method, beside
// gzip -6, gzip -1 and zstd -3 on the same file when they are installed.
// Wall-clock time of each command, one run each; the restored file is
// compared with the original. --quick uses 5 MB. adc runs once with the
// shipped 255 records a block and once with its 4095. Section "member": the
// last of five members restored by name against the whole file.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zbench.h"

namespace {

// Returns the directory of the running executable, taken from the /proc/self/exe link, or "." when
// the link cannot be read; the zark program path and ZARK_PATH are both built from it.
std::string self_dir()
{
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    // readlink writes no terminating null, so the string is built from the returned length n.
    std::string p(buf, static_cast<std::size_t>(n));
    return p.substr(0, p.rfind('/'));
}

// Returns -1 when the file cannot be opened, which the z > 0 checks turn into a ratio of 0.
long file_size(const std::string &path)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return -1;
    std::fseek(f, 0, SEEK_END);
    const long n = std::ftell(f);
    std::fclose(f);
    return n;
}

// Compares the files in 64 KiB chunks and returns false if either cannot be opened. A chunk of
// different length, such as one file ending early, or different bytes makes them differ.
bool same_files(const std::string &a, const std::string &b)
{
    FILE *fa = std::fopen(a.c_str(), "rb");
    FILE *fb = std::fopen(b.c_str(), "rb");
    bool same = fa != nullptr && fb != nullptr;
    std::vector<char> ba(1 << 16), bb(1 << 16);
    while (same) {
        const std::size_t na = std::fread(ba.data(), 1, ba.size(), fa);
        const std::size_t nb = std::fread(bb.data(), 1, bb.size(), fb);
        if (na != nb || std::memcmp(ba.data(), bb.data(), na) != 0) same = false;
        // Both reads returning 0 with everything equal so far means both files ended together, and
        // the result stays true.
        if (na == 0) break;
    }
    if (fa != nullptr) std::fclose(fa);
    if (fb != nullptr) std::fclose(fb);
    return same;
}

// Seconds a shell command takes; negative when it fails.
double timed(const std::string &command)
{
    const auto t0 = std::chrono::steady_clock::now();
    // The timing includes starting the shell; any nonzero status from system counts as failure.
    const int rc = std::system(command.c_str());
    const auto t1 = std::chrono::steady_clock::now();
    if (rc != 0) return -1;
    return std::chrono::duration<double>(t1 - t0).count();
}

bool installed(const char *tool)
{
    // The shell's command -v decides it; output is discarded and only exit status 0 counts as
    // installed.
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// The record file: records of the data sets, repeated, each behind a
// 2-byte length that counts itself.
bool write_record_file(const std::string &path, std::size_t target)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    std::size_t total = 0;
    const auto &sets = zbench::datasets();
    // Cycles through the fixed80 and csv data sets, skipping the others, until total reaches
    // target. The file therefore repeats their records and overshoots target by at most the last
    // record and its prefix.
    while (total < target) {
        for (const auto &ds : sets) {
            if (ds.name != "fixed80" && ds.name != "csv") continue;
            for (const auto &r : ds.records) {
                // The cap of 32000 keeps len + 2 within the two-byte prefix.
                const std::size_t len = std::min<std::size_t>(r.size(), 32000);
                // The prefix is big-endian and counts itself: a 78-byte record gets 80, written as
                // 0x00 0x50.
                const unsigned char pre[2] = {static_cast<unsigned char>((len + 2) >> 8),
                                              static_cast<unsigned char>(len + 2)};
                std::fwrite(pre, 1, 2, f);
                std::fwrite(r.data(), 1, len, f);
                // total includes the prefixes, so target is measured in file bytes.
                total += len + 2;
                if (total >= target) break;
            }
            if (total >= target) break;
        }
    }
    return std::fclose(f) == 0;
}

// A time of -1 marks a run that was not measured or failed; report passes it on as -1 MB/s.
struct Result {
    double ratio = 0;
    double comp = -1;
    double decomp = -1;
};

// Converts seconds into MB/s of the record file, keeping -1 for failures; the data-set column says
// records5M or records50M after quick().
void report(const std::string &what, const Result &r, double mb)
{
    zbench::Measure m;
    m.ratio = r.ratio;
    m.comp_mbs = r.comp > 0 ? mb / r.comp : -1;
    m.decomp_mbs = r.decomp > 0 ? mb / r.decomp : -1;
    zbench::row("zark", zbench::quick() ? "records5M" : "records50M", what, m);
}

void run()
{
    const std::string dir = self_dir();
    const std::string zark = dir + "/bin/zark";
    if (::access(zark.c_str(), X_OK) != 0) {
        zbench::note("zark: the program " + zark + " is not built");
        return;
    }
    const char *tmp = std::getenv("TMPDIR");
    const std::string base = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/zbench_zark_" +
                             std::to_string(::getpid());
    const std::string in = base + ".rec";
    const std::string packed = base + ".zrk";
    const std::string back = base + ".out";
    // 5 MiB or 50 MiB (shift by 20): the record file is at least this long.
    const std::size_t target = zbench::quick() ? (5u << 20) : (50u << 20);
    if (!write_record_file(in, target)) {
        zbench::note("zark: cannot write " + in);
        return;
    }
    // mb comes from the real file size, which can exceed target by the last record.
    const double mb = static_cast<double>(file_size(in)) / 1e6;
    // The shell command is prefixed with this assignment, so every zark run sees ZARK_PATH set to
    // the executable's directory.
    const std::string env = "ZARK_PATH='" + dir + "' ";

    struct Method {
        const char *name;
        const char *args;
    } methods[] = {
        {"zark cx8", "mode=cx8"},
        {"zark vr8", "mode=vr8"},
        {"zark cx7", "mode=cx7 recformat=stream recsize=4095"},
        {"zark adc", "mode=adc"},
        {"zark adc 4095 rec", "mode=adc maxrecords=4095"},
        {"zark aes 4095 rec", "mode=aes maxrecords=4095 password=bench"},
    };
    // These keep the rows the goal notes need after the loop; if a row never fills, its default
    // times of -1 make the goal read as missed.
    Result cx8{}, vr8{}, adc{};
    for (const Method &m : methods) {
        // Removing the archive first means a failed compress cannot leave an earlier run's file to
        // be measured; file_size then gives -1 and the ratio 0.
        std::remove(packed.c_str());
        Result r;
        r.comp = timed(env + "'" + zark + "' compress zarkin='" + in + "' zarkfile='" + packed +
                       "' inrecformat=variable show=none " + m.args);
        const long z = file_size(packed);
        r.ratio = z > 0 ? static_cast<double>(file_size(in)) / static_cast<double>(z) : 0;
        // Decompression gets the password only when the compress arguments carried one, which here
        // is the aes row.
        const std::string pw = std::strstr(m.args, "password") != nullptr ? " password=bench" : "";
        r.decomp = timed(env + "'" + zark + "' decompress zarkfile='" + packed + "' zarkout='" + back +
                         "' outrecformat=variable show=none" + pw);
        // A failed command or a mismatched restore sets both times to -1 but keeps the ratio.
        if (r.comp < 0 || r.decomp < 0 || !same_files(in, back)) {
            zbench::note(std::string(m.name) + ": failed or restored a different file");
            r.comp = r.decomp = -1;
        }
        report(m.name, r, mb);
        // Names are matched against the table's literals, so renaming a method entry silently
        // leaves cx8, vr8 or adc at their defaults.
        if (std::strcmp(m.name, "zark cx8") == 0) cx8 = r;
        if (std::strcmp(m.name, "zark vr8") == 0) vr8 = r;
        if (std::strcmp(m.name, "zark adc 4095 rec") == 0) adc = r;
    }

    struct Tool {
        const char *tool;
        const char *name;
        const char *pack;
        const char *unpack;
    } tools[] = {
        {"gzip", "gzip -6", "gzip -6 -c", "gzip -d -c"},
        {"gzip", "gzip -1", "gzip -1 -c", "gzip -d -c"},
        {"zstd", "zstd -3", "zstd -3 -q -c", "zstd -d -q -c"},
    };
    Result gzip6{}, gzip1{};
    for (const Tool &t : tools) {
        if (!installed(t.tool)) {
            zbench::note(std::string("zark: ") + t.tool + " is not installed");
            continue;
        }
        Result r;
        // The tools read the same input and write the same packed path through shell redirection,
        // so their sizes compare directly with zark's.
        r.comp = timed(std::string(t.pack) + " '" + in + "' > '" + packed + "'");
        const long z = file_size(packed);
        r.ratio = z > 0 ? static_cast<double>(file_size(in)) / static_cast<double>(z) : 0;
        r.decomp = timed(std::string(t.unpack) + " '" + packed + "' > '" + back + "'");
        // A restored file that differs from the input sets both times to -1, as in the zark loop.
        if (!same_files(in, back)) r.comp = r.decomp = -1;
        report(t.name, r, mb);
        if (std::strcmp(t.name, "gzip -6") == 0) gzip6 = r;
        if (std::strcmp(t.name, "gzip -1") == 0) gzip1 = r;
    }
    // All three scratch files go once both loops are done; the goal notes use only the saved
    // Results.
    std::remove(in.c_str());
    std::remove(packed.c_str());
    std::remove(back.c_str());

    zbench::note("zark: whole commands, wall-clock, one run each (MB/s of the record file)");
    // The speed goal is checked only when gzip -1 ran. Seconds are compared, so smaller is faster,
    // and both cx8 and vr8 need positive times below gzip -1's.
    if (gzip1.comp > 0) {
        const bool fast = cx8.comp > 0 && vr8.comp > 0 && cx8.comp < gzip1.comp && vr8.comp < gzip1.comp;
        zbench::note(std::string("zark goal: cx8 and vr8 compress faster than gzip -1: ") + (fast ? "holds" : "misses"));
    }
    if (gzip6.ratio > 0) {
        // A higher ratio means a smaller file, so the goal holds when adc at 4095 records beats
        // gzip -6's ratio.
        const bool small = adc.ratio > gzip6.ratio;
        zbench::note(std::string("zark goal: adc (4095 records a block) compresses smaller than gzip -6: ") +
                     (small ? "holds" : "misses"));
    }
}

const zbench::Registrar reg("zark", 90, run);

// A member restored alone: a ZARKFILE of five members of 20 MB each (2 MB
// with --quick), the last one restored by name ([m5.rec]) and the whole
// file ([], every member), per method. Restoring by name passes over the
// first four members: their blocks are checked (envelope, order, cipher)
// but not decompressed, so it takes a fraction of the whole restore.
void run_member()
{
    const std::string dir = self_dir();
    const std::string zark = dir + "/bin/zark";
    if (::access(zark.c_str(), X_OK) != 0) {
        zbench::note("member: the program " + zark + " is not built");
        return;
    }
    const char *tmp = std::getenv("TMPDIR");
    const std::string base = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/zbench_member_" +
                             std::to_string(::getpid());
    const std::string in = base + ".in", out = base + ".out", packed = base + ".zrk";
    // in and out are directories: in holds the five members and out receives restored ones. If
    // mkdir fails the section returns without a note.
    if (std::system(("mkdir -p '" + in + "' '" + out + "'").c_str()) != 0) return;
    // Each member is at least 2 MiB or 20 MiB.
    const std::size_t target = zbench::quick() ? (2u << 20) : (20u << 20);
    for (int k = 1; k <= 5; ++k) {
        if (!write_record_file(in + "/m" + std::to_string(k) + ".rec", target)) {
            zbench::note("member: cannot write the members");
            return;
        }
    }
    const std::string env = "ZARK_PATH='" + dir + "' ";
    struct Method {
        const char *name;
        const char *args;
    } methods[] = {{"adc", "mode=adc"}, {"aes", "mode=aes password=bench"}};
    for (const Method &m : methods) {
        std::remove(packed.c_str());
        const std::string pw = std::strstr(m.args, "password") != nullptr ? " password=bench" : "";
        if (timed(env + "'" + zark + "' compress zarkin='" + in + "' zarkfile='" + packed +
                  "' inrecformat=variable show=none " + m.args) < 0) {
            zbench::note(std::string("member: ") + m.name + ": compression failed");
            continue;
        }
        // The command ends in zarkout=, so a selector is appended: [m5.rec] restores one member
        // and [] restores all of them.
        const std::string restore = env + "'" + zark + "' decompress zarkfile='" + packed + "' outpath='" + out +
                                    "' outrecformat=variable show=none" + pw + " zarkout=";
        const double last = timed(restore + "[m5.rec]");
        const bool last_ok = same_files(in + "/m5.rec", out + "/m5.rec");
        // m5.rec is removed before the whole-file restore, so the later comparison checks what
        // that second run wrote.
        std::remove((out + "/m5.rec").c_str());
        const double whole = timed(restore + "[]");
        bool whole_ok = true;
        for (int k = 1; k <= 5; ++k) {
            const std::string name = "/m" + std::to_string(k) + ".rec";
            whole_ok = whole_ok && same_files(in + name, out + name);
            std::remove((out + name).c_str());
        }
        char line[160];
        // Times print in seconds and are negative on failure; "(failed)" is added when any run
        // failed or any file differed.
        std::snprintf(line, sizeof line, "member %s: last of 5 by name %.3f s, whole file %.3f s%s", m.name, last,
                      whole, last < 0 || whole < 0 || !last_ok || !whole_ok ? " (failed)" : "");
        zbench::note(line);
    }
    // rm -rf is used because in and out are directories.
    timed("rm -rf '" + in + "' '" + out + "' '" + packed + "'");
}

const zbench::Registrar reg_member("member", 91, run_member);

}  // namespace

// Randomized differential tests of varnok, tildra and oskrim. A job is made
// from a seed: a set of input files and a command line. It runs through the
// built tool, and what the tool printed, its exit status and every file in
// its directory afterwards are compared with a result computed here from the
// layout formulas and the failure rules written out below, never by calling
// the tools' own code.
//
// Environment:
//   DIFF_SEED  the seed of the run (decimal, or hex with 0x; default kDefaultSeed)
//   DIFF_JOBS  jobs per tool (default kDefaultJobs)
//   DIFF_ONLY  run only the job with this index (its seed comes from DIFF_SEED
//              and the index alone, so one job can be re-run by itself)
//   DIFF_KEEP  a directory: the input files of the smallest reproduction of
//              a failing job are left there, and the command that runs it on
//              them is printed
//
// A failing job is reported with its seed and description, then shrunk:
// smaller variants (fewer pieces or files, smaller sizes, fewer options) run
// through the tool again, and the smallest that still fails is printed.
//
// Input half-blocks are tagged: the first 8-byte word of each 8,192-byte
// half-block names it (its file and its index there), and the other words
// are a pseudo-random function of that name. Whatever half-block turns up in
// an output can so be named, and a mismatch says which input half-block
// landed where instead of the one expected.
//
// The layout, as the expectations below use it:
//   varnok, interlaced: half-block position j (0 to 127) of output file u
//     holds FE half-block u*128 + (j < 64 ? 2j : 2(j-64) + 1); with -n it
//     holds FE half-block u*128 + j. The FE half-blocks are the payloads of
//     pieces 1, 2, ... in order, each piece being a 512-byte header first.
//   tildra: each 8M unit of each input file makes two pieces, numbered on
//     across files; payload position q (0 to 63) of the piece p (0 or 1) of
//     unit u holds half-block u*128 + p*32 + q/2 of the file for even q, and
//     u*128 + 64 + p*32 + q/2 for odd q. The header is 20 03 40 00 00 00 00 00
//     AA BB 06 and zeros, byte 2 being 00 in the final piece only.
//   oskrim: the output is the old output (if any) with its first bytes
//     replaced by input[start, min(start + length, input size)); it is never
//     shortened.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "expected.h"
#include "harness.h"

namespace {

using e2e::RunResult;

constexpr std::size_t kHalf = 8192;
constexpr std::size_t kUnit = 1048576;  // one 8M unit
constexpr std::size_t kMbit = 131072;
constexpr std::size_t kHeader = 512;
constexpr std::size_t kHalvesPerUnit = kUnit / kHalf;  // 128

constexpr std::uint64_t kDefaultSeed = 20240917;
constexpr std::size_t kDefaultJobs = 150;

// What shrinking one failing job may cost.
constexpr int kShrinkRuns = 400;
constexpr int kShrinkSeconds = 150;

// ---------------------------------------------------------------------------
// Randomness: the engine's sequence is fixed by the standard; the
// distributions are our own, since the standard library's differ between
// implementations.

std::uint64_t mix64(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

class Rng {
 public:
  explicit Rng(std::uint64_t seed) : engine_(seed) {}

  std::uint64_t bits() { return engine_(); }

  // Uniform in [lo, hi], without the bias of a plain remainder.
  std::uint64_t between(std::uint64_t lo, std::uint64_t hi) {
    const std::uint64_t span = hi - lo;
    if (span == std::numeric_limits<std::uint64_t>::max()) return bits();
    const std::uint64_t n = span + 1;
    const std::uint64_t limit = std::numeric_limits<std::uint64_t>::max() / n * n;
    std::uint64_t x = bits();
    while (x >= limit) x = bits();
    return lo + x % n;
  }
  std::size_t size(std::size_t lo, std::size_t hi) {
    return static_cast<std::size_t>(between(lo, hi));
  }
  std::size_t below(std::size_t n) { return size(0, n - 1); }
  bool chance(std::size_t num, std::size_t den) { return below(den) < num; }
  template <typename T>
  const T& pick(const std::vector<T>& from) {
    return from[below(from.size())];
  }
  template <typename T>
  void shuffle(std::vector<T>& v) {
    for (std::size_t i = v.size(); i > 1; --i) std::swap(v[i - 1], v[below(i)]);
  }

 private:
  std::mt19937_64 engine_;
};

std::uint64_t job_seed(std::uint64_t run_seed, const std::string& kind, std::size_t index) {
  std::uint64_t h = mix64(run_seed);
  for (char c : kind) h = mix64(h ^ static_cast<unsigned char>(c));
  return mix64(h + static_cast<std::uint64_t>(index));
}

// ---------------------------------------------------------------------------
// Contents

constexpr std::uint64_t kTagMark = 0x7A67D1FF5EED0000ULL;

// Appends the first `count` (at most 8,192) bytes of the half-block named
// `tag`. Words are stored in the machine's byte order, and read back the
// same way below.
void append_tagged(std::string& to, std::uint64_t salt, std::uint64_t tag, std::size_t count) {
  std::uint64_t words[kHalf / 8];
  words[0] = salt ^ kTagMark ^ tag;
  const std::uint64_t base = salt + tag * 1024;
  for (std::size_t w = 1; w < kHalf / 8; ++w) words[w] = mix64(base + w);
  const std::size_t old_size = to.size();
  const std::size_t n = std::min(count, kHalf);
  to.resize(old_size + n);
  std::memcpy(&to[old_size], words, n);
}

// The tag of the half-block at `begin` of `data` (or of its first bytes,
// where `data` ends sooner), if it is one.
std::optional<std::uint64_t> tag_at(const std::string& data, std::size_t begin,
                                    std::uint64_t salt) {
  if (begin + 8 > data.size()) return std::nullopt;
  std::uint64_t word = 0;
  std::memcpy(&word, data.data() + begin, sizeof word);
  const std::uint64_t tag = word ^ salt ^ kTagMark;
  std::string expected;
  append_tagged(expected, salt, tag, data.size() - begin);
  if (data.compare(begin, expected.size(), expected) != 0) return std::nullopt;
  return tag;
}

// `count` pseudo-random bytes; byte i depends on `salt` and i alone, so a
// shorter run of the same salt is a prefix of a longer one.
std::string random_bytes(std::uint64_t salt, std::size_t count) {
  std::vector<std::uint64_t> words(count / 8 + 1);
  for (std::size_t w = 0; w < words.size(); ++w) words[w] = mix64(salt + w);
  std::string bytes(count, '\0');
  if (count > 0) std::memcpy(&bytes[0], words.data(), count);
  return bytes;
}

// A whole file, or nothing when it cannot be read (a difference then shows).
std::string read_whole(const std::string& path) {
  std::string bytes;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return bytes;
  char chunk[65536];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.append(chunk, n);
  std::fclose(f);
  return bytes;
}

// ---------------------------------------------------------------------------
// Reporting

std::string byte_hex(char c) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
  return text;
}

std::string quoted(const std::string& s, std::size_t limit = 200) {
  std::string q = "\"";
  for (std::size_t i = 0; i < s.size() && i < limit; ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '\n') {
      q += "\\n";
    } else if (c == '\t') {
      q += "\\t";
    } else if (c == '"' || c == '\\') {
      q += '\\';
      q += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(c));
      q += hex;
    } else {
      q += static_cast<char>(c);
    }
  }
  if (s.size() > limit) q += "...";
  return q + "\"";
}

// The lines of `text`, each indented, at most `max_lines` of them.
std::string indented(const std::string& text, std::size_t max_lines = 40) {
  if (text.empty()) return "    (nothing)\n";
  std::string out;
  std::size_t lines = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    if (++lines > max_lines) {
      out += "    ...\n";
      break;
    }
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end == std::string::npos ? end : end - at);
    out += "    " + quoted(line) + (end == std::string::npos ? " (no line end)" : "") + "\n";
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return out;
}

// Where the first difference of two texts lies, with the line in both.
std::string text_difference(const std::string& what, const std::string& actual,
                            const std::string& expected) {
  if (actual == expected) return "";
  const std::size_t common = std::min(actual.size(), expected.size());
  std::size_t at = 0;
  while (at < common && actual[at] == expected[at]) ++at;
  const std::size_t nl = at == 0 ? std::string::npos : expected.rfind('\n', at - 1);
  const std::size_t line_start = nl == std::string::npos ? 0 : nl + 1;
  const auto line_of = [line_start](const std::string& s) {
    if (line_start >= s.size()) return std::string("the end");
    const std::size_t end = s.find('\n', line_start);
    return quoted(s.substr(line_start, end == std::string::npos ? end : end - line_start + 1));
  };
  const auto line_number =
      1 + std::count(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(line_start),
                     '\n');
  return what + " differs in line " + std::to_string(line_number) + ": expected " +
         line_of(expected) + ", found " + line_of(actual);
}

// What lies at an offset of a file: a position in the file's own terms
// ("half-block 3 of the payload") and what the bytes there are.
struct Where {
  std::string position;
  std::string what;
};

using Describe =
    std::function<Where(const std::string& name, const std::string& data, std::size_t offset)>;

// Names the tagged half-block that holds `offset` of `data`, whose
// half-blocks start at `base`; below `base` lies a header.
Where tagged_where(const std::string& data, std::size_t offset, std::size_t base,
                   std::uint64_t salt, const std::function<std::string(std::uint64_t)>& name_of) {
  if (offset < base) {
    return {"header byte " + std::to_string(offset), byte_hex(data[offset])};
  }
  const std::size_t index = (offset - base) / kHalf;
  const std::size_t begin = base + index * kHalf;
  const std::size_t length = std::min(kHalf, data.size() - begin);
  const std::optional<std::uint64_t> tag = tag_at(data, begin, salt);
  std::string what =
      tag ? name_of(*tag) : "bytes of no input half-block (" + byte_hex(data[offset]) + " there)";
  if (length < kHalf) what += ", the first " + std::to_string(length) + " bytes of it";
  return {std::string(base > 0 ? "payload " : "") + "half-block " + std::to_string(index), what};
}

std::string file_difference(const std::string& name, const std::string& actual,
                            const std::string& expected, const Describe& describe) {
  if (actual == expected) return "";
  std::string text = name + ": " + std::to_string(actual.size()) + " bytes, expected " +
                     std::to_string(expected.size());
  const std::size_t common = std::min(actual.size(), expected.size());
  std::size_t at = 0;
  while (at < common && actual[at] == expected[at]) ++at;
  if (at == common) return text + "; the shorter is the start of the longer";
  const Where e = describe(name, expected, at);
  const Where a = describe(name, actual, at);
  return text + "; first difference at byte " + std::to_string(at) + " (" + e.position +
         "): expected " + e.what + ", found " + a.what;
}

// ---------------------------------------------------------------------------
// Expected results and their comparison with a run

using Files = std::map<std::string, std::string>;

struct Expected {
  std::string outcome;  // a short name for the kind of result, for the summary
  int exit_code = 0;
  std::string out;
  std::string err;
  // When set, standard error must hold a message of the tool's own wording
  // that contains each of `err_parts`, instead of exactly `err`.
  bool err_message = false;
  std::vector<std::string> err_parts;
  Files files;  // every file of the directory after the run
};

std::vector<std::string> differences(const Expected& e, const RunResult& r, const std::string& dir,
                                     const Describe& describe) {
  std::vector<std::string> found;
  const auto add = [&found](const std::string& d) {
    if (!d.empty()) found.push_back(d);
  };
  if (r.timed_out) add("the tool did not end in time");
  if (r.signal != 0) {
    add("ended by signal " + std::to_string(r.signal) + ", expected exit status " +
        std::to_string(e.exit_code));
  } else if (r.exit_code != e.exit_code) {
    add("exit status " + std::to_string(r.exit_code) + ", expected " + std::to_string(e.exit_code));
  }
  add(text_difference("standard output", r.out, e.out));
  if (e.err_message) {
    if (r.err.empty()) add("standard error is empty, expected a message");
    for (const std::string& part : e.err_parts) {
      if (!r.err.empty() && r.err.find(part) == std::string::npos) {
        add("standard error " + quoted(r.err) + " lacks " + quoted(part));
      }
    }
  } else {
    add(text_difference("standard error", r.err, e.err));
  }
  const std::vector<std::string> names = e2e::list_dir(dir);
  const std::set<std::string> present(names.begin(), names.end());
  for (const auto& [name, bytes] : e.files) {
    if (present.count(name) == 0) {
      add("file " + name + " (" + std::to_string(bytes.size()) + " bytes) is missing");
    } else {
      add(file_difference(name, read_whole(dir + "/" + name), bytes, describe));
    }
  }
  for (const std::string& name : names) {
    if (e.files.count(name) == 0) {
      add("unexpected file " + name + " (" + std::to_string(e2e::file_size(dir + "/" + name)) +
          " bytes)");
    }
  }
  return found;
}

struct Verdict {
  std::string outcome;
  std::vector<std::string> differences;
  std::string expected_out;
  RunResult run;
};

std::string command_line(const std::string& exe, const std::vector<std::string>& args) {
  std::string line = exe;
  for (const std::string& a : args) {
    const bool plain =
        !a.empty() && a.find_first_of(" \t\n\v\f\r'\"\\$`*?[]#~;&|<>()") == std::string::npos;
    if (plain) {
      line += " " + a;
      continue;
    }
    line += " $'";
    for (char c : a) {
      if (c == '\n') {
        line += "\\n";
      } else if (c == '\t') {
        line += "\\t";
      } else if (c == '\v') {
        line += "\\v";
      } else if (c == '\f') {
        line += "\\f";
      } else if (c == '\r') {
        line += "\\r";
      } else if (c == '\'' || c == '\\') {
        line += '\\';
        line += c;
      } else {
        line += c;
      }
    }
    line += "'";
  }
  return line;
}

template <typename Kind>
Files write_inputs(const typename Kind::Job& job, const std::string& dir) {
  Files inputs = Kind::inputs(job);
  for (const auto& [name, bytes] : inputs) e2e::write_file(dir + "/" + name, bytes);
  return inputs;
}

// Writes the job's input files into a fresh directory, runs the tool there
// and compares.
template <typename Kind>
Verdict check(const typename Kind::Job& job) {
  const e2e::TempDir dir;
  const Files inputs = write_inputs<Kind>(job, dir.path());
  const Expected e = Kind::expect(job, inputs);
  Verdict v;
  v.outcome = e.outcome;
  v.expected_out = e.out;
  v.run = e2e::run(Kind::exe(), Kind::args(job), e2e::in_dir(dir.path()));
  v.differences =
      differences(e, v.run, dir.path(),
                  [&job](const std::string& name, const std::string& data, std::size_t offset) {
                    return Kind::where(job, name, data, offset);
                  });
  return v;
}

// ---------------------------------------------------------------------------
// Shrinking

template <typename Kind>
struct Shrunk {
  typename Kind::Job job;
  Verdict verdict;
  int runs = 0;
  bool budget_spent = false;
};

// One number of a job that shrinking may lower: its value now (at which the
// job fails), the least it may take, and how to set it. A knob changes its
// own number only, so that the knobs of one job can be used one after the
// other.
template <typename Job>
struct Knob {
  std::uint64_t value;
  std::uint64_t floor;
  std::function<void(Job&, std::uint64_t)> set;
};

// Takes the first structurally smaller variant that still fails (fewer
// pieces, files or options), again and again; when none does, lowers each
// knob by bisection to the least value found failing; until neither helps
// or the budget is spent. Bisection assumes that a failure, once found at a
// value, persists above it; where it does not, the result is still a
// failing job, only not the least one.
template <typename Kind>
Shrunk<Kind> shrink(const typename Kind::Job& job, const Verdict& verdict) {
  using Job = typename Kind::Job;
  Shrunk<Kind> s{job, verdict};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kShrinkSeconds);
  const auto fails = [&s, deadline](const Job& candidate) {
    if (s.runs >= kShrinkRuns || std::chrono::steady_clock::now() > deadline) {
      s.budget_spent = true;
      return false;
    }
    ++s.runs;
    Verdict v = check<Kind>(candidate);
    if (v.differences.empty()) return false;
    s.job = candidate;
    s.verdict = std::move(v);
    return true;
  };
  for (bool changed = true; changed && !s.budget_spent;) {
    changed = false;
    for (const Job& candidate : Kind::smaller(s.job)) {
      if (fails(candidate)) {
        changed = true;
        break;
      }
    }
    if (changed) continue;
    const std::vector<Knob<Job>> knobs = Kind::knobs(s.job);
    for (const Knob<Job>& knob : knobs) {
      const auto at = [&s, &knob](std::uint64_t v) {
        Job candidate = s.job;
        knob.set(candidate, v);
        return candidate;
      };
      std::uint64_t low = knob.floor;   // not yet known to fail
      std::uint64_t high = knob.value;  // fails
      if (low >= high || s.budget_spent) continue;
      if (fails(at(low))) {
        changed = true;
        continue;
      }
      while (high - low > 1 && !s.budget_spent) {
        const std::uint64_t mid = low + (high - low) / 2;
        if (fails(at(mid))) {
          high = mid;
          changed = true;
        } else {
          low = mid;
        }
      }
    }
  }
  return s;
}

// ---------------------------------------------------------------------------
// The run of one kind of job

struct Settings {
  std::uint64_t seed = kDefaultSeed;
  std::size_t jobs = kDefaultJobs;
  std::optional<std::size_t> only;
  std::string keep;
  bool defaults = true;  // no seed, job count or single job given
};

bool read_number(const char* name, std::uint64_t* value) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text, &end, 0);
  if (errno != 0 || *end != '\0' || std::strchr(text, '-') != nullptr) {
    ADD_FAILURE() << name << "=" << text << " is not a number; ignored";
    return false;
  }
  *value = v;
  return true;
}

Settings read_settings() {
  Settings s;
  std::uint64_t v = 0;
  if (read_number("DIFF_SEED", &v)) {
    s.seed = v;
    s.defaults = false;
  }
  if (read_number("DIFF_JOBS", &v)) {
    s.jobs = static_cast<std::size_t>(v);
    s.defaults = false;
  }
  if (read_number("DIFF_ONLY", &v)) {
    s.only = static_cast<std::size_t>(v);
    s.defaults = false;
  }
  const char* keep = std::getenv("DIFF_KEEP");
  if (keep != nullptr) s.keep = keep;
  return s;
}

std::string self_path() {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "diff_tests";
  return std::string(path, static_cast<std::size_t>(n));
}

template <typename Kind>
std::string report(const Settings& s, std::size_t index, std::uint64_t seed,
                   const typename Kind::Job& job, const Verdict& v) {
  std::ostringstream os;
  os << Kind::kName << " job " << index << " of seed " << s.seed << " (job seed 0x" << std::hex
     << seed << std::dec << ") differs from the expected result\n"
     << "  job: " << Kind::describe(job) << "\n"
     << "  expected: " << v.outcome << "\n";
  for (const std::string& d : v.differences) os << "  - " << d << "\n";

  const Shrunk<Kind> small = shrink<Kind>(job, v);
  os << "smallest reproduction found (" << small.runs << " runs of " << Kind::kName
     << " while shrinking" << (small.budget_spent ? ", budget spent" : "") << "):\n"
     << "  job: " << Kind::describe(small.job) << "\n"
     << "  command, in the job's directory: " << command_line(Kind::kName, Kind::args(small.job))
     << "\n"
     << "  expected: " << small.verdict.outcome << "\n";
  for (const std::string& d : small.verdict.differences) os << "  - " << d << "\n";
  os << "  expected standard output:\n"
     << indented(small.verdict.expected_out) << "  standard output:\n"
     << indented(small.verdict.run.out) << "  standard error:\n"
     << indented(small.verdict.run.err);
  if (!s.keep.empty()) {
    const std::string dir =
        s.keep + "/" + Kind::kName + "-" + std::to_string(s.seed) + "-" + std::to_string(index);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(dir, ec);
    write_inputs<Kind>(small.job, dir);
    os << "  its input files are in " << dir << ": cd " << dir << " && "
       << command_line(Kind::exe(), Kind::args(small.job)) << "\n";
  } else {
    os << "  set DIFF_KEEP=DIR to keep its input files in DIR\n";
  }
  os << "re-run this job: DIFF_SEED=" << s.seed << " DIFF_ONLY=" << index << " " << self_path()
     << " --gtest_filter=Diff." << Kind::kTest << "\n";
  return os.str();
}

// Runs the jobs of one kind. The first failing job is shrunk and reported
// in full; later ones are counted, with their indices.
template <typename Kind>
void run_jobs() {
  const Settings s = read_settings();
  std::size_t first = 0;
  std::size_t last = s.jobs;
  if (s.only) {
    first = *s.only;
    last = first + 1;
  }
  std::map<std::string, std::size_t> outcomes;
  std::vector<std::size_t> failed;
  for (std::size_t i = first; i < last; ++i) {
    const std::uint64_t seed = job_seed(s.seed, Kind::kName, i);
    Rng rng(seed);
    const typename Kind::Job job = Kind::generate(rng);
    const Verdict v = check<Kind>(job);
    ++outcomes[v.outcome];
    if (v.differences.empty()) continue;
    failed.push_back(i);
    if (failed.size() == 1) ADD_FAILURE() << report<Kind>(s, i, seed, job, v);
  }
  if (failed.size() > 1) {
    std::string list;
    for (std::size_t k = 0; k < failed.size() && k < 30; ++k) {
      list += " " + std::to_string(failed[k]);
    }
    ADD_FAILURE() << failed.size() << " of " << last - first << " " << Kind::kName
                  << " jobs failed; their indices:" << list << (failed.size() > 30 ? " ..." : "");
  }
  std::cout << Kind::kName << ", seed " << s.seed << ", " << last - first << " jobs from " << first
            << ":";
  for (const auto& [outcome, count] : outcomes) std::cout << " " << count << " " << outcome << ";";
  std::cout << " " << failed.size() << " failed\n";
  // With the default seed the run must reach every kind of result, so that
  // a change to a generator cannot quietly leave a rule untested.
  if (s.defaults) {
    for (const char* outcome : Kind::kOutcomes) {
      EXPECT_GT(outcomes[outcome], 0U) << "no " << Kind::kName << " job of the default run has "
                                       << "the result \"" << outcome << "\"";
    }
  }
}

// A size in whole grains and the bytes beyond them ("2 units + 5 bytes").
std::string size_text(long long bytes, std::size_t grain, const std::string& grain_name) {
  const auto g = static_cast<long long>(grain);
  const auto grains = [&grain_name](long long n) {
    return std::to_string(n) + " " + grain_name + (n == 1 || grain_name == "Mbit" ? "" : "s");
  };
  if (bytes % g == 0) return grains(bytes / g);
  if (bytes < g) return std::to_string(bytes) + " bytes";
  return grains(bytes / g) + " + " + std::to_string(bytes % g) + " bytes";
}

// ===========================================================================
// varnok: an FE piece set game.1, game.2, ... into MGD2 files mdA.ext, ...

struct Varnok {
  static constexpr const char* kName = "varnok";
  static constexpr const char* kTest = "Varnok";
  static constexpr const char* kOutcomes[] = {
      "converted",          "converted, bytes past the last Mbit dropped",
      "invalid piece size", "not 8M-wise",
      "under 1 Mbit",       "no piece 1"};
  static constexpr long long kMissing = -1;
  static constexpr std::size_t kMaxHalves = 80;  // per generated piece

  struct Job {
    std::uint64_t salt = 0;
    std::vector<std::string> options;
    std::vector<long long> pieces;  // the length of game.(i+1), or kMissing
    std::string old_name;           // an output name already present, or empty
    std::size_t old_size = 0;
  };

  static std::string exe() { return VARNOK_PATH; }

  static std::vector<std::string> args(const Job& j) {
    std::vector<std::string> a = j.options;
    a.emplace_back("game");
    a.emplace_back("md");
    return a;
  }

  static bool has_option(const Job& j, char letter) {
    return std::any_of(j.options.begin(), j.options.end(),
                       [letter](const std::string& o) { return o.find(letter) != o.npos; });
  }

  static std::uint64_t tag(std::size_t piece, std::size_t half) {
    return static_cast<std::uint64_t>(piece) << 32 | half;
  }

  static std::string piece_bytes(const Job& j, std::size_t number, long long length) {
    const auto total = static_cast<std::size_t>(length);
    // The header is unlike any half-block, so that a header read as data shows.
    std::string bytes = random_bytes(j.salt ^ 0x4EADE2ULL ^ number, std::min(total, kHeader));
    for (std::size_t q = 0; bytes.size() < total; ++q) {
      append_tagged(bytes, j.salt, tag(number, q), total - bytes.size());
    }
    return bytes;
  }

  static Files inputs(const Job& j) {
    Files files;
    for (std::size_t i = 0; i < j.pieces.size(); ++i) {
      if (j.pieces[i] != kMissing) {
        files["game." + std::to_string(i + 1)] = piece_bytes(j, i + 1, j.pieces[i]);
      }
    }
    if (!j.old_name.empty()) files[j.old_name] = random_bytes(j.salt ^ 0x01DULL, j.old_size);
    return files;
  }

  // Payload half-blocks of the pieces that discovery finds, when every one
  // of them is valid.
  static std::vector<std::size_t> used_halves(const Job& j) {
    std::vector<std::size_t> halves;
    for (long long length : j.pieces) {
      if (length == kMissing) break;
      halves.push_back(static_cast<std::size_t>(length - static_cast<long long>(kHeader)) / kHalf);
    }
    return halves;
  }

  static Expected expect(const Job& j, const Files& inputs) {
    Expected e;
    e.files = inputs;
    e.exit_code = 1;
    std::size_t found = 0;
    while (found < j.pieces.size() && j.pieces[found] != kMissing) ++found;
    // Every attempt is announced, the one that fails included.
    e.out += e2e::checking("game", static_cast<int>(found + 1));
    if (found == 0) {
      e.outcome = "no piece 1";
      e.out += "The first input file 'game.1' is not found!\n";
      return e;
    }
    std::size_t total = 0;
    for (std::size_t n = 1; n <= found; ++n) {
      const long long length = j.pieces[n - 1];
      if (length < static_cast<long long>(kHeader) ||
          (length - static_cast<long long>(kHeader)) % static_cast<long long>(kHalf) != 0) {
        e.outcome = "invalid piece size";
        e.out += "Error: File 'game." + std::to_string(n) + "' has an invalid file size\n";
        return e;
      }
      total += static_cast<std::size_t>(length) - kHeader;
    }
    const std::size_t mbit = total / kMbit;
    e.out += "Game file size: " + std::to_string(mbit) + "Mb\n";
    if (mbit % 8 != 0) {
      e.outcome = "not 8M-wise";
      e.out += "Total file size not divisible by 8M, aborted\n";
      return e;
    }
    if (mbit == 0 || mbit / 8 > 26) {
      e.outcome = mbit == 0 ? "under 1 Mbit" : "over 26 files";
      e.err_message = true;
      return e;
    }
    const std::size_t dropped = total - mbit * kMbit;
    if (dropped > 0) {
      e.err_message = true;
      e.err_parts = {std::to_string(dropped)};
    }
    e.outcome = dropped > 0 ? "converted, bytes past the last Mbit dropped" : "converted";
    e.exit_code = 0;

    const bool interlaced = !has_option(j, 'n');
    const bool pause = has_option(j, 'p');
    const std::string ext = mbit == 8 ? "008" : mbit == 16 ? "018" : "038";
    const std::vector<std::size_t> halves = used_halves(j);
    const std::size_t units = mbit / 8;
    for (std::size_t u = 0; u < units; ++u) {
      const std::string name = std::string("md") + static_cast<char>('A' + u) + "." + ext;
      std::string file;
      file.reserve(kUnit);
      for (std::size_t pos = 0; pos < kHalvesPerUnit; ++pos) {
        const std::size_t in_unit = !interlaced ? pos : pos < 64 ? 2 * pos : 2 * (pos - 64) + 1;
        std::size_t g = u * kHalvesPerUnit + in_unit;  // FE half-block
        std::size_t piece = 0;
        while (g >= halves[piece]) g -= halves[piece++];
        append_tagged(file, j.salt, tag(piece + 1, g), kHalf);
      }
      e.files[name] = file;
      e.out += e2e::varnok_writing(name);
      if (pause && u + 1 < units) e.out += e2e::kPrompt + "\n";
    }
    return e;
  }

  static Where where(const Job& j, const std::string& name, const std::string& data,
                     std::size_t offset) {
    const bool piece = name.rfind("game.", 0) == 0;
    return tagged_where(data, offset, piece ? kHeader : 0, j.salt, [&j](std::uint64_t t) {
      const std::size_t n = static_cast<std::size_t>(t >> 32);
      const std::size_t q = static_cast<std::size_t>(t & 0xFFFFFFFFU);
      std::string text =
          "half-block " + std::to_string(q) + " of game." + std::to_string(n) + "'s payload";
      std::size_t g = q;
      for (std::size_t i = 0; i + 1 < n && i < j.pieces.size(); ++i) {
        if (j.pieces[i] == kMissing) return text;
        g += static_cast<std::size_t>(j.pieces[i] - static_cast<long long>(kHeader)) / kHalf;
      }
      return text + " (FE half-block " + std::to_string(g) + ")";
    });
  }

  static std::string describe(const Job& j) {
    std::string text = command_line("varnok", args(j));
    std::size_t total = 0;
    bool counting = true;
    for (std::size_t i = 0; i < j.pieces.size(); ++i) {
      const long long length = j.pieces[i];
      text += "; game." + std::to_string(i + 1) + ": ";
      if (length == kMissing) {
        text += "missing";
        counting = false;
      } else if (length < static_cast<long long>(kHeader)) {
        text += std::to_string(length) + " bytes";
      } else {
        text += "512 + " + size_text(length - static_cast<long long>(kHeader), kHalf, "half-block");
        if (counting) total += static_cast<std::size_t>(length) - kHeader;
      }
    }
    if (j.pieces.empty()) text += "; no pieces";
    text += "; payloads up to the first missing piece: " +
            size_text(static_cast<long long>(total), kMbit, "Mbit");
    if (!j.old_name.empty()) {
      text += "; " + j.old_name + " present before, " + std::to_string(j.old_size) + " bytes";
    }
    return text;
  }

  static Job generate(Rng& rng) {
    Job j;
    j.salt = rng.bits();
    j.options = rng.pick(std::vector<std::vector<std::string>>{
        {}, {}, {"-n"}, {"-p"}, {"-np"}, {"-pn"}, {"-n", "-p"}, {"-p", "-n"}});
    const std::size_t k = rng.size(1, 12);
    std::vector<std::size_t> halves(k);
    if (rng.chance(2, 3)) {
      // A total near a whole number of 8M units, spread over the pieces.
      const std::size_t cap = k * kMaxHalves;
      const std::size_t most = std::min<std::size_t>(4, cap / kHalvesPerUnit);
      const std::size_t units =
          rng.chance(1, 10) ? 0 : rng.size(std::min<std::size_t>(1, most), most);
      const std::size_t r = rng.below(10);
      // Bytes past the last whole Mbit: none, up to one Mbit less a
      // half-block (dropped with a warning), or whole Mbit more (refused).
      const std::size_t extra = r < 5   ? 0
                                : r < 8 ? rng.pick(std::vector<std::size_t>{1, 15, rng.size(1, 15)})
                                        : rng.size(16, 127);
      std::size_t left = std::min(units * kHalvesPerUnit + extra, cap);
      for (std::size_t i = 0; i < k; ++i) {
        const std::size_t room_after = kMaxHalves * (k - 1 - i);
        const std::size_t lo = left > room_after ? left - room_after : 0;
        halves[i] = rng.size(lo, std::min(kMaxHalves, left));
        left -= halves[i];
      }
      rng.shuffle(halves);
    } else {
      for (std::size_t& h : halves) h = rng.size(0, kMaxHalves);
    }
    for (std::size_t h : halves) j.pieces.push_back(static_cast<long long>(kHeader + h * kHalf));

    const auto invalid = [&rng](long long length) {
      return rng.chance(1, 3) ? static_cast<long long>(rng.size(0, kHeader - 1))
                              : length + static_cast<long long>(rng.size(1, kHalf - 1));
    };
    if (rng.chance(1, 6)) {
      const std::size_t bad = rng.below(k);
      j.pieces[bad] = invalid(j.pieces[bad]);
      if (rng.chance(1, 3)) {
        const std::size_t other = rng.below(k);
        j.pieces[other] = invalid(j.pieces[other]);
      }
    }
    if (rng.chance(1, 5)) {
      // A missing number ends the set; what comes after it is never read,
      // and may be of any size.
      const std::size_t at = rng.chance(1, 3) ? 0 : rng.size(1, k);
      j.pieces.insert(j.pieces.begin() + static_cast<std::ptrdiff_t>(at), kMissing);
      for (std::size_t extra = rng.size(0, 2); extra > 0; --extra) {
        const auto length = static_cast<long long>(kHeader + rng.size(0, kMaxHalves) * kHalf);
        j.pieces.push_back(rng.chance(1, 2) ? invalid(length) : length);
      }
    }
    if (rng.chance(1, 6)) {
      j.old_name =
          "md" + rng.pick(std::vector<std::string>{"A.008", "A.018", "A.038", "B.018", "B.038"});
      j.old_size = rng.size(1, 3 * kUnit / 2);
    }
    return j;
  }

  static std::vector<Job> smaller(const Job& j) {
    std::vector<Job> c;
    const auto with = [&j, &c](const std::function<void(Job&)>& change) {
      Job s = j;
      change(s);
      c.push_back(std::move(s));
    };
    const std::vector<std::size_t> halves = used_halves(j);
    bool all_valid = true;
    for (long long length : j.pieces) {
      if (length == kMissing) break;
      all_valid = all_valid && length >= static_cast<long long>(kHeader) &&
                  (length - static_cast<long long>(kHeader)) % static_cast<long long>(kHalf) == 0;
    }
    // One 8M unit less, taken from the end of the image.
    std::size_t total = 0;
    for (std::size_t h : halves) total += h;
    if (all_valid && total >= kHalvesPerUnit) {
      with([&halves](Job& s) {
        std::size_t take = kHalvesPerUnit;
        for (std::size_t i = halves.size(); i-- > 0 && take > 0;) {
          const std::size_t t = std::min(take, halves[i]);
          s.pieces[i] -= static_cast<long long>(t * kHalf);
          take -= t;
        }
      });
    }
    // Nothing after a missing number is read.
    for (std::size_t i = 0; i < j.pieces.size(); ++i) {
      if (j.pieces[i] == kMissing && i + 1 < j.pieces.size()) {
        with([i](Job& s) { s.pieces.resize(i + 1); });
        break;
      }
    }
    for (std::size_t i = 0; i < j.pieces.size(); ++i) {
      with([i](Job& s) { s.pieces.erase(s.pieces.begin() + static_cast<std::ptrdiff_t>(i)); });
    }
    // Two valid neighbours merged into one piece: the same image in fewer pieces.
    for (std::size_t i = 0; all_valid && i + 1 < halves.size(); ++i) {
      with([i](Job& s) {
        s.pieces[i] += s.pieces[i + 1] - static_cast<long long>(kHeader);
        s.pieces.erase(s.pieces.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      });
    }
    for (std::size_t i = 0; i < j.options.size(); ++i) {
      with([i](Job& s) { s.options.erase(s.options.begin() + static_cast<std::ptrdiff_t>(i)); });
      if (j.options[i].size() > 2) {
        for (std::size_t letter = 1; letter < j.options[i].size(); ++letter) {
          with([i, letter](Job& s) { s.options[i] = std::string("-") + s.options[i][letter]; });
        }
      }
    }
    if (!j.old_name.empty()) {
      with([](Job& s) {
        s.old_name.clear();
        s.old_size = 0;
      });
    }
    return c;
  }

  static std::vector<Knob<Job>> knobs(const Job& j) {
    std::vector<Knob<Job>> k;
    static constexpr auto header = static_cast<long long>(kHeader);
    static constexpr auto half = static_cast<long long>(kHalf);
    for (std::size_t i = 0; i < j.pieces.size(); ++i) {
      const long long length = j.pieces[i];
      if (length == kMissing) continue;
      if (length < header) {
        k.push_back({static_cast<std::uint64_t>(length), 0,
                     [i](Job& s, std::uint64_t v) { s.pieces[i] = static_cast<long long>(v); }});
        continue;
      }
      // The whole half-blocks of the payload, and the bytes beyond them.
      k.push_back(
          {static_cast<std::uint64_t>((length - header) / half), 0, [i](Job& s, std::uint64_t v) {
             s.pieces[i] =
                 header + static_cast<long long>(v) * half + (s.pieces[i] - header) % half;
           }});
      if ((length - header) % half != 0) {
        k.push_back(
            {static_cast<std::uint64_t>((length - header) % half), 1, [i](Job& s, std::uint64_t v) {
               s.pieces[i] =
                   s.pieces[i] - (s.pieces[i] - header) % half + static_cast<long long>(v);
             }});
      }
    }
    if (!j.old_name.empty()) {
      k.push_back({j.old_size, 1,
                   [](Job& s, std::uint64_t v) { s.old_size = static_cast<std::size_t>(v); }});
    }
    return k;
  }
};

// ===========================================================================
// tildra: MGD2 files mdA.ext, mdB.ext, ... into an FE piece set fe.1, ...

struct Tildra {
  static constexpr const char* kName = "tildra";
  static constexpr const char* kTest = "Tildra";
  static constexpr const char* kOutcomes[] = {"converted", "input size not 8M-wise", "no 8M unit",
                                              "no first file"};
  static constexpr std::size_t kMaxUnits = 6;  // in all the files of a job

  struct File {
    std::string suffix;  // the name after "md", e.g. "A.018"
    long long size = 0;
  };
  struct Job {
    std::uint64_t salt = 0;
    bool pause = false;
    std::vector<File> files;
    std::vector<std::pair<std::size_t, std::size_t>> leftovers;  // piece number, size
  };

  static std::string exe() { return TILDRA_PATH; }

  static std::vector<std::string> args(const Job& j) {
    std::vector<std::string> a;
    if (j.pause) a.emplace_back("-p");
    a.emplace_back("md");
    a.emplace_back("fe");
    return a;
  }

  static std::string file_bytes(const Job& j, std::size_t serial) {
    const auto size = static_cast<std::size_t>(j.files[serial].size);
    std::string bytes;
    bytes.reserve(size);
    for (std::size_t h = 0; bytes.size() < size; ++h) {
      append_tagged(bytes, j.salt, static_cast<std::uint64_t>(serial) << 32 | h,
                    size - bytes.size());
    }
    return bytes;
  }

  static Files inputs(const Job& j) {
    Files files;
    for (std::size_t i = 0; i < j.files.size(); ++i) {
      files["md" + j.files[i].suffix] = file_bytes(j, i);
    }
    for (const auto& [number, size] : j.leftovers) {
      files["fe." + std::to_string(number)] = random_bytes(j.salt ^ 0x1EF7ULL ^ number, size);
    }
    return files;
  }

  static std::optional<std::size_t> find(const Job& j, const std::string& suffix) {
    for (std::size_t i = 0; i < j.files.size(); ++i) {
      if (j.files[i].suffix == suffix) return i;
    }
    return std::nullopt;
  }

  static Expected expect(const Job& j, const Files& inputs) {
    Expected e;
    e.files = inputs;
    e.exit_code = 1;
    // The extension is the first candidate that file 'A' has.
    std::string ext;
    for (const char* candidate : {"008", "018", "038"}) {
      if (find(j, std::string("A.") + candidate)) {
        ext = candidate;
        break;
      }
    }
    if (ext.empty()) {
      e.outcome = "no first file";
      e.out = "The first file: mdA.* is not found!\n";
      return e;
    }
    // The letters from 'A' on, up to the first missing one, 'Z' at the latest.
    std::vector<std::size_t> set;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
      const std::optional<std::size_t> f = find(j, std::string(1, letter) + "." + ext);
      if (!f) break;
      set.push_back(*f);
    }
    std::size_t count = 0;
    std::size_t units_read = 0;
    for (std::size_t k = 0; k < set.size(); ++k) {
      const File& file = j.files[set[k]];
      const std::string name = "md" + file.suffix;
      e.out += e2e::tildra_reading(name);
      if (file.size % static_cast<long long>(kUnit) != 0) {
        e.outcome = "input size not 8M-wise";
        e.err = "size of '" + name + "' is not a multiple of 8M!\n";
        return e;
      }
      const auto units = static_cast<std::size_t>(file.size) / kUnit;
      units_read += units;
      // The final piece is the last one of the set: no later file of the
      // set holds anything.
      bool rest_empty = true;
      for (std::size_t later = k + 1; later < set.size(); ++later) {
        rest_empty = rest_empty && j.files[set[later]].size == 0;
      }
      const std::string& data = inputs.at(name);
      for (std::size_t u = 0; u < units; ++u) {
        for (std::size_t p = 0; p < 2; ++p) {
          ++count;
          const bool final_piece = rest_empty && u + 1 == units && p == 1;
          std::string piece = e2e::tildra_header(final_piece);
          piece.reserve(kHeader + kUnit / 2);
          for (std::size_t q = 0; q < 64; ++q) {
            const std::size_t h = u * kHalvesPerUnit + (q % 2 == 0 ? 0 : 64) + p * 32 + q / 2;
            piece.append(data, h * kHalf, kHalf);
          }
          const std::string piece_name = "fe." + std::to_string(count);
          e.files[piece_name] = piece;
          e.out += e2e::tildra_writing(piece_name);
          if (j.pause && count % 3 == 0 && !final_piece) e.out += e2e::kPrompt + "\n";
        }
      }
    }
    if (units_read == 0) {
      e.outcome = "no 8M unit";
      e.err_message = true;
      return e;
    }
    e.outcome = "converted";
    e.exit_code = 0;
    e.out += e2e::kFinished;
    return e;
  }

  static Where where(const Job& j, const std::string& name, const std::string& data,
                     std::size_t offset) {
    const bool piece = name.rfind("fe.", 0) == 0;
    return tagged_where(data, offset, piece ? kHeader : 0, j.salt, [&j](std::uint64_t t) {
      const auto serial = static_cast<std::size_t>(t >> 32);
      const auto h = static_cast<std::size_t>(t & 0xFFFFFFFFU);
      const std::size_t r = h % kHalvesPerUnit;
      std::string text = "half-block " + std::to_string(h) + " of md" +
                         (serial < j.files.size() ? j.files[serial].suffix : "?") + " (unit " +
                         std::to_string(h / kHalvesPerUnit) + ", " + (r < 64 ? "first" : "second") +
                         " half of block " + std::to_string(r % 64) + ")";
      return text;
    });
  }

  static std::string describe(const Job& j) {
    std::string text = command_line("tildra", args(j));
    for (const File& f : j.files) {
      text += "; md" + f.suffix + ": " + (f.size == 0 ? "empty" : size_text(f.size, kUnit, "unit"));
    }
    if (j.files.empty()) text += "; no input files";
    for (const auto& [number, size] : j.leftovers) {
      text +=
          "; fe." + std::to_string(number) + " present before, " + std::to_string(size) + " bytes";
    }
    return text;
  }

  static Job generate(Rng& rng) {
    Job j;
    j.salt = rng.bits();
    j.pause = rng.chance(1, 2);
    const std::string ext = rng.pick(std::vector<std::string>{"008", "018", "038"});
    const std::size_t n = rng.size(1, 6);
    std::vector<std::size_t> units(n);
    for (std::size_t& u : units) u = rng.chance(1, 5) ? 0 : rng.size(1, 3);
    for (;;) {
      std::size_t total = 0;
      for (std::size_t u : units) total += u;
      if (total <= kMaxUnits) break;
      --*std::max_element(units.begin(), units.end());
    }
    std::vector<long long> sizes;
    for (std::size_t u : units) sizes.push_back(static_cast<long long>(u * kUnit));
    const auto wrong_size = [&rng]() {
      const std::size_t rest =
          rng.chance(1, 3) ? rng.pick(std::vector<std::size_t>{1, kHalf, kUnit / 2, kUnit - 1})
                           : rng.size(1, kUnit - 1);
      return static_cast<long long>(rng.size(0, 2) * kUnit + rest);
    };
    if (rng.chance(1, 6)) sizes[rng.below(n)] = wrong_size();
    // A gap in the letters: what follows it is never read.
    std::size_t gap = n + 100;
    if (rng.chance(1, 5)) {
      gap = rng.chance(1, 6) ? 0 : rng.size(1, n);
      if (gap == n) {
        sizes.push_back(rng.chance(1, 3) ? wrong_size()
                                         : static_cast<long long>(rng.size(0, 2) * kUnit));
      }
    }
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      const auto letter = static_cast<char>('A' + i + (i >= gap ? 1 : 0));
      j.files.push_back({std::string(1, letter) + "." + ext, sizes[i]});
    }
    // Decoys: files the converter must leave alone, or, rarely, one that
    // takes the extension away from the real set.
    if (rng.chance(1, 3)) {
      const std::vector<std::string> candidates = {"008", "018", "038"};
      for (std::size_t d = rng.size(1, 3); d > 0; --d) {
        const auto letter = static_cast<char>('A' + rng.below(8));
        std::string suffix;
        switch (rng.below(5)) {
          case 0:  // 'A' with another extension; an earlier candidate takes the set
            suffix = ext == "008" || !rng.chance(1, 3) ? std::string("A.bak")
                                                       : std::string("A.") + rng.pick(candidates);
            break;
          case 1:  // any candidate, any letter
            suffix = std::string(1, letter) + "." + rng.pick(candidates);
            break;
          case 2:
            suffix = std::string(1, letter) + "." +
                     rng.pick(std::vector<std::string>{"009", "18", "0180", "O18", "bak"});
            break;
          case 3:  // lower case is another name
            suffix = std::string(1, static_cast<char>(letter - 'A' + 'a')) + "." + ext;
            break;
          default:
            suffix = "." + ext;
            break;
        }
        if (find(j, suffix)) continue;
        const long long size = rng.chance(1, 4) ? static_cast<long long>(rng.size(1, kUnit))
                                                : static_cast<long long>(rng.size(0, 1) * kUnit);
        j.files.push_back({suffix, size});
      }
    }
    if (rng.chance(1, 6)) {
      std::size_t total = 0;
      for (std::size_t u : units) total += u;
      j.leftovers.emplace_back(rng.size(1, 2 * total + 3), rng.size(1, 4000));
    }
    return j;
  }

  static std::vector<Job> smaller(const Job& j) {
    std::vector<Job> c;
    const auto with = [&j, &c](const std::function<void(Job&)>& change) {
      Job s = j;
      change(s);
      c.push_back(std::move(s));
    };
    for (std::size_t i = 0; i < j.files.size(); ++i) {
      with([i](Job& s) { s.files.erase(s.files.begin() + static_cast<std::ptrdiff_t>(i)); });
      // Or left out of its set with the later letters of the set moved up
      // one, so that the set stays without a gap.
      const std::string& suffix = j.files[i].suffix;
      if (suffix.size() == 5 && suffix[0] >= 'A' && suffix[0] <= 'Z') {
        with([i](Job& s) {
          const std::string gone = s.files[i].suffix;
          s.files.erase(s.files.begin() + static_cast<std::ptrdiff_t>(i));
          for (File& f : s.files) {
            if (f.suffix.size() == 5 && f.suffix.compare(1, 4, gone, 1, 4) == 0 &&
                f.suffix[0] > gone[0] && f.suffix[0] <= 'Z') {
              --f.suffix[0];
            }
          }
        });
      }
    }
    for (std::size_t i = 0; i < j.leftovers.size(); ++i) {
      with(
          [i](Job& s) { s.leftovers.erase(s.leftovers.begin() + static_cast<std::ptrdiff_t>(i)); });
    }
    if (j.pause) with([](Job& s) { s.pause = false; });
    return c;
  }

  static std::vector<Knob<Job>> knobs(const Job& j) {
    std::vector<Knob<Job>> k;
    static constexpr auto unit = static_cast<long long>(kUnit);
    for (std::size_t i = 0; i < j.files.size(); ++i) {
      // Whole units, and the bytes beyond them of a file of a wrong size.
      const long long size = j.files[i].size;
      k.push_back({static_cast<std::uint64_t>(size / unit), 0, [i](Job& s, std::uint64_t v) {
                     s.files[i].size = static_cast<long long>(v) * unit + s.files[i].size % unit;
                   }});
      if (size % unit != 0) {
        k.push_back({static_cast<std::uint64_t>(size % unit), 1, [i](Job& s, std::uint64_t v) {
                       s.files[i].size = s.files[i].size / unit * unit + static_cast<long long>(v);
                     }});
      }
    }
    for (std::size_t i = 0; i < j.leftovers.size(); ++i) {
      k.push_back({j.leftovers[i].first, 1, [i](Job& s, std::uint64_t v) {
                     s.leftovers[i].first = static_cast<std::size_t>(v);
                   }});
      k.push_back({j.leftovers[i].second, 1, [i](Job& s, std::uint64_t v) {
                     s.leftovers[i].second = static_cast<std::size_t>(v);
                   }});
    }
    return k;
  }
};

// ===========================================================================
// oskrim: a byte range of "in" to the start of "out"

struct Oskrim {
  static constexpr const char* kName = "oskrim";
  static constexpr const char* kTest = "Oskrim";
  static constexpr const char* kOutcomes[] = {"copied the whole range",
                                              "copied up to the end of the input",
                                              "nothing to copy", "refused number"};

  // How a number is written on the command line.
  enum Style { kPlain, kPlus, kSpace, kZeros, kJunk, kNoDigits, kNegative, kOverflow };
  struct Number {
    std::uint64_t value = 0;
    Style style = kPlain;
  };
  struct Job {
    std::uint64_t salt = 0;
    std::size_t in_size = 0;
    Number start;
    Number length;
    std::optional<std::size_t> old_size;  // an output file there before, or none
  };

  static std::string exe() { return OSKRIM_PATH; }

  static std::string text(const Number& n) {
    const std::string v = std::to_string(n.value);
    switch (n.style) {
      case kPlus:
        return "+" + v;
      case kSpace:
        return " \t\n\v\f\r" + v;
      case kZeros:
        return "000" + v;
      case kJunk:  // reading stops at the first character that is no digit
        return v + "x9";
      case kNoDigits:
        return "abc";
      case kNegative:
        return "-" + v;
      case kOverflow:
        return "9223372036854775808";
      default:
        return v;
    }
  }
  static bool refused(const Number& n) { return n.style == kNegative || n.style == kOverflow; }

  static std::vector<std::string> args(const Job& j) {
    return {"in", "out", text(j.start), text(j.length)};
  }

  static std::string in_bytes(const Job& j) { return random_bytes(j.salt, j.in_size); }
  static std::string old_bytes(const Job& j) {
    return random_bytes(j.salt ^ 0x0DDBA11ULL, j.old_size.value_or(0));
  }

  static Files inputs(const Job& j) {
    Files files;
    files["in"] = in_bytes(j);
    if (j.old_size) files["out"] = old_bytes(j);
    return files;
  }

  // The number of bytes that the range holds within the input.
  static std::size_t copied(const Job& j) {
    if (j.start.value >= j.in_size) return 0;
    return static_cast<std::size_t>(
        std::min<std::uint64_t>(j.length.value, j.in_size - j.start.value));
  }

  static Expected expect(const Job& j, const Files& inputs) {
    Expected e;
    e.files = inputs;
    if (refused(j.start) || refused(j.length)) {
      // Refused before any file is touched.
      e.outcome = "refused number";
      e.exit_code = 1;
      e.err_message = true;
      e.err_parts = {text(refused(j.start) ? j.start : j.length)};
      return e;
    }
    const std::size_t n = copied(j);
    std::string out = j.old_size ? inputs.at("out") : std::string();
    if (out.size() < n) out.resize(n);
    if (n > 0) out.replace(0, n, inputs.at("in"), static_cast<std::size_t>(j.start.value), n);
    e.files["out"] = out;
    // Warnings: a number not read whole (text after its digits, or no
    // digits), then an old output that keeps bytes past the copied range.
    for (const auto& [which, number] :
         {std::make_pair("<start>", j.start), std::make_pair("<length>", j.length)}) {
      if (number.style != kJunk && number.style != kNoDigits) continue;
      const std::uint64_t read_as = number.style == kNoDigits ? 0 : number.value;
      e.err += std::string("Warning: ") + which + " '" + text(number) + "' read as " +
               std::to_string(read_as) + ": only decimal digits count\n";
    }
    if (j.old_size && *j.old_size > n) {
      e.err += "Warning: 'out' keeps " + std::to_string(*j.old_size - n) +
               " bytes past the copied range; remove it first for an exact copy\n";
    }
    e.outcome = n == 0               ? "nothing to copy"
                : n < j.length.value ? "copied up to the end of the input"
                                     : "copied the whole range";
    return e;
  }

  static Where where(const Job& j, const std::string&, const std::string& data,
                     std::size_t offset) {
    Where w{"byte " + std::to_string(offset), byte_hex(data[offset])};
    // Eight bytes from there name their source, if they come from a file of the job.
    const std::string window = data.substr(offset, 8);
    if (window.size() < 4) return w;
    for (const auto& [what, bytes] :
         {std::make_pair("input", in_bytes(j)), std::make_pair("old output", old_bytes(j))}) {
      const std::size_t at = bytes.find(window);
      if (at != std::string::npos && bytes.find(window, at + 1) == std::string::npos) {
        return {w.position, w.what + ", as at " + what + " byte " + std::to_string(at)};
      }
    }
    return w;
  }

  static std::string describe(const Job& j) {
    return command_line("oskrim", args(j)) + "; in: " + std::to_string(j.in_size) +
           " bytes; out: " +
           (j.old_size ? std::to_string(*j.old_size) + " bytes before" : std::string("absent")) +
           "; the range holds " + std::to_string(copied(j)) + " input bytes";
  }

  static std::uint64_t block_near(Rng& rng, std::size_t most_blocks) {
    return std::max<std::uint64_t>(32768 * rng.between(1, most_blocks) + rng.between(0, 2), 1) - 1;
  }

  static Job generate(Rng& rng) {
    Job j;
    j.salt = rng.bits();
    const std::size_t r_in = rng.below(10);
    j.in_size = r_in == 0   ? 0
                : r_in < 3  ? rng.size(1, 100)
                : r_in == 3 ? static_cast<std::size_t>(block_near(rng, 6))
                            : rng.size(0, 200000);
    // Starts far past the end stay below 2^40: positions up to there are
    // possible on every file system the tests run on (ext4 ends at 16 TiB).
    const std::size_t r_start = rng.below(20);
    const std::uint64_t size = j.in_size;
    j.start.value = r_start < 10    ? rng.between(0, size)
                    : r_start < 12  ? size
                    : r_start < 14  ? size + rng.between(1, 100000)
                    : r_start == 14 ? rng.between(1ULL << 31, 1ULL << 40)
                    : r_start < 17  ? 0
                                    : block_near(rng, 6);
    const std::size_t r_length = rng.below(20);
    const std::uint64_t rest = j.start.value <= size ? size - j.start.value : 0;
    j.length.value =
        r_length < 6     ? rng.between(0, 300000)
        : r_length < 10  ? rng.between(0, rest)
        : r_length == 10 ? 0
        : r_length < 13  ? block_near(rng, 9)
        : r_length == 13 ? rest
        : r_length == 14 ? rng.pick(std::vector<std::uint64_t>{1073741823, 1073741824, 2147483648,
                                                               4294967301, 9223372036854775807ULL,
                                                               rng.between(300001, 1ULL << 50)})
                         : rng.between(0, 100);
    for (Number* n : {&j.start, &j.length}) {
      const std::size_t r = rng.below(20);
      n->style = r == 15                    ? kPlus
                 : r == 16                  ? kSpace
                 : r == 17                  ? kZeros
                 : r == 18                  ? kJunk
                 : r == 19 && n->value == 0 ? kNoDigits
                                            : kPlain;
    }
    if (rng.chance(1, 20)) {
      Number& n = rng.chance(1, 2) ? j.start : j.length;
      n.style = rng.chance(2, 3) ? kNegative : kOverflow;
      if (n.value == 0) n.value = 1;
    }
    const std::size_t r_old = rng.below(10);
    const std::size_t n = copied(j);
    if (r_old >= 7) {
      j.old_size = n + rng.size(1, 100000);
    } else if (r_old >= 4) {
      j.old_size = rng.size(0, n);
    }
    return j;
  }

  static std::vector<Job> smaller(const Job& j) {
    std::vector<Job> c;
    const auto with = [&j, &c](const std::function<void(Job&)>& change) {
      Job s = j;
      change(s);
      c.push_back(std::move(s));
    };
    for (Number Job::*n : {&Job::start, &Job::length}) {
      if (!refused(j.*n) && (j.*n).style != kPlain) with([n](Job& s) { (s.*n).style = kPlain; });
    }
    if (j.old_size) with([](Job& s) { s.old_size.reset(); });
    return c;
  }

  static std::vector<Knob<Job>> knobs(const Job& j) {
    std::vector<Knob<Job>> k;
    k.push_back(
        {j.in_size, 0, [](Job& s, std::uint64_t v) { s.in_size = static_cast<std::size_t>(v); }});
    for (Number Job::*n : {&Job::start, &Job::length}) {
      if ((j.*n).style == kOverflow || (j.*n).style == kNoDigits) continue;
      k.push_back({(j.*n).value, (j.*n).style == kNegative ? 1U : 0U,
                   [n](Job& s, std::uint64_t v) { (s.*n).value = v; }});
    }
    if (j.old_size) {
      k.push_back({*j.old_size, 0,
                   [](Job& s, std::uint64_t v) { s.old_size = static_cast<std::size_t>(v); }});
    }
    return k;
  }
};

TEST(Diff, Varnok) { run_jobs<Varnok>(); }
TEST(Diff, Tildra) { run_jobs<Tildra>(); }
TEST(Diff, Oskrim) { run_jobs<Oskrim>(); }

}  // namespace

// libFuzzer target for the option scanner razida::getopt.
//
// Input layout:
//   byte 0      control: bits 0-2 choose the option string from kOptionSets,
//               7 takes it from the data (the bytes up to the first NUL
//               after the control byte); bit 3 keeps calling after the
//               first -1, as far as the calls still change anything; bits
//               4-7 all set turn opterr on (one input in sixteen), otherwise
//               errors are silent.
//   the rest    the argument elements after argv[0], separated by NUL bytes,
//               at most kMaxElements of them.
//
// Every element, the argv array and the option string live in buffers of
// their own with exactly their size, so that AddressSanitizer sees any read
// past an element's terminator, past the option string or at argv[argc]:
// the scanner tests optind against argc first and never looks there.
//
// After every call the harness checks the invariants of the scanner (result
// -1, '?' or 1..255; optind within 1..argc; optarg and the cursor inside the
// argument strings) and compares result, optind, optarg and the cursor with
// a small model written from the scanner's table of cases. A scan must end
// with -1 within a bound on the number of calls. Any failure prints what
// differed and aborts, so that libFuzzer keeps the input.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "razida/razida.h"

namespace {

constexpr std::size_t kMaxElements = 16;

// Option strings of the converters and the corners of the syntax: an
// argument letter, a leading ':', '?' as an accepted letter, letters with
// codes above 127, a letter listed twice, a letter followed by two ':'s.
const char* const kOptionSets[7] = {"np", "no:p", "o:", ":n?", "a:b::ca", "\x80\xff:x", ""};

// Where the harness reports; made in LLVMFuzzerInitialize from a duplicate
// of standard error, so that it still shows when standard error of the
// target is sent to /dev/null (libFuzzer's -close_fd_mask=2).
FILE* g_report = nullptr;

// The argument vector of one scan: elements in separately allocated buffers.
struct Args {
  std::vector<std::string> text;  // what each element holds, argv[0] included
  std::vector<std::unique_ptr<char[]>> store;
  std::unique_ptr<char*[]> argv;

  [[nodiscard]] int argc() const { return static_cast<int>(text.size()); }
  [[nodiscard]] const char* at(int elem, std::size_t off) const {
    return argv[static_cast<std::size_t>(elem)] + off;
  }
};

std::unique_ptr<char[]> Copy(const std::string& s) {
  std::unique_ptr<char[]> buf(new char[s.size() + 1]);
  std::memcpy(buf.get(), s.data(), s.size());
  buf[s.size()] = '\0';
  return buf;
}

// A position in the argument strings: element and byte offset, or null.
struct Spot {
  int elem = -1;
  std::size_t off = 0;
  [[nodiscard]] bool null() const { return elem < 0; }
};

const char* Address(const Args& a, Spot s) { return s.null() ? nullptr : a.at(s.elem, s.off); }

// The offset of p in element e when it points into it, at or before its
// terminator; -1 otherwise. Compared as addresses, since p may point
// anywhere.
std::ptrdiff_t OffsetIn(const Args& a, int e, const char* p) {
  const auto base = reinterpret_cast<std::uintptr_t>(a.at(e, 0));
  const auto where = reinterpret_cast<std::uintptr_t>(p);
  if (where < base || where - base > a.text[static_cast<std::size_t>(e)].size()) return -1;
  return static_cast<std::ptrdiff_t>(where - base);
}

// Names a pointer by the element and offset it falls in.
std::string Describe(const Args& a, const char* p) {
  if (p == nullptr) return "null";
  for (int e = 0; e < a.argc(); ++e) {
    const std::ptrdiff_t off = OffsetIn(a, e, p);
    if (off >= 0) return "argv[" + std::to_string(e) + "]+" + std::to_string(off);
  }
  return "outside argv";
}

// True when p points into element e, at or before its terminator, and at
// least `from` bytes in.
bool Within(const Args& a, int e, const char* p, std::ptrdiff_t from) {
  return OffsetIn(a, e, p) >= from;
}

// The text in C notation, bytes outside printable ASCII as octal escapes.
std::string Quote(const std::string& s) {
  std::string q = "\"";
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u > 0x7E || c == '"' || c == '\\') {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\%03o", u);
      q += esc;
    } else {
      q += c;
    }
  }
  return q + "\"";
}

[[noreturn]] void Fail(const Args& a, const char* options, int call, const std::string& what) {
  FILE* out = g_report != nullptr ? g_report : stderr;
  std::fprintf(out, "getopt_fuzz: call %d: %s", call, what.c_str());
  std::fprintf(out, "\n  optionS %s, argc %d\n", Quote(options).c_str(), a.argc());
  for (int e = 0; e < a.argc(); ++e) {
    std::fprintf(out, "  argv[%d] %s\n", e, Quote(a.text[static_cast<std::size_t>(e)]).c_str());
  }
  std::fflush(out);
  std::abort();
}

// The scanner as its table of cases describes it, one row per branch, with
// positions held as element and offset.
struct Model {
  int ind = 1;
  Spot cursor;  // null when no cluster is open
  Spot arg;     // optarg
  bool error = false;

  int Call(const Args& a, const std::string& options) {
    arg = Spot{};
    error = false;
    const int k = ind;
    // k not less than argc, also with a cluster open.
    if (k >= a.argc()) {
      cursor = Spot{};
      return -1;
    }
    const std::string& A = a.text[static_cast<std::size_t>(k)];
    if (cursor.null()) {
      // An operand, the empty string included.
      if (A.empty() || A[0] != '-') return -1;
      // "--" with anything after it, or "-" alone: consumed.
      if (A.size() == 1 || A[1] == '-') {
        ind = k + 1;
        return -1;
      }
      cursor = Spot{k, 1};
    }
    // The cursor left at the end of A by an error.
    if (cursor.off == A.size()) {
      ind = k + 1;
      cursor = Spot{};
      return -1;
    }
    const auto ch = static_cast<unsigned char>(A[cursor.off]);
    const std::size_t next = cursor.off + 1;
    const std::size_t found = options.find(static_cast<char>(ch));
    // ':' or a letter that is not in optionS.
    if (ch == ':' || found == std::string::npos) {
      cursor = Spot{k, next};
      error = true;
      return '?';
    }
    const bool takes_argument = found + 1 < options.size() && options[found + 1] == ':';
    if (!takes_argument) {
      if (next == A.size()) {
        ind = k + 1;
        cursor = Spot{};
      } else {
        cursor = Spot{k, next};
      }
      return ch;
    }
    if (next < A.size()) {  // the argument is attached
      arg = Spot{k, next};
      ind = k + 1;
      cursor = Spot{};
      return ch;
    }
    if (k + 1 < a.argc()) {  // the argument is the next element
      arg = Spot{k + 1, 0};
      ind = k + 2;
      cursor = Spot{};
      return ch;
    }
    // No element left for the argument.
    ind = k + 1;
    cursor = Spot{k, next};
    error = true;
    return '?';
  }
};

// Invariants that hold whatever the model says.
void CheckInvariants(const Args& a, const char* options, int call, int r) {
  const int argc = a.argc();
  if (!(r == -1 || r == '?' || (r >= 1 && r <= 255))) {
    Fail(a, options, call, "result " + std::to_string(r) + " is not -1, '?' or 1..255");
  }
  const int ind = razida::optind;
  if (ind < 1 || ind > argc)
    Fail(a, options, call,
         "optind " + std::to_string(ind) + " outside 1..argc (" + std::to_string(argc) + ")");

  const char* arg = razida::optarg;
  if (arg != nullptr) {
    bool inside = false;
    for (int e = 1; e < argc && !inside; ++e) inside = Within(a, e, arg, 0);
    if (!inside) Fail(a, options, call, "optarg points outside the argument strings");
  }

  // An open cluster lies in argv[optind], past its '-'. The one exception is
  // the error of a letter that needs an argument at the end of the last
  // element: optind is then argc and the cursor stays at the end of
  // argv[argc - 1].
  const char* cursor = razida::detail::letP;
  if (cursor != nullptr) {
    const bool in_current = ind < argc && Within(a, ind, cursor, 1);
    const bool missing_argument =
        r == '?' && ind == argc &&
        cursor == a.at(argc - 1, a.text[static_cast<std::size_t>(argc - 1)].size());
    if (!in_current && !missing_argument) {
      Fail(a, options, call,
           "cursor " + Describe(a, cursor) + " is not inside argv[optind] (optind " +
               std::to_string(ind) + ")");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  const int fd = ::dup(2);
  if (fd >= 0) g_report = ::fdopen(fd, "w");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned control = data[0];
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  std::size_t left = size - 1;

  // The option string.
  std::string options;
  if ((control & 7U) == 7U) {
    const auto* nul = static_cast<const char*>(std::memchr(bytes, '\0', left));
    const std::size_t n = nul != nullptr ? static_cast<std::size_t>(nul - bytes) : left;
    options.assign(bytes, n);
    bytes += n;
    left -= n;
    if (left > 0) {
      ++bytes;
      --left;
    }
  } else {
    options = kOptionSets[control & 7U];
  }
  const bool past_end = (control & 8U) != 0;
  const int report_errors = (control >> 4) == 0xFU ? 1 : 0;

  // The argument vector: argv[0] is the program, then the NUL-separated
  // elements of the data.
  Args a;
  a.text.emplace_back("fuzz");
  while (left > 0 && a.text.size() <= kMaxElements) {
    const auto* nul = static_cast<const char*>(std::memchr(bytes, '\0', left));
    const std::size_t n = nul != nullptr ? static_cast<std::size_t>(nul - bytes) : left;
    a.text.emplace_back(bytes, n);
    bytes += n;
    left -= n;
    if (nul != nullptr) {
      ++bytes;
      --left;
      if (left == 0) a.text.emplace_back();  // a trailing NUL ends an empty element
    }
  }
  if (a.text.size() > kMaxElements + 1) a.text.resize(kMaxElements + 1);
  const int argc = a.argc();
  a.argv.reset(new char*[static_cast<std::size_t>(argc)]);
  for (int e = 0; e < argc; ++e) {
    a.store.push_back(Copy(a.text[static_cast<std::size_t>(e)]));
    a.argv[static_cast<std::size_t>(e)] = a.store.back().get();
  }
  const std::unique_ptr<char[]> optbuf = Copy(options);
  const char* opts = optbuf.get();

  // Every call that returns anything but -1 moves the cursor past a letter
  // or optind past an element, so a scan ends well within this bound.
  std::size_t bytes_total = 0;
  for (const auto& t : a.text) bytes_total += t.size();
  const int max_calls = static_cast<int>(2 * (bytes_total + a.text.size()) + 16);

  razida::optind = 1;
  razida::opterr = report_errors;
  razida::optarg = nullptr;
  razida::detail::letP = nullptr;
  Model model;

  bool ended = false;
  for (int call = 1; call <= max_calls; ++call) {
    const int before = razida::optind;
    errno = 0;
    const int r = razida::getopt(argc, a.argv.get(), opts);
    const int err = errno;
    CheckInvariants(a, opts, call, r);

    const int expected = model.Call(a, options);
    if (r != expected)
      Fail(a, opts, call, "result " + std::to_string(r) + ", expected " + std::to_string(expected));
    if (razida::optind != model.ind) {
      Fail(a, opts, call,
           "optind " + std::to_string(razida::optind) + ", expected " + std::to_string(model.ind));
    }
    if (razida::optarg != Address(a, model.arg)) {
      Fail(a, opts, call,
           "optarg " + Describe(a, razida::optarg) + ", expected " +
               Describe(a, Address(a, model.arg)));
    }
    if (razida::detail::letP != Address(a, model.cursor)) {
      Fail(a, opts, call,
           "cursor " + Describe(a, razida::detail::letP) + ", expected " +
               Describe(a, Address(a, model.cursor)));
    }
    if (model.error && err != EINVAL) {
      Fail(a, opts, call, "errno " + std::to_string(err) + " after an error, expected EINVAL");
    }

    // The caller stops at the first -1. Past it, a -1 that moved nothing
    // leaves the same state, and every further call would repeat it.
    if (r == -1 && (!past_end || razida::optind == before)) {
      ended = true;
      break;
    }
  }
  if (!ended) {
    Fail(a, opts, max_calls, "the scan did not end within " + std::to_string(max_calls) + " calls");
  }

  // The scanner reads the argument strings and never writes them.
  for (int e = 0; e < argc; ++e) {
    const std::string& t = a.text[static_cast<std::size_t>(e)];
    if (std::memcmp(a.argv[static_cast<std::size_t>(e)], t.c_str(), t.size() + 1) != 0) {
      Fail(a, opts, 0, "argv[" + std::to_string(e) + "] was changed by the scan");
    }
  }
  return 0;
}

// libFuzzer target: runs the whole program on a mutated job.
//
// The input is split at its first NUL byte: the bytes before it are the
// parameter file FUZZ.fix, the bytes behind it the pattern file FUZZ.npi
// (an input without a NUL is a parameter file with an empty pattern file).
// Every run starts in an emptied scratch folder made once per process, so
// that no file of one run (fort.N units, curve files) reaches the next.
//
// Seeds (fuzz/corpus/), made from the example jobs: film (the film job as
// it is), diffr_alpha2 (the diffractometer job cut to its first 2001 steps,
// 10 to 30 degrees, NC2 1951) and diffr_broad (the same with IALFA2 0,
// IBROAD 2 and IHELP 1), film_mode2 and diffr_alpha2_mode2 (the film and
// the cut diffractometer job with the DECOMP record, MODE 2: the profile
// decomposition); and damaged ones the program must refuse or warn
// about: film_mistyped_keyword (PROGR 2 for PROGR2), film_empty_record (an
// empty record among the values), diffr_short_record (a record of 72
// columns among the counts), diffr_finish_below_start (FINISH 5 below
// START 10).
//
// Most byte-level mutations only break a number's field, which the program
// refuses at once; the custom mutator below therefore also rewrites whole
// numbers in place (keeping the fixed columns) and fills runs of pattern
// values with one value, so that odd but readable jobs (a point count above
// the store, IBROAD 0, a plateau above TRUNC, a flat pattern) are explored.
//
// A crash, a sanitizer report, a timeout or a leak is a finding; so is exit
// status 4, the program's own report of an internal fault (a table index
// out of range). Every other status is a sound end of a run on bad input.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "driver/run.h"
#include "records/fail.h"

namespace {

constexpr char kJob[] = "FUZZ";

struct Scratch {
  std::string dir;
  std::FILE* null = nullptr;
};

void removeFiles(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    unlinkat(dirfd(d), e->d_name, 0);
  }
  closedir(d);
}

Scratch* scratchRemoved = nullptr;

void cleanUp() {
  if (!scratchRemoved) return;
  removeFiles(scratchRemoved->dir);
  rmdir(scratchRemoved->dir.c_str());
}

// The scratch folder (under $TMPDIR, else on a memory file system where
// there is one) and the null device for the console; made once, every job
// runs in it.
Scratch& scratch() {
  static Scratch s = [] {
    Scratch made;
    const char* tmp = std::getenv("TMPDIR");
    const char* base = tmp && *tmp ? tmp : access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string templ = std::string(base) + "/fuzz_job.XXXXXX";
    if (!mkdtemp(templ.data())) {
      std::perror("fuzz_job: mkdtemp");
      std::abort();
    }
    made.dir = templ;
    made.null = std::fopen("/dev/null", "w");
    if (!made.null) std::abort();
    return made;
  }();
  if (!scratchRemoved) {
    scratchRemoved = &s;
    std::atexit(cleanUp);
  }
  return s;
}

void writeFile(const std::string& path, const uint8_t* data, size_t size) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) std::abort();
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n <= 0) std::abort();
    data += n;
    size -= static_cast<size_t>(n);
  }
  close(fd);
}

// Empties the scratch folder and writes the job's three files.
void layOut(const Scratch& s, const uint8_t* data, size_t size) {
  removeFiles(s.dir);
  const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  const size_t fixSize = nul ? static_cast<size_t>(nul - data) : size;
  const uint8_t* npi = nul ? nul + 1 : data + size;
  const size_t npiSize = static_cast<size_t>(data + size - npi);

  std::string mem = kJob;
  mem.resize(40, ' ');
  mem += "\r\n";
  writeFile(s.dir + "/draveko.mem", reinterpret_cast<const uint8_t*>(mem.data()), mem.size());
  writeFile(s.dir + "/" + kJob + ".fix", data, fixSize);
  writeFile(s.dir + "/" + kJob + ".npi", npi, npiSize);
}

// ------------------------------------------------------------ the mutator

// A number of the input: [begin, end) holds its characters, the blanks in
// front of it belong to its field (fields are right-justified).
struct NumberField {
  size_t field;  // first column of the field (first leading blank)
  size_t begin, end;
  bool real;     // written with a decimal point
  int decimals;
};

bool isNumberChar(uint8_t c) {
  return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'E' || c == 'e';
}

// The numbers of data[from, to): runs of number characters holding a digit.
std::vector<NumberField> numbersIn(const uint8_t* data, size_t from, size_t to) {
  std::vector<NumberField> out;
  size_t lineStart = from;
  size_t i = from;
  while (i < to) {
    if (data[i] == '\n') {
      lineStart = ++i;
      continue;
    }
    if (!isNumberChar(data[i])) {
      ++i;
      continue;
    }
    size_t b = i;
    bool digit = false, point = false;
    while (i < to && isNumberChar(data[i])) {
      digit |= data[i] >= '0' && data[i] <= '9';
      point |= data[i] == '.';
      ++i;
    }
    if (!digit) continue;
    size_t f = b;
    while (f > lineStart && data[f - 1] == ' ') --f;
    NumberField n{f, b, i, point, 0};
    if (point) {
      const uint8_t* dot = static_cast<const uint8_t*>(std::memchr(data + b, '.', i - b));
      n.decimals = static_cast<int>(data + i - dot - 1);
    }
    out.push_back(n);
  }
  return out;
}

double parsed(const uint8_t* data, const NumberField& n) {
  std::string t(reinterpret_cast<const char*>(data + n.begin), n.end - n.begin);
  return std::strtod(t.c_str(), nullptr);
}

// A new value for a number: values the stages test against, and values
// near the old one.
double newValue(double old, std::mt19937& rng) {
  static const double kInteresting[] = {0,    1,    -1,   2,    3,     4,     5,    6,
                                        8,    9,    10,   20,   50,    70,    100,  111,
                                        150,  400,  500,  949,  950,   1000,  8849, 8850,
                                        8851, 8999, 9000, 9001, 99999, -9999, 0.5,  0.01,
                                        1e-6, 1e30, -1e30};
  switch (rng() % 4) {
    case 0:
      return kInteresting[rng() % std::size(kInteresting)];
    case 1:
      return old * std::uniform_real_distribution<double>(-2.0, 2.0)(rng);
    case 2:
      return old + static_cast<double>(static_cast<int>(rng() % 21) - 10);
    default:
      return old * (rng() % 2 ? 10.0 : 0.1);
  }
}

// Writes v into the field of n (same width, right-justified); false when
// it does not fit.
bool rewrite(uint8_t* data, const NumberField& n, double v) {
  constexpr size_t kWidest = 24;
  const size_t field = std::max(n.field, std::min(n.begin, n.end - std::min(n.end, kWidest)));
  const size_t width = n.end - field;
  if (width > kWidest) return false;
  char buf[64];
  int len = -1;
  if (n.real) {
    for (int d = n.decimals; d >= 0; --d) {
      len = std::snprintf(buf, sizeof buf, "%*.*f", static_cast<int>(width), d, v);
      if (len > 0 && static_cast<size_t>(len) <= width) break;
      len = -1;
    }
    if (len < 0) len = std::snprintf(buf, sizeof buf, "%*.0E", static_cast<int>(width), v);
  } else {
    len = std::snprintf(buf, sizeof buf, "%*lld", static_cast<int>(width),
                        static_cast<long long>(std::clamp(v, -1e15, 1e15)));
  }
  if (len <= 0 || static_cast<size_t>(len) > width) return false;
  std::memcpy(data + field, buf, width);
  return true;
}

}  // namespace

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

// A quarter of the mutations are libFuzzer's own (bytes); the rest rewrite
// one number, or fill a run of pattern numbers with one value.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize,
                                          unsigned int seed) {
  std::mt19937 rng(seed);
  if (rng() % 4 == 0) return LLVMFuzzerMutate(data, size, maxSize);
  const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  const size_t split = nul ? static_cast<size_t>(nul - data) : size;
  const bool pattern = nul && rng() % 2 == 0;
  const std::vector<NumberField> numbers =
      pattern ? numbersIn(data, split + 1, size) : numbersIn(data, 0, split);
  if (numbers.empty()) return LLVMFuzzerMutate(data, size, maxSize);
  const size_t k = rng() % numbers.size();
  const double v = newValue(parsed(data, numbers[k]), rng);
  if (pattern && rng() % 3 == 0) {
    // A plateau: up to 2000 values in a row.
    const size_t last = std::min(numbers.size(), k + 1 + rng() % 2000);
    for (size_t j = k; j < last; ++j) rewrite(data, numbers[j], v);
    return size;
  }
  if (!rewrite(data, numbers[k], v)) return LLVMFuzzerMutate(data, size, maxSize);
  return size;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Scratch& s = scratch();
  layOut(s, data, size);
  const int status = draveko::runProgram(s.dir, s.null, s.null);
  if (status == draveko::kExitInternal) {
    // Once more with the console on the error stream, for its message.
    layOut(s, data, size);
    draveko::runProgram(s.dir, s.null, stderr);
    std::fprintf(stderr, "\nfuzz_job: the run ended with an internal fault (status %d)\n",
                 status);
    std::abort();
  }
  return 0;
}

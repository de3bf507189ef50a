// Bad input, as a new user or a damaged disk makes it: every input file
// (draveko.mem, the parameter file, the pattern file in film and in
// diffractometer form) missing, empty, cut at record boundaries and inside
// records, with garbage or binary bytes in its fields, with LF line ends,
// overlong records, impossible counts and absurd parameters.
//
// Every case must either run soundly (exit status 0, the final stop message,
// a listing that ends with the list of reflections) or end with a clear
// message and a status of 1 to 3 (4 would be an internal fault: bad input
// must be caught where it enters). Never a signal, a hang (each run has a
// time limit), a sanitizer report (in the sanitizer build the program is
// instrumented and a report aborts it), or a failed run whose outputs look
// complete: its listing, when opened, ends with the "*** RUN FAILED" record
// and the console never shows "END OF PEAK FINDING ROUTINE". Where the
// failure is about a file's content, the message names the file and record.
//
// The base jobs are the film and alpha2 diffractometer jobs of the
// end-to-end cases, with the analysis cut at point 3000 and no plots, so
// that a complete run is short. The pattern file is cut at every one of
// its record boundaries. The sanitizer build, where a run costs several
// times as much, runs a sample of each sweep (see kept(); the pattern file
// is cut at its first and last five boundaries and every 60th, at all of
// them with DRAVEKO_E2E_EVERY_RECORD=1). The cases run two at a time.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <thread>
#include <tuple>

#include "e2e/job_run.h"

namespace draveko::e2e {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizerBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitizerBuild = true;
#else
constexpr bool kSanitizerBuild = false;
#endif
#else
constexpr bool kSanitizerBuild = false;
#endif

// In the sanitizer build a sweep over records or fields runs a sample of
// its cases, the first, the last and every 4th, and each absurd parameter
// runs with one of the two forms (alternately): a run there costs several
// times as much, most of it the start of the instrumented program.
bool kept(size_t i, size_t n) { return !kSanitizerBuild || i == 0 || i + 1 == n || i % 4 == 0; }

bool everyRecord() {
  const char* v = std::getenv("DRAVEKO_E2E_EVERY_RECORD");
  return v && std::string(v) == "1";
}

const std::filesystem::path kJobs =
    std::filesystem::path(DRAVEKO_SOURCE_DIR) / "tests" / "e2e" / "jobs";
constexpr double kTimeLimit = 20.0;  // seconds; a good run takes well below one

// ---------------------------------------------------------------- records

// The records of a file, each with its line end.
std::vector<std::string> recordsOf(const std::string& bytes) {
  std::vector<std::string> recs;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t lf = bytes.find('\n', start);
    size_t end = lf == std::string::npos ? bytes.size() : lf + 1;
    recs.push_back(bytes.substr(start, end - start));
    start = end;
  }
  return recs;
}

std::string joined(const std::vector<std::string>& recs) {
  std::string s;
  for (const auto& r : recs) s += r;
  return s;
}

// The first k records.
std::string cutAfter(const std::string& bytes, size_t k) {
  auto recs = recordsOf(bytes);
  recs.resize(std::min(k, recs.size()));
  return joined(recs);
}

// Records 1 to k-1 and the first half of record k's text, no line end.
std::string cutInside(const std::string& bytes, size_t k) {
  auto recs = recordsOf(bytes);
  std::string& r = recs[k - 1];
  size_t text = r.find_first_of("\r\n");
  if (text == std::string::npos) text = r.size();
  r = r.substr(0, text / 2);
  recs.resize(k);
  return joined(recs);
}

std::string lfOnly(const std::string& bytes) {
  std::string s;
  for (size_t i = 0; i < bytes.size(); ++i)
    if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) s += bytes[i];
  return s;
}

// Applies f to the text (without line end) of record k (1-based).
std::string editRecord(const std::string& bytes, size_t k,
                       const std::function<void(std::string&)>& f) {
  auto recs = recordsOf(bytes);
  std::string& r = recs[k - 1];
  size_t text = r.find_first_of("\r\n");
  if (text == std::string::npos) text = r.size();
  std::string body = r.substr(0, text);
  f(body);
  r = body + r.substr(text);
  return joined(recs);
}

// Text placed at 1-based column col of a record (padded with blanks).
void place(std::string& r, int col, const std::string& text) {
  const size_t at = static_cast<size_t>(col - 1);
  if (r.size() < at + text.size()) r.resize(at + text.size(), ' ');
  r.replace(at, text.size(), text);
}

// The 1-based number of the first record starting with the keyword.
size_t recordOf(const std::string& fix, const std::string& keyword) {
  auto recs = recordsOf(fix);
  for (size_t i = 1; i < recs.size(); ++i)
    if (recs[i].compare(0, keyword.size(), keyword) == 0) return i + 1;
  ADD_FAILURE() << "no " << keyword << " record";
  return 0;
}

// Garbage of a field's width: characters that belong to no number, or bytes
// of a damaged disk (no line ends among them).
std::string garbage(size_t width, bool binary) {
  static const char kText[] = "x#?";
  static const char kBinary[] = {'\x80', '\x00', '\xFF', '\x01', '\x1A', '\x7F', '\xC3'};
  std::string s;
  for (size_t i = 0; i < width; ++i)
    s += binary ? kBinary[i % sizeof kBinary] : kText[i % (sizeof kText - 1)];
  return s;
}

// ---------------------------------------------------------------- cases

enum class Form { Film, Diffractometer };
const char* formName(Form f) { return f == Form::Film ? "film" : "diffractometer"; }

enum class Outcome {
  Runs,        // a sound complete run
  SameAsBase,  // a sound run with exactly the outputs of the unchanged job
  Fails,       // a clear failure
  Either,      // a sound run or a clear failure
};

struct Expect {
  Outcome outcome = Outcome::Either;
  int status = 0;                  // Fails: this exit status (0: any of 1 to 3)
  std::vector<std::string> words;  // Fails: the message holds these
  // Whatever the outcome: the error stream holds these, and a listing
  // written holds the same warning.
  std::vector<std::string> warnings = {};
};

Expect runs() { return {Outcome::Runs, 0, {}}; }
Expect sameAsBase() { return {Outcome::SameAsBase, 0, {}}; }
Expect either() { return {Outcome::Either, 0, {}}; }
Expect fails(int status, std::vector<std::string> words = {}) {
  return {Outcome::Fails, status, std::move(words)};
}
Expect warns(std::vector<std::string> words) { return {Outcome::Either, 0, {}, std::move(words)}; }

struct Case {
  std::string name;
  Form form;
  std::function<void(Files&, const std::string& job)> change;
  Expect expect;
};

struct Base {
  std::string job;
  Files inputs;
  JobRun run;
};

// The base job of a form: analysis cut at point 3000, no plots.
const Base& base(Form form) {
  static Base bases[2];
  Base& b = bases[form == Form::Film ? 0 : 1];
  if (b.job.empty()) {
    b.inputs = readFolder(kJobs / (form == Form::Film ? "film" : "diffr_alpha2"));
    b.job = jobName(b.inputs);
    b.inputs.erase(b.job + ".truth");
    std::string& fix = b.inputs[b.job + ".fix"];
    fix = withKeywordField(fix, "RUNPR2", 17, " 3000");
    fix = withKeywordField(fix, "PROGR1", 27, " 0");
    b.run = runJob(b.inputs, kTimeLimit);
  }
  return b;
}

// ---------------------------------------------------------------- checks

bool printable(std::string_view s) {
  for (unsigned char c : s)
    if ((c < 0x20 || c >= 0x7F) && c != '\r' && c != '\n') return false;
  return true;
}

// The failure message on the console: the stop message, the run failure,
// or error stop A on standard output. Empty when there is none.
std::string failureMessage(const JobRun& r) {
  for (const char* marker : {"Run failed : ", "Execution terminated : "}) {
    size_t at = r.err.rfind(marker);
    if (at != std::string::npos) return r.err.substr(at);
  }
  if (r.out.find("Problems with name and path of input file") != std::string::npos) return r.out;
  return {};
}

// The console streams and every output exactly as the unchanged job has them.
void checkSameAsBase(const Base& b, const JobRun& r, const std::string& label) {
  EXPECT_EQ(r.out, b.run.out) << label << "standard output";
  EXPECT_EQ(r.err, b.run.err) << label << "standard error";
  const Files mine = r.outputs(b.inputs), theirs = b.run.outputs(b.inputs);
  for (const auto& [name, bytes] : theirs) {
    auto it = mine.find(name);
    if (it == mine.end())
      ADD_FAILURE() << label << name << " was not written";
    else if (it->second != bytes)
      ADD_FAILURE() << label
                    << recordDifference(name + " against the unchanged job", bytes, it->second);
  }
  for (const auto& [name, bytes] : mine)
    if (!theirs.count(name)) ADD_FAILURE() << label << name << " written in addition";
}

// A sound run: the final stop message, a listing with the list of
// reflections, a reflection list; for SameAsBase exactly the outputs of the
// unchanged job.
void checkSoundRun(const Case& c, const JobRun& r, const std::string& label) {
  const Base& b = base(c.form);
  if (c.expect.outcome == Outcome::Fails)
    ADD_FAILURE() << label << "ran to the end, a failure was expected";
  const std::string stop = "\r\nExecution terminated : END OF PEAK FINDING ROUTINE\r\n";
  EXPECT_TRUE(r.err.ends_with(stop)) << label << visible(r.err, 400);
  auto listing = r.files.find(b.job + ".npo");
  if (listing == r.files.end()) {
    ADD_FAILURE() << label << "no listing";
  } else {
    EXPECT_NE(listing->second.find("LIST OF REFLECTIONS"), std::string::npos)
        << label << "the listing holds no list of reflections";
    EXPECT_EQ(listing->second.find("RUN FAILED"), std::string::npos) << label;
  }
  auto list = r.files.find(b.job + ".npr");
  EXPECT_TRUE(list != r.files.end() &&
              list->second.find("Number of peaks =") != std::string::npos)
      << label << "no reflection list in " << b.job << ".npr";
  if (c.expect.outcome == Outcome::SameAsBase) checkSameAsBase(b, r, label);
}

void checkFailureMessage(const Case& c, int status, const std::string& message,
                         const std::string& job, const std::string& label) {
  EXPECT_TRUE(printable(message)) << label << "message with unprintable bytes " << visible(message);
  // A file's content: the message names the file and the record.
  if (status == 2) {
    EXPECT_NE(message.find("record"), std::string::npos) << label << message;
    EXPECT_NE(message.find(job + "."), std::string::npos) << label << message;
  }
  if (c.expect.outcome == Outcome::Fails) {
    for (const std::string& w : c.expect.words)
      EXPECT_NE(message.find(w), std::string::npos)
          << label << "the message lacks \"" << w << "\": " << message;
  }
}

// A failed run: status 1 to 3 (the expected one), a printable message with
// the expected words (a file's content: the file and the record), no final
// stop message, a listing that ends with the run failure.
void checkFailedRun(const Case& c, const JobRun& r, const std::string& label) {
  const std::string job = base(c.form).job;
  if (c.expect.outcome == Outcome::Runs || c.expect.outcome == Outcome::SameAsBase)
    ADD_FAILURE() << label << "failed, a sound run was expected: " << r.ending() << "\n"
                  << failureMessage(r);
  if (r.status < 1 || r.status > 3)
    ADD_FAILURE() << label << r.ending() << " (1 to 3 expected; 4 is an internal fault)\n"
                  << failureMessage(r);
  if (c.expect.outcome == Outcome::Fails && c.expect.status != 0) {
    EXPECT_EQ(r.status, c.expect.status) << label << failureMessage(r);
  }
  const std::string message = failureMessage(r);
  if (message.empty()) {
    ADD_FAILURE() << label << r.ending() << " without a message\nstdout " << visible(r.out, 400)
                  << "\nstderr " << visible(r.err, 400);
  } else {
    checkFailureMessage(c, r.status, message, job, label);
  }
  for (const std::string* s : {&r.out, &r.err})
    EXPECT_EQ(s->find("END OF PEAK FINDING ROUTINE"), std::string::npos)
        << label << "a failed run shows the final stop message";
  auto listing = r.files.find(job + ".npo");
  if (listing != r.files.end()) {
    const auto recs = textRecords(listing->second);
    std::string last;
    for (const std::string& rec : recs)
      if (!rec.empty()) last = rec;
    EXPECT_NE(last.find("*** RUN FAILED: "), std::string::npos)
        << label << "the listing of a failed run ends with " << visible(last);
  }
}

// Warnings on the error stream, and in the listing's echo when one is
// written.
void checkWarnings(const Case& c, const JobRun& r, const std::string& label) {
  if (c.expect.warnings.empty()) return;
  for (const std::string& w : c.expect.warnings)
    EXPECT_NE(r.err.find(w), std::string::npos) << label << "no warning \"" << w << "\"";
  auto listing = r.files.find(base(c.form).job + ".npo");
  if (listing == r.files.end()) return;
  for (const std::string& w : c.expect.warnings)
    EXPECT_NE(listing->second.find(w), std::string::npos) << label << "listing lacks \"" << w << "\"";
}

void check(const Case& c, const JobRun& r) {
  const std::string label = std::string(formName(c.form)) + " job, " + c.name + ": ";
  if (!r.exited()) {
    ADD_FAILURE() << label << r.ending() << "\n" << visible(r.err, 2000);
    return;
  }
  for (const char* report : {"Sanitizer", "runtime error:", "LeakSanitizer"})
    if (r.err.find(report) != std::string::npos)
      ADD_FAILURE() << label << "sanitizer report\n" << r.err;
  checkWarnings(c, r, label);
  if (r.status == 0)
    checkSoundRun(c, r, label);
  else
    checkFailedRun(c, r, label);
}

// Runs the cases two at a time and checks each as it comes back.
void runMatrix(const std::vector<Case>& cases) {
  ASSERT_TRUE(base(Form::Film).run.status == 0) << base(Form::Film).run.err;
  ASSERT_TRUE(base(Form::Diffractometer).run.status == 0) << base(Form::Diffractometer).run.err;
  constexpr size_t kChunk = 16;
  for (size_t from = 0; from < cases.size(); from += kChunk) {
    const size_t to = std::min(cases.size(), from + kChunk);
    std::vector<Files> inputs;
    for (size_t i = from; i < to; ++i) {
      Files in = base(cases[i].form).inputs;
      cases[i].change(in, base(cases[i].form).job);
      inputs.push_back(std::move(in));
    }
    std::vector<JobRun> runs(inputs.size());
    std::atomic<size_t> next{0};
    auto worker = [&] {
      for (size_t i; (i = next++) < inputs.size();) runs[i] = runJob(inputs[i], kTimeLimit);
    };
    std::thread helper(worker);
    worker();
    helper.join();
    for (size_t i = from; i < to; ++i) check(cases[i], runs[i - from]);
  }
}

const Form kForms[] = {Form::Film, Form::Diffractometer};

std::string fixOf(const std::string& job) { return job + ".fix"; }
std::string npiOf(const std::string& job) { return job + ".npi"; }

// ---------------------------------------------------------------- case builders

using Change = std::function<void(Files&, const std::string& job)>;
using Edit = std::function<std::string(const std::string&)>;  // a file's bytes, changed
using FileOf = std::string (*)(const std::string& job);       // fixOf or npiOf

// A change of one input file of the job.
Change onFile(FileOf fileOf, Edit edit) {
  return [fileOf, edit](Files& files, const std::string& job) {
    files[fileOf(job)] = edit(files[fileOf(job)]);
  };
}

// Fields of the parameter file set to new text: keyword, column, text.
using FieldEdit = std::tuple<std::string, int, std::string>;
Change setFields(std::vector<FieldEdit> edits) {
  return [edits](Files& f, const std::string& job) {
    for (const auto& [keyword, col, text] : edits)
      f[fixOf(job)] = withKeywordField(f[fixOf(job)], keyword, col, text);
  };
}

// A field to fill with garbage: its record, columns and how a case names
// where it lies ("RUNPR1", "record 2").
struct FieldSpot {
  size_t record;
  int col, width;
  std::string where;
};

// The cases of one input file (parameter or pattern file) of one form's
// base job: the damage that every text file can suffer.
struct FileCases {
  FileCases(std::vector<Case>& into, Form f, FileOf of)
      : cases(into), form(f), fileOf(of), name(of(base(f).job)),
        records(recordsOf(base(f).inputs.at(name)).size()) {}

  void add(std::string what, Edit edit, Expect expect) {
    cases.push_back({std::move(what), form, onFile(fileOf, std::move(edit)), std::move(expect)});
  }
  void missing(Expect expect) {
    FileOf of = fileOf;
    cases.push_back(
        {"missing", form, [of](Files& f, const std::string& job) { f.erase(of(job)); }, expect});
  }
  void empty() {
    add("empty", [](const std::string&) { return std::string(); }, fails(2, {name}));
  }
  void cutAfterRecord(size_t k) {
    add("cut after record " + std::to_string(k),
        [k](const std::string& s) { return cutAfter(s, k); },
        fails(2, {name, "record " + std::to_string(k)}));
  }
  void cutInsideRecord(size_t k, Expect expect) {
    add("cut inside record " + std::to_string(k),
        [k](const std::string& s) { return cutInside(s, k); }, std::move(expect));
  }
  // Line ends that read the same as the file as it is: none after the
  // last record, LF alone, blanks beyond column 80 (each record padded to
  // `paddedTo` columns).
  void harmlessLineEnds(const std::string& noLineEnd, size_t paddedTo) {
    add(noLineEnd, [](const std::string& s) { return s.substr(0, s.size() - 2); }, sameAsBase());
    add("LF line ends", lfOnly, sameAsBase());
    cases.push_back({"LF line ends in every input file", form,
                     [](Files& f, const std::string&) {
                       for (auto& [file, bytes] : f) bytes = lfOnly(bytes);
                     },
                     sameAsBase()});
    const size_t n = records;
    add("blanks beyond column 80 in every record",
        [n, paddedTo](std::string s) {
          for (size_t k = 1; k <= n; ++k)
            s = editRecord(s, k, [paddedTo](std::string& r) { r.resize(paddedTo, ' '); });
          return s;
        },
        sameAsBase());
  }
  void textBeyondColumn80(size_t k, int col, std::string text) {
    add("text beyond column 80 in record " + std::to_string(k),
        [k, col, text](const std::string& s) {
          return editRecord(s, k, [&](std::string& r) { place(r, col, text); });
        },
        fails(2, {name, "record " + std::to_string(k), "80"}));
  }
  void binaryTitle() {
    add("binary bytes in the title",
        [](const std::string& s) {
          return editRecord(s, 1, [](std::string& r) { place(r, 1, garbage(80, true)); });
        },
        runs());
  }
  // Garbage, then binary bytes, in each field; in the sanitizer build the
  // sample of kept() over the fields, the binary sweep shifted by `shift`.
  void noNumberIn(const std::vector<FieldSpot>& spots, size_t shift) {
    for (bool binary : {false, true})
      for (size_t i = 0; i < spots.size(); ++i)
        if (kept(i + (binary ? shift : 0), spots.size() + shift)) noNumberInField(spots[i], binary);
  }
  void noNumberInField(const FieldSpot& p, bool binary) {
    add(std::string(binary ? "binary bytes" : "garbage") + " in " + p.where + " columns " +
            std::to_string(p.col) + "-" + std::to_string(p.col + p.width - 1),
        [p, binary](const std::string& s) {
          return editRecord(s, p.record, [&](std::string& r) {
            place(r, p.col, garbage(static_cast<size_t>(p.width), binary));
          });
        },
        fails(2, {name, "record " + std::to_string(p.record), "column " + std::to_string(p.col)}));
  }

  std::vector<Case>& cases;
  const Form form;
  const FileOf fileOf;
  const std::string& original() const { return e2e::base(form).inputs.at(name); }

  const std::string name;  // the file's name in the base job
  const size_t records;    // its number of records
};

// ---------------------------------------------------------------- memory file

TEST(BadInput, MemoryFile) {
  const Expect stopA = fails(1, {"Problems with name and path of input file"});
  const Expect stopB = fails(1, {"PEAKINP.FIX"});
  auto mem = [](std::string bytes) {
    return [bytes](Files& f, const std::string&) { f["draveko.mem"] = bytes; };
  };
  const std::string name = base(Form::Film).inputs.at("draveko.mem");
  std::vector<Case> cases = {
      {"missing", Form::Film, [](Files& f, const std::string&) { f.erase("draveko.mem"); }, stopA},
      {"empty", Form::Film, mem(""), stopA},
      {"a blank record", Form::Film, mem("\r\n"), stopB},
      {"cut inside the name", Form::Film, mem(name.substr(0, 2)), stopB},
      {"no line end", Form::Film, mem(name.substr(0, name.find('\r'))), sameAsBase()},
      {"LF line end", Form::Film, mem(lfOnly(name)), sameAsBase()},
      {"blanks beyond column 80", Form::Film,
       mem(name.substr(0, name.find('\r')) + std::string(60, ' ') + "\r\n"), sameAsBase()},
      {"text beyond column 80", Form::Film,
       mem(name.substr(0, name.find('\r')) + std::string(50, ' ') + "FILM2\r\n"), stopA},
      {"binary bytes", Form::Film, mem(garbage(40, true) + "\r\n"), either()},
      {"a byte order mark before the name", Form::Film, mem("\xEF\xBB\xBF" + name), stopB},
      {"a second record", Form::Film, mem(name + "OTHER\r\n"), sameAsBase()},
  };
  runMatrix(cases);
}

// ---------------------------------------------------------------- parameter file

struct Field {
  const char* keyword;
  int col, width;
};
// Every field of every keyword record, at its columns.
const Field kFields[] = {
    {"IOPAR ", 17, 2},  {"IOPAR ", 27, 2}, {"IOPAR ", 37, 2},  {"IOPAR ", 47, 2}, {"IOPAR ", 57, 2},
    {"UNITS ", 11, 2},  {"UNITS ", 13, 2}, {"UNITS ", 15, 2},  {"UNITS ", 17, 2}, {"UNITS ", 19, 2},
    {"RUNPR1", 17, 10}, {"RUNPR1", 37, 2}, {"RUNPR1", 47, 5},  {"RUNPR1", 60, 5}, {"RUNPR2", 17, 5},
    {"RUNPR2", 30, 2},  {"RUNPR2", 40, 5}, {"RUNPR2", 53, 9},  {"SKIPPR", 17, 7}, {"SKIPPR", 32, 4},
    {"SKIPPR", 44, 4},  {"AMORPH", 17, 7}, {"AMORPH", 32, 4},  {"AMORPH", 44, 4}, {"INSTRU", 17, 2},
    {"INSTRU", 27, 2},  {"INSTRU", 37, 2}, {"INSTRU", 47, 8},  {"GUINIE", 17, 7}, {"GUINIE", 32, 7},
    {"GUINIE", 45, 7},  {"GUINIE", 60, 7}, {"WAVEL ", 17, 10}, {"WAVEL ", 35, 2}, {"PROGR1", 17, 2},
    {"PROGR1", 27, 2},  {"PROGR1", 37, 2}, {"PROGR1", 47, 2},  {"PROGR1", 57, 2}, {"PROGR2", 17, 7},
    {"PROGR2", 32, 5},  {"PROGR2", 45, 5}, {"PROGR2", 58, 5},  {"PROGR3", 17, 5}, {"PROGR3", 30, 2},
    {"PROGR3", 40, 5},  {"PROGR3", 53, 5},
};

// The parameter file cut, with other line ends, with text beyond column
// 80, with binary bytes in its title.
void addDamagedParameterRecords(FileCases& fix) {
  const size_t n = fix.records;
  fix.missing(fails(1, {"PEAKINP.FIX"}));
  fix.empty();
  // The reading ends only at the END record: a file cut before it runs
  // past its end.
  for (size_t k = 1; k < n; ++k)
    if (kept(k - 1, n - 1)) fix.cutAfterRecord(k);
  for (size_t k = 1; k < n; ++k)
    if (kept(k, n - 1)) fix.cutInsideRecord(k, fails(2, {fix.name}));
  // "EN" is as unknown a keyword as "END".
  fix.add("cut inside the END record", [n](const std::string& s) { return cutInside(s, n); },
          sameAsBase());
  fix.harmlessLineEnds("no line end after END", 100);
  for (size_t k = 1; k <= n; ++k)
    if (kept(k - 1, n)) fix.textBeyondColumn80(k, 85, "0.5");
  // Labels in the free columns are the user's own.
  fix.add("garbage in every label column",
          [n](std::string s) {
            for (size_t k = 2; k < n; ++k)
              s = editRecord(s, k, [](std::string& r) {
                const bool units = r.compare(0, 6, "UNITS ") == 0;
                place(r, 7, garbage(units ? 4 : 10, true));
              });
            return s;
          },
          sameAsBase());
  fix.binaryTitle();
  // A mistyped keyword or an empty record ends the parameters early: the
  // keyword records behind it are ignored, with a warning naming it.
  const auto keywordAt = [](const std::string& s, const std::string& keyword) {
    const auto recs = recordsOf(s);
    for (size_t k = 1; k <= recs.size(); ++k)
      if (recs[k - 1].compare(0, keyword.size(), keyword) == 0) return k;
    return size_t{0};
  };
  const size_t progr2 = keywordAt(fix.original(), "PROGR2");
  fix.add("a mistyped keyword (PROGR 2 for PROGR2)",
          [progr2](const std::string& s) {
            return editRecord(s, progr2, [](std::string& r) { r.replace(0, 7, "PROGR 2"); });
          },
          warns({"record " + std::to_string(progr2) + " of " + fix.name + " (\"PROGR 2",
                 "ends the parameters", "PROGR3"}));
  const size_t runpr2 = keywordAt(fix.original(), "RUNPR2");
  fix.add("an empty record before RUNPR2",
          [runpr2](const std::string& s) {
            return editRecord(s, runpr2, [](std::string& r) { r = "\r\n" + r; });
          },
          warns({"record " + std::to_string(runpr2) + " of " + fix.name + " (\"\")",
                 std::to_string(runpr2 + 1) + " (RUNPR2)"}));
}

// Every field of every keyword record without a number; every keyword
// record misspelt (the reading ends there) or left out (its parameters
// stay zero).
void addDamagedParameterFields(FileCases& fix) {
  const std::string bytes = base(fix.form).inputs.at(fix.name);
  std::vector<FieldSpot> spots;
  for (const Field& fd : kFields)
    spots.push_back({recordOf(bytes, fd.keyword), fd.col, fd.width, fd.keyword});
  fix.noNumberIn(spots, 2);
  const size_t n = fix.records;
  for (size_t k = 2; k < n; ++k) {
    if (!kept(k - 2, n - 2)) continue;
    fix.add("keyword of record " + std::to_string(k) + " in lower case",
            [k](const std::string& s) {
              return editRecord(s, k, [](std::string& r) {
                for (size_t i = 0; i < 6 && i < r.size(); ++i)
                  r[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(r[i])));
              });
            },
            either());
    fix.add("record " + std::to_string(k) + " left out",
            [k](const std::string& s) {
              auto recs = recordsOf(s);
              recs.erase(recs.begin() + static_cast<long>(k - 1));
              return joined(recs);
            },
            either());
  }
}

TEST(BadInput, ParameterFileDamaged) {
  std::vector<Case> cases;
  for (Form form : kForms) {
    FileCases fix(cases, form, fixOf);
    addDamagedParameterRecords(fix);
    addDamagedParameterFields(fix);
  }
  runMatrix(cases);
}

// ---------------------------------------------------------------- absurd parameters

struct Setting {
  const char* what;
  const char* keyword;
  int col;
  const char* text;
};

const Setting kAbsurd[] = {
    {"MAXPK 0", "PROGR1", 37, " 0"},                 {"MAXPK 50", "PROGR1", 37, "50"},
    {"MAXPK -1", "PROGR1", 37, "-1"},                {"HWBST 999", "RUNPR1", 47, "999.0"},
    {"NC2 above 9000", "AMORPH", 44, "9500"},        {"NC1 negative", "AMORPH", 32, "-100"},
    {"NC1 above NC2", "AMORPH", 32, "8000"},
    {"NC1 and NC2 0", "AMORPH", 32, "   0        0"},
    {"CURV 99", "AMORPH", 17, "  99.00"},            {"IBROAD 99", "RUNPR1", 37, "99"},
    {"IBROAD 100 (the field holds 10)", "RUNPR1", 37, "100"},
    {"TRUNC 0", "PROGR3", 17, "  0.0"},              {"TRUNC negative", "PROGR3", 17, "-50.0"},
    {"FACSTD 0", "PROGR2", 45, " 0.00"},             {"STDMIN 0", "PROGR2", 58, " 0.00"},
    {"FACSTD and STDMIN 0", "PROGR2", 45, " 0.00        0.00"},
    {"HWMIN negative", "RUNPR2", 40, " -5.0"},       {"HWMIN 999", "RUNPR2", 40, "999.0"},
    {"ISKIP1 9999", "SKIPPR", 32, "9999"},           {"ISKIP2 9999", "SKIPPR", 44, "9999"},
    {"ISKIP1 negative", "SKIPPR", 32, "-999"},       {"ISKIP2 negative", "SKIPPR", 44, "-999"},
    {"ISKIP1 above ISKIP2", "SKIPPR", 32, "8000"},   {"ISKIP2 1", "SKIPPR", 44, "   1"},
    {"MAXPNT 0", "RUNPR2", 17, "    0"},             {"MAXPNT 1", "RUNPR2", 17, "    1"},
    {"MAXPNT 200", "RUNPR2", 17, "  200"},           {"MAXPNT 99999", "RUNPR2", 17, "99999"},
    {"MAXPNT negative", "RUNPR2", 17, "-9999"},      {"IPGST 99", "RUNPR2", 30, "99"},
    {"IPGST negative", "RUNPR2", 30, "-5"},          {"RATHWB 0", "PROGR2", 17, "   0.00"},           {"DSTMIN 0", "PROGR2", 32, " 0.00"},
    {"DSTMIN 99", "PROGR2", 32, "99.00"},            {"ITERSG 0", "PROGR1", 57, " 0"},
    {"ITERSG 99", "PROGR1", 57, "99"},               {"SKEW 999 refined", "RUNPR1", 60, "999.0"},
    {"IASMRF 1", "PROGR1", 47, " 1"},                {"IPRNT1 1", "PROGR1", 17, " 1"},
    {"IPRPG1 1 to IPRPG2 99999", "PROGR3", 40, "    1        99999"},
    {"ISBMOD 99", "PROGR3", 30, "99"},               {"ISBMOD negative", "PROGR3", 30, "-9"},
    {"LAAG 2", "INSTRU", 37, " 2"},                  {"LAAG 99", "INSTRU", 37, "99"},
    {"FRNL 0", "INSTRU", 47, "   0.000"},            {"FRNL negative", "INSTRU", 47, "  -0.500"},
    {"FRNL 1", "INSTRU", 47, "   1.000"},            {"FRNL 5", "INSTRU", 47, "   5.000"},
    {"THMON 0, RADIUS 0", "GUINIE", 17, "   0.00           0.00"},
    {"FM negative", "GUINIE", 45, " -120.0"},        {"GAMMA 90", "GUINIE", 60, "   90.0"},
    {"DLOL 0", "WAVEL ", 17, "   0.00000"},          {"DLOL negative", "WAVEL ", 17, "  -0.00248"},
    {"DLOL 1", "WAVEL ", 17, "   1.00000"},          {"IHELP 1", "WAVEL ", 35, " 1"},
    {"every curve file deleted", "UNITS ", 11, " 0 0 0 0 0"},
    {"UNITS flags negative", "UNITS ", 11, "-1-1-1-1-1"},
};

// Each absurd setting (in the sanitizer build every other one, the two
// forms taking turns), and unit numbers: 0 and 6 are console units, 99 a
// unit no open names, -1 no unit at all.
void addAbsurdSettings(std::vector<Case>& cases, Form form) {
  const size_t phase = form == Form::Film ? 0 : 1;
  for (size_t i = 0; i < std::size(kAbsurd); ++i) {
    if (kSanitizerBuild && i % 2 != phase) continue;
    const Setting& s = kAbsurd[i];
    cases.push_back({s.what, form, setFields({{s.keyword, s.col, s.text}}), either()});
  }
  const int cols[] = {17, 27, 37, 47, 57};
  for (int i = 0; i < 5; ++i) {
    const std::string iopar = "IOPAR(" + std::to_string(i + 1) + ") = ";
    for (const char* unit : {" 0", " 6", "99"})
      cases.push_back({iopar + unit, form, setFields({{"IOPAR ", cols[i], unit}}), either()});
    cases.push_back({iopar + "-1", form, setFields({{"IOPAR ", cols[i], "-1"}}),
                     fails(3, {iopar + "-1", fixOf(base(form).job)})});
  }
}

TEST(BadInput, AbsurdParameters) {
  std::vector<Case> cases;
  for (Form form : kForms) addAbsurdSettings(cases, form);
  // The two forms taken for each other.
  const std::vector<Case> mixedUp = {
      {"IALFA2 1 for film data", Form::Film, setFields({{"INSTRU", 27, " 1"}}),
       fails(3, {"IALFA2"})},
      {"IDIFFR 1 for a film pattern", Form::Film,
       setFields({{"INSTRU", 17, " 1"}, {"IOPAR ", 27, "10"}}), either()},
      {"IDIFFR 0 for a diffractometer pattern", Form::Diffractometer,
       setFields({{"INSTRU", 17, " 0"}, {"INSTRU", 27, " 0"}, {"IOPAR ", 27, " 3"}}), either()},
      {"FRNL 5 for the alpha2 stripping", Form::Diffractometer,
       setFields({{"INSTRU", 47, "   5.000"}}), fails(3, {"FRNL", "INSTRU"})},
      {"alpha2 stripping with DLOL 0 and FRNL 0", Form::Diffractometer,
       setFields({{"WAVEL ", 17, "   0.00000"}, {"INSTRU", 47, "   0.000"}}), either()},
  };
  cases.insert(cases.end(), mixedUp.begin(), mixedUp.end());
  runMatrix(cases);
}

// ---------------------------------------------------------------- analysis mode 2

// The DECOMP record (keyword and fields as given) put before END.
std::string withDecompRecord(const std::string& fix, const std::string& record) {
  std::string out = fix;
  const size_t end = out.rfind("END\r\n");
  out.insert(end == std::string::npos ? out.size() : end, record + "\r\n");
  return out;
}

constexpr char kMode2[] = "DECOMP     MODE= 2 SIGNIF=  0.0 PASSES= 0";

// A change made to a job whose parameter file chooses the profile
// decomposition.
Change inMode2(Change change) {
  return [change](Files& f, const std::string& job) {
    f[job + ".fix"] = withDecompRecord(f[job + ".fix"], kMode2);
    change(f, job);
  };
}

// The DECOMP record's own fields: values the run cannot use are refused
// naming the field, a field that holds no number naming the record; and
// every absurd setting of the other records (in the sanitizer build, where
// a decomposition costs some fifty times as much, every fourth) as the
// profile decomposition meets it, with a few patterns it
// must take soundly (flat, all zero) or refuse (cut short).
TEST(BadInput, ProfileDecomposition) {
  std::vector<Case> cases;
  auto decomp = [](const char* record) {
    return onFile(fixOf, [record](const std::string& fix) { return withDecompRecord(fix, record); });
  };
  for (Form form : kForms) {
    const std::string fix = fixOf(base(form).job), npi = npiOf(base(form).job);
    const std::vector<Case> own = {
        {"MODE 3", form, decomp("DECOMP     MODE= 3"), fails(3, {"MODE = 3", "DECOMP", fix})},
        {"MODE -1", form, decomp("DECOMP     MODE=-1"), fails(3, {"MODE = -1", "DECOMP"})},
        {"SIGNIF 0.5", form, decomp("DECOMP     MODE= 2 SIGNIF=  0.5"),
         fails(3, {"SIGNIF = 0.5", "DECOMP"})},
        {"SIGNIF 999", form, decomp("DECOMP     MODE= 2 SIGNIF=999.0"),
         fails(3, {"SIGNIF = 999", "DECOMP"})},
        {"PASSES 10", form, decomp("DECOMP     MODE= 2 SIGNIF=  4.0 PASSES=10"),
         fails(3, {"PASSES = 10", "DECOMP"})},
        {"SIGNIF no number", form, decomp("DECOMP     MODE= 2 SIGNIF=  x.0"),
         fails(2, {fix, "record"})},
        {"MODE 1 with the record", form, decomp("DECOMP     MODE= 1"), runs()},
        {"SIGNIF 1 and one pass", form, decomp("DECOMP     MODE= 2 SIGNIF=  1.0 PASSES= 1"),
         runs()},
        {"HWBST 999", form, inMode2(setFields({{"RUNPR1", 47, "999.0"}})),
         fails(3, {"HWBST = 999", "RUNPR1"})},
        {"a flat pattern", form,
         inMode2(onFile(npiOf, [](const std::string& s) {
           // Every value behind the title and the second record.
           auto recs = recordsOf(s);
           for (size_t k = 2; k < recs.size(); ++k) {
             const size_t text = std::min(recs[k].find_first_of("\r\n"), recs[k].size());
             for (size_t c = 0; c + 8 <= text; c += 8) recs[k].replace(c, 8, "   50.00");
           }
           return joined(recs);
         })),
         runs()},
        {"the pattern cut after its middle record", form,
         inMode2(onFile(npiOf, [](const std::string& s) {
           auto recs = recordsOf(s);
           recs.resize(recs.size() / 2);
           return joined(recs);
         })),
         fails(2, {npi})},
    };
    cases.insert(cases.end(), own.begin(), own.end());
    const size_t phase = form == Form::Film ? 0 : 2;
    for (size_t i = 0; i < std::size(kAbsurd); ++i) {
      if (kSanitizerBuild && i % 4 != phase) continue;
      const Setting& a = kAbsurd[i];
      cases.push_back({std::string(a.what) + " in mode 2", form,
                       inMode2(setFields({{a.keyword, a.col, a.text}})), either()});
    }
  }
  // K-alpha2 companions the decomposition cannot fit.
  const Form D = Form::Diffractometer;
  cases.push_back({"FRNL 5 in mode 2", D, inMode2(setFields({{"INSTRU", 47, "   5.000"}})),
                   fails(3, {"FRNL = 5", "INSTRU"})});
  cases.push_back({"DLOL 1 in mode 2", D, inMode2(setFields({{"WAVEL ", 17, "   1.00000"}})),
                   fails(3, {"DLOL = 1", "WAVEL"})});
  runMatrix(cases);
}

// ---------------------------------------------------------------- pattern file

// The pattern file cut, with other line ends, with text beyond column 80,
// with binary bytes in its title.
void addDamagedPatternRecords(FileCases& npi) {
  const size_t n = npi.records;
  npi.missing(fails(1, {"*.NPI"}));
  npi.empty();
  // Every record boundary; in the sanitizer build the first and last five
  // and every 60th (all of them with DRAVEKO_E2E_EVERY_RECORD=1).
  for (size_t k = 1; k < n; ++k) {
    if (kSanitizerBuild && !everyRecord() && k > 5 && k + 5 < n && k % 60 != 0) continue;
    npi.cutAfterRecord(k);
  }
  // A record cut short reads as blanks (zeros) to its end: only the last
  // one can leave the file complete.
  // (A diffractometer header cut short lacks its STEP: status 3.)
  for (size_t k : {size_t{1}, size_t{2}, size_t{3}, n / 2, n - 1})
    npi.cutInsideRecord(k, fails(0, {npi.name, "record"}));
  npi.add("cut inside the last record", [n](const std::string& s) { return cutInside(s, n); },
          either());
  // An empty record, or one of 72 instead of 80 columns, inside the values
  // would shift every later value: refused, naming the record.
  const size_t middle = n / 2;
  npi.add("an empty record inserted before record " + std::to_string(middle),
          [middle](const std::string& s) {
            return editRecord(s, middle, [](std::string& r) { r = "\r\n" + r; });
          },
          fails(2, {npi.name, "record " + std::to_string(middle), "column 1"}));
  npi.add("record " + std::to_string(middle) + " of 72 columns",
          [middle](const std::string& s) {
            return editRecord(s, middle, [](std::string& r) { r.resize(72); });
          },
          fails(2, {npi.name, "record " + std::to_string(middle), "column 73"}));
  npi.harmlessLineEnds("no line end at the end", 88);
  for (size_t k : {size_t{1}, size_t{2}, size_t{3}, n / 2, n})
    npi.textBeyondColumn80(k, 81, "   12.00");
  npi.binaryTitle();
}

// Fields that hold no number: the count or scan header, values at the
// start, middle and end (the end is read, though unused for film); a file
// that is no text.
void addDamagedPatternFields(FileCases& npi) {
  const size_t n = npi.records;
  auto at = [](size_t record, int col, int width) {
    return FieldSpot{record, col, width, "record " + std::to_string(record)};
  };
  std::vector<FieldSpot> spots = {at(2, 1, 8), at(2, 41, 8), at(3, 1, 8), at(n / 2, 73, 8),
                                  at(n, 1, 8)};
  if (npi.form == Form::Diffractometer)
    spots = {at(2, 1, 10), at(2, 11, 10),    at(2, 21, 10), at(2, 31, 10),
             at(3, 1, 8),  at(n / 2, 73, 8), at(n, 1, 8)};
  npi.noNumberIn(spots, 1);
  npi.add("a file of binary bytes without line ends",
          [](const std::string&) {
            std::string s;
            for (int i = 0; i < 100000; ++i) {
              char c = static_cast<char>((i * 37 + 11) % 256);
              s += c == '\n' ? '\0' : c;
            }
            return s;
          },
          fails(2, {npi.name}));
  npi.add("CR alone as line end",
          [](const std::string& s) {
            std::string t;
            for (char c : s)
              if (c != '\n') t += c;
            return t;
          },
          fails(2, {npi.name}));
}

// Point counts: film, the count in the first field; diffractometer, the
// number of steps from START, FINISH and STEP.
std::vector<Case> pointCountCases() {
  auto count = [](const std::string& text, const char* maxpnt) -> Change {
    return [text, maxpnt](Files& f, const std::string& job) {
      f[npiOf(job)] = editRecord(f[npiOf(job)], 2, [&](std::string& r) { place(r, 1, text); });
      if (maxpnt) f[fixOf(job)] = withKeywordField(f[fixOf(job)], "RUNPR2", 17, maxpnt);
    };
  };
  const std::string film = npiOf(base(Form::Film).job);
  const std::string diffr = npiOf(base(Form::Diffractometer).job);
  const Expect filmRecord2 = fails(2, {film, "record 2"});
  const Expect diffrRecord2 = fails(0, {diffr, "record 2"});
  const Form F = Form::Film, D = Form::Diffractometer;
  return {
      {"count 0", F, count("    0.00", nullptr), filmRecord2},
      {"count negative", F, count("   -5.00", nullptr), filmRecord2},
      {"count 1", F, count("    1.00", nullptr), either()},
      {"count 200", F, count("  200.00", nullptr), either()},
      {"count 9500, MAXPNT 9000", F, count(" 9500.00", " 9000"), either()},
      {"count 9000, MAXPNT 99999", F, count(" 9000.00", "99999"), either()},
      {"count 9001, MAXPNT 99999", F, count(" 9001.00", "99999"), filmRecord2},
      {"count 1E9, MAXPNT 99999", F, count("1.0E+09 ", "99999"), filmRecord2},
      {"FINISH equal to START", D, count("  10.00000  10.00000", nullptr),
       fails(3, {diffr, "record 2", "FINISH must lie above START"})},
      {"FINISH below START", D, count("  10.00000   5.00000", nullptr),
       fails(3, {diffr, "record 2", "FINISH must lie above START"})},
      {"START huge", D, count(" 1.000E+38 2.000E+38", nullptr), fails(3, {diffr, "FINISH"})},
      {"STEP huge", D, count("  10.00000  95.00000 1.000E+38", nullptr), fails(3, {diffr, "START"})},
      {"10001 steps", D, count("  10.00000 110.00000", nullptr), diffrRecord2},
      {"STEP 0", D, count("  10.00000  95.00000   0.00000", nullptr), diffrRecord2},
      {"STEP negative", D, count("  10.00000  95.00000  -0.01000", nullptr), diffrRecord2},
      {"STEP 0.00001", D, count("  10.00000  95.00000   0.00001", nullptr), diffrRecord2},
      {"FINISH huge", D, count("  10.00000 9.999E+37", nullptr), diffrRecord2},
      {"all counts 0", D,
       onFile(npiOf,
              [](const std::string& s) {
                auto recs = recordsOf(s);
                for (size_t k = 3; k <= recs.size(); ++k)
                  for (char& c : recs[k - 1])
                    if (c != '\r' && c != '\n' && c != ' ') c = '0';
                return joined(recs);
              }),
       either()},
      {"negative counts", D,
       onFile(npiOf,
              [](const std::string& s) {
                return editRecord(
                    s, 40, [](std::string& r) { place(r, 1, "-99999.0-99999.0-99999.0"); });
              }),
       either()},
      // Scaled to a largest count of 100 it still lies below -10000: the
      // transformed pattern cannot hold it.
      {"a count far below zero", D,
       onFile(npiOf,
              [](const std::string& s) {
                return editRecord(s, 40, [](std::string& r) { place(r, 9, "-9.9E+07"); });
              }),
       fails(2, {diffr, "record 40", "column 9"})},
  };
}

TEST(BadInput, PatternFileDamaged) {
  std::vector<Case> cases;
  for (Form form : kForms) {
    FileCases npi(cases, form, npiOf);
    addDamagedPatternRecords(npi);
    addDamagedPatternFields(npi);
  }
  const std::vector<Case> counts = pointCountCases();
  cases.insert(cases.end(), counts.begin(), counts.end());
  runMatrix(cases);
}

}  // namespace
}  // namespace draveko::e2e

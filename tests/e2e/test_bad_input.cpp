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
#include <thread>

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
};

Expect runs() { return {Outcome::Runs, 0, {}}; }
Expect sameAsBase() { return {Outcome::SameAsBase, 0, {}}; }
Expect either() { return {Outcome::Either, 0, {}}; }
Expect fails(int status, std::vector<std::string> words = {}) {
  return {Outcome::Fails, status, std::move(words)};
}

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

void check(const Case& c, const JobRun& r) {
  const Base& b = base(c.form);
  const std::string job = b.job;
  const std::string label = std::string(formName(c.form)) + " job, " + c.name + ": ";
  if (!r.exited()) {
    ADD_FAILURE() << label << r.ending() << "\n" << visible(r.err, 2000);
    return;
  }
  for (const char* report : {"Sanitizer", "runtime error:", "LeakSanitizer"})
    if (r.err.find(report) != std::string::npos)
      ADD_FAILURE() << label << "sanitizer report\n" << r.err;

  auto listing = r.files.find(job + ".npo");
  const std::string stop = "\r\nExecution terminated : END OF PEAK FINDING ROUTINE\r\n";
  if (r.status == 0) {
    if (c.expect.outcome == Outcome::Fails)
      ADD_FAILURE() << label << "ran to the end, a failure was expected";
    EXPECT_TRUE(r.err.ends_with(stop)) << label << visible(r.err, 400);
    if (listing == r.files.end()) {
      ADD_FAILURE() << label << "no listing";
    } else {
      EXPECT_NE(listing->second.find("LIST OF REFLECTIONS"), std::string::npos)
          << label << "the listing holds no list of reflections";
      EXPECT_EQ(listing->second.find("RUN FAILED"), std::string::npos) << label;
    }
    auto list = r.files.find(job + ".npr");
    EXPECT_TRUE(list != r.files.end() &&
                list->second.find("Number of peaks =") != std::string::npos)
        << label << "no reflection list in " << job << ".npr";
    if (c.expect.outcome == Outcome::SameAsBase) {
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
    return;
  }

  // A failed run.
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
    EXPECT_TRUE(printable(message))
        << label << "message with unprintable bytes " << visible(message);
    // A file's content: the message names the file and the record.
    if (r.status == 2) {
      EXPECT_NE(message.find("record"), std::string::npos) << label << message;
      EXPECT_NE(message.find(job + "."), std::string::npos) << label << message;
    }
    if (c.expect.outcome == Outcome::Fails) {
      for (const std::string& w : c.expect.words)
        EXPECT_NE(message.find(w), std::string::npos)
            << label << "the message lacks \"" << w << "\": " << message;
    }
  }
  for (const std::string* s : {&r.out, &r.err})
    EXPECT_EQ(s->find("END OF PEAK FINDING ROUTINE"), std::string::npos)
        << label << "a failed run shows the final stop message";
  if (listing != r.files.end()) {
    const auto recs = textRecords(listing->second);
    std::string last;
    for (const std::string& rec : recs)
      if (!rec.empty()) last = rec;
    EXPECT_NE(last.find("*** RUN FAILED: "), std::string::npos)
        << label << "the listing of a failed run ends with " << visible(last);
  }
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

TEST(BadInput, ParameterFileDamaged) {
  std::vector<Case> cases;
  for (Form form : kForms) {
    const Base& b = base(form);
    const std::string fix = b.inputs.at(fixOf(b.job));
    const size_t n = recordsOf(fix).size();
    auto change = [](std::function<std::string(const std::string&)> f) {
      return
          [f](Files& files, const std::string& job) { files[fixOf(job)] = f(files[fixOf(job)]); };
    };
    cases.push_back({"missing", form, [](Files& f, const std::string& job) { f.erase(fixOf(job)); },
                     fails(1, {"PEAKINP.FIX"})});
    cases.push_back({"empty", form, change([](const std::string&) { return std::string(); }),
                     fails(2, {fixOf(b.job)})});
    // The reading ends only at the END record: a file cut before it runs
    // past its end.
    for (size_t k = 1; k < n; ++k)
      if (kept(k - 1, n - 1))
        cases.push_back({"cut after record " + std::to_string(k), form,
                         change([k](const std::string& s) { return cutAfter(s, k); }),
                         fails(2, {fixOf(b.job), "record " + std::to_string(k)})});
    for (size_t k = 1; k < n; ++k)
      if (kept(k, n - 1))
        cases.push_back({"cut inside record " + std::to_string(k), form,
                         change([k](const std::string& s) { return cutInside(s, k); }),
                         fails(2, {fixOf(b.job)})});
    // "EN" is as unknown a keyword as "END".
    cases.push_back({"cut inside the END record", form,
                     change([n](const std::string& s) { return cutInside(s, n); }), sameAsBase()});
    cases.push_back({"no line end after END", form,
                     change([](const std::string& s) { return s.substr(0, s.size() - 2); }),
                     sameAsBase()});
    cases.push_back({"LF line ends", form, change(lfOnly), sameAsBase()});
    cases.push_back({"LF line ends in every input file", form,
                     [](Files& f, const std::string&) {
                       for (auto& [file, bytes] : f) bytes = lfOnly(bytes);
                     },
                     sameAsBase()});
    cases.push_back({"blanks beyond column 80 in every record", form, change([n](std::string s) {
                       for (size_t k = 1; k <= n; ++k)
                         s = editRecord(s, k, [](std::string& r) { r.resize(100, ' '); });
                       return s;
                     }),
                     sameAsBase()});
    for (size_t k = 1; k <= n; ++k)
      if (kept(k - 1, n))
        cases.push_back({"text beyond column 80 in record " + std::to_string(k), form,
                         change([k](const std::string& s) {
                           return editRecord(s, k, [](std::string& r) { place(r, 85, "0.5"); });
                         }),
                         fails(2, {fixOf(b.job), "record " + std::to_string(k), "80"})});
    // Labels in the free columns are the user's own.
    cases.push_back({"garbage in every label column", form, change([n](std::string s) {
                       for (size_t k = 2; k < n; ++k)
                         s = editRecord(s, k, [](std::string& r) {
                           const bool units = r.compare(0, 6, "UNITS ") == 0;
                           place(r, 7, garbage(units ? 4 : 10, true));
                         });
                       return s;
                     }),
                     sameAsBase()});
    cases.push_back({"binary bytes in the title", form, change([](const std::string& s) {
                       return editRecord(s, 1,
                                         [](std::string& r) { place(r, 1, garbage(80, true)); });
                     }),
                     runs()});
    for (bool binary : {false, true})
      for (const Field& fd : kFields) {
        const size_t i = static_cast<size_t>(&fd - kFields) + (binary ? 2 : 0);
        if (!kept(i, std::size(kFields) + 2)) continue;
        const size_t k = recordOf(fix, fd.keyword);
        cases.push_back({std::string(binary ? "binary bytes" : "garbage") + " in " + fd.keyword +
                             " columns " + std::to_string(fd.col) + "-" +
                             std::to_string(fd.col + fd.width - 1),
                         form, change([k, fd, binary](const std::string& s) {
                           return editRecord(s, k, [&](std::string& r) {
                             place(r, fd.col, garbage(static_cast<size_t>(fd.width), binary));
                           });
                         }),
                         fails(2, {fixOf(b.job), "record " + std::to_string(k),
                                   "column " + std::to_string(fd.col)})});
      }
    // A record a new user spoils: its keyword misspelt ends the reading
    // there; a record left out leaves its parameters at zero.
    for (size_t k = 2; k < n; ++k) {
      if (!kept(k - 2, n - 2)) continue;
      cases.push_back({"keyword of record " + std::to_string(k) + " in lower case", form,
                       change([k](const std::string& s) {
                         return editRecord(s, k, [](std::string& r) {
                           for (size_t i = 0; i < 6 && i < r.size(); ++i)
                             r[i] =
                                 static_cast<char>(std::tolower(static_cast<unsigned char>(r[i])));
                         });
                       }),
                       either()});
      cases.push_back({"record " + std::to_string(k) + " left out", form,
                       change([k](const std::string& s) {
                         auto recs = recordsOf(s);
                         recs.erase(recs.begin() + static_cast<long>(k - 1));
                         return joined(recs);
                       }),
                       either()});
    }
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
    {"MAXPK 0", "PROGR1", 37, " 0"},
    {"MAXPK 50", "PROGR1", 37, "50"},
    {"MAXPK -1", "PROGR1", 37, "-1"},
    {"HWBST 0", "RUNPR1", 47, "  0.0"},
    {"HWBST negative", "RUNPR1", 47, " -5.0"},
    {"HWBST 999", "RUNPR1", 47, "999.0"},
    {"STEPW 0", "RUNPR1", 17, "  0.000000"},
    {"STEPW negative", "RUNPR1", 17, " -0.010000"},
    {"NC2 above 9000", "AMORPH", 44, "9500"},
    {"NC1 negative", "AMORPH", 32, "-100"},
    {"NC1 above NC2", "AMORPH", 32, "8000"},
    {"NC1 and NC2 0", "AMORPH", 32, "   0        0"},
    {"CURV 99", "AMORPH", 17, "  99.00"},
    {"IBROAD 99", "RUNPR1", 37, "99"},
    {"IBROAD 100 (the field holds 10)", "RUNPR1", 37, "100"},
    {"IBROAD 0", "RUNPR1", 37, " 0"},
    {"IBROAD -1", "RUNPR1", 37, "-1"},
    {"TRUNC 0", "PROGR3", 17, "  0.0"},
    {"TRUNC negative", "PROGR3", 17, "-50.0"},
    {"FACSTD 0", "PROGR2", 45, " 0.00"},
    {"STDMIN 0", "PROGR2", 58, " 0.00"},
    {"FACSTD and STDMIN 0", "PROGR2", 45, " 0.00        0.00"},
    {"HWMIN negative", "RUNPR2", 40, " -5.0"},
    {"HWMIN 999", "RUNPR2", 40, "999.0"},
    {"ISKIP1 9999", "SKIPPR", 32, "9999"},
    {"ISKIP2 9999", "SKIPPR", 44, "9999"},
    {"ISKIP1 negative", "SKIPPR", 32, "-999"},
    {"ISKIP2 negative", "SKIPPR", 44, "-999"},
    {"ISKIP1 above ISKIP2", "SKIPPR", 32, "8000"},
    {"ISKIP2 1", "SKIPPR", 44, "   1"},
    {"MAXPNT 0", "RUNPR2", 17, "    0"},
    {"MAXPNT 1", "RUNPR2", 17, "    1"},
    {"MAXPNT 200", "RUNPR2", 17, "  200"},
    {"MAXPNT 99999", "RUNPR2", 17, "99999"},
    {"MAXPNT negative", "RUNPR2", 17, "-9999"},
    {"IPGST 99", "RUNPR2", 30, "99"},
    {"IPGST negative", "RUNPR2", 30, "-5"},
    {"REFLIN huge", "RUNPR2", 53, " 9.99E+30"},
    {"RATHWB 0", "PROGR2", 17, "   0.00"},
    {"DSTMIN 0", "PROGR2", 32, " 0.00"},
    {"DSTMIN 99", "PROGR2", 32, "99.00"},
    {"ITERSG 0", "PROGR1", 57, " 0"},
    {"ITERSG 99", "PROGR1", 57, "99"},
    {"SKEW 999 refined", "RUNPR1", 60, "999.0"},
    {"IASMRF 1", "PROGR1", 47, " 1"},
    {"IPRNT1 1", "PROGR1", 17, " 1"},
    {"IPRPG1 1 to IPRPG2 99999", "PROGR3", 40, "    1        99999"},
    {"ISBMOD 99", "PROGR3", 30, "99"},
    {"ISBMOD negative", "PROGR3", 30, "-9"},
    {"LAAG 2", "INSTRU", 37, " 2"},
    {"LAAG 99", "INSTRU", 37, "99"},
    {"FRNL 0", "INSTRU", 47, "   0.000"},
    {"FRNL negative", "INSTRU", 47, "  -0.500"},
    {"FRNL 1", "INSTRU", 47, "   1.000"},
    {"FRNL 5", "INSTRU", 47, "   5.000"},
    {"THMON 0, RADIUS 0", "GUINIE", 17, "   0.00           0.00"},
    {"FM negative", "GUINIE", 45, " -120.0"},
    {"GAMMA 90", "GUINIE", 60, "   90.0"},
    {"DLOL 0", "WAVEL ", 17, "   0.00000"},
    {"DLOL negative", "WAVEL ", 17, "  -0.00248"},
    {"DLOL 1", "WAVEL ", 17, "   1.00000"},
    {"IHELP 1", "WAVEL ", 35, " 1"},
    {"every curve file deleted", "UNITS ", 11, " 0 0 0 0 0"},
    {"UNITS flags negative", "UNITS ", 11, "-1-1-1-1-1"},
};

TEST(BadInput, AbsurdParameters) {
  std::vector<Case> cases;
  auto set = [](std::vector<std::tuple<std::string, int, std::string>> edits) {
    return [edits](Files& f, const std::string& job) {
      for (const auto& [keyword, col, text] : edits)
        f[fixOf(job)] = withKeywordField(f[fixOf(job)], keyword, col, text);
    };
  };
  for (Form form : kForms) {
    const size_t phase = form == Form::Film ? 0 : 1;
    for (size_t i = 0; i < std::size(kAbsurd); ++i) {
      if (kSanitizerBuild && i % 2 != phase) continue;
      const Setting& s = kAbsurd[i];
      cases.push_back({s.what, form, set({{s.keyword, s.col, s.text}}), either()});
    }
    // Unit numbers: 0 and 6 are console units, 99 a unit no open names.
    const int cols[] = {17, 27, 37, 47, 57};
    for (int i = 0; i < 5; ++i) {
      for (const char* unit : {" 0", " 6", "99"})
        cases.push_back({"IOPAR(" + std::to_string(i + 1) + ") = " + unit, form,
                         set({{"IOPAR ", cols[i], unit}}), either()});
      cases.push_back(
          {"IOPAR(" + std::to_string(i + 1) + ") = -1", form, set({{"IOPAR ", cols[i], "-1"}}),
           fails(3, {"IOPAR(" + std::to_string(i + 1) + ") = -1", fixOf(base(form).job)})});
    }
  }
  // The two forms taken for each other.
  cases.push_back(
      {"IALFA2 1 for film data", Form::Film, set({{"INSTRU", 27, " 1"}}), fails(3, {"IALFA2"})});
  cases.push_back({"IDIFFR 1 for a film pattern", Form::Film,
                   set({{"INSTRU", 17, " 1"}, {"IOPAR ", 27, "10"}}), either()});
  cases.push_back({"IDIFFR 0 for a diffractometer pattern", Form::Diffractometer,
                   set({{"INSTRU", 17, " 0"}, {"INSTRU", 27, " 0"}, {"IOPAR ", 27, " 3"}}),
                   either()});
  cases.push_back({"FRNL 5 for the alpha2 stripping", Form::Diffractometer,
                   set({{"INSTRU", 47, "   5.000"}}), fails(3, {"FRNL", "INSTRU"})});
  cases.push_back({"alpha2 stripping with DLOL 0 and FRNL 0", Form::Diffractometer,
                   set({{"WAVEL ", 17, "   0.00000"}, {"INSTRU", 47, "   0.000"}}), either()});
  runMatrix(cases);
}

// ---------------------------------------------------------------- pattern file

TEST(BadInput, PatternFileDamaged) {
  std::vector<Case> cases;
  for (Form form : kForms) {
    const Base& b = base(form);
    const std::string npi = b.inputs.at(npiOf(b.job));
    const size_t n = recordsOf(npi).size();
    const std::string name = npiOf(b.job);
    auto change = [](std::function<std::string(const std::string&)> f) {
      return
          [f](Files& files, const std::string& job) { files[npiOf(job)] = f(files[npiOf(job)]); };
    };
    cases.push_back({"missing", form, [](Files& f, const std::string& job) { f.erase(npiOf(job)); },
                     fails(1, {"*.NPI"})});
    cases.push_back({"empty", form, change([](const std::string&) { return std::string(); }),
                     fails(2, {name})});
    // Every record boundary; in the sanitizer build the first and last five
    // and every 60th (all of them with DRAVEKO_E2E_EVERY_RECORD=1).
    for (size_t k = 1; k < n; ++k) {
      if (kSanitizerBuild && !everyRecord() && k > 5 && k + 5 < n && k % 60 != 0) continue;
      cases.push_back({"cut after record " + std::to_string(k), form,
                       change([k](const std::string& s) { return cutAfter(s, k); }),
                       fails(2, {name, "record " + std::to_string(k)})});
    }
    // A record cut short reads as blanks (zeros) to its end: only the last
    // one can leave the file complete.
    // (A diffractometer header cut short lacks its STEP: status 3.)
    for (size_t k : {size_t{1}, size_t{2}, size_t{3}, n / 2, n - 1})
      cases.push_back({"cut inside record " + std::to_string(k), form,
                       change([k](const std::string& s) { return cutInside(s, k); }),
                       fails(0, {name, "record"})});
    cases.push_back({"cut inside the last record", form,
                     change([n](const std::string& s) { return cutInside(s, n); }), either()});
    cases.push_back({"no line end at the end", form,
                     change([](const std::string& s) { return s.substr(0, s.size() - 2); }),
                     sameAsBase()});
    cases.push_back({"LF line ends", form, change(lfOnly), sameAsBase()});
    cases.push_back({"LF line ends in every input file", form,
                     [](Files& f, const std::string&) {
                       for (auto& [file, bytes] : f) bytes = lfOnly(bytes);
                     },
                     sameAsBase()});
    cases.push_back({"blanks beyond column 80 in every record", form, change([n](std::string s) {
                       for (size_t k = 1; k <= n; ++k)
                         s = editRecord(s, k, [](std::string& r) { r.resize(88, ' '); });
                       return s;
                     }),
                     sameAsBase()});
    for (size_t k : {size_t{1}, size_t{2}, size_t{3}, n / 2, n})
      cases.push_back({"text beyond column 80 in record " + std::to_string(k), form,
                       change([k](const std::string& s) {
                         return editRecord(s, k, [](std::string& r) { place(r, 81, "   12.00"); });
                       }),
                       fails(2, {name, "record " + std::to_string(k), "80"})});
    cases.push_back({"binary bytes in the title", form, change([](const std::string& s) {
                       return editRecord(s, 1,
                                         [](std::string& r) { place(r, 1, garbage(80, true)); });
                     }),
                     runs()});
    // Fields that hold no number: the count or scan header, values at the
    // start, middle and end (the end is read, though unused for film).
    struct Spot {
      size_t record;
      int col, width;
    };
    std::vector<Spot> spots = {{2, 1, 8}, {2, 41, 8}, {3, 1, 8}, {n / 2, 73, 8}, {n, 1, 8}};
    if (form == Form::Diffractometer)
      spots = {{2, 1, 10}, {2, 11, 10},    {2, 21, 10}, {2, 31, 10},
               {3, 1, 8},  {n / 2, 73, 8}, {n, 1, 8}};
    for (bool binary : {false, true})
      for (const Spot& p : spots)
        if (kept(static_cast<size_t>(&p - spots.data()) + (binary ? 1 : 0), spots.size() + 1))
          cases.push_back({std::string(binary ? "binary bytes" : "garbage") + " in record " +
                               std::to_string(p.record) + " columns " + std::to_string(p.col) +
                               "-" + std::to_string(p.col + p.width - 1),
                           form, change([p, binary](const std::string& s) {
                             return editRecord(s, p.record, [&](std::string& r) {
                               place(r, p.col, garbage(static_cast<size_t>(p.width), binary));
                             });
                           }),
                           fails(2, {name, "record " + std::to_string(p.record),
                                     "column " + std::to_string(p.col)})});
    cases.push_back({"a file of binary bytes without line ends", form,
                     change([](const std::string&) {
                       std::string s;
                       for (int i = 0; i < 100000; ++i) {
                         char c = static_cast<char>((i * 37 + 11) % 256);
                         s += c == '\n' ? '\0' : c;
                       }
                       return s;
                     }),
                     fails(2, {name})});
    cases.push_back({"CR alone as line end", form, change([](const std::string& s) {
                       std::string t;
                       for (char c : s)
                         if (c != '\n') t += c;
                       return t;
                     }),
                     fails(2, {name})});
  }

  // Point counts: film, the count in the first field; diffractometer, the
  // number of steps from START, FINISH and STEP.
  auto count = [](const std::string& text, const char* maxpnt) {
    return [text, maxpnt](Files& f, const std::string& job) {
      f[npiOf(job)] = editRecord(f[npiOf(job)], 2, [&](std::string& r) { place(r, 1, text); });
      if (maxpnt) f[fixOf(job)] = withKeywordField(f[fixOf(job)], "RUNPR2", 17, maxpnt);
    };
  };
  const std::string film = npiOf(base(Form::Film).job);
  const std::string diffr = npiOf(base(Form::Diffractometer).job);
  const std::vector<Case> counts = {
      {"count 0", Form::Film, count("    0.00", nullptr), fails(2, {film, "record 2"})},
      {"count negative", Form::Film, count("   -5.00", nullptr), fails(2, {film, "record 2"})},
      {"count 1", Form::Film, count("    1.00", nullptr), either()},
      {"count 200", Form::Film, count("  200.00", nullptr), either()},
      {"count 9500, MAXPNT 9000", Form::Film, count(" 9500.00", " 9000"), either()},
      {"count 9000, MAXPNT 99999", Form::Film, count(" 9000.00", "99999"), either()},
      {"count 9001, MAXPNT 99999", Form::Film, count(" 9001.00", "99999"),
       fails(2, {film, "record 2"})},
      {"count 1E9, MAXPNT 99999", Form::Film, count("1.0E+09 ", "99999"),
       fails(2, {film, "record 2"})},
      {"FINISH equal to START", Form::Diffractometer, count("  10.00000  10.00000", nullptr),
       either()},
      {"FINISH below START", Form::Diffractometer, count("  10.00000   5.00000", nullptr),
       either()},
      {"10001 steps", Form::Diffractometer, count("  10.00000 110.00000", nullptr),
       fails(0, {diffr, "record 2"})},
      {"STEP 0", Form::Diffractometer, count("  10.00000  95.00000   0.00000", nullptr),
       fails(0, {diffr, "record 2"})},
      {"STEP negative", Form::Diffractometer, count("  10.00000  95.00000  -0.01000", nullptr),
       fails(0, {diffr, "record 2"})},
      {"STEP 0.00001", Form::Diffractometer, count("  10.00000  95.00000   0.00001", nullptr),
       fails(0, {diffr, "record 2"})},
      {"FINISH huge", Form::Diffractometer, count("  10.00000 9.999E+37", nullptr),
       fails(0, {diffr, "record 2"})},
      {"all counts 0", Form::Diffractometer,
       [](Files& f, const std::string& job) {
         auto recs = recordsOf(f[npiOf(job)]);
         for (size_t k = 3; k <= recs.size(); ++k)
           for (char& c : recs[k - 1])
             if (c != '\r' && c != '\n' && c != ' ') c = '0';
         f[npiOf(job)] = joined(recs);
       },
       either()},
      {"negative counts", Form::Diffractometer,
       [](Files& f, const std::string& job) {
         f[npiOf(job)] = editRecord(
             f[npiOf(job)], 40, [](std::string& r) { place(r, 1, "-99999.0-99999.0-99999.0"); });
       },
       either()},
      // Scaled to a largest count of 100 it still lies below -10000: the
      // transformed pattern cannot hold it.
      {"a count far below zero", Form::Diffractometer,
       [](Files& f, const std::string& job) {
         f[npiOf(job)] =
             editRecord(f[npiOf(job)], 40, [](std::string& r) { place(r, 9, "-9.9E+07"); });
       },
       fails(2, {diffr, "record 40", "column 9"})},
  };
  cases.insert(cases.end(), counts.begin(), counts.end());
  runMatrix(cases);
}

}  // namespace
}  // namespace draveko::e2e

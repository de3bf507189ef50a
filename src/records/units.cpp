#include "records/units.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "records/fail.h"

namespace draveko {

namespace {
// Input records hold at most 80 characters; anything but blanks beyond
// column 80 means the file is not in the expected layout.
constexpr size_t kMaxRecordColumns = 80;
// A line this long is not a text record at all (binary data).
constexpr size_t kMaxLineBytes = 1 << 16;

// Opens the file of a unit (`name`, lying at `path`) as its status asks.
// Old: read only, so that no write can ever overwrite a user's memory,
// parameter or pattern file. Existing: reading and writing. Unknown:
// created empty. Scratch: a nameless temporary file. Returns nullptr when
// an Old or Existing file cannot be opened; a file that cannot be created
// ends the run.
std::FILE* openStream(int unit, const std::filesystem::path& path, const std::string& name,
                      Units::Status status) {
  using Status = Units::Status;
  std::FILE* f = nullptr;
  switch (status) {
    case Status::Old:
      f = std::fopen(path.c_str(), "rb");
      break;
    case Status::Existing:
      f = std::fopen(path.c_str(), "r+b");
      break;
    case Status::Unknown:
      f = std::fopen(path.c_str(), "w+b");
      if (!f)
        fail("cannot create file " + name + " (unit " + std::to_string(unit) +
                 "): " + std::strerror(errno),
             kExitIo);
      break;
    case Status::Scratch:
      f = std::tmpfile();
      if (!f)
        fail("cannot create a scratch file for unit " + std::to_string(unit) + ": " +
                 std::strerror(errno),
             kExitIo);
      break;
  }
  return f;
}

}  // namespace

struct Units::Entry : RecordSink, RecordSource {
  int unit = 0;
  std::filesystem::path path;  // where the file lies (the name in the run's folder)
  std::string name;   // the file's name as given (empty: the scratch file)
  std::string shown;  // the name messages give it (a result written under a temporary name)
  std::FILE* f = nullptr;
  bool console = false;  // a console stream, never closed
  bool print = false;    // unit 6: carriage control
  bool recordOpen = false;
  bool writing = false;     // the last transfer was a write
  bool truncated = true;    // the file holds nothing behind the write position
  long record = 0;          // records transferred since the open or rewind
  bool hitEnd = false;      // the last read ran past the end of the file
  bool readOnly = false;    // an input file: never written
  std::string line;
  std::string recordBytes;         // a record and its CR LF, written at once

  std::string describe() const {
    if (console) return unit == 0 ? "the console error stream" : "the console";
    if (name.empty()) return "the scratch file of unit " + std::to_string(unit);
    return "file " + shown + " (unit " + std::to_string(unit) + ")";
  }

  [[noreturn]] void writeFailed() {
    fail("cannot write record " + std::to_string(record) + " of " + describe() + ": " +
             std::strerror(errno),
         kExitIo);
  }

  void put(const char* p, size_t n) {
    if (n != 0 && std::fwrite(p, 1, n, f) != n) writeFailed();
  }

  void beginWrite() {
    if (writing) return;
    if (readOnly)
      fail("the input " + describe() + " would be written; a unit number of the parameter "
           "file names it twice",
           kExitParameter);
    if (!console) {
      // Switching from reading to writing: the written record becomes the
      // last one of the file.
      if (std::fseek(f, 0, SEEK_CUR) != 0) writeFailed();
      if (!truncated) {
        long pos = std::ftell(f);
        if (pos < 0 || ::ftruncate(::fileno(f), pos) != 0) writeFailed();
        truncated = true;
      }
    }
    writing = true;
  }

  // A record of a print unit: its first character is carriage control
  // ('0' a blank line first, '1' a new page, '+' the same line, '-' no
  // line end before it, anything else a new line); the line end follows
  // with the next record. Every other unit: the record and CR LF.
  void putRecord(std::string_view rec) override {
    beginWrite();
    ++record;
    if (!print) {
      recordBytes.assign(rec);
      recordBytes += "\r\n";
      put(recordBytes.data(), recordBytes.size());
      return;
    }
    if (rec.empty()) {
      put("\r\n", 2);
      recordOpen = false;
      return;
    }
    const std::string_view before = carriageControl(rec[0]);
    put(before.data(), before.size());
    put(rec.data() + 1, rec.size() - 1);
    recordOpen = true;
  }

  static std::string_view carriageControl(char control) {
    switch (control) {
      case '0':
        return "\r\n\r\n";
      case '1':
        return "\f\r";
      case '+':
        return "\r";
      case '-':
        return "";
      default:
        return "\r\n";
    }
  }

  void completePrintRecord() {
    if (print && recordOpen) {
      put("\r\n", 2);
      recordOpen = false;
    }
  }

  // The next line of the file as a record: without its line end (LF or
  // CR LF), at most 80 columns. False at the end of the file.
  bool nextRecord(std::string_view& out) override {
    if (console) fail("cannot read from " + describe(), kExitIo);
    if (writing) {
      if (std::fflush(f) != 0) writeFailed();
      writing = false;
    }
    if (!readLine()) return false;
    truncated = false;
    ++record;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > kMaxRecordColumns) cutToRecordColumns();
    out = line;
    return true;
  }

  // Reads up to the next LF (not kept) into `line`; false when the file
  // holds no further byte.
  bool readLine() {
    line.clear();
    int c = 0;
    bool any = false;
    // The characters are gathered in a small buffer and added to the line
    // a piece at a time; one job reads a file from one thread, so the stream
    // need not be locked for every character.
    char piece[256];
    size_t n = 0;
    while ((c = getc_unlocked(f)) != EOF) {
      any = true;
      if (c == '\n') break;
      piece[n++] = static_cast<char>(c);
      if (n == sizeof piece) {
        line.append(piece, n);
        n = 0;
        if (line.size() > kMaxLineBytes) notATextRecord();
      }
    }
    line.append(piece, n);
    if (line.size() > kMaxLineBytes) notATextRecord();
    if (std::ferror(f))
      fail("cannot read record " + std::to_string(record + 1) + " of " + describe() + ": " +
               std::strerror(errno),
           kExitIo);
    return any;
  }

  [[noreturn]] void notATextRecord() const {
    fail("record " + std::to_string(record + 1) + " of " + describe() +
             " is not a text record (no line end within " + std::to_string(kMaxLineBytes) +
             " bytes)",
         kExitIo);
  }

  // Blanks beyond column 80 are dropped; anything else there is refused.
  void cutToRecordColumns() {
    for (size_t i = kMaxRecordColumns; i < line.size(); ++i) {
      const char ch = line[i];
      if (ch != ' ' && ch != '\t' && ch != '\r')
        fail("record " + std::to_string(record) + " of " + describe() +
                 " is longer than 80 characters",
             kExitIo);
    }
    line.resize(kMaxRecordColumns);
  }

  [[noreturn]] void badData(size_t column, const std::string& what) override {
    fail("record " + std::to_string(record) + " of " + describe() + ", column " +
             std::to_string(column) + ": " + what,
         kExitIo);
  }

  [[noreturn]] void pastEnd() override {
    hitEnd = true;
    fail("read past the end of " + describe() + " after record " + std::to_string(record),
         kExitIo);
  }

  // Flushes and closes; returns false when the file could not be completed.
  bool closeFile() {
    bool ok = true;
    if (console) return std::fflush(f) == 0;
    if (std::fflush(f) != 0) ok = false;
    if (std::ferror(f)) ok = false;
    if (std::fclose(f) != 0) ok = false;
    f = nullptr;
    return ok;
  }
};

Units::Units() : out_(stdout), err_(stderr) {}

Units::Units(std::filesystem::path folder)
    : folder_(std::move(folder)), out_(stdout), err_(stderr) {}

Units::~Units() { finishAfterFailure(); }

void Units::setConsole(std::FILE* out, std::FILE* err) {
  out_ = out;
  err_ = err;
}

void Units::checkUnitNumber(int unit) const {
  if (unit == kDefaultUnit) return;
  if (unit < kLowestUnit || unit > kHighestUnit)
    fail("unit " + std::to_string(unit) + " cannot be used: units are numbered " +
             std::to_string(kLowestUnit) + " to " + std::to_string(kHighestUnit),
         kExitParameter);
}

Units::Entry* Units::find(int unit) const {
  for (const auto& e : entries_)
    if (e && e->unit == unit) return e.get();
  return nullptr;
}

bool Units::isOpen(int unit) const {
  const Entry* e = find(unit);
  return e && !e->console;
}

std::string Units::fileName(int unit) const {
  const Entry* e = find(unit);
  return e ? e->shown : std::string();
}

bool Units::open(int unit, const std::string& name, Status status, const std::string& shownAs) {
  checkUnitNumber(unit);
  if (unit == kDefaultUnit) fail("the console unit cannot be opened on a file", kExitParameter);
  close(unit);
  dropConsoleBinding(unit);
  const int slot = freeSlot();
  const bool scratch = status == Status::Scratch;
  std::filesystem::path path = scratch ? std::filesystem::path() : inFolder(name);
  std::FILE* f = openStream(unit, path, name, status);
  if (!f) return false;
  auto e = std::make_unique<Entry>();
  e->unit = unit;
  e->path = std::move(path);
  e->name = scratch ? std::string() : name;
  e->shown = shownAs.empty() ? e->name : shownAs;
  e->f = f;
  e->print = unit == kPrintUnit;
  e->truncated = status == Status::Unknown || status == Status::Scratch;  // a new, empty file
  e->readOnly = status == Status::Old;
  entries_[slot] = std::move(e);
  return true;
}

// A console unit used before (unit 0 holds the banner) writes to the file
// from now on: its console binding goes.
void Units::dropConsoleBinding(int unit) {
  for (auto& e : entries_)
    if (e && e->unit == unit && e->console) {
      e->completePrintRecord();
      std::fflush(e->f);
      e.reset();
    }
}

int Units::freeSlot() const {
  for (int i = 0; i < kMaxOpen; ++i)
    if (!entries_[i]) return i;
  fail("more than " + std::to_string(kMaxOpen) + " units open at once", kExitParameter);
}

void Units::close(int unit, bool deleteFile) {
  for (auto& e : entries_) {
    if (!e || e->unit != unit) continue;
    Entry& en = *e;
    if (en.console) return;
    en.completePrintRecord();
    const bool named = !en.name.empty();
    const std::filesystem::path path = en.path;
    bool ok = en.closeFile();
    std::string what = en.describe();
    e.reset();
    if (!ok) fail("cannot complete " + what + ": " + std::strerror(errno), kExitIo);
    if (deleteFile && named) std::remove(path.c_str());
    return;
  }
}

void Units::rewind(int unit) {
  Entry* e = find(unit);
  if (!e || e->console) return;
  e->completePrintRecord();
  if (std::fflush(e->f) != 0) e->writeFailed();
  std::rewind(e->f);
  e->writing = false;
  e->truncated = false;
  e->record = 0;
}

Units::Entry& Units::entryFor(int unit, bool forWriting) {
  if (Entry* e = find(unit)) return *e;
  checkUnitNumber(unit);
  if (forWriting && (unit == 0 || unit == kDefaultUnit || unit == kPrintUnit))
    return consoleEntry(unit);
  // A unit that no open names: bound on first use to fort.<unit> in the
  // run's folder, kept if it exists.
  std::string name = "fort." + std::to_string(unit);
  Status st = Status::Unknown;
  if (std::FILE* probe = std::fopen(inFolder(name).c_str(), "rb")) {
    std::fclose(probe);
    st = Status::Existing;
  }
  if (!open(unit, name, st)) fail("cannot open " + name, kExitIo);
  return *find(unit);
}

// A console unit: created on first use, never counted as open. Unit 0 is
// the error stream, the others standard output.
Units::Entry& Units::consoleEntry(int unit) {
  auto& slot = entries_[freeSlot()];
  slot = std::make_unique<Entry>();
  slot->unit = unit;
  slot->f = unit == 0 ? err_ : out_;
  slot->console = true;
  slot->print = unit == kPrintUnit;
  return *slot;
}

void Units::write(int unit, const Layout& layout, std::initializer_list<Value> values) {
  write(unit, layout, std::span<const Value>(values.begin(), values.size()));
}

void Units::write(int unit, const Layout& layout, std::span<const Value> values) {
  Entry& e = entryFor(unit, true);
  layout.write(e, values);
}

void Units::read(int unit, const Layout& layout, std::initializer_list<Target> targets,
                 MissingFields missing) {
  read(unit, layout, std::span<const Target>(targets.begin(), targets.size()), missing);
}

void Units::read(int unit, const Layout& layout, std::span<const Target> targets,
                 MissingFields missing) {
  Entry& e = entryFor(unit, false);
  layout.read(e, targets, missing);
}

Units::ReadStatus Units::tryRead(int unit, const Layout& layout,
                                 std::initializer_list<Target> targets) {
  Entry* e = find(unit);
  if (!e) return ReadStatus::Error;
  e->hitEnd = false;
  try {
    layout.read(*e, std::span<const Target>(targets.begin(), targets.size()));
  } catch (const RunError&) {
    return e->hitEnd ? ReadStatus::End : ReadStatus::Error;
  }
  return ReadStatus::Ok;
}

void Units::stop(const std::string& message, int status) { stopRun(message, status); }

void Units::stopSilently(int status) { stopRun(std::string(), status); }

void Units::completeFiles() {
  for (auto& e : entries_) {
    if (!e || e->console) continue;
    e->completePrintRecord();
    if (std::fflush(e->f) != 0 || std::ferror(e->f))
      fail("cannot complete " + e->describe() + ": " + std::strerror(errno), kExitIo);
  }
}

void Units::completePrintRecords() {
  for (auto& e : entries_)
    if (e) e->completePrintRecord();
}

void Units::finish() {
  std::string firstFailure;
  for (auto& e : entries_) {
    if (!e) continue;
    bool ok = true;
    try {
      e->completePrintRecord();
    } catch (const RunError& err) {
      ok = false;
      if (firstFailure.empty()) firstFailure = err.what();
    }
    std::string what = e->describe();
    if (!e->closeFile() && ok && firstFailure.empty())
      firstFailure = "cannot complete " + what + ": " + std::strerror(errno);
    e.reset();
  }
  if (!firstFailure.empty()) fail(firstFailure, kExitIo);
}

void Units::finishAfterFailure() noexcept {
  for (auto& e : entries_) {
    if (!e) continue;
    if (e->print && e->recordOpen) std::fwrite("\r\n", 1, 2, e->f);
    if (e->console)
      std::fflush(e->f);
    else
      std::fclose(e->f);
    e.reset();
  }
}

}  // namespace draveko

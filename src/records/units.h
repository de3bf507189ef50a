// The unit table: numbered connections to files and to the console.
//
// Units 0 (error stream) and the default unit kDefaultUnit (standard output)
// are console units until a file is opened on them. Unit 6 is a print unit:
// the first character of each record is carriage control. Every other unit
// writes its records followed by CR LF. Up to 20 units are open at once.
//
// A unit table belongs to one run and works in that run's folder: every
// file name it is given is taken relative to the folder (the process's
// working directory is never consulted nor changed), and its messages name
// the file as it was given. Two tables may work in two threads at once.
#pragma once
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "records/layout.h"

namespace draveko {

class Units {
 public:
  // Old: an existing input file, read only. Existing: an existing file
  // for reading and writing. Unknown: created empty. Scratch: nameless.
  enum class Status { Old, Existing, Unknown, Scratch };
  enum class ReadStatus { Ok, End, Error };
  static constexpr int kDefaultUnit = -1;  // the console's standard output ("*")
  static constexpr int kPrintUnit = 6;
  static constexpr int kMaxOpen = 20;
  static constexpr int kLowestUnit = 0;
  static constexpr int kHighestUnit = 99;

  // Files are opened in `folder` (names relative to it; an absolute name
  // stays as it is). Without a folder, names are taken as they are.
  Units();
  explicit Units(std::filesystem::path folder);
  ~Units();
  Units(const Units&) = delete;
  Units& operator=(const Units&) = delete;

  // Console streams (tests redirect them). Not owned.
  void setConsole(std::FILE* out, std::FILE* err);

  // The folder the run's files are in.
  const std::filesystem::path& folder() const { return folder_; }
  // Where a file of the run lies: `name` taken in the run's folder.
  std::filesystem::path inFolder(const std::string& name) const { return folder_ / name; }

  // Opens unit on the file. Old: the file must exist (returns false
  // otherwise). Unknown: created empty, replacing an existing file.
  // Scratch: a nameless temporary file. A unit already open is closed first.
  // `shownAs`, when given, is the name messages use for the file (a result
  // written under a temporary name until the run ends well).
  bool open(int unit, const std::string& name, Status status, const std::string& shownAs = {});
  // Closes the unit, deleting its file when asked. Closing a unit that is
  // not open does nothing.
  void close(int unit, bool deleteFile = false);
  void rewind(int unit);
  bool isOpen(int unit) const;
  std::string fileName(int unit) const;

  void write(int unit, const Layout& layout, std::initializer_list<Value> values);
  void write(int unit, const Layout& layout, std::span<const Value> values);
  // A failure (past the end, unreadable number) ends the run with a message.
  // Pattern data is read with MissingFields::Refused: a field beyond the
  // end of its record, while values are still wanted, ends the run naming
  // the file, the record and the column.
  void read(int unit, const Layout& layout, std::initializer_list<Target> targets,
            MissingFields missing = MissingFields::ReadAsBlank);
  void read(int unit, const Layout& layout, std::span<const Target> targets,
            MissingFields missing = MissingFields::ReadAsBlank);
  // The same read with end and failure branches: returns End or Error
  // instead of ending the run.
  ReadStatus tryRead(int unit, const Layout& layout, std::initializer_list<Target> targets);

  // An error stop with a message and the given exit status.
  [[noreturn]] void stop(const std::string& message, int status);
  // stop without a message.
  [[noreturn]] void stopSilently(int status);

  // Completes the open record of the print unit (before a stop message).
  void completePrintRecords();
  // Completes every file and writes out what is buffered, keeping them
  // open; throws RunError naming the file that cannot be completed (a full
  // disk).
  void completeFiles();
  // End of the run: completes the open record of the print unit and closes
  // every unit, keeping its file (scratch files disappear). Throws RunError
  // when a file cannot be completed.
  void finish();
  // The same for a run that already failed: never throws.
  void finishAfterFailure() noexcept;

  struct Entry;

 private:
  Entry* find(int unit) const;
  Entry& entryFor(int unit, bool forWriting);
  Entry& consoleEntry(int unit);
  void dropConsoleBinding(int unit);
  int freeSlot() const;  // the first free entry; more than kMaxOpen ends the run
  void checkUnitNumber(int unit) const;

  std::filesystem::path folder_;
  std::unique_ptr<Entry> entries_[kMaxOpen];
  std::FILE* out_;
  std::FILE* err_;
};

}  // namespace draveko

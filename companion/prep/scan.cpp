/*
 * Reads a scan through xylib into a Scan. The file is checked, the data set loaded with its format
 * named or guessed, and one block with at least two columns chosen. Its first two columns are
 * copied as two-theta and counts, and the metadata is merged. Failures end in toolFail with a
 * message naming the file, so loadScan returns only complete scans. formatList prints xylib's
 * format table.
 */
#include "prep/scan.h"

#include <xylib/xylib.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "common/tool.h"

namespace draveko::tool {

namespace {

// A scan file that exists, and a format xylib knows when one is named.
void requireScanFile(const std::string& path, const std::string& format) {
  // The error_code overloads keep filesystem errors from throwing; a path that cannot be examined
  // counts as no such file.
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) toolFail(path + " is a folder, not a scan file");
  if (!std::filesystem::is_regular_file(path, ec)) toolFail("no such file: " + path);
  if (!format.empty() && xylib_get_format_by_name(format.c_str()) == nullptr)
    toolFail("unknown format '" + format + "' (dravtool prep --formats lists them)", kToolUsage);
}

// The steps of xylib's load_file, with the data set owned here from the
// start: a reader that throws halfway leaves nothing behind.
std::unique_ptr<xylib::DataSet> loadDataSet(const std::string& path, const std::string& format) {
  // The pointer is declared outside the try, so the data set is owned before load_data runs and is
  // freed if the reader throws.
  std::unique_ptr<xylib::DataSet> ds;
  try {
    std::ifstream in(path, std::ios::binary);
    if (!in) toolFail("cannot open " + path);
    const xylib::FormatInfo* fi =
        format.empty() ? xylib::guess_filetype(path, in, nullptr)
                       : static_cast<const xylib::FormatInfo*>(xylib_get_format_by_name(format.c_str()));
    if (fi == nullptr) toolFail("cannot tell the format of " + path + " (give --format)");
    // guess_filetype reads from the stream, so its state is cleared and it is rewound before the
    // reader starts at byte 0.
    in.clear();
    in.seekg(0);
    ds.reset(fi->ctor());
    ds->load_data(in, path.c_str());
  } catch (const ToolError&) {
    // A ToolError from toolFail above passes through unchanged, so only xylib's own exceptions are
    // reworded.
    throw;
  } catch (const std::exception& e) {
    // FormatError and RunTimeError alike: the file is not what it claims.
    toolFail("cannot read " + path + ": " + e.what());
  }
  return ds;
}

// The block asked for, with its two columns and a fixed number of points.
const xylib::Block& twoColumnBlock(const xylib::DataSet& ds, const std::string& path, int block) {
  const int blocks = ds.get_block_count();
  // `block` is zero-based here; the messages give it one-based.
  if (block < 0 || block >= blocks)
    toolFail(path + " holds " + std::to_string(blocks) + " block(s); block " +
             std::to_string(block + 1) + " does not exist");
  const xylib::Block* b = ds.get_block(block);
  if (b->get_column_count() < 2)
    toolFail(path + ": block " + std::to_string(block + 1) + " has " +
             std::to_string(b->get_column_count()) +
             " column(s); two (two-theta and counts) are needed");
  // A negative count marks a block without a fixed length, and n is used as a size below.
  if (b->get_point_count() < 0) toolFail(path + ": the block has no fixed number of points");
  return *b;
}

void addMetadata(const xylib::MetaData& meta, std::map<std::string, std::string>& into) {
  for (size_t k = 0; k < meta.size(); ++k) {
    const std::string& key = meta.get_key(k);
    into[key] = meta.get(key);
  }
}

}  // namespace

Scan loadScan(const std::string& path, const std::string& format, int block) {
  requireScanFile(path, format);
  const std::unique_ptr<xylib::DataSet> ds = loadDataSet(path, format);
  Scan scan;
  scan.formatName = ds->fi != nullptr ? ds->fi->name : "";
  scan.formatDescription = ds->fi != nullptr ? ds->fi->desc : "";
  scan.blockCount = ds->get_block_count();
  const xylib::Block& b = twoColumnBlock(*ds, path, block);
  const int n = b.get_point_count();
  // xylib numbers data columns from 1, so these are the block's first two.
  const xylib::Column& x = b.get_column(1);
  const xylib::Column& y = b.get_column(2);
  scan.fileStep = x.get_step();
  scan.twoTheta.reserve(static_cast<size_t>(n));
  scan.counts.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    scan.twoTheta.push_back(x.get_value(i));
    scan.counts.push_back(y.get_value(i));
  }
  // The block's metadata over the data set's.
  addMetadata(ds->meta, scan.meta);
  // Added second, the block's keys overwrite the data set's equal keys.
  addMetadata(b.meta, scan.meta);
  return scan;
}

std::string formatList() {
  std::string out;
  for (int i = 0;; ++i) {
    const xylibFormat* f = xylib_get_format(i);
    // A null format ends the list.
    if (f == nullptr) break;
    std::string line = std::string("  ") + f->name;
    // The line is padded to 16 characters so descriptions line up; a longer name is cut.
    line.resize(16, ' ');
    line += f->desc;
    if (f->exts != nullptr && *f->exts != '\0') line += std::string(" (") + f->exts + ")";
    out += line + "\n";
  }
  return out;
}

}  // namespace draveko::tool

// dravtool: the companion of the peak finding program. It prepares job
// folders from measured scans, plots and exports finished jobs, reports on
// many of them in one page, and runs many jobs at once.
#include <exception>
#include <iostream>
#include <string>

#include "batch/batch.h"
#include "cli/cli.h"
#include "export/export.h"
#include "plot/plot.h"
#include "prep/prep.h"
#include "page/report.h"
#include "records/fail.h"
#include "common/tool.h"

// Under the leak checker of a sanitizer build: fontconfig keeps a few
// allocations of its own configuration to the end of the process, which
// this program cannot release (it reaches fontconfig only through cairo).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

int main(int argc, char** argv) {
  using namespace draveko::tool;
  CLI::App tool;
  configureToolParser(tool);
  PrepOptions prep;
  PlotOptions plot;
  ExportOptions exporting;
  BatchOptions batch;
  ReportOptions report;
  const CLI::App* prepCmd = addPrepCommand(tool, prep);
  const CLI::App* plotCmd = addPlotCommand(tool, plot);
  const CLI::App* exportCmd = addExportCommand(tool, exporting);
  const CLI::App* reportCmd = addReportCommand(tool, report);
  const CLI::App* batchCmd = addBatchCommand(tool, batch);
  if (const std::optional<int> status = parseCommandLine(tool, argc, argv, std::cout, std::cerr))
    return *status;
  const std::string command = chosenCommand(tool);
  try {
    if (prepCmd->parsed()) return prepCommand(prep, std::cout);
    if (plotCmd->parsed()) return plotCommand(plot, std::cout, std::cerr);
    if (exportCmd->parsed()) return exportCommand(exporting, std::cout, std::cerr);
    if (reportCmd->parsed()) return reportCommand(report, std::cout, std::cerr);
    if (batchCmd->parsed()) return batchCommand(batch, std::cout);
    return kToolUsage;
  } catch (const ToolError& e) {
    std::cout.flush();
    std::cerr << "dravtool " << command << ": " << e.what() << "\n";
    return e.status();
  } catch (const draveko::RunError& e) {
    std::cout.flush();
    std::cerr << "dravtool " << command << ": " << e.what() << "\n";
    return kToolBadInput;
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << "dravtool " << command << ": " << e.what() << "\n";
    return kToolBadInput;
  }
}

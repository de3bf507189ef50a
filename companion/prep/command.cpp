// The prep command: the options checked, one job prepared (or a series),
// and what was found and written reported on the console.
#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "common/programs.h"
#include "common/tool.h"
#include "prep/film_job.h"
#include "prep/prep.h"
#include "prep/scan.h"
#include "prep/scan_job.h"

namespace draveko::tool {

PrepResult runPrep(const PrepOptions& o) { return o.film ? prepFilm(o) : prepScan(o); }

namespace {

// The data, the radiation, the line width and the noise, on a few lines.
void printFindings(const PrepOptions& o, const PrepResult& r, std::ostream& out) {
  const Params& P = r.P;
  if (r.film)
    out << "prep: " << o.input << ": a film of " << r.steps << " points behind its dark part, "
        << withDecimals(r.start, 3) << " to " << withDecimals(r.finish, 3) << " degrees\n";
  else
    out << "prep: " << o.input << ": " << r.steps << " steps from " << withDecimals(r.start, 4)
        << " to " << withDecimals(r.finish, 4) << " degrees by " << withDecimals(r.step, 5) << "\n";
  if (!r.film) {
    out << "  radiation   " << r.radiation.source << ": K-alpha1 "
        << withDecimals(r.radiation.alpha1, 6);
    if (r.radiation.alpha2 > 0.0) out << ", K-alpha2 " << withDecimals(r.radiation.alpha2, 6);
    out << "; DLOL " << withDecimals(P.DLOL, 5) << ", IALFA2 " << P.IALFA2 << "\n";
  }
  out << "  line width  HWBST " << withDecimals(P.HWBST, 1) << " steps, IBROAD " << P.IBROAD
      << ", SKEW " << withDecimals(P.SKEW, 1) << "\n";
  out << "  noise       " << withDecimals(r.noiseMeasure, 3) << " (on the program's scale); HWMIN "
      << withDecimals(P.HWMIN, 1) << ", STDMIN " << withDecimals(P.STDMIN, 2) << ", FACSTD "
      << withDecimals(P.FACSTD, 2) << ", TRUNC " << withDecimals(P.TRUNC, 1) << "\n";
  // The peak search's report stays as it always was.
  if (r.mode == AnalysisMode::ProfileDecomposition)
    out << "  analysis    the profile decomposition (DECOMP MODE 2, SIGNIF "
        << withDecimals(P.SIGNIF, 1) << ", PASSES " << P.PASSES
        << "); --mode peak-search for the peak search\n";
}

// What was found and written: the findings, (with --explain) every value
// and its reason, the notes, the files and how to run the program there.
void printReport(const PrepOptions& o, const PrepResult& r, std::ostream& out) {
  printFindings(o, r, out);
  if (o.explain) {
    out << "  every value written, with what it came from:\n";
    for (const Explained& e : r.explained) {
      std::string name = e.name, value = e.value;
      name.resize(std::max<size_t>(name.size(), 7), ' ');
      if (value.size() < 10) value.insert(0, 10 - value.size(), ' ');
      out << "    " << name << value << "  " << e.why << "\n";
    }
  }
  if (o.shared) out << "  shared      every derived value: " << o.sharedSource << "\n";
  for (const std::string& n : r.notes) out << "  note: " << n << "\n";
  const std::filesystem::path dir(o.out);
  out << "wrote " << (dir / "draveko.mem").string() << ", " << (dir / (r.job + ".fix")).string()
      << ", " << (dir / (r.job + ".npi")).string() << "\n";
  out << "next: cd " << shellWord(o.out) << " && " << shellWord(programCommand()) << "\n";
}

}  // namespace

int prepCommand(PrepOptions o, std::ostream& out) {
  if (o.listFormats) {
    out << "Formats read by prep (--format NAME):\n" << formatList();
    return kToolOk;
  }
  completePrepOptions(o);
  if (o.series) {
    const std::vector<PrepResult> results = runSeries(o);
    for (size_t k = 0; k < results.size(); ++k) {
      PrepOptions one = o;
      one.input = o.inputs[k];
      one.out = results[k].folder;
      printReport(one, results[k], out);
    }
    return kToolOk;
  }
  chooseSharedParameters(o);
  printReport(o, runPrep(o), out);
  return kToolOk;
}

}  // namespace draveko::tool

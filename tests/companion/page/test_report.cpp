// dravtool report: one static page over finished, failed and unrun jobs,
// opened in headless Chromium (when installed): the table sorted by its
// script, the plots loaded, a picture that is not blank.
#include <gtest/gtest.h>

#include <cairo.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <regex>

#include "companion/companion_support.h"
#include "jobs/job_folder.h"
#include "page/report.h"
#include "common/tool.h"

// (The leak checker's suppression of fontconfig, reached through cairo,
// stands in test_plot.cpp, for the whole test program.)

namespace draveko {
namespace {

using testing::ScratchDir;

// Spoils record `n` (1-based) of a file: its first field holds no number.
void spoilRecord(const std::filesystem::path& file, size_t n) {
  std::vector<std::string> records = testing::splitRecords(testing::slurp(file));
  ASSERT_GT(records.size(), n);
  records[n - 1].replace(0, 8, "  abcdef");
  std::string bytes;
  for (const std::string& r : records) bytes += r + "\r\n";
  std::ofstream(file, std::ios::binary) << bytes;
}

// Four jobs under <dir>/jobs: two finished (a diffractometer scan and a
// film), one whose run failed on a damaged pattern file, one prepared and
// never run.
class ReportedJobs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new ScratchDir();
    const std::filesystem::path jobs = dir_->dir() / "jobs";
    std::filesystem::create_directories(jobs);
    ready_ = testing::finishedJob(jobs / "diffr", "diffractometer", "DIFFR") == 0 &&
             testing::finishedJob(jobs / "film job", "film", "FILM") == 0 &&
             testing::generateJob(jobs, "--kind diffractometer --job BROKEN --out broken").status == 0 &&
             testing::generateJob(jobs, "--kind diffractometer --job IDLE --out idle").status == 0;
    if (!ready_) return;
    spoilRecord(jobs / "broken" / "BROKEN.npi", 100);
    ready_ = testing::runProgram(jobs / "broken").status == 2;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(ready_); }
  static ScratchDir* dir_;
  static bool ready_;
};
ScratchDir* ReportedJobs::dir_ = nullptr;
bool ReportedJobs::ready_ = false;

// The rows of a page (or of Chromium's DOM after its scripts ran) in
// order: each row's data-job.
std::vector<std::string> rowJobs(const std::string& page) {
  std::vector<std::string> jobs;
  static const std::regex kRow("<tr data-job=\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(page.begin(), page.end(), kRow); it != std::sregex_iterator(); ++it)
    jobs.push_back((*it)[1]);
  return jobs;
}

TEST_F(ReportedJobs, PageListsEveryJobWithItsStatusAndWorkingLinks) {
  const testing::ToolRun r = testing::dravtool(dir_->dir(), "report jobs --out page/report.html");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string page = testing::slurp(dir_->dir() / "page" / "report.html");
  // In the order found (folder names); the script sorts when it runs.
  EXPECT_EQ(rowJobs(page), (std::vector<std::string>{"BROKEN", "DIFFR", "FILM", "IDLE"}));
  // The failure note of the broken run, the advice for the idle one.
  EXPECT_NE(page.find("record 100 of file BROKEN.npi"), std::string::npos);
  EXPECT_NE(page.find("run draveko first"), std::string::npos);
  EXPECT_NE(page.find(">Cu K-alpha1+2<"), std::string::npos);
  EXPECT_NE(page.find(">film<"), std::string::npos);
  // The finished jobs got their overview plots.
  EXPECT_TRUE(std::filesystem::exists(dir_->dir() / "jobs" / "diffr" / "DIFFR.png"));
  EXPECT_TRUE(std::filesystem::exists(dir_->dir() / "jobs" / "film job" / "FILM.png"));
  // No server, no network: every link is relative and leads to a file.
  static const std::regex kLink("(href|src)=\"([^\"]*)\"");
  size_t links = 0;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), kLink); it != std::sregex_iterator(); ++it) {
    std::string target = (*it)[2];
    EXPECT_EQ(target.find(':'), std::string::npos) << target;
    EXPECT_NE(target.front(), '/') << target;
    for (size_t p = target.find("%20"); p != std::string::npos; p = target.find("%20")) target.replace(p, 3, " ");
    EXPECT_TRUE(std::filesystem::exists(dir_->dir() / "page" / target)) << target;
    ++links;
  }
  EXPECT_GE(links, 12u);
  EXPECT_EQ(page.find("<link"), std::string::npos);
  EXPECT_EQ(page.find("<script src"), std::string::npos);

  // An argument that is no job: named, the page still made of the others.
  const testing::ToolRun bad = testing::dravtool(dir_->dir(), "report jobs nosuch --out other.html --no-plots");
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("no such job folder: nosuch"), std::string::npos) << bad.err;
  EXPECT_EQ(rowJobs(testing::slurp(dir_->dir() / "other.html")).size(), 4u);
}

// Headless Chromium, when installed; empty otherwise.
std::string chromium() {
  if (const char* given = std::getenv("DRAVEKO_CHROMIUM")) return given;
  return ::access("/usr/bin/chromium", X_OK) == 0 ? "/usr/bin/chromium" : "";
}

// Chromium run on the page with a fresh profile: its DOM after the scripts
// ran (`what` "--dump-dom") or a screenshot (`what` "--screenshot=FILE").
testing::ToolRun openInChromium(const ScratchDir& d, const std::string& url, const std::string& what) {
  static int profiles = 0;
  const std::string profile = d.path("chromium-profile-" + std::to_string(++profiles));
  return testing::runIn(d.dir(), "timeout 120 " + testing::quoted(chromium()) +
                                     " --headless --no-sandbox --disable-gpu --disable-quic"
                                     " --no-first-run --disable-background-networking"
                                     " --disable-component-update --disable-sync"
                                     " --user-data-dir=" + testing::quoted(profile) +
                                     " --window-size=1600,1000 --virtual-time-budget=10000 " + what +
                                     " " + testing::quoted(url));
}

// The row of a job in a page: from its <tr> to its </tr>.
std::string rowOf(const std::string& page, const std::string& job) {
  const size_t b = page.find("<tr data-job=\"" + job + "\"");
  if (b == std::string::npos) return "";
  return page.substr(b, page.find("</tr>", b) - b);
}

// A job of the profile decomposition says so under its status, whether it
// ran (its listing says so) or is only prepared (its parameters ask for
// it); a job of the peak search's row says nothing of a mode.
TEST(Report, TheProfileDecompositionIsNamedUnderTheStatus) {
  ScratchDir d;
  const std::filesystem::path jobs = d.dir() / "jobs";
  std::filesystem::create_directories(jobs);
  ASSERT_EQ(testing::finishedProfileJob(jobs / "profile", "diffractometer", "PROF"), 0);
  ASSERT_EQ(testing::finishedJob(jobs / "search", "diffractometer", "SEARCH"), 0);
  ASSERT_EQ(testing::generateJob(jobs, "--kind film --job WAIT --out waiting").status, 0);
  testing::askForProfileDecomposition(jobs / "waiting" / "WAIT.fix");
  const testing::ToolRun r = testing::dravtool(d.dir(), "report jobs --no-plots --out page.html");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string page = testing::slurp(d.dir() / "page.html");
  const std::string named = "<div class=\"note\" data-mode=\"2\">profile decomposition</div>";
  EXPECT_NE(rowOf(page, "PROF").find(named), std::string::npos) << rowOf(page, "PROF");
  EXPECT_NE(rowOf(page, "WAIT").find(named), std::string::npos) << rowOf(page, "WAIT");
  ASSERT_FALSE(rowOf(page, "SEARCH").empty());
  EXPECT_EQ(rowOf(page, "SEARCH").find("profile decomposition"), std::string::npos);
}

TEST_F(ReportedJobs, ChromiumShowsTheTableSortedAndThePlots) {
  if (chromium().empty())
    GTEST_SKIP() << "chromium is not installed (Debian package chromium): the report page is not "
                    "opened in a browser";
  ASSERT_EQ(testing::dravtool(dir_->dir(), "report jobs --out page/report.html").status, 0);
  const std::string url = "file://" + (dir_->dir() / "page" / "report.html").string();
  const testing::ToolRun dom = openInChromium(*dir_, url, "--dump-dom");
  ASSERT_EQ(dom.status, 0) << dom.err;
  // Worst first: the failed run, the one never run, then the finished ones
  // with the larger chi-square first (the film's saturated tops).
  EXPECT_NE(dom.out.find("data-sorted-by=\"worst first\""), std::string::npos);
  EXPECT_EQ(rowJobs(dom.out), (std::vector<std::string>{"BROKEN", "IDLE", "FILM", "DIFFR"})) << dom.out;
  // Both plots loaded, at their full width.
  static const std::regex kImage("<img [^>]*data-loaded=\"(yes|no)\" data-natural-width=\"([0-9]+)\"");
  size_t images = 0;
  for (auto it = std::sregex_iterator(dom.out.begin(), dom.out.end(), kImage); it != std::sregex_iterator(); ++it) {
    EXPECT_EQ((*it)[1], "yes");
    EXPECT_EQ((*it)[2], "1600");
    ++images;
  }
  EXPECT_EQ(images, 2u) << dom.out;
  EXPECT_NE(dom.out.find("2 of 2 plots shown"), std::string::npos);

  // Sorted by a column the address names: fewest reflections first, the
  // jobs without a list last.
  const testing::ToolRun byCount = openInChromium(*dir_, url + "#sort=reflections", "--dump-dom");
  ASSERT_EQ(byCount.status, 0) << byCount.err;
  const std::vector<std::string> order = rowJobs(byCount.out);
  ASSERT_EQ(order.size(), 4u);
  const int diffr = tool::readShortList(dir_->dir() / "jobs" / "diffr" / "DIFFR.npr").count;
  const int film = tool::readShortList(dir_->dir() / "jobs" / "film job" / "FILM.npr").count;
  ASSERT_NE(diffr, film);
  EXPECT_EQ(order[0], diffr < film ? "DIFFR" : "FILM");
  EXPECT_EQ(order[1], diffr < film ? "FILM" : "DIFFR");

  // The picture: not blank, and the plots' red profiles show in it.
  const std::string shot = dir_->path("report.png");
  ASSERT_EQ(openInChromium(*dir_, url, "--screenshot=" + testing::quoted(shot)).status, 0);
  cairo_surface_t* img = cairo_image_surface_create_from_png(shot.c_str());
  ASSERT_EQ(cairo_surface_status(img), CAIRO_STATUS_SUCCESS);
  const int w = cairo_image_surface_get_width(img), h = cairo_image_surface_get_height(img);
  const int stride = cairo_image_surface_get_stride(img);
  const unsigned char* data = cairo_image_surface_get_data(img);
  size_t inked = 0, red = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t p = 0;
      std::memcpy(&p, data + y * stride + 4 * x, 4);
      const int r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
      if (r < 200 || g < 200 || b < 200) ++inked;
      if (r > 150 && g < 100 && b < 100) ++red;
    }
  cairo_surface_destroy(img);
  EXPECT_GT(inked, static_cast<size_t>(w) * static_cast<size_t>(h) / 100);
  EXPECT_GT(red, 50u) << "the plots' calculated profiles";
}

}  // namespace
}  // namespace draveko

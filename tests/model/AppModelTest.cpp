// SPDX-License-Identifier: MIT
// AppModel's state outside a scan: construction, the notification rules,
// deleting runs and choosing the folder.
#include "model/AppModel.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "history/RunJson.h"
#include "model/ModelFixture.h"
#include "support/DpkgDatabase.h"
#include "support/ForkedChild.h"

namespace vellum {
namespace {

using namespace std::chrono_literals;
using testing::onFixedDay;

// Checks an idle model's state: what it loads from the run folder when built, when its setters
// notify, how deleting a run moves the selection, and when the package lookup is read. Runs are
// written with storeRun before the AppModel is constructed, because construction is what loads
// them. Signal spies are attached after that setup, so their counts cover just the steps under
// test. Where a running scan is needed, beginHeld returns a port through which the test itself
// plays the walk; reports sent through it are applied by the event loop, so the test must wait for
// them.
class AppModelTest : public testing::ModelFixture {};

// Keeps the order of the runs, so one comparison of the result checks both which runs are listed
// and how they are sorted.
std::vector<Uuid> idsOf(const std::vector<vellum::Run>& runs) {
  std::vector<Uuid> ids;
  for (const vellum::Run& run : runs) ids.push_back(run.id);
  return ids;
}

TEST_F(AppModelTest, FirstLaunchStartsEmptyAtTheRootFolder) {
  AppModel model;
  EXPECT_TRUE(model.runs().empty());
  EXPECT_EQ(model.selection(), std::nullopt);
  EXPECT_EQ(model.selected(), nullptr);
  EXPECT_EQ(model.scanning(), std::nullopt);
  EXPECT_EQ(model.root(), "/");
  EXPECT_EQ(model.directory(), "");
  EXPECT_EQ(model.saveError(), std::nullopt);
  EXPECT_EQ(model.targets().size(), 4u);
  // The path is already settled although the folder is not there yet, so a value from directory()
  // does not mean the folder exists.
  EXPECT_EQ(model.history().directory(), runFolder());
  EXPECT_FALSE(std::filesystem::exists(runFolder())) << "building the model creates nothing";
}

TEST_F(AppModelTest, LoadsRunsNewestFirstAndSelectsTheNewest) {
  // Stored at offsets 0h, 2h, 1h, so that neither the order of saving nor its reverse gives the
  // expected 2h, 1h, 0h.
  const vellum::Run nine = storeRun(onFixedDay(0h));
  const vellum::Run eleven = storeRun(onFixedDay(2h));
  const vellum::Run ten = storeRun(onFixedDay(1h));

  AppModel model;
  EXPECT_EQ(idsOf(model.runs()), (std::vector<Uuid>{eleven.id, ten.id, nine.id}));
  EXPECT_EQ(model.selection(), eleven.id);
  ASSERT_NE(model.selected(), nullptr);
  EXPECT_EQ(model.selected()->id, eleven.id);
  // indexOf gives the row in the newest-first list, here 2 for the oldest of three, and -1 for an
  // id no run has.
  EXPECT_EQ(model.indexOf(nine.id), 2);
  EXPECT_EQ(model.indexOf(Uuid::random()), -1);
}

// The store's own tests cover a large folder of good and broken files; the
// model only has to take what the store loads, newest first.
TEST_F(AppModelTest, StartUpLoadsTheGoodRunFilesAndSkipsTheBroken) {
  // Three kinds of bad entry: JSON cut off after a key, a file with no content, and a folder whose
  // name ends like a run file's. None of them may keep the two good runs from loading.
  data_.file("Vellum/Runs/broken.json", "{\"duration\":");
  data_.file("Vellum/Runs/empty.json", "");
  data_.dir("Vellum/Runs/folder.json");
  const vellum::Run older = storeRun(onFixedDay(0h));
  const vellum::Run newer = storeRun(onFixedDay(1h));

  AppModel model;
  EXPECT_EQ(idsOf(model.runs()), (std::vector<Uuid>{newer.id, older.id}));
  EXPECT_EQ(model.selection(), newer.id);
}

// A run file made by another user (sudo vellum-scan --save-to into this
// folder) is not listed, but named, so the app can say so instead of
// leaving it out without a word.
TEST_F(AppModelTest, StartUpNamesTheRunFilesThisUserMayNotRead) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a file another user may not read";
  const vellum::Run mine = storeRun(onFixedDay(0h));
  const vellum::Run roots = storeRun(onFixedDay(1h));
  namespace fs = std::filesystem;
  const auto open = fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec;
  // Another user needs execute permission on each of these folders to pass through it and read
  // permission to list it. Without this the child could not even see the names of the run files.
  for (const fs::path& folder : {data_.root(), data_.path("Vellum"), runFolder()}) fs::permissions(folder, open);
  const fs::path readable = runFolder() / (mine.id.toString() + ".json");
  // Only this run is opened to others; the second keeps the mode it was saved with, which makes it
  // the one the child cannot read.
  fs::permissions(readable, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  // As nobody, root's 0600 file is out of reach (under root, DAC would not bind).
  const std::optional<std::string> seen = testing::textFromUnprivilegedChild([] {
    // The model has to be built inside the child, since loading must happen with the child's
    // rights. The result comes back as a single string: the number of listed runs, then each
    // unreadable file name after a bar, so one run and one refused file give "1|<id>.json".
    AppModel model;
    std::string text = std::to_string(model.runs().size());
    for (const fs::path& file : model.unreadableRunFiles()) text += "|" + file.filename().string();
    return text;
  });
  EXPECT_EQ(seen, "1|" + roots.id.toString() + ".json");
}

// A save cut off long ago left its temporary file; start-up removes it and
// nothing else.
TEST_F(AppModelTest, StartUpRemovesTemporariesOfAbandonedSaves) {
  const vellum::Run stored = storeRun(onFixedDay(0h));
  // The two temporaries have the same content and names that differ in the last character alone,
  // so age is what tells them apart.
  const std::filesystem::path leftover =
      data_.file("Vellum/Runs/." + stored.id.toString() + ".json.0123456789AB", writeRunJson(stored));
  const std::filesystem::path fresh =
      data_.file("Vellum/Runs/." + stored.id.toString() + ".json.0123456789AC", writeRunJson(stored));
  // Moves the file's own time back by the limit plus one minute, which puts it clearly past the
  // limit. The other temporary keeps the time it was just written.
  const auto longAgo = std::filesystem::last_write_time(leftover) - History::kAbandonedAfter - 1min;
  std::filesystem::last_write_time(leftover, longAgo);

  AppModel model;
  EXPECT_FALSE(std::filesystem::exists(leftover));
  EXPECT_TRUE(std::filesystem::exists(fresh));
  // The temporary that stays holds valid JSON for the same run, so a count of 1 also shows that it
  // is not listed as a second run.
  EXPECT_EQ(model.runs().size(), 1u);
}

TEST_F(AppModelTest, SelectionFollowsTheIdAndMayNameNoRun) {
  const vellum::Run older = storeRun(onFixedDay(0h));
  storeRun(onFixedDay(1h));
  AppModel model;

  model.setSelection(older.id);
  ASSERT_NE(model.selected(), nullptr);
  EXPECT_EQ(model.selected()->id, older.id);

  // selected() is null both for an id that no run has and for no selection at all, so callers must
  // test the pointer in either case.
  model.setSelection(Uuid::random());
  EXPECT_EQ(model.selected(), nullptr);
  model.setSelection(std::nullopt);
  EXPECT_EQ(model.selected(), nullptr);
}

TEST_F(AppModelTest, RootAndSelectionNotifyOnlyOnARealChange) {
  const vellum::Run older = storeRun(onFixedDay(0h));
  const vellum::Run newer = storeRun(onFixedDay(1h));
  AppModel model;
  QSignalSpy rootSpy(&model, &AppModel::rootChanged);
  QSignalSpy selectionSpy(&model, &AppModel::selectionChanged);

  struct RootCase {
    std::string root;
    int notifications;
  };
  // The steps build on each other, starting from the initial "/". Roots are compared as plain
  // text: "/srv/" after "/srv" is a change, and the empty string is accepted as a root too.
  for (const RootCase& step : std::vector<RootCase>{{"/", 0}, {"/srv", 1}, {"/srv", 0}, {"/srv/", 1}, {"", 1}}) {
    SCOPED_TRACE("root \"" + step.root + "\"");
    // Clearing the spy makes each count belong to one step instead of adding up.
    rootSpy.clear();
    model.setRoot(step.root);
    EXPECT_EQ(model.root(), step.root);
    EXPECT_EQ(rootSpy.count(), step.notifications);
  }

  struct SelectionCase {
    std::optional<Uuid> selection;
    int notifications;
  };
  // Order matters here as well: the newest run is already selected after loading, so choosing it
  // first notifies nobody, while choosing it again after no selection does.
  const std::vector<SelectionCase> selections{
      {newer.id, 0}, {older.id, 1}, {older.id, 0}, {std::nullopt, 1}, {std::nullopt, 0}, {newer.id, 1}};
  for (std::size_t step = 0; step < selections.size(); ++step) {
    SCOPED_TRACE("selection step " + std::to_string(step));
    selectionSpy.clear();
    model.setSelection(selections[step].selection);
    EXPECT_EQ(model.selection(), selections[step].selection);
    EXPECT_EQ(selectionSpy.count(), selections[step].notifications);
  }
}

TEST_F(AppModelTest, RunsNotifyOnEveryChangeButDirectoryOnlyOnANewFolder) {
  AppModel model;
  const detail::ScanPort port = beginHeld(model);
  QSignalSpy runsSpy(&model, &AppModel::runsChanged);
  QSignalSpy updatedSpy(&model, &AppModel::runUpdated);
  QSignalSpy directorySpy(&model, &AppModel::directoryChanged);

  // Stopping twice and reporting the same counts twice change nothing the
  // second time, yet each is an assignment of runs.
  model.stop();
  model.stop();
  const FileScanner::Progress progress{.files = 7, .unreadable = 1, .directory = "/a"};
  port.progress(progress);
  port.progress(progress);
  // Two stops and two progress reports make four updates. The reports are queued, so the counts
  // below are meaningful only once all four have been applied.
  ASSERT_TRUE(QTest::qWaitFor([&] { return updatedSpy.count() == 4; }));

  EXPECT_EQ(runsSpy.count(), 4);
  // The folder goes from empty to "/a" with the first report; the second report names the same
  // folder and adds no notification.
  EXPECT_EQ(directorySpy.count(), 1);
  EXPECT_EQ(model.directory(), "/a");
  EXPECT_EQ(model.runs().front().files, 7);
  EXPECT_EQ(updatedSpy.front().front().value<Uuid>(), port.run());
}

// Every deletion case starts from the same three stored runs, newest first:
// 0, 1, 2; the newest is selected unless the case selects another.
TEST_F(AppModelTest, RemoveDropsTheRunAndItsFileAndReselects) {
  struct Case {
    const char* name;
    int removed;             // row of the run to remove
    int selectedBefore;      // row selected before
    int selectedAfter;       // row (in the original order) selected after
  };
  // When the selected run goes, the newest of those left takes over: removing row 1 selects row 0,
  // not row 2. Removing a run that is not selected leaves the selection alone.
  const std::vector<Case> cases{
      {"the selected newest", 0, 0, 1},
      {"the selected middle", 1, 1, 0},
      {"another than the selected", 2, 0, 0},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // Files left by the previous case would otherwise be loaded too and shift the rows.
    std::filesystem::remove_all(runFolder());
    // Saved newest first, so that an index into this list is also the row in the freshly loaded
    // model.
    const std::vector<vellum::Run> stored{storeRun(onFixedDay(2h)), storeRun(onFixedDay(1h)), storeRun(onFixedDay(0h))};
    AppModel model;
    model.setSelection(stored[test.selectedBefore].id);
    QSignalSpy removedSpy(&model, &AppModel::runRemoved);
    QSignalSpy runsSpy(&model, &AppModel::runsChanged);

    model.remove(stored[test.removed].id);

    EXPECT_EQ(model.runs().size(), 2u);
    EXPECT_EQ(model.indexOf(stored[test.removed].id), -1);
    // Looks up the original list, because the model's rows have moved by now: in the first case
    // stored[1] sits at row 0 of the model.
    EXPECT_EQ(model.selection(), stored[test.selectedAfter].id);
    EXPECT_FALSE(std::filesystem::exists(model.history().fileFor(stored[test.removed].id)));
    EXPECT_EQ(runFileNames().size(), 2u);
    ASSERT_EQ(removedSpy.count(), 1);
    // The signal carries the row the run had before it was removed.
    EXPECT_EQ(removedSpy.front().front().toInt(), test.removed);
    EXPECT_EQ(runsSpy.count(), 1);
  }
}

TEST_F(AppModelTest, RemovingTheOnlyRunLeavesNoSelection) {
  const vellum::Run only = storeRun(onFixedDay(0h));
  AppModel model;
  model.remove(only.id);
  EXPECT_TRUE(model.runs().empty());
  EXPECT_EQ(model.selection(), std::nullopt);
  EXPECT_TRUE(runFileNames().empty());
}

TEST_F(AppModelTest, RemovingTheRunningRunDoesNothing) {
  const vellum::Run stored = storeRun(onFixedDay(0h));
  AppModel model;
  const detail::ScanPort port = beginHeld(model);
  QSignalSpy runsSpy(&model, &AppModel::runsChanged);

  // beginHeld has put its run in front and selected it. Removing that run must leave the list, the
  // selection and the scan as they were, without a notification.
  model.remove(port.run());

  EXPECT_EQ(idsOf(model.runs()), (std::vector<Uuid>{port.run(), stored.id}));
  EXPECT_EQ(model.selection(), port.run());
  EXPECT_EQ(model.scanning(), port.run());
  EXPECT_EQ(runsSpy.count(), 0);
}

TEST_F(AppModelTest, ChooseFolderTakesThePickersAnswerAsItIs) {
  AppModel model;
  QSignalSpy rootSpy(&model, &AppModel::rootChanged);
  model.chooseFolder();  // no picker installed yet
  EXPECT_EQ(model.root(), "/");

  std::vector<std::string> askedAt;
  std::optional<std::string> answer;
  // The picker captures both variables by reference, so assigning answer between calls changes its
  // next reply. An empty optional stands for a cancelled dialog.
  model.setFolderPicker([&](const std::string& startAt) {
    askedAt.push_back(startAt);
    return answer;
  });

  model.chooseFolder();  // cancelled
  EXPECT_EQ(model.root(), "/");
  answer = "/srv/shared";
  model.chooseFolder();
  EXPECT_EQ(model.root(), "/srv/shared");
  answer = "/srv/shared/";
  model.chooseFolder();
  EXPECT_EQ(model.root(), "/srv/shared/");

  // The picker is told the current root each time: "/" for the cancelled call, "/" again because
  // that call changed nothing, then "/srv/shared". The call made before it was installed leaves no
  // entry.
  EXPECT_EQ(askedAt, (std::vector<std::string>{"/", "/", "/srv/shared"}));
  EXPECT_EQ(rootSpy.count(), 2);
}

TEST_F(AppModelTest, SharedIsOneModelForTheProcess) {
  AppModel& first = AppModel::shared();
  EXPECT_EQ(&first, &AppModel::shared());
}

// The package lookup is read on a thread of its own when a view first asks
// for it, and again for each scan, so that packages installed meanwhile count.
TEST_F(AppModelTest, ReadsThePackageLookupWhenFirstAskedAndAgainForEachScan) {
  testing::DpkgDatabase dpkg;
  dpkg.list("openssl", {"/.", "/usr", "/usr/lib", "/usr/lib/ssl", "/usr/lib/ssl/cert.pem"});
  ::setenv("DPKG_ADMINDIR", dpkg.adminFolder().c_str(), 1);
  AppModel model;
  EXPECT_EQ(model.packageOwners(), nullptr) << "nothing is read before it is needed";
  EXPECT_EQ(model.packageOf(Hit{"/usr/lib/ssl/cert.pem", {}, {}}), std::nullopt);

  QSignalSpy changed(&model, &AppModel::packageOwnersChanged);
  model.loadPackageOwners();
  model.loadPackageOwners();
  // Waits for at least one change, so the test does not settle whether the second of two requests
  // in a row causes another read.
  ASSERT_TRUE(QTest::qWaitFor([&changed] { return changed.count() >= 1; }, 10000));
  ASSERT_NE(model.packageOwners(), nullptr);
  EXPECT_EQ(model.packageOf(Hit{"/usr/lib/ssl/cert.pem", {}, {}}), "openssl");
  // For an entry inside a container, the part before "!/" decides the package.
  EXPECT_EQ(model.packageOf(Hit{"/usr/lib/ssl/cert.pem!/inner.der", {}, {}}), "openssl");
  // The package lists the folder /usr/lib/ssl, but that does not make it the owner of an unlisted
  // file there.
  EXPECT_EQ(model.packageOf(Hit{"/usr/lib/ssl/other.pem", {}, {}}), std::nullopt);
  // Holding this pointer keeps the first lookup alive, so a new one cannot reuse its address and
  // the pointer comparison below is reliable.
  const std::shared_ptr<const PackageOwners> first = model.packageOwners();

  // Must be added before the scan begins, since starting the scan is what triggers the next read.
  dpkg.list("local-ca", {"/.", "/srv/ca.pem"});
  const detail::ScanPort port = beginHeld(model);
  ASSERT_TRUE(QTest::qWaitFor([&model, &first] { return model.packageOwners() != first; }, 10000));
  EXPECT_EQ(model.packageOf(Hit{"/srv/ca.pem", {}, {}}), "local-ca");
  EXPECT_EQ(model.packageOf(Hit{"/usr/lib/ssl/cert.pem", {}, {}}), "openssl");
  EXPECT_EQ(first->ownerOf("/srv/ca.pem"), std::nullopt) << "a lookup handed out never changes";
  port.finished();
  ASSERT_TRUE(waitUntilIdle(model));
}

TEST_F(AppModelTest, WithoutAPackageDatabaseNoPackageIsNamed) {
  AppModel model;  // DPKG_ADMINDIR names a folder that does not exist
  QSignalSpy changed(&model, &AppModel::packageOwnersChanged);
  model.loadPackageOwners();
  ASSERT_TRUE(QTest::qWaitFor([&changed] { return changed.count() >= 1; }, 10000));
  // With no database the lookup is still delivered, just without owners. A null pointer therefore
  // means that nothing has been read yet, not that no package was found.
  ASSERT_NE(model.packageOwners(), nullptr);
  EXPECT_EQ(model.packageOf(Hit{"/usr/bin/openssl", {}, {}}), std::nullopt);
}

}  // namespace
}  // namespace vellum

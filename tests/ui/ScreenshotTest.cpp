// Renders the main window with a finished run and the preview of one file
// to vellum-window.png next to the test binary, for anyone to look at.
#include <QDir>
#include <QImage>
#include <QTableView>

#include <gtest/gtest.h>

#include "UiFixtures.h"
#include "model/AppModel.h"
#include "ui/ContentView.h"
#include "ui/HitTableModel.h"
#include "ui/PreviewView.h"
#include "ui/RunView.h"

namespace vellum {
namespace {

TEST(Screenshot, MainWindowWithAFinishedRunAndItsPreview) {
  testing::DataHome home;
  testing::ScannedTree scanned;
  scanned.run.files = 18422;
  scanned.run.duration = 41.3;
  vellum::Run older = testing::sampleRun("/srv/www", 8);
  older.unreadable = 2;
  home.save(older);
  home.save(testing::sampleRun("/home/shared/projects", 7));
  home.save(scanned.run);

  AppModel model;
  model.setRoot(scanned.run.root);
  ContentView window(model);
  window.resize(1180, 760);
  window.show();
  RunView* view = window.runView();
  ASSERT_NE(view, nullptr);
  view->table()->selectRow(1);  // the PEM bundle
  ASSERT_NE(view->preview(), nullptr);
  ASSERT_TRUE(testing::waitFor([&] { return window.isVisible(); }));

  const QImage image = window.grab().toImage();
  ASSERT_FALSE(image.isNull());
  EXPECT_GE(image.width(), 900);
  EXPECT_GE(image.height(), 560);
  const QString file = QDir(QStringLiteral(VELLUM_UI_TEST_OUTPUT)).filePath(QStringLiteral("vellum-window.png"));
  EXPECT_TRUE(image.save(file)) << file.toStdString();
}

}  // namespace
}  // namespace vellum

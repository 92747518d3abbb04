// Renders the main window in a few prepared scenes and writes each as a
// PNG, for the README (`make screenshot` writes docs/screenshot.png) and
// for looking at the window's behaviour on a real X server
// (scripts/screenshots.sh, under Xvfb). Not a test: it asserts nothing.
//
//   ui_screenshot OUTPUT.png [SCENE]
//
// Scenes: window (a finished run and the preview of a PEM bundle), long-path
// (a 300-character folder), return-on-entry (Tab to a certificate entry,
// then Return), keyboard (Tab through the window, shortcuts in the menu),
// dark (the window in a dark palette). Built against the current sources
// only through ContentView, RunView and AppModel, so that an older checkout
// can render the same scenes for comparison.
#include <QApplication>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QStyleFactory>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <string>

#include "UiFixtures.h"
#include "model/AppModel.h"
#include "ui/CertificateBar.h"
#include "ui/CertificateButton.h"
#include "ui/ContentView.h"
#include "ui/RunView.h"

namespace {

using namespace vellum;

QPalette darkPalette() {
  QPalette palette;
  palette.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
  palette.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
  palette.setColor(QPalette::Base, QColor(0x2a, 0x2a, 0x2a));
  palette.setColor(QPalette::AlternateBase, QColor(0x42, 0x42, 0x42));
  palette.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
  palette.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
  palette.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
  palette.setColor(QPalette::PlaceholderText, QColor(0x7a, 0x7a, 0x7a));
  palette.setColor(QPalette::Highlight, QColor(0x35, 0x84, 0xe4));
  palette.setColor(QPalette::HighlightedText, Qt::white);
  palette.setColor(QPalette::Mid, QColor(0x20, 0x20, 0x20));
  return palette;
}

// The window with `popup` painted over it where it shows on screen.
QImage composed(QWidget& window, QWidget* popup) {
  QImage image = window.grab().toImage();
  if (popup != nullptr && popup->isVisible()) {
    QPainter painter(&image);
    painter.drawPixmap(window.mapFromGlobal(popup->mapToGlobal(QPoint(0, 0))), popup->grab());
  }
  return image;
}

int render(const QString& output, const std::string& scene) {
  testing::DataHome home;
  testing::ScannedTree scanned;
  scanned.run.files = 18422;
  scanned.run.duration = 41.3;
  vellum::Run older = testing::sampleRun("/srv/www", 8);
  older.unreadable = 2;
  home.save(older);
  home.save(testing::sampleRun("/home/shared/projects", 7));
  home.save(scanned.run);
  if (scene == "dark") QApplication::setPalette(darkPalette());

  AppModel model;
  model.setRoot(scene == "long-path" ? "/srv/" + std::string(295, 'x') : scanned.run.root);
  ContentView window(model);
  window.resize(1180, 760);
  window.show();
  window.activateWindow();
  if (!QTest::qWaitForWindowExposed(&window)) return 1;
  (void)QTest::qWaitForWindowActive(&window);
  RunView* view = window.runView();
  if (view == nullptr) return 1;
  view->table()->selectRow(1);  // the PEM bundle
  QWidget* popup = nullptr;

  if (scene == "return-on-entry" || scene == "keyboard") {
    // From the sidebar, Tab to the third certificate entry (or as far as
    // Tab gets), then Return on it.
    window.sidebar()->setFocus();
    QWidget* target = view->certificateBar()->buttons()[2];
    for (int press = 0; press < 8 && QApplication::focusWidget() != target; ++press) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    if (scene == "return-on-entry") {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
      testing::waitFor([&] { return !model.isScanning(); });
    } else {
      for (int press = 0; press < 3; ++press) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
#ifdef VELLUM_SCREENSHOT_MENU
      QMenu* menu = window.applicationMenu();
      menu->popup(window.mapToGlobal(QPoint(window.width() - menu->sizeHint().width() - 8, 40)));
      (void)QTest::qWaitForWindowExposed(menu);
      popup = menu;
#endif
    }
  }
  // Let queued layout and scrolling settle before the picture is taken.
  QTest::qWait(50);
  const QImage image = composed(window, popup);
  if (!image.save(output)) {
    std::fprintf(stderr, "could not write %s\n", output.toLocal8Bit().constData());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fputs("usage: ui_screenshot OUTPUT.png [window|long-path|return-on-entry|keyboard|dark]\n", stderr);
    return 2;
  }
  QApplication application(argc, argv);
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  return render(QString::fromLocal8Bit(argv[1]), argc == 3 ? argv[2] : "window");
}

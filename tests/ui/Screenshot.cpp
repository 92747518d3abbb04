// SPDX-License-Identifier: MIT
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
// dark (the window in a dark palette), certificates (the Certificates
// window with two added certificates, made at run time), catalogue-7 and
// catalogue-150 (a run that searched for 7 or 150 certificates), fresh (the window at the size it opens with,
// fitted to the screen where the checkout does so), narrow (a 960 pixel
// window with the Package column), unselected (a run with no file
// selected), not-fully-searched (the list of the
// archives a scan could not search to their end). Built against the current sources
// only through ContentView, RunView and AppModel, so that an older checkout
// can render the same scenes for comparison.
#include <QApplication>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QScreen>
#include <QStyleFactory>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <string>

#include "UiFixtures.h"
#include "matching/Target.h"
#include "model/AppModel.h"
#include "ui/run/CertificateBar.h"
#include "ui/run/CertificateButton.h"
#include "ui/window/ContentView.h"
#include "ui/run/RunView.h"

// A checkout with the Certificates window as it now is (its trust store
// given to it, as the background work came) can render it too.
#if __has_include("ui/certificates/CertificatesWindow.h") && __has_include("model/BackgroundWork.h")
#include <QHeaderView>

#include "support/CertificateMaker.h"
#include "ui/certificates/CertificatesWindow.h"
#define VELLUM_CERTIFICATES_WINDOW 1
#endif

// A checkout whose window takes the preview's loader shows a sample run
// with realistic paths; an older one (scripts/screenshots.sh) its
// temporary tree.
#if __has_include("model/BackgroundWork.h")
#include <filesystem>

#include "matching/Target.h"
#include "support/ArchiveBuilder.h"
#include "support/ByteBuilders.h"
#include "ui/run/PreviewView.h"
#define VELLUM_REALISTIC_SAMPLE 1
#endif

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

// The window drawn where it sits on its screen's available area, on grey:
// what lies beyond the screen's edge is cut off, as a user would miss it.
QImage screenImage(QWidget& window) {
  const QRect available = window.screen()->availableGeometry();
  QImage image(available.size(), QImage::Format_RGB32);
  image.fill(QColor(0x50, 0x50, 0x50));
  QPainter painter(&image);
  painter.drawPixmap(window.geometry().topLeft() - available.topLeft(), window.grab());
  return image;
}

#ifdef VELLUM_REALISTIC_SAMPLE
// A finished scan of /srv as a server would show it, with a certificate
// inside a jar; the files' bytes live in a temporary tree, where the
// preview reads them.
struct RealisticSample {
  static constexpr const char* kRoot = "/srv";

  RealisticSample() {
    using namespace std::chrono;
    const auto& targets = Target::all();
    Bytes certificateFile = testing::filler(100);
    certificateFile.insert(certificateFile.end(), targets[2].certificate.begin(), targets[2].certificate.end());
    const std::string bundle = "# Trusted roots\n\n" + testing::pemOf(0) + "\n" + testing::pemOf(2, "\r\n");
    const Bytes bundleBytes(bundle.begin(), bundle.end());
    Bytes keyFile = testing::filler(40, 0x00);
    keyFile.insert(keyFile.end(), targets[3].publicKey.begin(), targets[3].publicKey.end());
    const Bytes rootDer = testing::derCertificate(0);
    const Bytes jar = testing::archive(testing::Format::zip, testing::Filter::none,
                                       {{"META-INF/MANIFEST.MF", testing::bytesOf("Manifest-Version: 1.0\n")},
                                        {"certs/root.der", rootDer}});

    run.id = Uuid::random();
    run.root = kRoot;
    run.started = sys_days(year(2025) / 3 / 14) + hours(9) + minutes(26);
    run.duration = 41.3;
    run.files = 18422;
    run.archives = true;
    run.notFullySearched = 2;
    run.notFullySearchedFiles = {{"/srv/backup/2024-12-archive.tar.xz", "limit reached"},
                                 {"/srv/app/lib/vendor-signed.zip", "encrypted"}};
    const struct {
      const char* name;
      const Bytes& bytes;
      std::string member;  // the member with the findings, for an archive
      const Bytes& found;
    } files[] = {
        {"backup/certs/aaa-root.cer", certificateFile, "", certificateFile},
        {"www/ca-bundle.pem", bundleBytes, "", bundleBytes},
        {"app/lib/tls.jar", jar, "certs/root.der", rootDer},
        {"etc/ssl/ecc.key", keyFile, "", keyFile},
    };
    for (const auto& file : files) {
      tree.file(file.name, ByteView(file.bytes));
      std::string path = std::string(kRoot) + "/" + file.name;
      if (!file.member.empty()) path += "!/" + file.member;
      run.hits.push_back(testing::hitOf(path, file.found));
    }
  }

  // Reads each realistic path from the temporary tree that holds its bytes.
  [[nodiscard]] SnippetLoader loader() const {
    return [folder = tree.root().string()](const Hit& hit, const Found& found, const std::vector<Target>& targets) {
      Hit read = hit;
      if (hit.path.rfind(kRoot, 0) == 0) read.path = folder + hit.path.substr(std::string_view(kRoot).size());
      return Snippet::load(read, found, targets);
    };
  }

  testing::TempTree tree;
  Run run;
};
#endif

#ifdef VELLUM_CERTIFICATES_WINDOW
// The Certificates window with two roots added, as a user who brought their
// company's roots would see it. The trust column reads a small store of
// this program's own that holds one built-in root and one added root, so
// that the picture shows both answers on any machine.
int renderCertificates(const QString& output) {
  testing::DataHome home;
  testing::TempTree files;
  const Bytes corporate =
      testing::makeCertificate(testing::TestKey::make(testing::KeyKind::rsa2048), "Northwind Corporate Root CA");
  const Bytes lab = testing::makeCertificate(testing::TestKey::make(testing::KeyKind::ecP384), "Northwind Lab ECC Root");
  const std::string added = files.file("northwind.pem", testing::pemOf(corporate) + testing::pemOf(lab)).string();
  files.file("store/ca-certificates.crt", testing::pemOf(std::size_t{2}) + testing::pemOf(corporate));
  CertificatesWindow::Sources sources;
  sources.readTrustStore = [store = files.path("store").string()] {
    return TrustStore::read(store + "/ca-certificates.crt", store);
  };

  AppModel model;
  if (!model.addCertificates({added}).empty()) return 1;
  ContentView main(model);
  auto* window = new CertificatesWindow(model, &main, sources);
  window->show();
  if (!QTest::qWaitForWindowExposed(window)) return 1;
  // The offscreen screen is 800 pixels wide, which caps the window's start
  // width; a desktop screen gives it room for whole fingerprints.
  window->resize(1300, window->height());
  testing::waitFor([window] { return window->knowsTrust(); });
  window->table()->selectRow(4);
  QTest::qWait(50);
  const QImage image = window->grab().toImage();
  if (!image.save(output)) {
    std::fprintf(stderr, "could not write %s\n", output.toLocal8Bit().constData());
    return 1;
  }
  return 0;
}
#endif

int render(const QString& output, const std::string& scene) {
#ifdef VELLUM_CERTIFICATES_WINDOW
  if (scene == "certificates") return renderCertificates(output);
#endif
  testing::DataHome home;
#ifdef VELLUM_REALISTIC_SAMPLE
  RealisticSample scanned;
#else
  testing::ScannedTree scanned;
  scanned.run.files = 18422;
  scanned.run.duration = 41.3;
#endif
  vellum::Run older = testing::sampleRun("/srv/www", 8);
  older.unreadable = 2;
  home.save(older);
  home.save(testing::sampleRun("/home/shared/projects", 7));
  if (scene == "catalogue-7" || scene == "catalogue-150") {
    const std::size_t size = scene == "catalogue-7" ? 7 : 150;
    for (const Target& target : Target::all()) scanned.run.certificates.push_back(target.name);
    for (std::size_t added = 4; added < size; ++added) {
      scanned.run.certificates.push_back(added % 4 == 1 ? "Certification Authority of the Ministry, Region " +
                                                              std::to_string(added)
                                                        : "Example Trust Root CA " + std::to_string(added));
    }
    // Two of the added ones were found, one of them in three files.
    for (int copy = 0; copy < 3; ++copy) {
      scanned.run.hits.push_back(Hit{.path = "/srv/www/vhost" + std::to_string(copy) + "/chain.pem",
                                     .found = {Found{.certificate = scanned.run.certificates[size - 2],
                                                     .encoding = Encoding::base64, .offset = 120, .length = 20}}});
    }
    scanned.run.hits.push_back(Hit{.path = "/srv/legacy/ministry.der",
                                   .found = {Found{.certificate = scanned.run.certificates[5],
                                                   .encoding = Encoding::der, .offset = 200, .length = 48}}});
  }
  // The run file keeps which archives were not fully searched only where
  // the checkout writes them; the scene hands the run to the model as is.
  if (scene != "not-fully-searched") home.save(scanned.run);
  if (scene == "dark") QApplication::setPalette(darkPalette());

  AppModel model;
  if (scene == "not-fully-searched") {
    model.insertStoredRun(scanned.run);
    model.setSelection(scanned.run.id);
  }
  // Return on an entry must not scan; if it did, it scans the temporary tree.
  model.setRoot(scene == "long-path"         ? "/srv/" + std::string(295, 'x')
                : scene == "return-on-entry" ? scanned.tree.root().string()
                                             : scanned.run.root);
#ifdef VELLUM_REALISTIC_SAMPLE
  ContentView window(model, nullptr, scanned.loader());
#else
  ContentView window(model);
#endif
  if (scene == "narrow") window.resize(960, 700);
  else if (scene != "fresh") window.resize(1180, 760);
  if (scene == "narrow") window.runView()->setShowsPackageColumn(true);
  window.show();
  window.activateWindow();
  if (!QTest::qWaitForWindowExposed(&window)) return 1;
  (void)QTest::qWaitForWindowActive(&window);
  RunView* view = window.runView();
  if (view == nullptr) return 1;
  if (scene != "unselected") view->table()->selectRow(1);  // the PEM bundle
  QWidget* popup = nullptr;
#if __has_include("ui/run/NotFullySearchedList.h")
  if (scene == "not-fully-searched") view->setShowsNotFullySearched(true);
#endif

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
  // Let queued layout, scrolling and the preview's load settle before the
  // picture is taken.
  QTest::qWait(300);
  const QImage image = scene == "fresh" ? screenImage(window) : composed(window, popup);
  if (!image.save(output)) {
    std::fprintf(stderr, "could not write %s\n", output.toLocal8Bit().constData());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fputs(
        "usage: ui_screenshot OUTPUT.png "
        "[window|long-path|return-on-entry|keyboard|dark|certificates|catalogue-7|catalogue-150|fresh|narrow|unselected|not-fully-searched]\n",
        stderr);
    return 2;
  }
  QApplication application(argc, argv);
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  return render(QString::fromLocal8Bit(argv[1]), argc == 3 ? argv[2] : "window");
}

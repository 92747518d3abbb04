// SPDX-License-Identifier: MIT
// The preview pane: where a certificate sits inside one file. It offers the
// hit's findings (a picker when there are several, a label for one), loads
// the excerpt around the chosen finding with Snippet::load and shows it as
// a highlighted hex dump or text, with a caption saying how much of the
// certificate was found and where, and the Debian package that installed
// the file when one did.
//
// A pane belongs to one hit for its whole life; the run view makes a new
// pane for another file. Loading runs off the main thread (BackgroundWork)
// when the pane is made and whenever the chosen finding changes: a finding
// deep in a compressed archive can take long to reach. The previous excerpt
// stays on screen until the new one replaces it, the caption says
// "Loading…" while a load takes more than a moment, and a load the user
// has moved on from is dropped. The file is opened by its real bytes
// (Hit::path); only the texts shown are repaired.
#pragma once

#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "matching/Target.h"
#include "records/Run.h"
#include "preview/Preview.h"

class QComboBox;
class QLabel;
class QTextCharFormat;
class QTextEdit;
class QVBoxLayout;

namespace vellum {

class BackgroundWork;

// Loads the excerpt of `found` in the file of `hit` (its path's bytes, and
// its steps into an archive), as Snippet::load does; called on a pool
// thread. The screenshot program reads realistic paths from a temporary
// tree, and tests slow it down.
using SnippetLoader =
    std::function<Snippet::LoadResult(const Hit& hit, const Found& found, const std::vector<Target>& targets)>;

class PreviewView : public QWidget {
  Q_OBJECT

 public:
  // Starts loading the first finding of `hit`. `targets` is the catalogue
  // whose certificates a finding widens to; none: the built-in four.
  // `loader` reads the excerpt; none: Snippet::load.
  explicit PreviewView(Hit hit, QWidget* parent = nullptr, std::shared_ptr<const std::vector<Target>> targets = {},
                       SnippetLoader loader = {});
  ~PreviewView() override;

  [[nodiscard]] const Hit& hit() const { return hit_; }
  // The position of the chosen finding in hit().found.
  [[nodiscard]] std::int64_t index() const { return index_; }
  // Chooses the finding at `index` and loads it; an index past the last
  // finding falls back to the first.
  void setIndex(std::int64_t index);

  // The picker, present only when the hit has two or more findings.
  [[nodiscard]] QComboBox* chooser() const { return chooser_; }
  // The label naming the one finding, present only when there is one.
  [[nodiscard]] QLabel* findingLabel() const { return label_; }
  // Whether the load of the chosen finding has not ended yet.
  [[nodiscard]] bool isLoading() const;
  // How long a load may take before the caption says "Loading…".
  static constexpr int kLoadingNoticeDelay = 150;  // milliseconds

  // The caption; hidden unless a snippet is shown or a load takes long.
  [[nodiscard]] QLabel* caption() const { return caption_; }
  // "Package: NAME" for the package that installed the file; none hides it.
  void setPackage(const std::optional<std::string>& package);
  // The package line; hidden while there is no package to name.
  [[nodiscard]] QLabel* packageLabel() const { return package_; }
  [[nodiscard]] QTextEdit* excerpt() const { return excerpt_; }
  // Where Tab enters the pane: the chooser when there is one, else the excerpt.
  [[nodiscard]] QWidget* firstFocus() const;

  // Yellow at up to 45 % over the excerpt's background, behind the found
  // bytes or text: less on a dark theme, where the light text must stay
  // readable on it (readableWash).
  [[nodiscard]] static QColor highlightColor(const QPalette& palette);

 private:
  void buildHeader(QVBoxLayout& layout);
  void buildExcerpt(QVBoxLayout& layout);
  void load();
  void showLoaded(const Snippet::LoadResult& result);
  void show(const Snippet& snippet);
  void show(const Snippet::Unreadable& unreadable);
  void setExcerpt(const QString& text, const QTextCharFormat& format);

  Hit hit_;
  std::shared_ptr<const std::vector<Target>> targets_;
  SnippetLoader loader_;
  BackgroundWork* loads_ = nullptr;
  QTimer loadingNotice_;
  std::int64_t index_ = 0;
  QComboBox* chooser_ = nullptr;
  QLabel* label_ = nullptr;
  QLabel* caption_ = nullptr;
  QLabel* package_ = nullptr;
  QTextEdit* excerpt_ = nullptr;
};

}  // namespace vellum

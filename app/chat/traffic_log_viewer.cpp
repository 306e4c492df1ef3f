/*
 * Shows the traffic log in a dialog: the file's end is read once into a read-only text view, so
 * lines logged later don't appear until a new dialog is made. The constructor does all the work,
 * from building the widgets to loading the text and searching it for the wanted line. What the
 * search finds is kept as a line number and as the view's own selection, which the accessors
 * report afterwards.
 */
#include "app/chat/traffic_log_viewer.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QUrl>
#include <QVBoxLayout>

namespace {

constexpr int kWidthPx = 760;
constexpr int kHeightPx = 420;

QString readEnd(const QString &path, QString &error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    error = file.errorString();
    return {};
  }
  // A 10 MiB log is read from its 2 MiB mark. That offset can fall inside a line or a UTF-8
  // character, so everything up to the next line end is dropped.
  if (file.size() > TrafficLogViewer::kShownBytes) {
    file.seek(file.size() - TrafficLogViewer::kShownBytes);
    file.readLine();  // the rest of a line cut in the middle
  }
  return QString::fromUtf8(file.readAll());
}

}  // namespace

TrafficLogViewer::TrafficLogViewer(const QString &path, const QString &line, QWidget *parent)
    : QDialog(parent), text(new QPlainTextEdit(this)) {
  setWindowTitle(tr("Traffic log"));
  resize(kWidthPx, kHeightPx);
  auto *column = new QVBoxLayout(this);
  auto *where = new QLabel(QDir::toNativeSeparators(path), this);
  where->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(where);
  text->setObjectName(QStringLiteral("trafficLogText"));
  text->setReadOnly(true);
  text->setLineWrapMode(QPlainTextEdit::NoWrap);
  text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  column->addWidget(text, 1);
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  QPushButton *editor = buttons->addButton(tr("Open in text editor"), QDialogButtonBox::ActionRole);
  // The path is captured by value because the click comes after the constructor's reference
  // parameter may be gone.
  connect(editor, &QPushButton::clicked, this,
          [path] { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  column->addWidget(buttons);

  QString error;
  const QString content = readEnd(path, error);
  if (!error.isEmpty()) {
    text->setPlainText(tr("The traffic log cannot be read: %1").arg(error));
    return;
  }
  text->setPlainText(content);
  QTextCursor cursor(text->document());
  cursor.movePosition(QTextCursor::End);
  if (!line.isEmpty()) {
    // Searched from the bottom up, so of several equal lines the newest is taken. A final line end
    // leaves an empty last block, which can't match because `line` isn't empty here.
    for (QTextBlock block = text->document()->lastBlock(); block.isValid();
         block = block.previous()) {
      if (block.text() != line) continue;
      // Blocks count from 0 and shown lines from 1, which leaves 0 free to mean not found.
      lineNumber = block.blockNumber() + 1;
      cursor.setPosition(block.position());
      cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
      break;
    }
  }
  text->setTextCursor(cursor);
  text->centerCursor();
}

QString TrafficLogViewer::selectedLine() const {
  return lineNumber > 0 ? text->textCursor().selectedText() : QString();
}

#pragma once
// Helpers for tests that drive the main window: its input bar, menus, modal
// boxes and the settings store.

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QtTest>
#include <chrono>

#include "app/chat/chat_model.h"
#include "app/chat/chat_view.h"
#include "app/receive/varq_decoder.h"
#include "app/stations/coded_stations.h"
#include "app/window/input_bar.h"
#include "app/window/main_window.h"
#include "support/rig_results.h"
#include "support/settings_store.h"

namespace window_test {

inline QLineEdit *messageEdit(MainWindow &window) {
  return window.findChild<QLineEdit *>(QStringLiteral("messageEdit"));
}

// Whether a new transmission may start now (the field stays open meanwhile).
inline bool sendingAllowed(MainWindow &window) {
  return window.findChild<InputBar *>()->sendingAllowed();
}

inline QPushButton *sendButton(MainWindow &window) {
  for (QPushButton *button : window.findChildren<QPushButton *>())
    if (button->text() == QStringLiteral("Send")) return button;
  return nullptr;
}

inline void typeAndSend(MainWindow &window, const QString &text) {
  messageEdit(window)->setText(text);
  QTest::mouseClick(sendButton(window), Qt::LeftButton);
}

inline ChatView *chatView(MainWindow &window) { return window.findChild<ChatView *>(); }

// One message as the chat view shows it.
struct ShownMessage {
  int row = -1;  ///< in the chat model
  QString text;
  QString caption;
  bool sent = false;  ///< its bubble is right of the view's middle
  QString notSentReason;
  BubbleGeometry geometry;  ///< in the viewport's coordinates
};

// The messages of the chat view top to bottom, the separator left out, once
// the events so far have run. Sent or received is read from where the bubble
// is, as the operator tells them apart (a sent one at the right, 12 px from
// the view's edge: its margin and the row's; a received one at the left).
inline QList<ShownMessage> shownMessages(MainWindow &window) {
  QApplication::processEvents();
  ChatView *view = chatView(window);
  const ChatModel *model = view->model();
  QList<ShownMessage> shown;
  for (int row = 0; row < model->count(); ++row) {
    const ChatMessage &m = model->at(row);
    if (m.kind != ChatMessage::Kind::Message) continue;
    ShownMessage s;
    s.row = row;
    s.text = m.text;
    s.caption = m.caption;
    s.notSentReason = m.notSentReason;
    s.geometry = view->rowGeometry(row);
    // The side the bubble keeps to; one as wide as the row (a narrow view)
    // keeps to both, and only its colour tells. A window never shown has no
    // size to lay the bubbles out in yet: the model tells.
    const QRect bubble = s.geometry.bubble;
    const int fromRight = std::abs(view->viewport()->width() - 12 - (bubble.right() + 1));
    const int fromLeft = std::abs(bubble.left() - 12);
    s.sent = fromRight == fromLeft || !view->isVisible() ? m.sent : fromRight < fromLeft;
    shown.append(s);
  }
  return shown;
}

// A message as the decoder service hands it over, heard at `hz` from
// `start`, its stations read as the service reads them.
inline ReceivedMessage decodedMessage(const QString &text, float snr, float hz,
                                      const QDateTime &start) {
  ReceivedMessage m;
  m.text = text.toLatin1().toStdString();
  m.snrDb = snr;
  m.frequencyHz = hz;
  m.utcStart =
      std::chrono::system_clock::time_point(std::chrono::milliseconds(start.toMSecsSinceEpoch()));
  CodedStations stations = codedStations(m.text);
  m.callsigns = std::move(stations.callsigns);
  m.locator = std::move(stations.locator);
  return m;
}

// Shows the window and waits until it has the focus, so that keys reach it.
inline bool showFocused(MainWindow &window) {
  window.show();
  window.activateWindow();
  return QTest::qWaitForWindowActive(&window);
}

// The texts of the sent messages shown, oldest first.
inline QStringList sentTexts(MainWindow &window) {
  QStringList texts;
  for (const auto &message : shownMessages(window))
    if (message.sent) texts << message.text;
  return texts;
}

// The row of the history separator, or -1.
inline int separatorRow(MainWindow &window) {
  const ChatModel *model = chatView(window)->model();
  for (int row = 0; row < model->count(); ++row)
    if (model->at(row).kind == ChatMessage::Kind::Separator) return row;
  return -1;
}

inline QAction *menuAction(MainWindow &window, const QString &menuTitle, const QString &text) {
  for (QAction *menu : window.menuBar()->actions()) {
    if (menu->text() != menuTitle || !menu->menu()) continue;
    for (QAction *action : menu->menu()->actions())
      if (action->text() == text) return action;
  }
  return nullptr;
}

// A dark desktop's palette, as a dark theme gives the application.
inline QPalette darkPalette() {
  QPalette p;
  p.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2e));
  p.setColor(QPalette::WindowText, QColor(0xe8, 0xe8, 0xea));
  p.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x20));
  p.setColor(QPalette::AlternateBase, QColor(0x2b, 0x2b, 0x2e));
  p.setColor(QPalette::Text, QColor(0xe8, 0xe8, 0xea));
  p.setColor(QPalette::Button, QColor(0x35, 0x35, 0x38));
  p.setColor(QPalette::ButtonText, QColor(0xe8, 0xe8, 0xea));
  p.setColor(QPalette::ToolTipBase, QColor(0x35, 0x35, 0x38));
  p.setColor(QPalette::ToolTipText, QColor(0xe8, 0xe8, 0xea));
  p.setColor(QPalette::PlaceholderText, QColor(0x8a, 0x8a, 0x90));
  p.setColor(QPalette::Highlight, QColor(0x0b, 0x93, 0xf6));
  p.setColor(QPalette::HighlightedText, Qt::white);
  return p;
}

using test_services::storeRig;
using test_services::storeTransceiverValue;

// Returns once every rig request the window has made so far has run and its
// result has been handled (earlierRigResultsHandled), or false after `timeoutMs`.
inline bool rigResultsHandled(MainWindow &window, int timeoutMs = 20000) {
  auto *worker = window.findChild<RigWorker *>();
  return worker && test_services::earlierRigResultsHandled(*worker, timeoutMs);
}

// The texts of the window's transmit notices now showing (they are not modal,
// so ModalWatcher does not see them), oldest first; closes them.
inline QStringList takeNotices(MainWindow &window) {
  QStringList texts;
  for (QMessageBox *box : window.findChildren<QMessageBox *>(QStringLiteral("transmitNotice"))) {
    if (!box->isVisible()) continue;
    texts << box->text();
    box->close();
  }
  return texts;
}

// Closes every modal box or dialog that opens, noting what it showed.
class ModalWatcher {
 public:
  struct Seen {
    QString className;
    QString title;
    QString text;
    QWidget *parent = nullptr;
  };

  ModalWatcher() {
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [this] {
      QWidget *modal = QApplication::activeModalWidget();
      if (!modal) return;
      Seen s{QString::fromLatin1(modal->metaObject()->className()),
             modal->windowTitle(),
             {},
             modal->parentWidget()};
      if (auto *box = qobject_cast<QMessageBox *>(modal)) {
        s.text = box->text();
        seen.append(s);
        if (QAbstractButton *ok = box->button(QMessageBox::Ok))
          ok->click();
        else
          box->reject();  // a question: its escape button, never a Yes
      } else if (auto *dialog = qobject_cast<QDialog *>(modal)) {
        seen.append(s);
        dialog->reject();
      }
    });
    timer.start();
  }

  QList<Seen> seen;

 private:
  QTimer timer;
};

// Notes when a new transmission is allowed or not, measured from start().
class SendingAllowedTimes {
 public:
  explicit SendingAllowedTimes(MainWindow &window) {
    QObject::connect(window.findChild<InputBar *>(), &InputBar::sendingAllowedChanged,
                     [this](bool allowed) {
                       changes.append({allowed, clock.elapsed()});
                     });
  }
  void start() { clock.start(); }
  QList<QPair<bool, qint64>> changes;  // allowed?, ms since start()

 private:
  QElapsedTimer clock;
};

}  // namespace window_test

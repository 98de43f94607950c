/*
 * Keeps a capped list of time-stamped messages and shows it in a window of its own. The window
 * copies the lines present when it is built and then appends each one the list announces, so both
 * hold the same text under the same cap.
 */
#include "window/messages_window.h"

#include <QDateTime>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimeZone>
#include <QVBoxLayout>

namespace orvanta {

MessageList::MessageList(const Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {}

void MessageList::add(const QString& text) {
    if (text.isEmpty() || text == last_) {
        return;
    }
    last_ = text;
    // The offset is added by hand and the sum formatted as UTC, so the system's zone isn't applied
    // as well: +120 minutes adds 7,200,000 ms.
    const std::int64_t local =
        clock_.utcMilliseconds() + std::int64_t{clock_.utcOffsetMinutes()} * 60000;
    const QString when =
        QDateTime::fromMSecsSinceEpoch(local, QTimeZone::utc()).toString("yyyy-MM-dd HH:mm:ss");
    const QString line = when + "  " + text;
    lines_ << line;
    if (lines_.size() > kKept) {
        lines_.removeFirst();
    }
    emit added(line);
}

MessagesWindow::MessagesWindow(const MessageList& list, QWidget* parent)
    : QWidget(parent, Qt::Window) {
    setObjectName("Messages");
    setWindowTitle("Messages");
    auto* layout = new QVBoxLayout(this);
    lines = new QPlainTextEdit(this);
    lines->setObjectName("MessageLines");
    lines->setReadOnly(true);
    lines->setLineWrapMode(QPlainTextEdit::NoWrap);
    lines->setMaximumBlockCount(MessageList::kKept);
    lines->setPlainText(list.lines().join('\n'));
    layout->addWidget(lines);
    resize(720, 320);
    connect(&list, &MessageList::added, this, [this](const QString& line) {
        // Follows the newest only while the user reads the end.
        QScrollBar* bar = lines->verticalScrollBar();
        // Read before appending, because the new line can raise the maximum and make a reader at
        // the end look scrolled up.
        const bool atEnd = bar->value() == bar->maximum();
        lines->appendPlainText(line);
        if (atEnd) {
            bar->setValue(bar->maximum());
        }
    });
    lines->verticalScrollBar()->setValue(lines->verticalScrollBar()->maximum());
}

} // namespace orvanta

// What the user should still be able to read after the status line moved on: exports, errors,
// connection changes and SatNOGS problems, each with its local time. The status line shows the
// newest text of every kind; live frames' day-log lines stay there only.
#pragma once

#include "core/time_bases.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QWidget>

class QPlainTextEdit;

namespace orvanta {

class MessageList : public QObject {
    Q_OBJECT
public:
    // The oldest go beyond this many.
    static constexpr int kKept = 2000;

    // clock must outlive the list.
    explicit MessageList(const Clock& clock, QObject* parent = nullptr);

    // The same text as the one before adds nothing: a log that keeps failing says so once.
    void add(const QString& text);
    // "yyyy-MM-dd HH:mm:ss  text", oldest first.
    const QStringList& lines() const { return lines_; }

signals:
    void added(const QString& line);

private:
    const Clock& clock_;
    QStringList lines_;
    QString last_;
};

class MessagesWindow : public QWidget {
    Q_OBJECT
public:
    // list must outlive the window.
    explicit MessagesWindow(const MessageList& list, QWidget* parent = nullptr);

    QPlainTextEdit* lines;
};

} // namespace orvanta

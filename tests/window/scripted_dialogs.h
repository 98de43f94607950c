// Dialogs answered from lists the test fills beforehand; every question is recorded.
#pragma once

#include "window/dialogs.h"

#include <deque>
#include <vector>

namespace orvanta::test {

class ScriptedDialogs final : public Dialogs {
public:
    QStringList openFiles(QWidget*, const QString& folder, const QString& filter) override {
        folders.push_back(folder);
        filters.push_back(filter);
        if (answers.empty()) {
            return {};
        }
        QStringList answer = answers.front();
        answers.pop_front();
        return answer;
    }
    QString saveFile(QWidget*, const SaveRequest& request) override {
        folders.push_back(request.folder);
        saves.push_back(request);
        if (saveAnswers.empty()) {
            return {};
        }
        QString answer = saveAnswers.front();
        saveAnswers.pop_front();
        return answer;
    }
    // No, unless the test says otherwise.
    bool question(QWidget*, const QString& title, const QString& text) override {
        questions.push_back(title + ": " + text);
        if (replies.empty()) {
            return false;
        }
        const bool reply = replies.front();
        replies.pop_front();
        return reply;
    }
    void information(QWidget*, const QString& title, const QString& text) override {
        messages.push_back(title + ": " + text);
    }
    std::optional<DateRange> dateRange(QWidget*, const QString&,
                                       const DateRange& suggested) override {
        suggestedRanges.push_back(suggested);
        if (ranges.empty()) {
            return std::nullopt;
        }
        const DateRange answer = ranges.front();
        ranges.pop_front();
        return answer;
    }

    // The files each open dialog returns; cancelled when there are none left.
    std::deque<QStringList> answers;
    // The path each save dialog returns; cancelled when there are none left.
    std::deque<QString> saveAnswers;
    std::deque<bool> replies;
    // The days each date range dialog returns; cancelled when there are none left.
    std::deque<DateRange> ranges;
    std::vector<DateRange> suggestedRanges;
    QStringList filters;
    // Where each file dialog, open or save, opened.
    QStringList folders;
    std::vector<SaveRequest> saves;
    QStringList questions;
    QStringList messages;
};

} // namespace orvanta::test

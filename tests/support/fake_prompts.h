#pragma once

#include "ui_common/prompts.h"

#include <QString>
#include <QStringList>

namespace velmora::test {

/// Prompts that only record what they were asked and answer every question alike.
class FakePrompts : public ui::Prompts {
public:
    void message(const QString& text) override { messages << text; }
    void error(const QString& text) override { errors << text; }
    bool confirm(const QString& text) override {
        questions << text;
        return answer;
    }
    bool confirmWith(const QString& text, const QString& yes, const QString& no) override {
        questions << text;
        buttons << yes + QLatin1Char('|') + no;
        return answer;
    }
    void progressBegin(const QString& text, std::function<void()> cancel) override {
        progressTexts << text;
        ++progressShown;
        m_cancel = std::move(cancel);
    }
    void progressUpdate(qint64 done, qint64 total) override {
        lastDone = done;
        lastTotal = total;
    }
    void progressEnd() override {
        if (progressShown > progressClosed)
            ++progressClosed;
        m_cancel = nullptr;
    }
    /// Presses the progress display's cancel button, if it has one.
    void cancelProgress() {
        if (m_cancel)
            m_cancel();
    }
    bool progressOpen() const { return progressShown > progressClosed; }

    QStringList messages, errors, questions;
    /// The two captions of each confirmWith, as "yes|no".
    QStringList buttons;
    QStringList progressTexts;
    int progressShown = 0, progressClosed = 0;
    qint64 lastDone = 0, lastTotal = 0;
    bool answer = true;

private:
    std::function<void()> m_cancel;
};

} // namespace velmora::test

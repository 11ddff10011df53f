// SPDX-License-Identifier: GPL-3.0-or-later
// Test doubles of the message and file-dialog interfaces: each box and each
// dialog is recorded, and the answers come from a script given in advance.
// A box or dialog without a scripted answer fails the test and gets the
// default answer (or a cancelled dialog).
#pragma once

#include "app/message_service.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace app_testing {

struct ShownMessage {
    QString caption;
    QString text;
    app::MessageKind kind;
    app::MessageButtons buttons;
};

class ScriptedMessages final : public app::MessageService {
public:
    // Queues the answer of the next box.
    void answer(app::MessageResult result) { m_answers.push_back(result); }
    // Boxes with only an OK button answer OK without a script.
    app::MessageResult TaskMessageDlg(const QString& caption, const QString& text, app::MessageKind kind,
                                      int helpContext, app::MessageButtons buttons) override;

    [[nodiscard]] const std::vector<ShownMessage>& shown() const { return m_shown; }
    [[nodiscard]] QStringList captions() const;
    [[nodiscard]] bool allAnswersUsed() const { return m_answers.empty(); }
    void clear() { m_shown.clear(); }

    // Runs when a box is shown, before it is answered (the user's actions
    // while the box is open, such as changing a medium).
    std::function<void(const ShownMessage&)> whileShown;

private:
    std::deque<app::MessageResult> m_answers;
    std::vector<ShownMessage> m_shown;
};

class ScriptedDialogs final : public app::FileDialogService {
public:
    // Queues the result of the next dialog (nullopt: cancelled).
    void choose(std::optional<QString> path) { m_answers.push_back(std::move(path)); }
    std::optional<QString> getOpenFileName(const app::FileDialogOptions& options) override;
    std::optional<QString> getSaveFileName(const app::FileDialogOptions& options) override;
    std::optional<QString> getExistingDirectory(const app::FileDialogOptions& options) override;

    [[nodiscard]] const std::vector<app::FileDialogOptions>& shown() const { return m_shown; }
    [[nodiscard]] bool allAnswersUsed() const { return m_answers.empty(); }

private:
    std::optional<QString> next(const app::FileDialogOptions& options);

    std::deque<std::optional<QString>> m_answers;
    std::vector<app::FileDialogOptions> m_shown;
};

} // namespace app_testing

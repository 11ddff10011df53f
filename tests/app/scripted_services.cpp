// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/app/scripted_services.h"

#include <gtest/gtest.h>

namespace app_testing {

// Every box is recorded before anything else, and whileShown sees the recorded copy. A box with
// only an OK button answers Ok without using the script. Any other box takes the front of the
// queue. An empty queue adds a test failure and returns defaultAnswer(buttons), so the code under
// test goes on.
app::MessageResult ScriptedMessages::TaskMessageDlg(const QString& caption, const QString& text, app::MessageKind kind,
                                                    int /*helpContext*/, app::MessageButtons buttons)
{
    m_shown.push_back(ShownMessage{caption, text, kind, buttons});
    if (whileShown) {
        whileShown(m_shown.back());
    }
    // The comparison is against the exact set holding only Ok. A box with OK plus any other button
    // still needs a scripted answer.
    if (buttons == app::MessageButtons(app::MessageButton::Ok)) {
        return app::MessageResult::Ok;
    }
    if (m_answers.empty()) {
        ADD_FAILURE() << "unexpected message box: " << caption.toStdString() << ": " << text.toStdString();
        return app::defaultAnswer(buttons);
    }
    const app::MessageResult result = m_answers.front();
    m_answers.pop_front();
    return result;
}

QStringList ScriptedMessages::captions() const
{
    QStringList result;
    for (const ShownMessage& message : m_shown) {
        result.append(message.caption);
    }
    return result;
}

// All three dialog kinds share one queue, so answers must be queued in the order the dialogs
// appear, whatever their kind. The options are recorded even when no answer is left.
std::optional<QString> ScriptedDialogs::next(const app::FileDialogOptions& options)
{
    m_shown.push_back(options);
    if (m_answers.empty()) {
        ADD_FAILURE() << "unexpected file dialog: " << options.title.toStdString();
        return std::nullopt;
    }
    std::optional<QString> result = m_answers.front();
    m_answers.pop_front();
    return result;
}

std::optional<QString> ScriptedDialogs::getOpenFileName(const app::FileDialogOptions& options)
{
    return next(options);
}

std::optional<QString> ScriptedDialogs::getSaveFileName(const app::FileDialogOptions& options)
{
    return next(options);
}

std::optional<QString> ScriptedDialogs::getExistingDirectory(const app::FileDialogOptions& options)
{
    return next(options);
}

} // namespace app_testing

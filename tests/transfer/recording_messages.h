// SPDX-License-Identifier: GPL-3.0-or-later
// A message service for the tests of the run's transfer steps: it records
// each box ("caption: text") with its kind and answers it with answer.
#pragma once

#include "app/message_service.h"

#include <QStringList>

#include <vector>

namespace transfer_testing {

class RecordingMessages final : public app::MessageService {
public:
    app::MessageResult TaskMessageDlg(const QString& caption, const QString& text, app::MessageKind kind,
                                      int /*helpContext*/, app::MessageButtons) override
    {
        boxes.append(caption + QStringLiteral(": ") + text);
        kinds.push_back(kind);
        return answer;
    }

    QStringList boxes;
    std::vector<app::MessageKind> kinds;
    app::MessageResult answer = app::MessageResult::Ok;
};

} // namespace transfer_testing

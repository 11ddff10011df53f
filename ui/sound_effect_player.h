// SPDX-License-Identifier: GPL-3.0-or-later
// Plays a WAV file asynchronously with Qt Multimedia.
//
// play() reports through its failure callback when playing cannot start: the
// file is missing or unreadable, it is no WAV file Qt can decode, or the
// machine has no audio output. The failure of a file that exists arrives
// later, from the event loop, once the file was loaded in the background.
// playAsync() (the finish sound after a backup run) reports nothing.
#pragma once

#include "app/run/run_services.h"

#include <QObject>
#include <QString>

#include <functional>

class QSoundEffect;

namespace ui {

class SoundEffectPlayer : public QObject, public app::SoundPlayer {
    Q_OBJECT
public:
    explicit SoundEffectPlayer(QObject* parent = nullptr);
    ~SoundEffectPlayer() override;

    // Starts playing soundFile; onFailure runs (once) when it cannot start.
    // A new call replaces a sound that is still loading or playing.
    void play(const QString& soundFile, std::function<void()> onFailure);
    void playAsync(const QString& soundFile) override;

private:
    void statusChanged();
    void fail();

    QSoundEffect* m_effect = nullptr; // created on first use
    std::function<void()> m_onFailure;
};

} // namespace ui

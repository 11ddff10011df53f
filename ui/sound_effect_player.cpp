// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/sound_effect_player.h"

#include <QAudioDevice>
#include <QFileInfo>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

namespace ui {

SoundEffectPlayer::SoundEffectPlayer(QObject* parent) : QObject(parent) {}

SoundEffectPlayer::~SoundEffectPlayer() = default;

// The callback is stored first, so every failure path uses this call's callback; a callback still
// pending from an earlier call is dropped without running.
void SoundEffectPlayer::play(const QString& soundFile, std::function<void()> onFailure)
{
    m_onFailure = std::move(onFailure);
    const QFileInfo file(soundFile);
    // These failures are reported at once, inside play(), before any loading starts.
    if (soundFile.isEmpty() || !file.isFile() || !file.isReadable() || QMediaDevices::audioOutputs().isEmpty()) {
        fail();
        return;
    }
    if (m_effect == nullptr) {
        // Created once and parented to the player, so it is deleted with it and connected only
        // once.
        m_effect = new QSoundEffect(this);
        connect(m_effect, &QSoundEffect::statusChanged, this, &SoundEffectPlayer::statusChanged);
    }
    m_effect->stop();
    const QUrl source = QUrl::fromLocalFile(file.absoluteFilePath());
    if (m_effect->source() == source) {
        // The same file again: it is loaded (or failed) already, and setting
        // the same source would not load it anew.
        statusChanged();
        return;
    }
    // Loading runs in the background; statusChanged plays the sound at Ready or reports the
    // failure at Error.
    m_effect->setSource(source);
}

void SoundEffectPlayer::playAsync(const QString& soundFile)
{
    play(soundFile, nullptr);
}

void SoundEffectPlayer::statusChanged()
{
    switch (m_effect->status()) {
    case QSoundEffect::Ready:
        m_effect->play();
        // After playing has started, a later Error finds no callback, so nothing more is reported.
        m_onFailure = nullptr;
        break;
    case QSoundEffect::Error:
        fail();
        break;
    case QSoundEffect::Null:
    case QSoundEffect::Loading:
        break;
    }
}

void SoundEffectPlayer::fail()
{
    // The callback is cleared before it runs, so it runs at most once, even if it calls play()
    // again.
    std::function<void()> onFailure = std::exchange(m_onFailure, nullptr);
    if (onFailure) {
        onFailure();
    }
}

} // namespace ui

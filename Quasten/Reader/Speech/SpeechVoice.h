#pragma once

#include <QString>

// One installed voice of the speech synthesiser, as the read-aloud engine chooses among them.
struct SpeechVoice {
    enum class Gender { Unspecified, Male, Female };
    enum class Quality { Default, Enhanced, Premium };

    // The synthesiser's own handle of the voice; only the backend that listed it reads it.
    QString id;
    QString name;
    // A BCP 47 tag ("zh-CN").
    QString language;
    Gender gender = Gender::Unspecified;
    Quality quality = Quality::Default;
    // A voice the user recorded of themselves.
    bool personal = false;

    friend bool operator==(const SpeechVoice &, const SpeechVoice &) = default;
};

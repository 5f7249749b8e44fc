#pragma once

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace bk::test {

// A data folder whose settings say the first-run wizard was finished, for tests that start the
// real program and expect the pet alone on the desktop. Without it the wizard would open over the
// whole screen and take every click.
class OnboardedHome {
public:
    // `character` names the pet the settings chose; empty leaves the default.
    explicit OnboardedHome(const QByteArray &character = {})
    {
        QDir().mkpath(m_dir.path() + QStringLiteral("/" BK_BUNDLE_ID));
        QFile file(settingsPath());
        if (!file.open(QIODevice::WriteOnly))
            return;
        if (character.isEmpty())
            file.write(R"({"settings": {"onboardingComplete": true}})");
        else
            file.write(R"({"settings": {"character": ")" + character + R"(", "onboardingComplete": true}})");
    }

    QString dataHome() const { return m_dir.path(); }
    QString settingsPath() const { return m_dir.path() + QStringLiteral("/" BK_BUNDLE_ID "/settings.json"); }

    // `base` with XDG_DATA_HOME pointing here.
    QProcessEnvironment environment(QProcessEnvironment base = QProcessEnvironment::systemEnvironment()) const
    {
        base.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.path());
        return base;
    }

private:
    QTemporaryDir m_dir;
};

} // namespace bk::test

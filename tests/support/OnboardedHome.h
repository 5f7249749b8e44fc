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
    OnboardedHome()
    {
        const QString folder = m_dir.path() + QStringLiteral("/" BK_BUNDLE_ID);
        QDir().mkpath(folder);
        QFile file(folder + QStringLiteral("/settings.json"));
        if (file.open(QIODevice::WriteOnly))
            file.write(R"({"settings": {"onboardingComplete": true}})");
    }

    QString dataHome() const { return m_dir.path(); }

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

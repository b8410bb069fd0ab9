#include "platform/settings_store.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

SettingsStore::SettingsStore(const QString& path) : settings(path, QSettings::IniFormat) {}

// Read anew each time rather than through QSettings' own cached paths, so that the location
// follows XDG_CONFIG_HOME as it is when the key is opened.
QString SettingsStore::FilePath()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + "/.config";
    return base + "/ORVANE/KESSLOW.conf";
}

std::unique_ptr<SettingsStore> SettingsStore::OpenReadOnly()
{
    QFileInfo file(FilePath());
    if (!file.exists() || !file.isReadable())
        return nullptr;
    std::unique_ptr<SettingsStore> store(new SettingsStore(file.filePath()));
    if (store->settings.status() != QSettings::NoError)
        return nullptr;
    return store;
}

std::unique_ptr<SettingsStore> SettingsStore::OpenForWriting()
{
    const QString path = FilePath();
    if (!QDir().mkpath(QFileInfo(path).path()))
        return nullptr;
    return std::unique_ptr<SettingsStore>(new SettingsStore(path));
}

bool SettingsStore::ValueExists(const QString& name) const { return settings.contains(name); }

qint64 SettingsStore::ReadInteger(const QString& name, qint64 fallback) const
{
    bool isNumber = false;
    const qint64 value = settings.value(name).toString().trimmed().toLongLong(&isNumber);
    return isNumber ? value : fallback;
}

QString SettingsStore::ReadString(const QString& name, const QString& fallback) const
{
    const QVariant value = settings.value(name);
    return value.isValid() ? value.toString() : fallback;
}

QStringList SettingsStore::ReadList(const QString& name) const
{
    QStringList items;
    for (const QString& part : settings.value(name).toStringList())
        items += part.split(',');
    return items;
}

void SettingsStore::WriteInteger(const QString& name, qint64 value) { settings.setValue(name, value); }

void SettingsStore::WriteString(const QString& name, const QString& value) { settings.setValue(name, value); }

bool SettingsStore::Close()
{
    settings.sync();
    return settings.status() == QSettings::NoError;
}

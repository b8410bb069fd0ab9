// settings_store.h -- the program's settings key: the file
// $XDG_CONFIG_HOME/ORVANE/KESSLOW.conf (default ~/.config/...), values in [General].
#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <map>
#include <memory>

class SettingsStore {
public:
    // The key as it is on disk; null when it does not exist or cannot be read.
    static std::unique_ptr<SettingsStore> OpenReadOnly();
    // The key for writing: Close writes the values given to it over those on disk.
    static std::unique_ptr<SettingsStore> OpenForWriting();
    static QString FilePath();

    bool ValueExists(const QString& name) const;
    // A value that is missing or not a whole number reads as `fallback`.
    qint64 ReadInteger(const QString& name, qint64 fallback) const;
    QString ReadString(const QString& name, const QString& fallback) const;
    // A comma-separated value as its items (the file format splits unquoted commas itself, so a
    // list never reads as one string); empty when missing.
    QStringList ReadList(const QString& name) const;

    void WriteInteger(const QString& name, qint64 value);
    void WriteString(const QString& name, const QString& value);
    // Writes the file whole: the values on disk (other sections than [General] are not kept)
    // with the written ones in their place. Waits at most kLockWaitMs for another process that
    // is saving. On failure returns false with the step and the system's reason in `error`, and
    // the previous file stays as it was.
    bool Close(QString& error);

    static constexpr int kLockWaitMs = 250;

private:
    explicit SettingsStore(const QString& path);
    const QString path;
    std::unique_ptr<QSettings> settings;  // reading only
    std::map<QString, QVariant> written;
};

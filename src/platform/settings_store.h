// settings_store.h -- the program's settings key: the file
// $XDG_CONFIG_HOME/ORVANE/KESSLOW.conf (default ~/.config/...), values in [General].
#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>
#include <memory>

class SettingsStore {
public:
    // The key as it is on disk; null when it does not exist or cannot be read.
    static std::unique_ptr<SettingsStore> OpenReadOnly();
    // The key for writing, created when missing; null when its folder cannot be made.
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
    // Writes the file whole (a crash leaves the previous one); false when it could not be written.
    bool Close();

private:
    explicit SettingsStore(const QString& path);
    QSettings settings;
};
